// codegen: the external Echoprint generator program. Its one argument is a
// headerless signed 16-bit mono 22050 Hz file; it prints one line of JSON with
// the code on standard output.
#include "identify/unCodegenJson.h"
#include "identify/unEPCodegenerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QString>

#include <cstdio>

namespace {

constexpr int RawSampleRate = 22050;

// Prints one line to standard error and returns 1, so that main() can report and leave in a single
// statement. The path is added only when one is given.
int fail(const char *message, const QString &path = QString())
{
    std::fprintf(stderr, "codegen: %s%s%s\n", message, path.isEmpty() ? "" : ": ",
                 path.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // The comma operator drops the 1 from fail() and returns 2, which keeps wrong usage apart from
    // a failed run.
    if (args.size() != 1)
        return fail("usage: codegen RAWFILE (signed 16-bit mono 22050 Hz, no header)"), 2;
    const QString path = args.first();
    const QFileInfo info(path);
    if (!info.isFile())
        return fail("file not found", path);

    QElapsedTimer timer;
    timer.start();
    TEchoPrintCodeGenerator generator(path, 0);
    // The rate and the channel count have to be set before Generate(), as a headerless file cannot
    // supply them.
    generator.AudioSamples()->RawSampleRate = RawSampleRate;
    generator.AudioSamples()->RawChannels = 1;
    const QString code = generator.Generate();
    // Asked before the empty code, so that unreadable audio gets its own message and is not
    // reported as silent or too short.
    if (!generator.AudioSamples()->Decoded)
        return fail("cannot read the audio", path);
    if (code.isEmpty())
        return fail("no code could be made (silent or too short audio)", path);

    // A mono 16-bit sample takes two bytes: 441000 bytes are 220500 samples, which at 22050 Hz
    // last 10 seconds.
    const double duration = double(info.size() / 2) / RawSampleRate;
    const double elapsed = double(timer.nsecsElapsed()) / 1e9;
    const QByteArray line = CodegenJsonLine(info.absoluteFilePath(), duration, elapsed, generator.CodeCount(), code);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    return 0;
}
