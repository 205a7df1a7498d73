// The version check against a real HTTP server on the loopback interface:
// the version file rules, the states and what they leave in the registry,
// the dialog, time-outs and cancellation, and the news list with its window.
#include "RoutedHttpServer.h"
#include "support/TestSupport.h"

#include "app/unColorBox.h"
#include "app/unMainForm.h"
#include "app/unOptions.h"
#include "list/unMusicListModel.h"
#include "platform/unRegistry.h"
#include "settings/unOptionsClasses.h"
#include "update/unDayCount.h"
#include "update/unUpdateNews.h"
#include "update/unUpdateVersion.h"
#include "update/unUpdateVersionForm.h"
#include "update/unUpdateVersionNews.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTreeView>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using testsupport::ScratchDir;

namespace {

// QApplication keeps references to argc and argv for its whole life, so they are static here, as
// is the name the pointer leads to. The first call makes the one instance a process may have;
// later calls answer the same one, and it is never deleted.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "test_update";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = new QApplication(argc, argv);
    return instance;
}

const QString kRegPath = QStringLiteral("Software\\Orvanta\\Velmora");
const QString kKey = QStringLiteral("\\Software\\Orvanta\\Velmora");

// The line of the check's edge case: latest 1200, critical 1000, no news.
const QByteArray kOptionalLine = "velmora\tx\t1.2\tBuild 30\t1200\t1000\t";

// Records the addresses the program hands to the desktop to open.
class TOpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    // Called by name through QDesktopServices::setUrlHandler, so it must stay a slot named open
    // that takes one QUrl.
    void open(const QUrl &url) { Urls << url; }
};

// Gives each test a registry file of its own, a server, and a checker pointed at that server.
// Members are built from top to bottom and destroyed in reverse: the application has to exist
// before the server's sockets, and SetUp() runs only after all members are built, so calling app()
// there alone would be too late.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // Web addresses the program opens land in opened instead of a real browser. Other schemes
        // have no handler here, so Urls lists http and https addresses only.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &opened, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
        server.Serve("/reasons.txt", "Reasons");
        server.Serve("/history.txt", "History");
    }
    void TearDown() override
    {
        // opened dies with the fixture, and QDesktopServices would go on holding a pointer to it.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    QApplication *application = app();   // before the server's sockets
    ScratchDir scratch;
    TRoutedHttpServer server;
    TOpenedUrls opened;

    // Makes an idle checker whose pages all lie on the test server; a test adjusts its members
    // before starting a check. installed picks the outcome: against kOptionalLine, with latest
    // 1200 and critical 1000, the default 1100 ends as OptionalUpdate and 900 as CriticalUpdate.
    std::unique_ptr<TUpdateVersion> component(int installed = 1100)
    {
        auto c = std::make_unique<TUpdateVersion>();
        c->RegPath = kRegPath;
        c->ProgramID = QStringLiteral("velmora");
        c->ProgramName = QStringLiteral("Velmora");
        c->CurrentVersion = QStringLiteral("1.1");
        c->CurrentBuild = QStringLiteral("Build 23 from 4/18/13");
        c->CurrentInternalVersion = installed;
        c->UserHash = QStringLiteral("0123456789abcdef0123456789abcdef");
        c->VersionPath = server.Url(QStringLiteral("/version.txt"));
        c->ReasonsPath = server.Url(QStringLiteral("/reasons.txt"));
        c->WhatsNewPath = server.Url(QStringLiteral("/history.txt"));
        // Milliseconds, and well below the 15000 waitIdle() allows, so a stuck request ends in the
        // component's own error before the test gives up.
        c->HttpSettings.Timeout = 5000;
        return c;
    }

    // qWaitFor handles events while it polls, so socket and signal work queued for this thread
    // goes on. It answers false if the check still runs after ms, so callers wrap it in
    // ASSERT_TRUE.
    static bool waitIdle(TUpdateVersion &c, int ms = 15000)
    {
        return QTest::qWaitFor([&] { return !c.IsRunning(); }, ms);
    }

    // Reads a date back through a TRegistry of its own, independent of the component. A missing
    // key, a missing value and bytes that DayCountToDateTime() rejects all give nullopt, so
    // EXPECT_FALSE on the result means no usable date is stored.
    static std::optional<QDateTime> storedDate(const QString &name)
    {
        TRegistry reg;
        if (!reg.OpenKeyReadOnly(kKey))
            return std::nullopt;
        if (const auto bytes = reg.ReadBinary(name))
            return DayCountToDateTime(*bytes);
        return std::nullopt;
    }
    static std::optional<uint32_t> storedInt(const QString &name)
    {
        TRegistry reg;
        return reg.OpenKeyReadOnly(kKey) ? reg.ReadDWord(name) : std::nullopt;
    }
};

} // namespace

