/*
 * Keeps a 64-bit position and maximum and carries their changes to a Qt bar, its percent text and
 * the taskbar. A bar has to be attached first, because SetMax, SetPosition and SetStyle return at
 * once without one; they also skip a value that is already set. Runs of known length go through
 * StartProgress, StepBy and FinishProgress, the others through StartMarquee and StopMarquee. The
 * widgets are held in QPointers, so a destroyed one reads as none.
 */
#include "app/unProgressBarManager.h"

#include "platform/unTaskbarProgress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

TProgressBarManager::TProgressBarManager(TTaskbarProgress *taskbar) : taskbar_(taskbar) {}

TProgressBarManager &TProgressBarManager::Instance()
{
    static TProgressBarManager instance(&TTaskbarProgress::Instance());
    return instance;
}

void TProgressBarManager::SetBar(QProgressBar *bar)
{
    if (bar == bar_)
        return;
    bar_ = bar;
    if (!bar_)
        return;
    SetMax(100);
    // Any marquee has to end before the next line, since SetPosition ignores values while one
    // runs.
    SetStyle(BarStyle::Smooth);
    SetPosition(0);
}

int TProgressBarManager::ScaledPosition(int64_t position, int64_t maximum)
{
    if (position <= 0 || maximum <= 0)
        return 0;
    // A maximum that fits the bar needs no scaling: 30 of 200 gives 30, and 250 of 200 gives 200.
    if (maximum <= BarRange)
        return int(std::min({position, maximum, BarRange}));
    int64_t scaled;
    // Integers are used while the product cannot overflow: 50000 of 100000 gives 50000 * 65535 /
    // 100000 = 32767. Larger positions go through doubles, which cost a little precision.
    if (position <= std::numeric_limits<int64_t>::max() / BarRange)
        scaled = position * BarRange / maximum;
    else
        scaled = int64_t(double(position) / double(maximum) * double(BarRange));
    return int(std::min(scaled, BarRange));
}

int TProgressBarManager::Percent(int64_t position, int64_t maximum)
{
    // Rounded as the run's status line rounds it (halves to the even
    // neighbour), so the bar and the text under it agree.
    if (maximum <= 0)
        return 0;
    // 1 of 8 is 12.5 and gives 12, while 3 of 8 is 37.5 and gives 38.
    return int(std::nearbyint(double(std::clamp<int64_t>(position, 0, maximum)) * 100.0 / double(maximum)));
}

void TProgressBarManager::showPercent()
{
    // Qt's own "%p" cuts the fraction off (42 % where the text says 43 %).
    bar_->setFormat(QString::number(Percent(position_, maximum_)) + QLatin1Char('%'));
}

int TProgressBarManager::ScaledPosition() const
{
    return ScaledPosition(position_, maximum_);
}

void TProgressBarManager::SetMax(int64_t value)
{
    if (!bar_ || value == maximum_)
        return;
    maximum_ = value;
    // A marquee depends on the range 0..0, so the new maximum is just stored; SetStyle applies it
    // when the marquee ends.
    if (barStyle_ != BarStyle::Marquee)
        bar_->setRange(0, int(std::clamp<int64_t>(value, 0, BarRange)));
    showPercent();
    updateTaskbarValue();
}

void TProgressBarManager::SetPosition(int64_t value)
{
    if (!bar_ || value == position_ || barStyle_ == BarStyle::Marquee)
        return;
    // A position past the maximum is cut to it; a negative one is stored but shows as 0.
    position_ = std::min(value, maximum_);
    // One below first, then the value: the bar jumps there instead of
    // animating its way up.
    const int scaled = ScaledPosition();
    bar_->setValue(scaled - 1);
    bar_->setValue(scaled);
    showPercent();
    // Painted now rather than by processing pending events, so a report
    // never runs other handlers in the middle of the caller's work.
    bar_->repaint();
    updateTaskbarValue();
}

void TProgressBarManager::SetStyle(int style)
{
    if (!bar_ || style == barStyle_)
        return;
    const bool leavingMarquee = barStyle_ == BarStyle::Marquee;
    barStyle_ = style;
    if (style == BarStyle::Marquee) {
        // A range of 0..0 is Qt's busy indicator.
        bar_->setRange(0, 0);
    } else if (leavingMarquee) {
        bar_->setRange(0, int(std::clamp<int64_t>(maximum_, 0, BarRange)));
        bar_->setValue(ScaledPosition());
    }
}

void TProgressBarManager::StartMarquee(bool showWindow)
{
    if (!bar_)
        return;
    SetStyle(BarStyle::Marquee);
    if (showWindow && window_)
        window_->show();
    setTaskbarState(TaskbarState::Indeterminate);
}

void TProgressBarManager::StopMarquee(bool hideWindow)
{
    if (!bar_)
        return;
    if (hideWindow && window_)
        window_->hide();
    SetStyle(BarStyle::Smooth);
    setTaskbarState(TaskbarState::NoProgress);
}

void TProgressBarManager::StartProgress(const QString &caption, const QString &text, bool showWindow,
                                        int64_t maximum)
{
    if (!bar_)
        return;
    // A running marquee would swallow the position updates of a counted run, so it ends here. A
    // maximum of 0 leaves the style as it is.
    if (maximum != 0)
        StopMarquee(false);
    SetPosition(0);
    SetMax(maximum);
    // Set after StopMarquee, which leaves the taskbar at no progress.
    setTaskbarState(TaskbarState::Normal);
    SetStatus(text);
    if (showWindow && window_) {
        window_->setWindowTitle(caption);
        window_->show();
    }
}

void TProgressBarManager::StepBy(const QString &text, int64_t delta)
{
    if (!bar_)
        return;
    SetPosition(position_ + delta);
    if (!text.isEmpty())
        SetStatus(text);
}

void TProgressBarManager::FinishProgress(bool hideWindow)
{
    if (!bar_)
        return;
    // Going one below the maximum first makes the last update take place even when the position is
    // already at the maximum, as SetPosition would skip an equal value.
    SetPosition(maximum_ - 1);
    SetPosition(maximum_);
    if (hideWindow && window_)
        window_->hide();
    setTaskbarState(TaskbarState::NoProgress);
}

void TProgressBarManager::SetStatus(const QString &text, const QString &caption)
{
    // An unchanged text costs no repaint, which matters to runs that report often.
    if (statusLabel_ && statusLabel_->text() != text) {
        statusLabel_->setText(text);
        statusLabel_->repaint();
    }
    if (!caption.isEmpty() && window_) {
        window_->setWindowTitle(caption);
        window_->repaint();
    }
}

void TProgressBarManager::ShowProgressWindow(bool visible)
{
    if (window_)
        window_->setVisible(visible);
}

void TProgressBarManager::RestoreProgressWindow()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // Clearing just the minimised bit lets a maximised window come back maximised.
        if (top != window_ && top->isVisible() && top->isMinimized())
            top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
    }
    if (window_ && window_->isMinimized())
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
}

void TProgressBarManager::ShowPaused(bool paused)
{
    if (bar_)
        setTaskbarState(paused ? TaskbarState::Paused : TaskbarState::Normal);
}

void TProgressBarManager::updateTaskbarValue()
{
    if (taskbar_)
        taskbar_->SetValue(position_, maximum_);
}

void TProgressBarManager::setTaskbarState(int state)
{
    if (taskbar_)
        taskbar_->SetState(state);
}
