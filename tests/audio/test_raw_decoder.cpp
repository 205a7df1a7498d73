// Headerless PCM and plain PCM WAV files are decoded by the small resampler
// module, everything else by the codec module's FFmpeg stream. The codes
// depend on every sample, so both must give the same samples, length and
// positions for the same file.
#include "audio/AudioTestUtil.h"
#include "audio/unAudioCodecModule.h"
#include "audio/unAudioDecoder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testsupport;

namespace {

// The codec module's FFmpeg stream over the same file, read to the end; a
// raw file when rawRate is set. length takes the stream's length.
QByteArray ffmpegStream(const QString &path, int rawRate, int rawChannels, int rate, int channels, int64_t seekBytes,
                        double *length = nullptr)
{
    const TAudioCodecModule *module = AudioCodecModule();
    EXPECT_NE(module, nullptr);
    if (!module)
        return QByteArray();
    std::unique_ptr<TAudioDecoderEngine> engine(module->NewDecoder());
    const bool opened = rawRate > 0 ? engine->OpenRaw(path, rawRate, rawChannels, rate, channels)
                                    : engine->Open(path, rate, channels);
    EXPECT_TRUE(opened) << engine->Error().toStdString();
    if (length)
        *length = engine->LengthSeconds();
    if (seekBytes > 0) {
        EXPECT_TRUE(engine->SeekBytes(seekBytes));
    }
    QByteArray all;
    char piece[7000];   // not a multiple of anything the streams use
    for (int n; (n = engine->Read(piece, sizeof piece)) > 0;)
        all.append(piece, n);
    return all;
}

struct RawCase {
    int rawRate, rawChannels, rate, channels;
    double seconds;   // length of the raw file
    double seek;      // start position, seconds
    int extraBytes;   // a trailing part of a sample frame
};

TEST(RawDecoder, GivesTheSamplesOfFfmpegsStream)
{
    const RawCase cases[] = {
        {22050, 1, 11025, 1, 3.0, 0, 0},    // the external generator's input and the analysis rate
        {22050, 1, 11025, 1, 2.3, 1.37, 1},
        {44100, 2, 11025, 1, 2.0, 0, 3},
        {44100, 2, 22050, 2, 1.5, 0.5, 0},
        {8000, 1, 44100, 2, 1.0, 0, 0},
        {22050, 2, 0, 0, 1.0, 0.25, 0},     // rate and channels of the file kept
    };
    ScratchDir dir;
    for (const RawCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 Hz x%2 -> %3 Hz x%4, seek %5")
                         .arg(c.rawRate).arg(c.rawChannels).arg(c.rate).arg(c.channels).arg(c.seek).toStdString());
        const QString wav = dir.path("source.wav");
        ASSERT_TRUE(audiotest::makeAudio(wav, c.seconds, {}));
        QByteArray raw = audiotest::ffmpegDecode(wav, c.rawRate, c.rawChannels);
        ASSERT_FALSE(raw.isEmpty());
        raw += QByteArray(c.extraBytes, '\x11');
        const QString path = dir.path("input.raw");
        ASSERT_TRUE(writeAll(path, raw));

        TAudioDecoder decoder;
        ASSERT_TRUE(decoder.OpenRaw(path, c.rawRate, c.rawChannels, c.rate, c.channels))
            << decoder.Error().toStdString();
        int64_t seekBytes = 0;
        if (c.seek > 0) {
            seekBytes = decoder.SecondsToBytes(c.seek);
            ASSERT_TRUE(decoder.SeekBytes(seekBytes));
        }
        const QByteArray ours = decoder.ReadAll(1 << 26);
        EXPECT_FALSE(decoder.IsActive());
        const QByteArray theirs = ffmpegStream(path, c.rawRate, c.rawChannels, c.rate, c.channels, seekBytes);
        ASSERT_GT(theirs.size(), 1000);
        EXPECT_EQ(ours.size(), theirs.size());
        EXPECT_TRUE(ours == theirs);
        EXPECT_EQ(decoder.PositionBytes(), seekBytes + ours.size());
    }
}