// Feeds whole version files to ParseVersionFile() and looks at the entry for one program. Fields
// are parted by tabs: id, a field the results ignore, version, build, internal version, critical
// version, news address. The latest version text joins version and build, so 1.2 and Build 30 give
// 1.2. Build 30.
TEST(VersionFile, LineRules)
{
    struct Case {
        const char *Name;
        QByteArray Body;
        bool Parses;
        const char *Latest;
        int Internal;
        int Critical;
        const char *News;
    };
    // The trailing tab counts: it makes an empty seventh field, and the same line without it is
    // refused. Leaving out the build likewise leaves six fields and shifts 1200 into the build's
    // place. Lines may end in CR, LF or both, the id matches without regard to case but only as a
    // whole, and blanks around a number are dropped.
    const Case cases[] = {
        {"the edge case line", kOptionalLine, true, "1.2. Build 30", 1200, 1000, ""},
        {"other programs first, CR line ends, id in capitals",
         "other\tx\t9\tBuild 1\t9000\t9000\t\rVELMORA\tx\t1.3\tBuild 31\t1300\t0\thttp://n/list.xml\r", true,
         "1.3. Build 31", 1300, 0, "http://n/list.xml"},
        {"LF and CR LF mixed, blanks around numbers", "# comment\r\nvelmora\t\t2.0\tBuild 40\t 2000 \t1500\t\n", true,
         "2.0. Build 40", 2000, 1500, ""},
        {"no news field at all", "velmora\tx\t1.2\tBuild 30\t1200\t1000", false, "", 0, 0, ""},
        {"a missing build field", "velmora\tx\t1.2\t1200\t1000\t", false, "", 0, 0, ""},
        {"internal version not a number", "velmora\tx\t1.2\tBuild 30\t12a0\t1000\t", false, "", 0, 0, ""},
        {"critical version empty", "velmora\tx\t1.2\tBuild 30\t1200\t\t", false, "", 0, 0, ""},
        {"only a longer id", "velmora2\tx\t1.2\tBuild 30\t1200\t1000\t", false, "", 0, 0, ""},
        {"empty file", "", false, "", 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const auto entry = ParseVersionFile(c.Body, QStringLiteral("velmora"));
        ASSERT_EQ(entry.has_value(), c.Parses);
        if (!entry)
            continue;
        EXPECT_EQ(entry->LatestVersionText(), QString::fromLatin1(c.Latest));
        EXPECT_EQ(entry->InternalVersion, c.Internal);
        EXPECT_EQ(entry->CriticalVersion, c.Critical);
        EXPECT_EQ(entry->NewsUrl, QString::fromLatin1(c.News));
    }
    // The body is 8-bit text: a byte above 127 is one character.
    const auto latin = ParseVersionFile("velmora\tx\t1.2\tBuild \xE9\t1200\t1000\t", QStringLiteral("velmora"));
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->Build, QStringLiteral("Build \u00E9"));
}

TEST(VersionFile, RequestAddressAndStates)
{
    // The name holds a blank and an ampersand: an unescaped ampersand would end the username
    // parameter after Jo, so %26 is expected. The slashes of the build date may stand in a query
    // as they are.
    TUpdateRequestValues v{QStringLiteral("velmora"), QStringLiteral("1.1"), QStringLiteral("Build 23 from 4/18/13"),
                           1100, QStringLiteral("abc"), QStringLiteral("Jo & Co")};
    EXPECT_EQ(VersionRequestUrl(QStringLiteral("http://u.example/v.txt"), v).toString(QUrl::FullyEncoded),
              QStringLiteral("http://u.example/v.txt?prog=velmora&version=1.1&build=Build%2023%20from%204/18/13"
                             "&internal=1100&hash=abc&username=Jo%20%26%20Co"));
    EXPECT_EQ(VersionRequestUrl(QStringLiteral("https://u.example/v?x=1"), v).query(QUrl::FullyEncoded).left(16),
              QStringLiteral("x=1&prog=velmora"));
    for (const char *refused : {"", "  ", "file:///etc/passwd", "ftp://u.example/v.txt", "javascript:alert(1)",
                                "u.example/v.txt", "http://"})
        EXPECT_TRUE(VersionRequestUrl(QString::fromLatin1(refused), v).isEmpty()) << refused;

    // Taken once and used on both sides, so the limit is exact: a next check at this very moment
    // is due, one 60 seconds ahead is not.
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_TRUE(IsCheckDue(std::nullopt, now));
    EXPECT_TRUE(IsCheckDue(now, now));
    EXPECT_TRUE(IsCheckDue(now.addDays(-1), now));
    EXPECT_FALSE(IsCheckDue(now.addSecs(60), now));

    // Arguments are installed, latest and critical. Being below the critical version outranks
    // being below the latest, so 900 is critical and 1100 only optional; a build equal to the
    // latest or beyond it, as 1300 is, counts as the latest.
    EXPECT_EQ(StateForVersions(1100, 1200, 1000), CheckState::OptionalUpdate);
    EXPECT_EQ(StateForVersions(900, 1200, 1000), CheckState::CriticalUpdate);
    EXPECT_EQ(StateForVersions(1200, 1200, 1000), CheckState::Latest);
    EXPECT_EQ(StateForVersions(1300, 1200, 1000), CheckState::Latest);
}

// A stored date is eight bytes holding a double: the whole part counts days, the fraction is the
// time of day. In 41382.5625 the .5625 times 24 gives 13.5 hours, which is 13:30.
TEST(DayCount, RoundTripAndRejects)
{
    const QDateTime when(QDate(2013, 4, 18), QTime(13, 30, 15));
    const QByteArray bytes = DateTimeToDayCount(when);
    ASSERT_EQ(bytes.size(), 8);
    // 13:30:15 is 48615 of 86400 seconds, a fraction a double cannot hold exactly, so this
    // equality depends on rounding on the way back.
    EXPECT_EQ(DayCountToDateTime(bytes), when);
    // 41382.5625 days: 2013-04-18 13:30.
    EXPECT_EQ(DayCountToDateTime(QByteArray::fromHex("00000000d234e440")),
              QDateTime(QDate(2013, 4, 18), QTime(13, 30)));
    // Seven bytes are one short of a double and infinity names no day, so neither may turn into a
    // date.
    EXPECT_FALSE(DayCountToDateTime(QByteArray("1234567")));
    EXPECT_FALSE(DayCountToDateTime(QByteArray::fromHex("000000000000f07f")));   // infinity
}

