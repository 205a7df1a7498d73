// The progress manager, the progress window's run control, the tray icon's
// limits and the taskbar signal on a private session bus.
#include "SearchTestSupport.h"

#include "app/unProgressBarManager.h"
#include "app/unProgressForm.h"
#include "app/unTrayIcon.h"
#include "platform/unTaskbarProgress.h"
#include "settings/unOptionsClasses.h"
#include "util/unFilesUtils.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QSystemTrayIcon>
#include <QDBusMessage>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace searchtest;

TEST(ProgressBarManager, ScaledPositionFitsTheBar)
{
    struct Case {
        int64_t position, maximum;
        int expected;
    } const cases[] = {
        {50000, 100000, 32767},             // scaled: 50000 * 65535 / 100000
        {100000, 100000, 65535},
        {30, 100, 30},                      // small maxima are shown as they are
        {65535, 65535, 65535},
        {70000, 65535, 65535},              // never beyond the maximum
        {1, 2147483647, 0},
        {2147483647, 2147483647, 65535},
        {INT64_MAX / 2, INT64_MAX, 32767},  // no overflow on huge values
        {0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + "/" + std::to_string(c.maximum));
        EXPECT_EQ(TProgressBarManager::ScaledPosition(c.position, c.maximum), c.expected);
    }
}

TEST(ProgressBarManager, BarFollowsPositionAndMaximum)
{
    app();
    TProgressBarManager manager;
    // Without a bar nothing is taken over.
    manager.SetMax(10);
    manager.SetPosition(5);
    EXPECT_EQ(manager.Max(), 2147483647);

    QProgressBar bar;
    manager.SetBar(&bar);
    EXPECT_EQ(bar.maximum(), 100);
    EXPECT_EQ(manager.Style(), BarStyle::Smooth);

    manager.SetMax(100000);
    manager.SetPosition(50000);
    EXPECT_EQ(bar.maximum(), 65535);
    EXPECT_EQ(bar.value(), 32767);

    // Beyond the maximum: a full bar.
    manager.SetMax(40);
    manager.SetPosition(41);
    EXPECT_EQ(manager.Position(), 40);
    EXPECT_EQ(bar.value(), bar.maximum());

    manager.StartProgress(QStringLiteral("Caption"), QStringLiteral("Start"), false, 4);
    EXPECT_EQ(bar.value(), 0);
    manager.StepBy(QString(), 1);
    EXPECT_EQ(bar.value(), 1);
    manager.FinishProgress(false);
    EXPECT_EQ(bar.value(), 4);

    // The marquee holds the position; leaving it shows the value again.
    manager.StartMarquee(false);
    EXPECT_EQ(bar.maximum(), 0);
    manager.SetPosition(2);
    EXPECT_EQ(manager.Position(), 4);
    manager.StopMarquee(false);
    EXPECT_EQ(bar.maximum(), 4);
    EXPECT_EQ(bar.value(), 4);
}

class ProgressForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        TRunFlags::Clear();
    }
    void TearDown() override
    {
        FreeProgressWindow();
        SetProgressHost(TProgressHost());
        TRunFlags::Clear();
    }
};

TEST_F(ProgressForm, LayoutTextsAndManagerAttachment)
{
    TfmProgressForm *form = ProgressWindow();
    EXPECT_EQ(form->size(), QSize(552, 94));
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form->btnPause->text(), QStringLiteral("Pause"));
    EXPECT_EQ(form->btnStop->text(), QStringLiteral("Stop"));
    EXPECT_EQ(form->btnMinimize->text(), QStringLiteral("Minimize"));
    EXPECT_EQ(form->TimerHideBalloon->interval(), 2500);
    EXPECT_FALSE(form->TimerHideBalloon->isActive());
    EXPECT_EQ(TProgressBarManager::Instance().Bar(), form->pbrProgress);
    EXPECT_EQ(ProgressWindow(), form);   // made once

    FreeProgressWindow();
    EXPECT_EQ(ExistingProgressWindow(), nullptr);
    EXPECT_EQ(TProgressBarManager::Instance().Bar(), nullptr);
}

TEST_F(ProgressForm, PauseFreezesTheMarqueeAndResumeRestartsIt)
{
    TfmProgressForm *form = ProgressWindow();
    TProgressBarManager &manager = TProgressBarManager::Instance();
    manager.StartMarquee(true);
    QTest::mouseClick(form->btnPause, Qt::LeftButton);
    EXPECT_TRUE(TRunFlags::Paused);
    EXPECT_TRUE(TRunControl::Paused);   // the file-copy helpers pause too
    EXPECT_EQ(form->btnPause->text(), QStringLiteral("Resume"));
    EXPECT_NE(manager.Style(), BarStyle::Marquee);
    QTest::mouseClick(form->btnPause, Qt::LeftButton);
    EXPECT_FALSE(TRunFlags::Paused);
    EXPECT_EQ(form->btnPause->text(), QStringLiteral("Pause"));
    EXPECT_EQ(manager.Style(), BarStyle::Marquee);
}

TEST_F(ProgressForm, CheckCancelAnswersAndClearsTheFlags)
{
    TfmProgressForm *form = ProgressWindow();
    EXPECT_EQ(CheckCancel(), 0);
    QTest::mouseClick(form->btnStop, Qt::LeftButton);
    EXPECT_TRUE(TRunControl::StopRequested);
    EXPECT_EQ(CheckCancel(), 2);
    EXPECT_FALSE(TRunFlags::StopRequested);
    EXPECT_FALSE(TRunControl::StopRequested);

    // Paused: the wait keeps the window working, Stop ends it with 2.
    QTest::mouseClick(form->btnPause, Qt::LeftButton);
    QTimer::singleShot(150, form, [form] { QTest::mouseClick(form->btnStop, Qt::LeftButton); });
    EXPECT_EQ(CheckCancel(), 2);
    EXPECT_FALSE(TRunFlags::Paused);

    // Resume ends the wait with 0.
    form->btnPauseClick();
    form->btnPause->setText(QString());
    QTimer::singleShot(150, form, [form] { form->btnPauseClick(); });
    EXPECT_EQ(CheckCancel(), 0);
}