// Opens the file through the resampler module alone, as TAudioDecoder::Open
// tries first; false when that module leaves the file to FFmpeg.
bool resamplerTakes(const QString &path)
{
    const TAudioCodecModule *module = ResamplerModule();
    EXPECT_NE(module, nullptr);
    std::unique_ptr<TAudioDecoderEngine> engine(module ? module->NewDecoder() : nullptr);
    return engine && engine->Open(path, 11025, 1);
}

struct WavCase {
    const char *name;
    QStringList makeArgs;   // ffmpeg's output options; empty: a committed fixture
    int rate, channels;
    double seek;
    bool light;             // the resampler module takes it
};

TEST(RawDecoder, WavFilesGiveTheSamplesLengthAndPositionsOfFfmpegsStream)
{
    const auto args = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
    const WavCase cases[] = {
        {"stereo 44100", args("-ac 2 -ar 44100 -c:a pcm_s16le"), 11025, 1, 0, true},   // the code generator
        {"mono 22050", args("-ac 1 -ar 22050 -c:a pcm_s16le"), 11025, 1, 1.3, true},
        {"stereo 48000", args("-ac 2 -ar 48000 -c:a pcm_s16le"), 44100, 2, 0.75, true},   // the player
        {"mono kept", args("-ac 1 -ar 8000 -c:a pcm_s16le"), 0, 0, 0.5, true},
        {"24-bit", args("-ac 2 -ar 44100 -c:a pcm_s24le"), 11025, 1, 0, false},
        {"8-bit", args("-ac 1 -ar 22050 -c:a pcm_u8"), 11025, 1, 0, false},
        {"float", args("-ac 2 -ar 44100 -c:a pcm_f32le"), 11025, 1, 0, false},
        {"six channels", args("-ac 6 -ar 44100 -c:a pcm_s16le"), 11025, 1, 0, false},
        {"wav/pcm.wav", {}, 11025, 1, 0, true},
        {"wav/tagged.wav", {}, 22050, 2, 0.1, true},   // an "id3 " chunk after the samples
        {"audio/tone.wav", {}, 11025, 1, 0, true},
    };
    ScratchDir dir;
    for (const WavCase &c : cases) {
        SCOPED_TRACE(c.name);
        QString path = dataPath(QString::fromLatin1(c.name));
        if (!c.makeArgs.isEmpty()) {
            path = dir.path("made.wav");
            ASSERT_TRUE(audiotest::makeAudio(path, 2.5, c.makeArgs));
        }
        EXPECT_EQ(resamplerTakes(path), c.light);

        TAudioDecoder decoder;
        ASSERT_TRUE(decoder.Open(path, c.rate, c.channels)) << decoder.Error().toStdString();
        int64_t seekBytes = 0;
        if (c.seek > 0) {
            seekBytes = decoder.SecondsToBytes(c.seek);
            ASSERT_TRUE(decoder.SeekBytes(seekBytes));
        }
        const QByteArray ours = decoder.ReadAll(1 << 26);
        double theirLength = -1;
        const QByteArray theirs = ffmpegStream(path, 0, 0, c.rate, c.channels, seekBytes, &theirLength);
        ASSERT_GT(theirs.size(), 1000);
        EXPECT_EQ(ours.size(), theirs.size());
        EXPECT_TRUE(ours == theirs);
        EXPECT_EQ(decoder.LengthSeconds(), theirLength);
        EXPECT_EQ(decoder.PositionBytes(), seekBytes + ours.size());
    }
}

struct FlacCase {
    const char *name;
    QStringList makeArgs;   // ffmpeg's output options
    int rate, channels;
    double seek;            // a seek hands the file to FFmpeg
    qsizetype damageAt;     // a byte spoilt at this place (from the end when negative), 0: none
};