TEST_F(UpdateCheck, OptionalUpdateStoresResultsAndSendsInstallationValues)
{
    server.Serve("/version.txt", "header line\r\n" + kOptionalLine + "\r\n");
    server.Serve("/reasons.txt", "1. Faster\n2. Smaller");
    server.Serve("/history.txt", "1.2: new things");
    auto c = component(1100);
    QSignalSpy finished(c.get(), &TUpdateVersion::CheckFinished);
    QSignalSpy newVersion(c.get(), &TUpdateVersion::NewVersionExist);
    QSignalSpy errors(c.get(), &TUpdateVersion::Error);

    c->StartCheck(0, false);
    // Running is set before StartCheck() returns. If it came later, waitIdle() could find the
    // component idle at once and the test would go on too early.
    EXPECT_EQ(c->Version(), CheckState::Running);
    ASSERT_TRUE(waitIdle(*c));

    EXPECT_EQ(c->Version(), CheckState::OptionalUpdate);
    EXPECT_EQ(c->Stored().LatestCheckVersion, QStringLiteral("1.2. Build 30"));
    EXPECT_EQ(c->ReasonsText(), QStringLiteral("1. Faster\n2. Smaller"));
    EXPECT_EQ(c->WhatsNewText(), QStringLiteral("1.2: new things"));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(newVersion.count(), 1);
    EXPECT_EQ(errors.count(), 0);
    // An optional update does not open the dialog by itself.
    EXPECT_FALSE(c->Dialog() && c->Dialog()->isVisible());

    ASSERT_EQ(server.CountFor("/version.txt"), 1);
    EXPECT_EQ(server.Targets.first(),
              QByteArray("/version.txt?prog=velmora&version=1.1&build=Build%2023%20from%204/18/13&internal=1100"
                         "&hash=0123456789abcdef0123456789abcdef&username="));

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
    EXPECT_EQ(reg.ReadString(QStringLiteral("LatestCheckVersion")), QStringLiteral("1.2. Build 30"));
    EXPECT_EQ(storedInt(QStringLiteral("LatestInternalVersion")), 1200u);
    EXPECT_EQ(storedInt(QStringLiteral("LatestCriticalVersion")), 1000u);
    const auto checked = storedDate(QStringLiteral("DateCheck"));
    const auto next = storedDate(QStringLiteral("DateNextCheck"));
    ASSERT_TRUE(checked && next);
    EXPECT_LT(qAbs(checked->secsTo(QDateTime::currentDateTime())), 60);
    // Rounding absorbs an hour gained or lost to daylight saving inside the period: 7 days less
    // one hour is 6.96, which still rounds to 7.
    EXPECT_EQ(qRound(double(checked->secsTo(*next)) / 86400.0), c->CheckPeriod);

    // The period chosen in the dialog is kept when the component goes away.
    c->CheckPeriod = 14;
    c.reset();
    EXPECT_EQ(storedInt(QStringLiteral("CheckPeriod")), 14u);
}

TEST_F(UpdateCheck, BelowTheCriticalBuildTheDialogOpensByItself)
{
    server.Serve("/version.txt", kOptionalLine);
    server.Serve("/reasons.txt", "Security fixes");
    server.Serve("/history.txt", "History");
    auto c = component(900);
    c->StartCheck(0, false);
    ASSERT_TRUE(waitIdle(*c));
    EXPECT_EQ(c->Version(), CheckState::CriticalUpdate);
    TfmCheckNewVersion *dialog = c->Dialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Check for a new version"));
    EXPECT_EQ(dialog->labStatus->text(), c->LanguageStrings.HaveOldVersion);
    EXPECT_TRUE(dialog->labStatus->styleSheet().contains(QStringLiteral("red")));
    EXPECT_TRUE(dialog->labLatestVersion->text().endsWith(QStringLiteral("1.2. Build 30")));
    EXPECT_TRUE(dialog->labInstalledVersion->text().endsWith(QStringLiteral("1.1. Build 23 from 4/18/13")));
    EXPECT_TRUE(dialog->memReasons->isVisible());
    EXPECT_EQ(dialog->memReasons->toPlainText(), QStringLiteral("Security fixes"));
    EXPECT_EQ(dialog->cbCheckPeriod->currentText(), QStringLiteral("Every week"));

    // The latest build: status in green, the two boxes hidden and the
    // dialog smaller.
    const int tall = dialog->height();
    // Latest and critical are now both 900, equal to the installed 900, so the same component goes
    // from CriticalUpdate to Latest. The height was taken while the boxes were still showing.
    server.Serve("/version.txt", "velmora\tx\t1.2\tBuild 30\t900\t900\t");
    dialog->btnCheckNow->click();
    // Checked straight after the click, before any event is handled: the button and the status
    // must change within the click itself.
    EXPECT_FALSE(dialog->btnCheckNow->isEnabled());
    EXPECT_EQ(dialog->labStatus->text(), c->LanguageStrings.UpdateInProgress);
    ASSERT_TRUE(waitIdle(*c));
    EXPECT_EQ(c->Version(), CheckState::Latest);
    EXPECT_EQ(dialog->labStatus->text(), c->LanguageStrings.HaveLatestVersion);
    EXPECT_FALSE(dialog->memReasons->isVisible());
    EXPECT_LT(dialog->height(), tall);
    EXPECT_TRUE(dialog->btnCheckNow->isEnabled());

    // The period list sets the period; the buttons open the configured pages.
    dialog->cbCheckPeriod->setCurrentIndex(4);
    // QComboBox sends activated only when a user picks an entry, not for setCurrentIndex(), so the
    // test sends it itself. Entry 4 stands for 30 days.
    emit dialog->cbCheckPeriod->activated(4);
    EXPECT_EQ(c->CheckPeriod, 30);
    // A check started right after keeps the period just chosen.
    dialog->btnCheckNow->click();
    ASSERT_TRUE(waitIdle(*c));
    EXPECT_EQ(c->CheckPeriod, 30);
    EXPECT_EQ(dialog->cbCheckPeriod->currentIndex(), 4);
    {
        const auto checked = storedDate(QStringLiteral("DateCheck"));
        const auto next = storedDate(QStringLiteral("DateNextCheck"));
        ASSERT_TRUE(checked && next);
        EXPECT_EQ(qRound(double(checked->secsTo(*next)) / 86400.0), 30);
    }
    c->SitePath = server.Url(QStringLiteral("/site"));
    c->DownloadPath = QStringLiteral("file:///etc/passwd");
    dialog->UpdateCheckDialog();
    dialog->btnVisitWebSite->click();
    dialog->btnDownload->click();
    ASSERT_EQ(opened.Urls.size(), 1);
    EXPECT_EQ(opened.Urls.first(), QUrl(server.Url(QStringLiteral("/site"))));
}

