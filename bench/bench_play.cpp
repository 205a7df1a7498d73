// The built-in player against its peer, the ffmpeg program, on the same
// files in the same run:
//  - time from Play to the first audio buffer handed to the sound output,
//    against ffmpeg's time from start to its first decoded bytes on a pipe;
//  - processor time per second of audio while a whole file plays in real
//    time, against ffmpeg decoding the file to its null output.
// Needs a sound server (a null sink will do: scripts/sound-server.sh).
#include "audio/unPlaybackStream.h"
#include "audio/unSoundPlayer.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Builds one ten-second test tone per format with ffmpeg and prints a table row comparing the
// player with ffmpeg. Start-up times come first, as medians over several alternating runs,
// followed by one processor-time run for either side. A single player object serves all the runs,
// so a measurement that gets it playing stops it again before the next begins. The measuring
// helpers return -1 when a run fails or times out.
constexpr double FileSeconds = 10.0;
constexpr int FirstBufferRuns = 7;

// Compared directly with the stream's FirstBufferTime, so both must count nanoseconds on the same
// clock.
int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// User plus system time: 1.2 s and 0.3 s give 1.5.
double cpuSeconds(const struct rusage &u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Covers all threads of this process, so decoding off the main thread counts too; ffmpeg children
// do not.
double selfCpu()
{
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return cpuSeconds(u);
}

// Sorts its own copy. Seven values give the fourth; an even count gives the upper of the middle
// two.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Keeps the event loop running while waiting. The sleep matters because this wait falls inside the
// span that playerCpuPerSecond charges to the player.
void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

bool makeFile(const QString &path, const QStringList &codec)
{
    QStringList args = {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(FileSeconds),
                        QStringLiteral("-ac"), QStringLiteral("2")};
    // ffmpeg applies output options to the file named after them, so the codec must come before
    // the path.
    args += codec;
    args += path;
    return QProcess::execute(QStringLiteral("ffmpeg"), args) == 0;
}

// Milliseconds from Play to the first buffer at the output.
double playerFirstBufferMs(TSoundPlayer &player, const QString &file)
{
    // Taken before Play, so opening the file is part of the result.
    const int64_t start = nowNs();
    if (!player.Play(file))
        return -1;
    QElapsedTimer limit;
    limit.start();
    // A time below start means this run has delivered no buffer yet. The polling interval does not
    // blur the result, since the stream supplies the timestamp.
    while (player.Stream() && player.Stream()->FirstBufferTime() < start && limit.elapsed() < 5000)
        QThread::usleep(100);
    // Without a stream this is 0, which falls below start and yields -1.
    const int64_t first = player.Stream() ? player.Stream()->FirstBufferTime() : 0;
    player.Stop();
    return first >= start ? double(first - start) / 1e6 : -1;
}

// Milliseconds from starting ffmpeg to its first decoded bytes on the pipe.
double ffmpegFirstBytesMs(const QString &file)
{
    QProcess ffmpeg;
    // Process launch is included in ffmpeg's figure.
    const int64_t start = nowNs();
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"),
                                            QStringLiteral("-i"), file, QStringLiteral("-f"),
                                            QStringLiteral("s16le"), QStringLiteral("-")});
    if (!ffmpeg.waitForReadyRead(5000))
        return -1;
    const int64_t first = nowNs();
    // The rest of the decode is not needed; waiting for the exit keeps it from overlapping the
    // next measurement.
    ffmpeg.kill();
    ffmpeg.waitForFinished();
    return double(first - start) / 1e6;
}

// Processor seconds per second of audio, the whole file played in real time.
double playerCpuPerSecond(TSoundPlayer &player, const QString &file)
{
    bool ended = false;
    player.OnEndReached = [&](TSoundPlayer *) { ended = true; };
    const double before = selfCpu();
    if (!player.Play(file))
        return -1;
    QElapsedTimer limit;
    limit.start();
    // Gives up after 20 s for the 10 s file.
    while (!ended && limit.elapsed() < (FileSeconds + 10) * 1000)
        spin(50);
    // Read before Stop, so shutting down is not charged to playback.
    const double used = selfCpu() - before;
    if (!ended)
        std::fprintf(stderr, "%s: no end after %.1f s (position %.2f of %.2f s)\n", qPrintable(file),
                     limit.elapsed() / 1000.0, player.Position(), player.Duration());
    player.Stop();
    // The callback refers to a local variable and must not outlive this call.
    player.OnEndReached = nullptr;
    return ended ? used / FileSeconds : -1;
}

double ffmpegCpuPerSecond(const QString &file)
{
    // Keeps the child from inheriting a copy of unwritten output.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const QByteArray path = file.toLocal8Bit();
        execlp("ffmpeg", "ffmpeg", "-loglevel", "error", "-i", path.constData(), "-f", "null", "-",
               static_cast<char *>(nullptr));
        // Reached when ffmpeg could not be started; leaves without running the parent's exit
        // handlers, and the parent turns 127 into -1.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // Yields the usage of this one child, not a sum over earlier ffmpeg runs.
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return cpuSeconds(usage) / FileSeconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        std::fprintf(stderr, "No sound output: start a sound server first (scripts/sound-server.sh)\n");
        return 1;
    }
    QTemporaryDir dir;
    struct Format {
        const char *name;
        QStringList codec;
    };
    const std::vector<Format> formats = {
        {"mp3", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("192k")}},
        {"ogg", {QStringLiteral("-c:a"), QStringLiteral("libvorbis"), QStringLiteral("-q:a"), QStringLiteral("5")}},
        {"flac", {QStringLiteral("-c:a"), QStringLiteral("flac")}},
        {"m4a", {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("160k")}},
    };
    TSoundPlayer player;
    std::printf("%-5s %14s %14s %7s   %16s %16s %7s\n", "file", "first buf ms", "ffmpeg ms", "ratio",
                "cpu ms/audio s", "ffmpeg ms/s", "ratio");
    const QStringList only = app.arguments().mid(1);   // formats to run; all when none given
    for (const Format &f : formats) {
        if (!only.isEmpty() && !only.contains(QLatin1String(f.name)))
            continue;
        const QString file = dir.filePath(QStringLiteral("bench.") + QLatin1String(f.name));
        if (!makeFile(file, f.codec)) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", f.name);
            return 1;
        }
        std::vector<double> ours, theirs;
        // Alternating the two spreads any drift in machine load over both.
        for (int i = 0; i < FirstBufferRuns; ++i) {
            ours.push_back(playerFirstBufferMs(player, file));
            theirs.push_back(ffmpegFirstBytesMs(file));
        }
        const double firstOurs = median(ours);
        const double firstTheirs = median(theirs);
        // Seconds to milliseconds: 0.2 s used over 10 s of audio prints as 20.
        const double cpuOurs = playerCpuPerSecond(player, file) * 1000;
        const double cpuTheirs = ffmpegCpuPerSecond(file) * 1000;
        // A ratio below 1 favours the player; 0.00 stands for no usable ffmpeg figure.
        std::printf("%-5s %14.2f %14.2f %7.2f   %16.2f %16.2f %7.2f\n", f.name, firstOurs, firstTheirs,
                    firstTheirs > 0 ? firstOurs / firstTheirs : 0.0, cpuOurs, cpuTheirs,
                    cpuTheirs > 0 ? cpuOurs / cpuTheirs : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
