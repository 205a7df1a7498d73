/*
 * An event filter on one window waits for its first paint event, detaches itself, and on a later
 * turn of the event loop prints the milliseconds gone by to stderr and ends the process with code
 * 0.
 */
#include "app/unStartupReport.h"

#include "audio/unProcessExit.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

TStartupReport::TStartupReport(const QElapsedTimer &sinceMain, QObject *parent)
    : QObject(parent), sinceMain_(sinceMain)
{
}

void TStartupReport::WatchIfAsked(QWidget *window, const QElapsedTimer &sinceMain)
{
    if (qEnvironmentVariableIsEmpty("VELMORA_STARTUP_REPORT"))
        return;
    // The window is the parent and so owns the filter.
    window->installEventFilter(new TStartupReport(sinceMain, window));
}

bool TStartupReport::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        // Detached at once, so a second paint cannot queue a second report.
        watched->removeEventFilter(this);
        // Runs once the painted frame has gone to the window system.
        QTimer::singleShot(0, [elapsed = sinceMain_] {
            std::fprintf(stderr, "velmora: window painted %.1f ms after main()\n", double(elapsed.nsecsElapsed()) / 1e6);
            ExitWithoutLibraryTeardown(0);
        });
    }
    return false;
}