TEST_F(UpdateCheck, FutureNextCheckDateSendsNothing)
{
    server.Serve("/version.txt", kOptionalLine);
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        reg.WriteBinary(QStringLiteral("DateNextCheck"), DateTimeToDayCount(QDateTime::currentDateTime().addDays(2)));
        reg.WriteDWord(QStringLiteral("LatestInternalVersion"), 1200);
        reg.WriteDWord(QStringLiteral("LatestCriticalVersion"), 1000);
        reg.WriteString(QStringLiteral("LatestCheckVersion"), QStringLiteral("1.2. Build 30"));
    }
    auto c = component(1100);
    // Without a delay, a check that ignored the stored date would go out within the 200
    // milliseconds waited below.
    c->CheckInterval = 0;
    QSignalSpy finished(c.get(), &TUpdateVersion::CheckFinished);
    c->SetActive(true);
    ASSERT_TRUE(waitIdle(*c));
    QTest::qWait(200);
    EXPECT_EQ(server.Targets.size(), 0);
    EXPECT_EQ(finished.count(), 0);
    // The state comes from the stored values.
    EXPECT_EQ(c->Version(), CheckState::OptionalUpdate);
    EXPECT_EQ(c->Stored().LatestCheckVersion, QStringLiteral("1.2. Build 30"));

    // A forced check does not wait for the date.
    c->CheckNow();
    ASSERT_TRUE(waitIdle(*c));
    EXPECT_EQ(server.CountFor("/version.txt"), 1);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(UpdateCheck, BadAnswersEndInTheErrorStateAndRetryNextDay)
{
    struct Case {
        const char *Name;
        TLoopbackAnswer Answer;
        QString TLanguageStrings::*Text;
    };
    // A line that cannot be read and a missing line share one message, an empty body has another,
    // and HTTP statuses 404 and 500 count as a failed connection.
    const Case cases[] = {
        {"malformed line", {200, "velmora\tx\t1.2\tBuild 30\tlots\t1000\t"}, &TLanguageStrings::VersionFileParsingError},
        {"no line for the program", {200, "other\tx\t1\t2\t3\t4\t"}, &TLanguageStrings::VersionFileParsingError},
        {"empty answer", {200, ""}, &TLanguageStrings::VersionFileIncorrect},
        {"server error", {500, "oops"}, &TLanguageStrings::InternetFailed},
        {"missing file", {404, "gone"}, &TLanguageStrings::InternetFailed},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.Name);
        server.Serve("/version.txt", k.Answer);
        // The component is new for each row, but the registry file is the same one: from the
        // second row on it already holds a next check a day ahead. CheckNow() ignores that date,
        // which is why the rows do not block each other.
        auto c = component();
        QSignalSpy errors(c.get(), &TUpdateVersion::Error);
        c->CheckNow();
        ASSERT_TRUE(waitIdle(*c));
        EXPECT_EQ(c->Version(), CheckState::Error);
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.first().first().toString(), c->LanguageStrings.*k.Text);
        const auto checked = storedDate(QStringLiteral("DateCheck"));
        const auto next = storedDate(QStringLiteral("DateNextCheck"));
        ASSERT_TRUE(checked && next);
        EXPECT_EQ(qRound(double(checked->secsTo(*next)) / 3600.0), 24);

        c->ShowDialog();
        EXPECT_EQ(c->Dialog()->labStatus->text(), c->LanguageStrings.*k.Text);
        EXPECT_TRUE(c->Dialog()->labLatestVersion->text().endsWith(QStringLiteral("???")));
    }
}

TEST_F(UpdateCheck, UnwritableRegistryIsAnError)
{
    server.Serve("/version.txt", kOptionalLine);
    // The registry file's folder cannot be made: its parent is a file.
    testsupport::writeAll(scratch.path(QStringLiteral("blocker")), "x");
    // Changes the variable after scratch set it and before the component is made. A file in place
    // of a folder stops the write even for root, whom permission bits would not hold back.
    qputenv("VELMORA_REGISTRY_FILE", QFile::encodeName(scratch.path(QStringLiteral("blocker/registry.reg"))));
    auto c = component();
    QSignalSpy errors(c.get(), &TUpdateVersion::Error);
    c->CheckNow();
    ASSERT_TRUE(waitIdle(*c));
    EXPECT_EQ(c->Version(), CheckState::Error);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.first().first().toString(), c->LanguageStrings.CantWriteToRegistry);
}

