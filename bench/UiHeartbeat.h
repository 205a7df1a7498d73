#pragma once
// What the window benchmarks share: where the source tree is (for the
// tests' fixtures and the language files), a folder of copied fixtures, and
// the window thread's
// heartbeat, a 1 ms
// timer whose worst gap is the longest time the thread was kept from its
// event loop. On a machine shared with other work that gap includes time
// the thread waited for a processor, so the longest stretch of the
// thread's own processor time between two ticks is kept beside it.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <vector>

namespace bench {

// The top of the source tree, with a slash. The compiler may name this
// header relative to the build folder, which holds the programs one level
// down; then it is found from the program's folder (after the application
// was made).
inline QString sourceTop()
{
    const QString header = QStringLiteral(__FILE__);
    const QString base = QDir::isAbsolutePath(header)
                             ? header
                             : QCoreApplication::applicationDirPath() + QStringLiteral("/../") + header;
    return QFileInfo(base).absolutePath() + QStringLiteral("/../");
}

// `count` copies of the source files, taken in turn, named track00000.EXT
// and so on; empty when a copy fails.
inline QStringList copyInTurn(const QStringList &sources, const QString &folder, int count)
{
    QStringList made;
    if (sources.isEmpty())
        return made;
    for (int i = 0; i < count; ++i) {
        const QString source = sources[i % sources.size()];
        const QString target =
            QStringLiteral("%1/track%2.%3").arg(folder).arg(i, 5, 10, QLatin1Char('0')).arg(QFileInfo(source).suffix());
        if (!QFile::copy(source, target))
            return {};
        made << target;
    }
    return made;
}

// Processor time of the calling thread: unlike the wall clock it does not
// grow while other programs have the processor.
inline double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

class TUiHeartbeat {
public:
    TUiHeartbeat()
    {
        probe_.setInterval(1);
        QObject::connect(&probe_, &QTimer::timeout, [this] { tick(); });
    }
    void Start()
    {
        sinceTick_.start();
        cpuAtTick_ = threadCpuMs();
        probe_.start();
    }
    void Stop() { probe_.stop(); }
    double LongestBlockMs() const { return longestBlockMs_; }
    double LongestBusyCpuMs() const { return longestBusyCpuMs_; }

private:
    void tick()
    {
        longestBlockMs_ = std::max(longestBlockMs_, sinceTick_.nsecsElapsed() / 1e6);
        sinceTick_.restart();
        const double cpu = threadCpuMs();
        longestBusyCpuMs_ = std::max(longestBusyCpuMs_, cpu - cpuAtTick_);
        cpuAtTick_ = cpu;
    }

    QTimer probe_;
    QElapsedTimer sinceTick_;
    double cpuAtTick_ = 0;
    double longestBlockMs_ = 0;
    double longestBusyCpuMs_ = 0;
};

} // namespace bench
