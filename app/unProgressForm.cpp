/*
 * Lets the user pause, stop or minimise a long run from a small window. The buttons set static
 * flags; the run calls CheckCancel between its steps, which waits in a nested event loop while
 * paused, then returns the answer and clears the flags. SetProgressHost supplies the main window
 * and the tray that minimising and TrayActivate work on. ProgressWindow creates the form on demand
 * and attaches it to the program's TProgressBarManager, and FreeProgressWindow undoes both.
 */
#include "app/unProgressForm.h"

#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "app/unProgressBarManager.h"
#include "app/unTrayIcon.h"
#include "settings/unOptionsClasses.h"
#include "util/unFilesUtils.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

// --- run-control flags -------------------------------------------------------------

bool TRunFlags::Paused = false;
bool TRunFlags::StopRequested = false;

void TRunFlags::SetPaused(bool paused)
{
    Paused = paused;
    TRunControl::Paused = paused;
}

void TRunFlags::SetStopRequested(bool stop)
{
    StopRequested = stop;
    TRunControl::StopRequested = stop;
}

void TRunFlags::Clear()
{
    SetPaused(false);
    SetStopRequested(false);
}

// --- host and the main window's restore ------------------------------------------------

namespace {

TProgressHost &host()
{
    static TProgressHost instance;
    return instance;
}

// The QPointer turns null when the window is destroyed, so ProgressWindow then makes a new one
// instead of returning a dangling pointer.
QPointer<TfmProgressForm> &progressWindow()
{
    static QPointer<TfmProgressForm> window;
    return window;
}

// Marks the main window minimised by the Minimize button; its next restore
// brings the progress window back as the tray's Activate does.
class TMinimizeMark : public QObject {
public:
    using QObject::QObject;
    // Set by btnMinimizeClick. A main window minimised in another way leaves it false, and its
    // restore then does not call TrayActivate from here.
    bool Marked = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Minimising sends this event too, so the mark stays until a change finds the window no
        // longer minimised, and is then used up.
        if (event->type() == QEvent::WindowStateChange && Marked) {
            auto *window = static_cast<QWidget *>(watched);
            if (!window->isMinimized()) {
                Marked = false;
                // TrayActivate changes window states itself, so it runs from the event loop once
                // this change has been delivered. With the mark as context, deleting it cancels
                // the call.
                QTimer::singleShot(0, this, [] { TrayActivate(); });
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

QPointer<TMinimizeMark> &minimizeMark()
{
    static QPointer<TMinimizeMark> mark;
    return mark;
}

QString textOr(int entry, const char *fallback)
{
    // An empty table entry gives way to the English text, so a button does not come up blank.
    const QString text = LangString(entry);
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

} // namespace

void SetProgressHost(const TProgressHost &newHost)
{
    host() = newHost;
    // Deleting the old mark also ends its event filter, so setting the host again does not leave
    // two marks watching one window.
    delete minimizeMark().data();
    if (newHost.MainWindow) {
        minimizeMark() = new TMinimizeMark(newHost.MainWindow);
        newHost.MainWindow->installEventFilter(minimizeMark());
    }
}

TProgressHost &ProgressHost()
{
    return host();
}

// --- the window --------------------------------------------------------------------

TfmProgressForm::TfmProgressForm(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("fmProgressForm"));
    setFixedSize(ClientWidth, ClientHeight);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setWordWrap(false);
    // With its width ignored, the text's length plays no part in the layout, and a long status
    // cannot ask for more than the fixed window width.
    lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pbrProgress = new QProgressBar(this);
    pbrProgress->setObjectName(QStringLiteral("pbrProgress"));
    btnPause = new QPushButton(this);
    btnPause->setObjectName(QStringLiteral("btnPause"));
    btnStop = new QPushButton(this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnMinimize = new QPushButton(this);
    btnMinimize->setObjectName(QStringLiteral("btnMinimize"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnPause);
    buttons->addWidget(btnStop);
    buttons->addWidget(btnMinimize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    layout->addWidget(lblStatus, 1);
    layout->addWidget(pbrProgress);
    layout->addLayout(buttons);

    TimerHideBalloon = new QTimer(this);
    TimerHideBalloon->setInterval(HideBalloonInterval);
    connect(TimerHideBalloon, &QTimer::timeout, this, [this] {
        // A QTimer repeats by default; stopping it here hides the balloon once, 2.5 seconds after
        // it was shown.
        TimerHideBalloon->stop();
        if (host().Tray)
            host().Tray->HideBalloon();
    });

    connect(btnPause, &QPushButton::clicked, this, [this] { btnPauseClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    connect(btnMinimize, &QPushButton::clicked, this, [this] { btnMinimizeClick(); });

    ApplyTexts();
    centreOnScreen();
}

TfmProgressForm::~TfmProgressForm() = default;

void TfmProgressForm::ApplyTexts()
{
    // The caption follows the flag, so changing the language during a pause keeps Resume on the
    // button.
    btnPause->setText(TRunFlags::Paused ? textOr(LangIndex::ResumeCaption, "Resume")
                                        : textOr(LangIndex::PauseCaption, "Pause"));
    btnStop->setText(textOr(LangIndex::ProgressStopCaption, "Stop"));
    btnMinimize->setText(textOr(LangIndex::MinimizeCaption, "Minimize"));
}

void TfmProgressForm::centreOnScreen()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfmProgressForm::btnPauseClick()
{
    TProgressBarManager &manager = TProgressBarManager::Instance();
    const bool pausing = !TRunFlags::Paused;
    TRunFlags::SetPaused(pausing);
    if (pausing) {
        btnPause->setText(textOr(LangIndex::ResumeCaption, "Resume"));
        // A busy bar would go on moving during the pause, so it is stopped now and started again
        // on resume. This applies only while the manager drives this window's own bar.
        marqueeRemembered_ = manager.Bar() == pbrProgress && manager.Style() == BarStyle::Marquee;
        if (marqueeRemembered_)
            manager.StopMarquee(false);
        // Comes after StopMarquee, which would overwrite the paused state with no progress.
        manager.ShowPaused(true);
    } else {
        btnPause->setText(textOr(LangIndex::PauseCaption, "Pause"));
        if (marqueeRemembered_)
            manager.StartMarquee(false);
        else
            manager.ShowPaused(false);
        marqueeRemembered_ = false;
    }
    // Wakes a waiting CheckCancel at once instead of at its next tick.
    emit PauseChanged(pausing);
}

void TfmProgressForm::btnStopClick()
{
    // The flag has to be set before the signal, because the signal makes CheckCancel test it
    // again.
    TRunFlags::SetStopRequested(true);
    emit StopRequested();
}

void TfmProgressForm::btnMinimizeClick()
{
    const TProgressHost &h = host();
    // Tray is assumed without a callback. Tray hides this window, Taskbar minimises it, and
    // TrayAndTaskbar shows the icon and minimises as well.
    const int type = h.MinimizationType ? h.MinimizationType() : MinimizationKind::Tray;
    bool toTaskbar = type == MinimizationKind::Taskbar || type == MinimizationKind::TrayAndTaskbar;
    if ((type == MinimizationKind::Tray || type == MinimizationKind::TrayAndTaskbar) && h.Tray) {
        h.Tray->ShowTrayIcon();
        if (h.Tray->Added()) {
            h.Tray->ShowBalloon(QStringLiteral("Velmora"),
                                LangString(LangIndex::TrayNoticeLine1) + QLatin1Char('\n')
                                    + LangString(LangIndex::TrayNoticeLine2),
                                BalloonIcon::Information);
            TimerHideBalloon->start();
            if (type == MinimizationKind::Tray) {
                h.Tray->HideToTray();
                hide();
            }
        } else {
            // No notification area: hiding the windows there would leave
            // the user no way back, so they go to the taskbar instead.
            toTaskbar = true;
        }
    } else if (type == MinimizationKind::Tray) {
        // Tray was chosen but the host has none, so the windows are minimised instead.
        toTaskbar = true;
    }
    if (toTaskbar && h.MainWindow) {
        // Marked before the windows go down, so that restoring the main window runs TrayActivate,
        // which decides whether this window is shown or hidden.
        if (minimizeMark())
            minimizeMark()->Marked = true;
        showMinimized();
        h.MainWindow->showMinimized();
    }
}

void TfmProgressForm::closeEvent(QCloseEvent *event)
{
    // Keeps an old pause or stop from reaching the next run. A CheckCancel still waiting finds the
    // pause gone at its next tick and returns 0.
    TRunFlags::Clear();
    QWidget::closeEvent(event);
}

void TfmProgressForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        QWidget *main = host().MainWindow;
        // A main window hidden in the tray is left alone, since showMinimized would make it appear
        // on the taskbar.
        if (isMinimized() && main && !main->isMinimized() && main->isVisible()) {
            // Minimising the progress window minimises the whole program.
            main->showMinimized();
        } else if ((change->oldState() & Qt::WindowMinimized) && !isMinimized()) {
            // Restoring works the same way round: the main window comes back too, and this one is
            // then raised above it.
            if (main && main->isMinimized())
                main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
            raise();
        }
    }
    QWidget::changeEvent(event);
}

// --- window functions -------------------------------------------------------------------

TfmProgressForm *ProgressWindow()
{
    QPointer<TfmProgressForm> &window = progressWindow();
    if (!window) {
        window = new TfmProgressForm;
        // Attaching happens only on creation; later calls leave the manager's bar, window and
        // label as they are.
        TProgressBarManager &manager = TProgressBarManager::Instance();
        manager.SetBar(window->pbrProgress);
        manager.SetWindow(window);
        manager.SetStatusLabel(window->lblStatus);
    }
    return window;
}

TfmProgressForm *ExistingProgressWindow()
{
    return progressWindow();
}

void FreeProgressWindow()
{
    TProgressBarManager &manager = TProgressBarManager::Instance();
    // This has to happen while the bar exists: StopMarquee does nothing without one, and the
    // taskbar would stay busy.
    if (manager.Bar())
        manager.StopMarquee(false);
    // The window is destroyed at once, so this must not be called from one of its own handlers.
    delete progressWindow().data();
    progressWindow() = nullptr;
    manager.SetBar(nullptr);
    manager.SetWindow(nullptr);
    manager.SetStatusLabel(nullptr);
}

int CheckCancel()
{
    constexpr int step = 100;
    // Stop outranks pause: with both flags set there is no wait.
    if (TRunFlags::Paused && !TRunFlags::StopRequested) {
        QEventLoop wait;
        QTimer tick;
        tick.setInterval(step);
        QObject::connect(&tick, &QTimer::timeout, &wait, &QEventLoop::quit);
        if (TfmProgressForm *form = ExistingProgressWindow()) {
            QObject::connect(form, &TfmProgressForm::PauseChanged, &wait, &QEventLoop::quit);
            QObject::connect(form, &TfmProgressForm::StopRequested, &wait, &QEventLoop::quit);
        }
        tick.start();
        // Each tick also ends exec, so the flags are tested again about every 100 ms. That catches
        // a change made without a signal, such as the one in closeEvent.
        while (TRunFlags::Paused && !TRunFlags::StopRequested)
            wait.exec();
    }
    // Read before Clear wipes it. A Stop is reported once, so the caller has to remember the 2;
    // the next call returns 0 unless Stop is pressed again.
    const int answer = TRunFlags::StopRequested ? 2 : 0;
    TRunFlags::Clear();
    return answer;
}

void TrayActivate()
{
    TProgressHost &h = host();
    if (h.Tray) {
        h.Tray->RemoveTrayIcon();
        h.Tray->RestoreFromTray();
    }
    if (h.MainWindow) {
        // A maximised main window keeps that state, as only the minimised bit goes; show() then
        // covers a window that was hidden.
        h.MainWindow->setWindowState(h.MainWindow->windowState() & ~Qt::WindowMinimized);
        h.MainWindow->show();
    }
    if (TfmProgressForm *form = ExistingProgressWindow()) {
        // Without a callback no search is assumed, and the progress window is hidden rather than
        // restored.
        const bool searching = h.SearchInProgress && h.SearchInProgress();
        if (searching) {
            if (h.Tray)
                h.Tray->RestoreWithWindow(form);
            else {
                form->showNormal();
                form->raise();
            }
        } else if (h.Tray) {
            h.Tray->HideWindow(form);
        } else {
            form->hide();
        }
    }
}