TEST_F(UpdateCheck, SilentServerTimesOutWhileTheWindowStaysUsable)
{
    // The fourth value is Hang: the request is taken and never answered, so only the client's
    // time-out can end the check.
    server.Serve("/version.txt", TLoopbackAnswer{200, "", "text/plain", true});
    auto c = component();
    c->HttpSettings.Timeout = 1000;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    QElapsedTimer clock;
    clock.start();
    c->CheckNow();
    ASSERT_TRUE(waitIdle(*c, 10000));
    // The lower limit shows that the check ended by its time-out of 1000 and not by an early
    // failure; 900 leaves room for the timer's coarseness.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(c->Version(), CheckState::Error);
    EXPECT_EQ(c->ErrorText(), c->LanguageStrings.InternetFailed);
    // The window thread went on handling its events all the while.
    EXPECT_GE(ticks, 10);
}

// Destroys the component at two points of a check, while a request is open and while the start
// delay still runs. Either way the destructor has to end it quickly, without signals and without
// storing anything.
TEST_F(UpdateCheck, ShutDownEndsARunningCheckWithinASecond)
{
    server.Serve("/version.txt", TLoopbackAnswer{200, "", "text/plain", true});
    for (const bool waitingForServer : {true, false}) {
        SCOPED_TRACE(waitingForServer ? "waiting for the server" : "waiting through the delay");
        auto c = component();
        // At 60 seconds the time-out cannot be what ends the check inside the second allowed
        // below.
        c->HttpSettings.Timeout = 60000;
        QSignalSpy finished(c.get(), &TUpdateVersion::CheckFinished);
        QSignalSpy errors(c.get(), &TUpdateVersion::Error);
        if (waitingForServer) {
            c->CheckNow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return server.Targets.size() > 0; }, 5000));
        } else {
            // The delay must outlast the 200 milliseconds below; waiting through it already counts
            // as running.
            c->CheckInterval = 30;
            c->SetActive(true);
            QTest::qWait(200);
        }
        ASSERT_TRUE(c->IsRunning());
        QElapsedTimer clock;
        clock.start();
        c.reset();
        EXPECT_LT(clock.elapsed(), 1000);
        QTest::qWait(50);
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(errors.count(), 0);
        server.Targets.clear();
    }
    // Nothing was written for the cancelled checks.
    EXPECT_FALSE(storedDate(QStringLiteral("DateCheck")));
}

TEST_F(UpdateCheck, WithoutAnAddressNothingIsSent)
{
    server.Serve("/version.txt", kOptionalLine);
    auto c = component();
    c->VersionPath.clear();
    c->CheckNow();
    ASSERT_TRUE(waitIdle(*c));
    EXPECT_TRUE(server.Targets.isEmpty());
    EXPECT_FALSE(storedDate(QStringLiteral("DateCheck")));
    c->ShowDialog();
    EXPECT_EQ(c->Dialog()->labStatus->text(), c->LanguageStrings.NoUpdateAddress);
    EXPECT_FALSE(c->Dialog()->btnCheckNow->isEnabled());

    // Addresses that are not http or https are never fetched either.
    c->VersionPath = server.Url(QStringLiteral("/version.txt"));
    // The version address is valid again while the reasons address is a local file. 900 is below
    // the critical 1000, so the check ends as CriticalUpdate, and the refused reasons page leaves
    // an empty text instead of an error.
    c->ReasonsPath = QStringLiteral("file:///etc/hostname");
    c->CurrentInternalVersion = 900;
    c->CheckNow();
    ASSERT_TRUE(waitIdle(*c));
    EXPECT_EQ(c->Version(), CheckState::CriticalUpdate);
    EXPECT_TRUE(c->ReasonsText().isEmpty());
}

TEST_F(UpdateCheck, ChecksOfTwoComponentsNeverOverlap)
{
    // The last value delays each answer by 300 milliseconds. A second check started meanwhile
    // would have its request counted beside the first and raise MaxInFlight to 2.
    server.Serve("/version.txt", TLoopbackAnswer{200, kOptionalLine, "text/plain", false, 300});
    auto a = component();
    auto b = component();
    a->CheckNow();
    b->CheckNow();
    ASSERT_TRUE(waitIdle(*a) && waitIdle(*b));
    EXPECT_EQ(server.CountFor("/version.txt"), 2);
    EXPECT_EQ(server.MaxInFlight, 1);
    EXPECT_EQ(a->Version(), CheckState::OptionalUpdate);
    EXPECT_EQ(b->Version(), CheckState::OptionalUpdate);
}

// --- news ------------------------------------------------------------------------------

namespace {

QByteArray newsXml(const QByteArray &messages)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<News><Program>velmora</Program><NewsList>" + messages
        + "</NewsList></News>";
}

// extra holds further elements, such as a DateStart, placed last inside the message. Headline and
// address go in unescaped, so an ampersand in them would break the list.
QByteArray message(int id, const QByteArray &headline, const QByteArray &url, const QByteArray &extra = QByteArray())
{
    return "<Message><ID>" + QByteArray::number(id) + "</ID><Program>velmora</Program><Headline><english>" + headline
        + "</english></Headline><MessageURL><english>" + url + "</english></MessageURL>" + extra + "</Message>";
}

} // namespace