TEST(RawDecoder, FlacFilesGiveTheSamplesLengthAndPositionsOfFfmpegsStream)
{
    const auto args = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
    const FlacCase cases[] = {
        {"16-bit stereo", args("-ac 2 -ar 44100 -c:a flac -sample_fmt s16"), 11025, 1, 0, 0},   // the code generator
        {"16-bit mono 22050", args("-ac 1 -ar 22050 -c:a flac -sample_fmt s16"), 11025, 1, 0, 0},
        {"24-bit stereo", args("-ac 2 -ar 48000 -c:a flac -sample_fmt s32"), 11025, 1, 0, 0},
        {"24-bit kept", args("-ac 2 -ar 44100 -c:a flac -sample_fmt s32"), 0, 0, 0, 0},
        {"seek", args("-ac 2 -ar 44100 -c:a flac -sample_fmt s16"), 44100, 2, 1.1, 0},   // the player
        {"damaged frame", args("-ac 2 -ar 44100 -c:a flac -sample_fmt s16"), 11025, 1, 0, -20000},
        {"damaged 24-bit", args("-ac 1 -ar 44100 -c:a flac -sample_fmt s32"), 22050, 1, 0, -9000},
    };
    ScratchDir dir;
    for (const FlacCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path("made.flac");
        ASSERT_TRUE(audiotest::makeAudio(path, 2.5, c.makeArgs));
        EXPECT_TRUE(resamplerTakes(path));
        if (c.damageAt != 0) {
            QByteArray bytes = readAll(path);
            const qsizetype at = c.damageAt > 0 ? c.damageAt : bytes.size() + c.damageAt;
            bytes[at] = char(bytes[at] ^ 0x5a);
            bytes[at + 1] = char(bytes[at + 1] ^ 0xa5);
            ASSERT_TRUE(writeAll(path, bytes));
        }

        TAudioDecoder decoder;
        ASSERT_TRUE(decoder.Open(path, c.rate, c.channels)) << decoder.Error().toStdString();
        double length = decoder.LengthSeconds();
        int64_t seekBytes = 0;
        if (c.seek > 0) {
            seekBytes = decoder.SecondsToBytes(c.seek);
            ASSERT_TRUE(decoder.SeekBytes(seekBytes));
        }
        // Small pieces, so that a damaged frame is met after some bytes were answered.
        QByteArray ours;
        char piece[3000];
        for (int n; (n = decoder.Read(piece, sizeof piece)) > 0;)
            ours.append(piece, n);
        EXPECT_FALSE(decoder.IsActive());
        double theirLength = -1;
        const QByteArray theirs = ffmpegStream(path, 0, 0, c.rate, c.channels, seekBytes, &theirLength);
        ASSERT_GT(theirs.size(), 1000);
        EXPECT_EQ(ours.size(), theirs.size());
        EXPECT_TRUE(ours == theirs);
        EXPECT_EQ(length, theirLength);
        EXPECT_EQ(decoder.PositionBytes(), seekBytes + ours.size());
    }
}

// A WAV file whose header does not add up is left to FFmpeg.
TEST(RawDecoder, WavWithAnOddHeaderIsLeftToFfmpeg)
{
    ScratchDir dir;
    const QString made = dir.path("made.wav");
    ASSERT_TRUE(audiotest::makeAudio(made, 1.0, {QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"),
                                                 QStringLiteral("pcm_s16le")}, true));
    const QByteArray good = readAll(made);
    const qsizetype data = good.indexOf("data");
    ASSERT_GT(data, 0);
    const auto patched = [&](qsizetype at, QByteArray bytes) {
        QByteArray copy = good;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"data past the end", patched(data + 4, QByteArray("\xff\xff\xff\x7f", 4))},
        {"unknown data length", patched(data + 4, QByteArray("\xff\xff\xff\xff", 4))},
        {"part of a frame", good.left(good.size() - 1)},   // the data chunk then reaches past the end
        {"no RIFF", patched(0, "RIFX")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path("odd.wav");
        ASSERT_TRUE(writeAll(path, c.bytes));
        EXPECT_FALSE(resamplerTakes(path));
    }
    EXPECT_TRUE(resamplerTakes(made));
}

TEST(RawDecoder, RefusesWhatIsNoRawStream)
{
    TAudioDecoder decoder;
    EXPECT_FALSE(decoder.OpenRaw(dataPath("audio/tone.wav"), 22050, 3));
    EXPECT_FALSE(decoder.Error().isEmpty());
    EXPECT_FALSE(decoder.OpenRaw(dataPath("audio/missing.raw"), 22050, 1));
    EXPECT_EQ(decoder.Read(nullptr, 0), -1);
    // The same object opens a music file afterwards, through the codec module.
    ASSERT_TRUE(decoder.Open(dataPath("audio/tone.flac"), 11025, 1)) << decoder.Error().toStdString();
    EXPECT_GT(decoder.ReadAll(1 << 20).size(), 0);
}

} // namespace
