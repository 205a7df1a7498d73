#pragma once
// The program-wide progress reporter of long runs (the tag search, loading
// the news). It drives a progress bar, a status label and the progress
// window when they are attached, and mirrors the progress on the taskbar
// button. Without a bar every operation does nothing, so a run may report
// before its window exists.
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QWidget>

#include <cstdint>

class TTaskbarProgress;

namespace BarStyle {
enum : int { Marquee = 0, Segmented = 1, Smooth = 2 };
}

class TProgressBarManager {
public:
    // The largest range a bar is given; larger maxima are scaled into it.
    static constexpr int64_t BarRange = 65535;

    // taskbar: where the progress is mirrored; none leaves the taskbar alone.
    explicit TProgressBarManager(TTaskbarProgress *taskbar = nullptr);

    // The program's one manager, mirroring on the program's taskbar button.
    static TProgressBarManager &Instance();

    // Attaches a bar (range 100, smooth, at 0) or detaches with none.
    void SetBar(QProgressBar *bar);
    void SetWindow(QWidget *window) { window_ = window; }
    void SetStatusLabel(QLabel *label) { statusLabel_ = label; }
    QProgressBar *Bar() const { return bar_; }
    // The whole percentage the bar shows for a position.
    static int Percent(int64_t position, int64_t maximum);
    QWidget *Window() const { return window_; }
    QLabel *StatusLabel() const { return statusLabel_; }

    void SetMax(int64_t value);
    void SetPosition(int64_t value);
    void SetStyle(int style);
    int64_t Max() const { return maximum_; }
    int64_t Position() const { return position_; }
    int Style() const { return barStyle_; }
    int MarqueeInterval() const { return marqueeInterval_; }

    // The bar value for the position: the position itself while the maximum
    // fits the bar, else scaled to 0..65535.
    int ScaledPosition() const;
    static int ScaledPosition(int64_t position, int64_t maximum);

    void StartMarquee(bool showWindow);
    void StopMarquee(bool hideWindow);
    void StartProgress(const QString &caption, const QString &text, bool showWindow, int64_t maximum);
    void StepBy(const QString &text, int64_t delta = 1);
    void FinishProgress(bool hideWindow);
    // caption: the window's new title; empty keeps it.
    void SetStatus(const QString &text, const QString &caption = QString());

    void ShowProgressWindow(bool visible);
    // Brings the application's windows and then the progress window back
    // from a minimised state.
    void RestoreProgressWindow();

    // The taskbar shows the paused or the normal state.
    void ShowPaused(bool paused);

private:
    void updateTaskbarValue();
    void setTaskbarState(int state);

    void showPercent();
    QPointer<QProgressBar> bar_;
    QPointer<QWidget> window_;
    QPointer<QLabel> statusLabel_;
    TTaskbarProgress *taskbar_ = nullptr;
    int barStyle_ = BarStyle::Segmented;
    int64_t position_ = 2147483647;
    int64_t maximum_ = 2147483647;
    int marqueeInterval_ = 50;
};