TEST(News, VisibilityRules)
{
    const QDateTime now(QDate(2013, 5, 10), QTime(12, 0));
    // The language is German while the message below has an English headline only, so the
    // unchanged message also checks the fallback. The date ten days back is what DaysDelay is
    // counted from: a delay of 10 is over, 11 is not.
    TNewsVisibility context{now, QStringLiteral("German"), now.addDays(-10), 1100, 1};
    TProgramNewsMessage base;
    base.Headline = {{QStringLiteral("english"), QStringLiteral("News")}};

    struct Case {
        const char *Name;
        std::function<void(TProgramNewsMessage &)> Change;
        bool Visible;
    };
    // Limits to keep: the start date itself is visible, the end date itself is not, and a highest
    // build equal to the installed 1100 still fits. DaysShow counts from the first showing, so
    // with 3 days a message first shown 4 days ago is gone and one shown 2 days ago stays. A
    // headline of a single dash hides the message for that language instead of falling back to
    // English.
    const Case cases[] = {
        {"plain message, English for a missing language", [](auto &) {}, true},
        {"headline \"-\" in the language", [](auto &m) { m.Headline.insert(QStringLiteral("german"), QStringLiteral("-")); }, false},
        {"no headline", [](auto &m) { m.Headline.clear(); }, false},
        {"removed", [](auto &m) { m.Removed = true; }, false},
        {"starts tomorrow", [&](auto &m) { m.DateStart = now.date().addDays(1); }, false},
        {"started today", [&](auto &m) { m.DateStart = now.date(); }, true},
        {"ended today", [&](auto &m) { m.DateEnd = now.date(); }, false},
        {"ends tomorrow", [&](auto &m) { m.DateEnd = now.date().addDays(1); }, true},
        {"delay not yet over", [](auto &m) { m.DaysDelay = 11; }, false},
        {"delay over", [](auto &m) { m.DaysDelay = 10; }, true},
        {"build too old", [](auto &m) { m.MinProgramBuild = 1200; }, false},
        {"build too new", [](auto &m) { m.MaxProgramBuild = 1000; }, false},
        {"build within", [](auto &m) { m.MinProgramBuild = 1000; m.MaxProgramBuild = 1100; }, true},
        {"newer news version", [](auto &m) { m.NewsVersion = 2; }, false},
        {"shown long enough", [&](auto &m) { m.DaysShow = 3; m.DateNewsFirstShowing = now.addDays(-4); }, false},
        {"shown recently", [&](auto &m) { m.DaysShow = 3; m.DateNewsFirstShowing = now.addDays(-2); }, true},
    };
    for (const Case &c : cases) {
        TProgramNewsMessage m = base;
        c.Change(m);
        EXPECT_EQ(IsVisible(m, context), c.Visible) << c.Name;
    }
}

// Without a name a block goes away together with its contents; with one only its tags go and the
// placeholder is filled in. Tags and placeholder match in either case. The last check uses a name
// with angle brackets, which must come out escaped, and with a backslash and a digit, which must
// not be taken for a back reference of a pattern.
TEST(News, UserNameBlocks)
{
    const QString page = QStringLiteral("<p>Hi<IF USERNAME>, dear %UserName%</endif>!</p><if username><b>%username%</b></ENDIF>");
    EXPECT_EQ(ApplyUserNameBlocks(page, QString()), QStringLiteral("<p>Hi!</p>"));
    EXPECT_EQ(ApplyUserNameBlocks(page, QStringLiteral("Ann")), QStringLiteral("<p>Hi, dear Ann!</p><b>Ann</b>"));
    // A name is text, never markup.
    EXPECT_EQ(ApplyUserNameBlocks(QStringLiteral("<if username>%username%</endif>"), QStringLiteral("<script>\\1")),
              QStringLiteral("&lt;script&gt;\\1"));
}

TEST_F(UpdateCheck, NewsListArrivesKeepsMarksAndFallsBackToTheStoredOnes)
{
    // Message 2 starts in 2999, so it is held in the list but not shown: three messages arrive and
    // two are visible.
    const QByteArray first = newsXml(
        message(1, "Version 1.2 is out", server.Url(QStringLiteral("/news1.html")).toUtf8())
        + message(2, "Hidden for now", "http://x/2", "<DateStart>2999-01-01</DateStart>")
        + message(3, "Third", server.Url(QStringLiteral("/news3.html")).toUtf8()));
    // The news address is the seventh field of the version line. Installed and latest are both
    // 1100, so the news is fetched without any update on offer.
    server.Serve("/version.txt", "velmora\tx\t1.1\tBuild 23\t1100\t1000\t" + server.Url(QStringLiteral("/news.xml")).toUtf8());
    server.Serve("/news.xml", first);
    auto c = component(1100);
    QSignalSpy received(c.get(), &TUpdateVersion::RecieveProgramNews);
    c->CheckNow();
    ASSERT_TRUE(waitIdle(*c));
    ASSERT_EQ(received.count(), 1);
    ASSERT_EQ(c->News().size(), 3);
    EXPECT_EQ(c->News()[0].HeadlineFor(QStringLiteral("English")), QStringLiteral("Version 1.2 is out"));
    EXPECT_EQ(c->News()[1].DateStart, QDate(2999, 1, 1));
    ASSERT_EQ(c->VisibleNews().size(), 2);

    c->MarkNewsRead(1);
    c->RemoveNews(3);
    EXPECT_EQ(c->VisibleNews().size(), 1);

    // A new list keeps the marks of the messages it still holds.
    server.Serve("/news.xml", first);
    c->CheckNow();
    ASSERT_TRUE(waitIdle(*c));
    // Still three: a removed message stays in the list with its mark, which is how a new copy of
    // the news does not bring it back.
    ASSERT_EQ(c->News().size(), 3);
    EXPECT_TRUE(c->News()[0].WasReaded);
    EXPECT_TRUE(c->News()[2].Removed);

    // A broken list: the stored messages stand in for it.
    server.Serve("/news.xml", "<News><NewsList><Message><ID>9</ID>");
    c->CheckNow();
    ASSERT_TRUE(waitIdle(*c));
    ASSERT_EQ(c->News().size(), 3);
    EXPECT_EQ(c->News()[2].ID, 3);
    EXPECT_TRUE(c->News()[2].Removed);

    // And they are there for the next run before any check.
    auto next = component(1100);
    // Only message 1 is visible to the new component: 2 has not started and the removal of 3 was
    // stored.
    next->LoadNews();
    EXPECT_EQ(next->VisibleNews().size(), 1);
}