TEST_F(ProgressForm, MinimizeByType)
{
    QMainWindow main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    TTrayIcon tray(&main, nullptr);
    int type = MinimizationKind::Taskbar;
    bool searching = true;
    SetProgressHost({&main, &tray, [&type] { return type; }, [&searching] { return searching; }});
    TfmProgressForm *form = ProgressWindow();
    form->show();

    // To the taskbar: never a tray icon; the restore brings the progress
    // window back while the search runs.
    form->btnMinimizeClick();
    EXPECT_FALSE(tray.Added());
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.isMinimized(); }, 2000));
    main.showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->isVisible() && !form->isMinimized(); }, 2000));

    // To the tray where the desktop has none: the windows are minimised
    // rather than hidden out of reach.
    type = MinimizationKind::Tray;
    main.showNormal();
    form->btnMinimizeClick();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_FALSE(tray.Added());
        EXPECT_TRUE(main.isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return main.isMinimized(); }, 2000));
    }
    TrayActivate();
    EXPECT_FALSE(main.isMinimized());
    EXPECT_TRUE(form->isVisible());
    searching = false;
    TrayActivate();
    EXPECT_FALSE(form->isVisible());
}

TEST(TrayIcon, TipAndBalloonLimits)
{
    app();
    QWidget owner;
    TTrayIcon tray(&owner, nullptr);
    tray.SetTip(QString(300, QLatin1Char('t')));
    EXPECT_EQ(tray.Tip().size(), TTrayIcon::MaxTipLength);
    EXPECT_EQ(tray.Icon()->toolTip().size(), 127);
    tray.ShowBalloon(QString(100, QLatin1Char('T')), QString(400, QLatin1Char('b')), BalloonIcon::Information);
    EXPECT_EQ(tray.BalloonTitle().size(), 63);
    EXPECT_EQ(tray.BalloonText().size(), 255);
    tray.HideBalloon();
    EXPECT_TRUE(tray.BalloonText().isEmpty());
    // A surrogate pair is never cut in half.
    tray.SetTip(QString(126, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x8E\xB5"));
    EXPECT_EQ(tray.Tip(), QString(126, QLatin1Char('x')));
    EXPECT_FALSE(TTrayIcon::ProgramIcon().isNull());
    // Removing an icon that was never added does nothing.
    tray.RemoveTrayIcon();
    EXPECT_FALSE(tray.Added());
}

// The properties argument of a launcher-entry signal.
QVariantMap launcherProperties(const QVariantList &arguments)
{
    return qdbus_cast<QVariantMap>(arguments.value(1).value<QDBusArgument>());
}

// Collects the launcher-entry signals a dock would receive.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    QList<QVariantList> seen;
public slots:
    void Update(const QDBusMessage &message) { seen << message.arguments(); }
};

// The launcher-entry signal as a dock receives it, on a private bus.
TEST(TaskbarProgress, LauncherEntrySignalOnAPrivateBus)
{
    app();
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(5000))
        GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    const QString address = QString::fromLatin1(daemon.readLine().trimmed());

    LauncherListener listener;
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("taskbar-listener"));
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(bus.connect(QString(), TTaskbarProgress::ObjectPath(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                            QStringLiteral("Update"), &listener, SLOT(Update(QDBusMessage))));
    // The match rule goes to the bus without a wait; a call answered on the
    // same connection comes back only after the bus took it in, so no
    // signal sent from here on is missed.
    ASSERT_EQ(bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")))
                  .type(),
              QDBusMessage::ReplyMessage);
    {
        TTaskbarProgress taskbar(address);
        TProgressBarManager manager(&taskbar);
        QProgressBar bar;
        manager.SetBar(&bar);
        manager.StartProgress(QString(), QString(), false, 4);
        manager.StepBy(QString(), 2);
        manager.FinishProgress(false);
        EXPECT_TRUE(taskbar.Available());
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return listener.seen.size() >= 4
                && !launcherProperties(listener.seen.last()).value(QStringLiteral("progress-visible")).toBool();
        }, 5000));
    }
    QList<double> shown;
    for (const QVariantList &arguments : listener.seen) {
        ASSERT_EQ(arguments.size(), 2);
        EXPECT_EQ(arguments[0].toString(), QStringLiteral("application://velmora.desktop"));
        const QVariantMap properties = launcherProperties(arguments);
        if (properties.value(QStringLiteral("progress-visible")).toBool())
            shown << properties.value(QStringLiteral("progress")).toDouble();
    }
    EXPECT_TRUE(shown.contains(0.5)) << shown.size();
    EXPECT_TRUE(shown.contains(0.75));
    QDBusConnection::disconnectFromBus(QStringLiteral("taskbar-listener"));
    daemon.kill();
    daemon.waitForFinished();
}

// Without any session bus the taskbar keeps quiet.
TEST(TaskbarProgress, NoBusNoComplaint)
{
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    {
        TTaskbarProgress taskbar;
        taskbar.SetValue(1, 2);
        taskbar.SetState(TaskbarState::Normal);
        EXPECT_FALSE(taskbar.Available());
    }
    if (!saved.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

#include "test_progress.moc"
