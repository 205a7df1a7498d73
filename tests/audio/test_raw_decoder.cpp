// Headerless PCM is decoded by the small resampler module, everything else by
// the codec module's FFmpeg stream. The external generator's codes depend on
// every sample, so both must give the same samples for the same raw file.
#include "audio/AudioTestUtil.h"
#include "audio/unAudioCodecModule.h"
#include "audio/unAudioDecoder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testsupport;

namespace {

// The codec module's FFmpeg stream over the same raw file, read to the end.
QByteArray ffmpegStream(const QString &path, int rawRate, int rawChannels, int rate, int channels, int64_t seekBytes)
{
    const TAudioCodecModule *module = AudioCodecModule();
    EXPECT_NE(module, nullptr);
    if (!module)
        return QByteArray();
    std::unique_ptr<TAudioDecoderEngine> engine(module->NewDecoder());
    EXPECT_TRUE(engine->OpenRaw(path, rawRate, rawChannels, rate, channels)) << engine->Error().toStdString();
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
