#pragma once
// The start-up benchmark's hook (bench/startup.sh): with the environment
// variable VELMORA_STARTUP_REPORT set, the program prints how long after the
// start of main() its window was first painted, and ends right there
// without saving any state. Without the variable nothing is watched.
#include <QElapsedTimer>
#include <QObject>

class QWidget;

class TStartupReport : public QObject {
public:
    static void WatchIfAsked(QWidget *window, const QElapsedTimer &sinceMain);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TStartupReport(const QElapsedTimer &sinceMain, QObject *parent);
    QElapsedTimer sinceMain_;
};
