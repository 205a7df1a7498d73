/*
 * Checks that the decoder turns audio files into 16-bit samples at the rate and channel count
 * given to Open. The tests follow its order of use: Open first, then Read or ReadAll until the
 * data ends, with seeks in between. Results are held against known lengths, against the ffmpeg
 * program, or against a full decode of the same file. Inputs that cannot be opened must end in an
 * error text and a failed read. Sizes and positions are in bytes of the output format, not of the
 * source file.
 */
#include "audio/AudioTestUtil.h"
#include "audio/unAudioDecoder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testsupport;

namespace {

// The file name is relative to the audio folder of the test data.
struct FormatCase {
    const char *file;
    double seconds;   // length of the audio in the fixture
};

} // namespace

// Every supported format opens and decodes to the requested output format,
// with about as many samples as the file holds.
TEST(AudioDecoder, DecodesEveryFormatToTheRequestedFormat)
{
    const FormatCase cases[] = {
        {"tone.wav", 0.25}, {"tone.flac", 0.25}, {"tone.wv", 0.25}, {"tone.mp3", 1.0},
        {"tone.ogg", 1.0},  {"tone.m4a", 1.0},   {"tone.mpc", 1.0},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.file);
        TAudioDecoder decoder;
        ASSERT_TRUE(decoder.Open(dataPath(QStringLiteral("audio/") + QLatin1String(c.file)), 11025, 1))
            << decoder.Error().toStdString();
        EXPECT_EQ(decoder.SampleRate(), 11025);
        EXPECT_EQ(decoder.Channels(), 1);
        // The argument is a limit in bytes. 1 << 24 is about 760 seconds at 22050 bytes per
        // second, far more than any fixture here holds, so the decoder runs to its end and is
        // inactive afterwards.
        const QByteArray pcm = decoder.ReadAll(1 << 24);
        EXPECT_FALSE(decoder.IsActive());
        EXPECT_EQ(pcm.size() % 2, 0);
        // One mono sample takes 2 bytes, so 1.0 s is 22050 bytes and the tolerance of 0.08 s is
        // 1764 bytes.
        const double decodedSeconds = double(pcm.size()) / (11025 * 2);
        // Codec delay and padding add a little at most.
        EXPECT_NEAR(decodedSeconds, c.seconds, 0.08);
        EXPECT_EQ(decoder.PositionBytes(), pcm.size());
        // A length of 0 is accepted here; only a positive one has to be right.
        if (decoder.LengthSeconds() > 0) {
            EXPECT_NEAR(decoder.LengthSeconds(), c.seconds, 0.08);
        }
    }
}

// Lossless input gives the same samples as the ffmpeg program's own
// decoding and resampling with the same defaults.
TEST(AudioDecoder, LosslessDecodeMatchesFfmpegProgram)
{
    for (const char *file : {"tone.wav", "tone.flac"}) {
        SCOPED_TRACE(file);
        const QString path = dataPath(QStringLiteral("audio/") + QLatin1String(file));
        TAudioDecoder decoder;
        ASSERT_TRUE(decoder.Open(path, 22050, 2));
        const QByteArray ours = decoder.ReadAll(1 << 24);
        const QByteArray theirs = audiotest::ffmpegDecode(path, 22050, 2);
        // ffmpegDecode does not report a failed run, it just returns what was printed. Without
        // this check two empty results would pass as equal.
        ASSERT_FALSE(theirs.isEmpty());
        EXPECT_EQ(ours, theirs);
    }
}

TEST(AudioDecoder, FilesThatCannotBeOpenedAreAnswersNotCrashes)
{
    ScratchDir scratch;
    const QString empty = scratch.path(QStringLiteral("empty.flac"));
    ASSERT_TRUE(writeAll(empty, QByteArray()));
    const QString truncated = scratch.path(QStringLiteral("truncated.flac"));
    // The first 60 bytes hold the FLAC marker and the stream info block (42 bytes together), then
    // break off.
    ASSERT_TRUE(writeAll(truncated, readAll(dataPath(QStringLiteral("audio/tone.flac"))).left(60)));

    for (const QString &path : {dataPath(QStringLiteral("audio/notaudio.mp3")), empty,
                                scratch.path(QStringLiteral("missing.mp3")), scratch.path()}) {
        SCOPED_TRACE(path.toStdString());
        TAudioDecoder decoder;
        EXPECT_FALSE(decoder.Open(path, 11025, 1));
        EXPECT_FALSE(decoder.Error().isEmpty());
        char buffer[64];
        // -1 means failure, in contrast to the 0 that Read returns at the end of the data.
        EXPECT_EQ(decoder.Read(buffer, sizeof buffer), -1);
        EXPECT_FALSE(decoder.IsActive());
    }
    // A header without audio frames opens or not, but never yields garbage.
    TAudioDecoder decoder;
    if (decoder.Open(truncated, 11025, 1)) {
        // One second of output at most; the complete file holds only a quarter of that.
        EXPECT_LE(decoder.ReadAll(1 << 20).size(), 11025 * 2);
    }
}

TEST(AudioDecoder, SeekPlacesTheNextReadAtTheOutputPosition)
{
    ScratchDir scratch;
    const QString wav = scratch.path(QStringLiteral("long.wav"));
    // The WAV already has the output rate and channel count, so no resampling blurs positions and
    // the bytes after a seek can be compared exactly.
    ASSERT_TRUE(audiotest::makeAudio(wav, 4, {QStringLiteral("-ac"), QStringLiteral("1"),
                                              QStringLiteral("-ar"), QStringLiteral("11025")}));
    TAudioDecoder whole;
    ASSERT_TRUE(whole.Open(wav, 11025, 1));
    const QByteArray all = whole.ReadAll(1 << 24);
    ASSERT_EQ(all.size(), 4 * 11025 * 2);
    EXPECT_EQ(whole.LengthBytes(), all.size());
    EXPECT_DOUBLE_EQ(whole.LengthSeconds(), 4.0);

    TAudioDecoder decoder;
    ASSERT_TRUE(decoder.Open(wav, 11025, 1));
    ASSERT_TRUE(decoder.SeekSeconds(1.5));
    // 1.5 s is 16537.5 samples. The position is cut down to the whole sample 16537, which is byte
    // 33074.
    EXPECT_EQ(decoder.PositionBytes(), 16537 * 2);
    EXPECT_NEAR(decoder.PositionSeconds(), 1.5, 0.001);
    const QByteArray rest = decoder.ReadAll(1 << 24);
    EXPECT_EQ(rest, all.mid(16537 * 2));

    // Back to the start after reading to the end.
    ASSERT_TRUE(decoder.SeekBytes(0));
    EXPECT_EQ(decoder.ReadAll(1000), all.left(1000));
}

TEST(AudioDecoder, ReadsAreWholeFramesOfTheOutputFormat)
{
    TAudioDecoder decoder;
    ASSERT_TRUE(decoder.Open(dataPath(QStringLiteral("audio/tone.mp3")), 44100, 2));
    EXPECT_EQ(decoder.BytesPerSecond(), 44100 * 4);
    // The size is deliberately no multiple of the 4-byte stereo frame: a full read may return at
    // most 4096 bytes and has to leave the last 3 unused.
    char buffer[4099];
    qint64 total = 0;
    int n;
    while ((n = decoder.Read(buffer, sizeof buffer)) > 0) {
        EXPECT_EQ(n % 4, 0);
        total += n;
    }
    // The loop also stops on -1, so this tells a normal end from an error.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(decoder.PositionBytes(), total);
    EXPECT_EQ(decoder.SecondsToBytes(1.0), 176400);
}
