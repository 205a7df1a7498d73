#pragma once
// The small always-on-top progress window of long runs, with Pause, Stop and
// Minimize, and the run-control flags its buttons set. A run asks
// CheckCancel between its steps (or follows the window's signals when it
// runs asynchronously).
#include "app/unTrayIcon.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// Program-wide run control: set by the progress window, read and cleared
// by the run. The file-copy helpers' flags (TRunControl) follow them.
struct TRunFlags {
    static bool Paused;
    static bool StopRequested;
    static void SetPaused(bool paused);
    static void SetStopRequested(bool stop);
    static void Clear();
};

// What the progress window needs of the main window; set once it exists.
struct TProgressHost {
    QPointer<QWidget> MainWindow;
    QPointer<TTrayIcon> Tray;
    std::function<int()> MinimizationType;     // MinimizationKind
    std::function<bool()> SearchInProgress;
};
void SetProgressHost(const TProgressHost &host);
TProgressHost &ProgressHost();

class TfmProgressForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 552;
    static constexpr int ClientHeight = 94;
    static constexpr int HideBalloonInterval = 2500;

    explicit TfmProgressForm(QWidget *parent = nullptr);
    ~TfmProgressForm() override;

    QLabel *lblStatus = nullptr;
    QProgressBar *pbrProgress = nullptr;
    QPushButton *btnPause = nullptr;
    QPushButton *btnStop = nullptr;
    QPushButton *btnMinimize = nullptr;
    QTimer *TimerHideBalloon = nullptr;

    void btnPauseClick();
    void btnStopClick();
    void btnMinimizeClick();
    void ApplyTexts();

signals:
    void PauseChanged(bool paused);
    void StopRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void centreOnScreen();
    bool marqueeRemembered_ = false;
};

// The progress window, made on first use and attached to the program's
// progress manager.
TfmProgressForm *ProgressWindow();
// The window when it exists, else none.
TfmProgressForm *ExistingProgressWindow();
// Stops the marquee, destroys the window and detaches it from the manager.
void FreeProgressWindow();

// 2 when Stop was pressed, else 0; while paused it waits (the window stays
// responsive) until the pause ends or Stop is pressed. Clears the flags.
int CheckCancel();

// Brings the program back from the tray or from a minimise: the progress
// window too while a tag search runs.
void TrayActivate();