TEST_F(UpdateCheck, NewsWindowShowsThePageAndOpensLinksOutside)
{
    // The page has one link of each kind: a full address, a relative one and a local file. The
    // name block has to vanish, as UserName is empty here.
    server.Serve("/news1.html",
                 TLoopbackAnswer{200,
                                 "<html><body><h1>Big news</h1><if username><p>Hello %username%</p></endif>"
                                 "<a href=\"http://example.org/more\">more</a> <a href=\"other.html\">rel</a>"
                                 " <a href=\"file:///etc/passwd\">file</a></body></html>",
                                 "text/html"});
    server.Serve("/news.xml", newsXml(message(1, "Version 1.2 is out", server.Url(QStringLiteral("/news1.html")).toUtf8(),
                                              "<AdditionalURL><english>https://example.org/extra</english></AdditionalURL>")));
    server.Serve("/version.txt", "velmora\tx\t1.1\tBuild 23\t1100\t1000\t" + server.Url(QStringLiteral("/news.xml")).toUtf8());
    auto c = component(1100);
    c->CheckNow();
    ASSERT_TRUE(waitIdle(*c));
    ASSERT_EQ(c->VisibleNews().size(), 1);

    TfmProgramNews window(*c);
    // Connected before ShowNews() starts the loading, which goes on in the event loop until
    // PageLoaded comes.
    QSignalSpy loaded(&window, &TfmProgramNews::PageLoaded);
    window.ShowNews(1);
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(window.lstMessages->count(), 1);
    EXPECT_TRUE(window.PageHtml().contains(QStringLiteral("Big news")));
    EXPECT_FALSE(window.PageHtml().contains(QStringLiteral("Hello")));
    EXPECT_TRUE(window.wbNews->toPlainText().contains(QStringLiteral("Big news")));
    const QByteArray pageRequest = server.Requests.last();
    EXPECT_TRUE(pageRequest.toLower().contains("connection: keep-alive")) << pageRequest.constData();
    // Reading and first showing are remembered.
    EXPECT_TRUE(c->News()[0].WasReaded);
    EXPECT_TRUE(c->News()[0].DateNewsFirstShowing.isValid());

    // Links go to the desktop's browser; the window stays on its page.
    emit window.wbNews->anchorClicked(QUrl(QStringLiteral("http://example.org/more")));
    // A relative link is resolved against the address of the page, so other.html next to
    // /news1.html opens as /other.html on the server.
    emit window.wbNews->anchorClicked(QUrl(QStringLiteral("other.html")));
    emit window.wbNews->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    window.btnAdditionalInfo->click();
    // Three links and the button make four requests to open something; the file link is dropped
    // and the other three arrive in click order.
    ASSERT_EQ(opened.Urls.size(), 3);
    EXPECT_EQ(opened.Urls[0], QUrl(QStringLiteral("http://example.org/more")));
    EXPECT_EQ(opened.Urls[1], QUrl(server.Url(QStringLiteral("/other.html"))));
    EXPECT_EQ(opened.Urls[2], QUrl(QStringLiteral("https://example.org/extra")));
    EXPECT_TRUE(window.wbNews->toPlainText().contains(QStringLiteral("Big news")));

    // Delete news marks it removed; nothing is left to show.
    QSignalSpy interface(c.get(), &TUpdateVersion::UpdateProgramNewsInterface);
    window.btnRemoveNews->click();
    EXPECT_EQ(interface.count(), 1);
    EXPECT_EQ(window.lstMessages->count(), 0);
    EXPECT_TRUE(c->VisibleNews().isEmpty());
}

TEST_F(UpdateCheck, NewsPageUserNameAppearsOnlyWithAName)
{
    server.Serve("/p.html", TLoopbackAnswer{200, "<p>A<if username> for %username%</endif>.</p>", "text/html"});
    server.Serve("/news.xml", newsXml(message(4, "N", server.Url(QStringLiteral("/p.html")).toUtf8())));
    server.Serve("/version.txt", "velmora\tx\t1.1\tBuild 23\t1100\t1000\t" + server.Url(QStringLiteral("/news.xml")).toUtf8());
    auto c = component(1100);
    c->UserName = QStringLiteral("Ann Lee");
    c->CheckNow();
    ASSERT_TRUE(waitIdle(*c));
    // The user name went to the configured version address, nowhere else.
    EXPECT_TRUE(server.Targets.first().endsWith("&username=Ann%20Lee"));
    // Element 1 is whatever request came right after the version request.
    EXPECT_FALSE(server.Targets[1].contains("Ann"));
    TfmProgramNews window(*c);
    QSignalSpy loaded(&window, &TfmProgramNews::PageLoaded);
    window.ShowNews(4);
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_TRUE(window.wbNews->toPlainText().contains(QStringLiteral("A for Ann Lee.")));
}

// --- wired into the main window -------------------------------------------------------

namespace {

// Stores a setting that the main window picks up, so it is called before a Tfm is made. Values are
// strings, numbers included. A failing ASSERT returns from this helper only; the calling test is
// marked failed but goes on.
void storeProgramValue(const QString &name, const QString &value)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    ASSERT_TRUE(reg.WriteString(name, value));
}

// The colour painted in the middle of the list row of the file.
QRgb paintedRowColour(Tfm &fm, const QString &fileName)
{
    QAbstractItemModel *view = fm.elvMusicFiles->model();
    for (int row = 0; row < view->rowCount(); ++row) {
        const QModelIndex index = view->index(row, 1);
        if (view->index(row, 0).data().toString() != fileName)
            continue;
        // A selected row would be painted in the highlight colour instead of its own.
        fm.elvMusicFiles->clearSelection();
        const QRect rect = fm.elvMusicFiles->visualRect(index);
        const QImage shot = fm.elvMusicFiles->viewport()->grab().toImage();
        return shot.pixel(rect.right() - 3, rect.center().y());
    }
    // No such row. Zero is transparent black, which differs from the opaque colours the test
    // expects, so a missing file fails the comparison.
    return 0;
}

} // namespace

