// Code generation against its peer: decoding the same file with the ffmpeg
// program to 11025 Hz mono, stopped at the analysis length (294130 bytes).
// Each side runs in its own child process, so wall time and peak memory are
// measured the same way; the ratio is ours / ffmpeg's.
#include "identify/unEPCodegenerator.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// What one child process cost: wall time, peak resident memory in kilobytes (the unit Linux gives
// for ru_maxrss), and whether it ended normally with exit code 0.
struct Measure {
    double seconds = 0;
    long peakKb = 0;
    bool ok = false;
};

// Forks, runs the work in the child and turns its return value into the exit code. Nothing else
// comes back: variables the work changes are changed in the child's copy of memory only. The timer
// starts before the fork, so process start-up is part of the time.
Measure inChild(const std::function<int()> &work)
{
    QElapsedTimer timer;
    timer.start();
    std::fflush(nullptr);   // the child must not repeat buffered output
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work());
    int status = 0;
    struct rusage usage {};
    // Gives the usage of this one child; getrusage with RUSAGE_CHILDREN would give the largest
    // peak of the children waited for so far, and so mix the two sides.
    wait4(pid, &status, 0, &usage);
    Measure m;
    m.seconds = double(timer.nsecsElapsed()) / 1e9;
    m.peakKb = usage.ru_maxrss;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

// Replaces the calling process, so it must run inside inChild. It returns only when the redirect
// or the exec fails, with 127 as shells do for a command not found.
int runProgram(const QStringList &args)
{
    std::vector<QByteArray> bytes;
    for (const QString &a : args)
        bytes.push_back(a.toLocal8Bit());
    // The pointers lead into the buffers of bytes, which must stay alive and unchanged until
    // execvp.
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    // Keeps the raw audio that the peer writes to stdout out of the results table; error messages
    // still reach stderr.
    if (!freopen("/dev/null", "w", stdout))
        return 127;
    execvp(argv[0], argv.data());
    return 127;
}

// Takes the shortest time but the highest peak, possibly from different runs: 1.2 s with 50000 KB
// and 1.0 s with 52000 KB give 1.0 s and 52000 KB. One failed run makes the whole result not ok.
Measure best(const std::function<Measure()> &once, int runs = 3)
{
    Measure result = once();
    for (int i = 1; i < runs; ++i) {
        const Measure m = once();
        if (m.seconds < result.seconds)
            result.seconds = m.seconds;
        result.peakKb = std::max(result.peakKb, m.peakKb);
        result.ok = result.ok && m.ok;
    }
    return result;
}

bool make(const QString &path, double seconds, const QStringList &codec)
{
    QStringList args = {QStringLiteral("ffmpeg"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                        QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:duration=%1,apulsator=hz=3").arg(seconds),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("anoisesrc=d=%1:a=0.1").arg(seconds), QStringLiteral("-filter_complex"),
                        QStringLiteral("amix=inputs=2"), QStringLiteral("-ac"), QStringLiteral("2"),
                        QStringLiteral("-ar"), QStringLiteral("44100")};
    // Codec options must stand before the output path they apply to; with an empty list ffmpeg
    // chooses the encoder from the file's extension.
    args += codec;
    args << path;
    return inChild([&] { return runProgram(args); }).ok;
}

} // namespace

int main()
{
    QTemporaryDir dir;
    struct Input {
        const char *label;
        QString file;
        double seconds;
        QStringList codec;
    };
    const std::vector<Input> inputs = {
        {"MP3 4 min", dir.filePath(QStringLiteral("four.mp3")), 240,
         {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("192k")}},
        {"FLAC 4 min", dir.filePath(QStringLiteral("four.flac")), 240, {QStringLiteral("-c:a"), QStringLiteral("flac")}},
        {"WAV 20 s", dir.filePath(QStringLiteral("twenty.wav")), 20, {}},
    };
    std::printf("%-11s %12s %12s %12s %12s %8s %8s\n", "input", "codegen s", "ffmpeg s", "codegen KB",
                "ffmpeg KB", "time x", "mem x");
    for (const Input &in : inputs) {
        if (!make(in.file, in.seconds, in.codec)) {
            std::printf("%-11s could not be made (is ffmpeg installed?)\n", in.label);
            continue;
        }
        // The generator is built inside the child, so its memory counts there and not in the
        // parent. An empty code counts as a failed run.
        const Measure ours = best([&] {
            return inChild([&] {
                TEchoPrintCodeGenerator generator(in.file, 0);
                return generator.Generate().isEmpty() ? 1 : 0;
            });
        });
        const QStringList peer = {QStringLiteral("ffmpeg"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                  QStringLiteral("-i"), in.file, QStringLiteral("-ac"), QStringLiteral("1"),
                                  QStringLiteral("-ar"), QStringLiteral("11025"), QStringLiteral("-af"),
                                  QStringLiteral("atrim=end_sample=147065"), QStringLiteral("-f"),
                                  QStringLiteral("s16le"), QStringLiteral("-")};
        const Measure theirs = best([&] { return inChild([&] { return runProgram(peer); }); });
        // Ratios above 1 mean the generator needs more than ffmpeg: 0.30 s against 0.20 s prints
        // 1.50.
        std::printf("%-11s %12.3f %12.3f %12ld %12ld %8.2f %8.2f%s\n", in.label, ours.seconds, theirs.seconds,
                    ours.peakKb, theirs.peakKb, ours.seconds / theirs.seconds,
                    double(ours.peakKb) / double(std::max(theirs.peakKb, 1L)),
                    ours.ok && theirs.ok ? "" : "  (a run failed)");
    }
    return 0;
}
