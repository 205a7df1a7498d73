// What a command loads. velmora-cli links Qt Core, TagLib, zlib and libsodium;
// the picture codecs (Qt Gui), the HTTP client (Qt Network) and the audio
// decoders (FFmpeg) come as modules when a command needs them, so a read
// starts in the time of a small Qt program.
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The shared objects the dynamic loader opened for the command (LD_DEBUG).
QStringList loadedObjects(const QStringList &args)
{
    QStringList command = {QStringLiteral("LD_DEBUG=files"), binPath(QStringLiteral("velmora-cli"))};
    command += args;
    const ProcessResult r = run(QStringLiteral("env"), command);
    EXPECT_TRUE(r.started);
    QStringList files;
    static const QRegularExpression opened(QStringLiteral("file=(\\S+) \\[\\d+\\];\\s+(needed|dynamically loaded) by"));
    for (auto it = opened.globalMatch(QString::fromLocal8Bit(r.err)); it.hasNext();)
        files.append(it.next().captured(1).section(QLatin1Char('/'), -1));
    return files;
}

bool loads(const QStringList &files, const char *prefix)
{
    for (const QString &f : files) {
        if (f.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

TEST(CliLoads, EachCommandLoadsOnlyWhatItUses)
{
    QTemporaryDir pictures;
    const struct {
        const char *name;
        QStringList args;
        bool pictures, network, ffmpeg, resampler;
    } cases[] = {
        {"version", {QStringLiteral("--version")}, false, false, false, false},
        {"read", {QStringLiteral("read"), dataPath(QStringLiteral("mp3/tagged_full.mp3"))}, false, false, false, false},
        // Its pictures are a PNG and a JPEG, written out as they are stored.
        {"read with pictures",
         {QStringLiteral("read"), dataPath(QStringLiteral("mp3/tagged_full.mp3")), QStringLiteral("--pictures"),
          pictures.path()},
         false, false, false, false},
        {"codegen of a PCM WAV file", {QStringLiteral("codegen"), dataPath(QStringLiteral("audio/tone.wav"))},
         false, false, false, true},
        {"codegen of an MP3 file", {QStringLiteral("codegen"), dataPath(QStringLiteral("audio/tone.mp3"))},
         false, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList files = loadedObjects(c.args);
        ASSERT_TRUE(loads(files, "libQt6Core.so")) << files.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(loads(files, "libvelmora-pictures.so"), c.pictures);
        EXPECT_EQ(loads(files, "libQt6Gui.so"), c.pictures);
        EXPECT_EQ(loads(files, "libvelmora-http.so"), c.network);
        EXPECT_EQ(loads(files, "libQt6Network.so"), c.network);
        EXPECT_EQ(loads(files, "libavformat.so"), c.ffmpeg);
        EXPECT_EQ(loads(files, "libavcodec.so"), c.ffmpeg);
        EXPECT_EQ(loads(files, "libswresample.so"), c.resampler);
        EXPECT_FALSE(loads(files, "libQt6Widgets.so"));
        EXPECT_FALSE(loads(files, "libQt6Multimedia.so"));
    }
}

} // namespace