TEST_F(UpdateCheck, CtrlOOpensTheOptionsAndOkRepaintsTheList)
{
    const QString folder = scratch.path(QStringLiteral("music"));
    QDir().mkpath(folder);
    QFile::copy(testsupport::dataPath(QStringLiteral("itemmodel/tagged.mp3")), folder + QStringLiteral("/tagged.mp3"));
    {
        TProgramOptionsTags options;
        options.SavedFolderPath = folder;
        options.Store();
    }
    Tfm fm;
    fm.resize(1000, 600);
    fm.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fm));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fm.MusicModel()->Loaded(); }, 20000));
    QTest::qWait(50);
    const QRgb before = paintedRowColour(fm, QStringLiteral("tagged.mp3"));
    EXPECT_EQ(before, TProgramOptions::ColorToRgb(TProgramOptions::DefaultWithTagsColor) | 0xFF000000u);

    bool shown = false;
    // Queued ahead of the key press: the callback has to run inside keyClick(), from the event
    // loop of the open dialog, and saving there is what lets keyClick() return. Were it queued
    // afterwards, the test would never get that far.
    QTimer::singleShot(0, [&] {
        TfmOptions &dialog = TfmOptions::Instance();
        shown = dialog.isVisible();
        dialog.pc->setCurrentWidget(dialog.tsInterface);
        dialog.cbWithTagColor->SetSelected(QColor(Qt::yellow));
        dialog.btnSave->click();
    });
    QTest::keyClick(&fm, Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(shown);
    EXPECT_EQ(fm.Options()->WithTagsColor, TProgramOptions::RgbToColor(qRgb(0xFF, 0xFF, 0x00)));
    QTest::qWait(50);
    EXPECT_EQ(paintedRowColour(fm, QStringLiteral("tagged.mp3")), qRgb(0xFF, 0xFF, 0x00));
    // A newly made options object has the colour too, so it was stored and not just kept in the
    // window.
    EXPECT_EQ(TProgramOptionsTags().WithTagsColor, TProgramOptions::RgbToColor(qRgb(0xFF, 0xFF, 0x00)));
    fm.close();
}

TEST_F(UpdateCheck, MainWindowChecksAtStartAndShowsTheMessagesItem)
{
    server.Serve("/news1.html", TLoopbackAnswer{200, "<p>Hello</p>", "text/html"});
    server.Serve("/news.xml", newsXml(message(1, "Version 1.2 is out", server.Url(QStringLiteral("/news1.html")).toUtf8())));
    server.Serve("/version.txt", "velmora\tx\t1.1\tBuild 23\t1100\t1000\t" + server.Url(QStringLiteral("/news.xml")).toUtf8());
    storeProgramValue(QStringLiteral("UpdateVersionURL"), server.Url(QStringLiteral("/version.txt")));
    storeProgramValue(QStringLiteral("CheckInterval"), QStringLiteral("1"));
    storeProgramValue(QStringLiteral("UserID"), QStringLiteral("fedcba9876543210fedcba9876543210"));

    Tfm fm;
    EXPECT_FALSE(fm.mnProgramNews->isVisible());
    // The wait through the start delay counts as running, so this does not pass before the check
    // was made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fm.UpdateVersion->IsRunning(); }, 15000));
    ASSERT_EQ(server.CountFor("/version.txt"), 1);
    EXPECT_TRUE(server.Targets.first().contains("prog=velmora&version=1.1&build=Build%2023%20from%204/18/13"
                                                "&internal=1100&hash=fedcba9876543210fedcba9876543210"));
    EXPECT_EQ(fm.UpdateVersion->Version(), CheckState::Latest);
    EXPECT_TRUE(fm.mnProgramNews->isVisible());
    EXPECT_EQ(fm.mnProgramNews->text(), QStringLiteral("Messages"));

    fm.mnProgramNews->trigger();
    auto *window = fm.findChild<TfmProgramNews *>();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->lstMessages->count(), 1);

    // "Check new version..." opens the dialog and checks at once.
    fm.mnCheckNewVersion->trigger();
    ASSERT_TRUE(fm.UpdateVersion->Dialog());
    EXPECT_TRUE(fm.UpdateVersion->Dialog()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fm.UpdateVersion->IsRunning(); }, 15000));
    // The first check has set a next date in the future; a check asked for from the menu goes out
    // regardless.
    EXPECT_EQ(server.CountFor("/version.txt"), 2);
    EXPECT_EQ(fm.UpdateVersion->Dialog()->labStatus->text(), fm.UpdateVersion->LanguageStrings.HaveLatestVersion);
    fm.close();
}

// No UpdateVersionURL is stored, so neither the check at start nor the one from the menu has an
// address to ask; the served line is there to show that no request comes.
TEST_F(UpdateCheck, MainWindowWithoutAddressesSendsNothing)
{
    server.Serve("/version.txt", kOptionalLine);
    storeProgramValue(QStringLiteral("CheckInterval"), QStringLiteral("0"));
    Tfm fm;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fm.UpdateVersion->IsRunning(); }, 15000));
    fm.mnCheckNewVersion->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fm.UpdateVersion->IsRunning(); }, 15000));
    EXPECT_TRUE(server.Targets.isEmpty());
    EXPECT_EQ(fm.UpdateVersion->Dialog()->labStatus->text(), fm.UpdateVersion->LanguageStrings.NoUpdateAddress);
    EXPECT_FALSE(fm.mnProgramNews->isVisible());
    fm.close();
}

#include "test_update.moc"
