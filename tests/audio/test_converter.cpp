/*
 * Checks the converters that write a window of an audio file as raw 16-bit samples or as MP3. A
 * test sets channels, rate, start and duration on a converter, runs it through convert() into a
 * buffer, and compares the bytes with a longer decode, a direct decode or the output of the ffmpeg
 * tools. Because the output has no header, its size follows from the settings alone: seconds times
 * rate times channels times 2. Temporary files are led into a scratch folder by an environment
 * variable, so that scratch object must exist before a conversion starts.
 */
#include "audio/AudioTestUtil.h"
#include "audio/unBassConverter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Temporary files of the converter go below the user's data folder; point
// it into the scratch folder so leftovers can be counted.
struct ConverterScratch : ScratchDir {
    // The ScratchDir base is already constructed here, so path() can be used. The variable holds
    // for the whole process until the destructor removes it.
    ConverterScratch() { qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("data")))); }
    ~ConverterScratch() { qunsetenv("XDG_DATA_HOME"); }
    // Lists the files directly in the data folder and those one folder below, the latter as
    // "folder/name". A data folder that was never created gives an empty list.
    QStringList leftovers() const
    {
        QStringList found;
        QDir dir(path(QStringLiteral("data")));
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
            found << info.fileName();
        for (const QFileInfo &sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString &name : QDir(sub.filePath()).entryList(QDir::Files))
                found << sub.fileName() + QLatin1Char('/') + name;
        return found;
    }
};

// Runs a conversion into a buffer that already holds 21 bytes and is positioned behind them. The
// exact sizes the callers expect therefore also prove that Convert drops old content and starts at
// the beginning.
QByteArray convert(TBassConverter &converter, bool *ok = nullptr)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    buffer.write("left over from before");
    const bool result = converter.Convert(&buffer);
    if (ok)
        *ok = result;
    return buffer.buffer();
}

// These settings give 20 * 22050 * 1 * 2 = 882000 bytes, the number the tests below rely on.
void configureForCodegen(TBassConverter &c)
{
    c.DurationSeconds = 20;
    c.Channels = 1;
    c.SampleRate = 22050;
}

} // namespace

TEST(Converter, DefaultsAreWholeFileStereo44100)
{
    TBassConverter c(QStringLiteral("x.mp3"));
    EXPECT_EQ(c.Channels, 2);
    EXPECT_EQ(c.SampleRate, 44100);
    EXPECT_EQ(c.StartSeconds, 0);
    // The largest 32-bit signed value serves as "no limit", so a converter left at its defaults
    // runs to the end of the file.
    EXPECT_EQ(c.DurationSeconds, 2147483647);
}

// Three minutes of MP3 cut at 20 seconds of 22050 Hz mono: exactly 882000
// bytes, the same samples as an unlimited decode's first 882000 bytes.
TEST(Converter, LongMp3IsCutToExactlyTheLimit)
{
    ConverterScratch scratch;
    const QString mp3 = scratch.path(QStringLiteral("three-minutes.mp3"));
    ASSERT_TRUE(audiotest::makeAudio(mp3, 180, {QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"),
                                                QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("64k")},
                                     true));
    TBassConverter limited(mp3);
    configureForCodegen(limited);
    bool ok = false;
    const QByteArray pcm = convert(limited, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(pcm.size(), 882000);

    TBassConverter longer(mp3);
    longer.Channels = 1;
    longer.SampleRate = 22050;
    longer.DurationSeconds = 25;
    const QByteArray more = convert(longer);
    // 44100 here is the number of bytes per second (22050 mono samples of 2 bytes), not a sample
    // rate.
    EXPECT_EQ(more.size(), 25 * 44100);
    // The limit may only cut: the samples before it must not depend on where the cut falls.
    EXPECT_EQ(more.left(882000), pcm);

    // The file form writes the same bytes.
    const QString raw = scratch.path(QStringLiteral("out.raw"));
    // The old file is longer than the result, so a writer that failed to truncate it would leave a
    // tail of x. The converter is also used a second time here and must start again from the
    // beginning.
    ASSERT_TRUE(writeAll(raw, QByteArray(2000000, 'x')));
    ASSERT_TRUE(limited.ConvertToFile(raw));
    EXPECT_EQ(readAll(raw), pcm);
}

// A start offset moves the window without changing its length.
TEST(Converter, StartOffsetSkipsWholeSeconds)
{
    ConverterScratch scratch;
    const QString wav = scratch.path(QStringLiteral("ten.wav"));
    // Made at the output rate and channel count, so the offset can be checked without resampling
    // effects at the edges of the window.
    ASSERT_TRUE(audiotest::makeAudio(wav, 10, {QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                                               QStringLiteral("22050")}));
    TBassConverter whole(wav);
    whole.Channels = 1;
    whole.SampleRate = 22050;
    const QByteArray all = convert(whole);
    ASSERT_EQ(all.size(), 10 * 44100);

    TBassConverter part(wav);
    part.Channels = 1;
    part.SampleRate = 22050;
    part.StartSeconds = 3;
    part.DurationSeconds = 2;
    // Seconds 3 to 5 are the 88200 bytes from byte 132300 on.
    EXPECT_EQ(convert(part), all.mid(3 * 44100, 2 * 44100));
}

// A file shorter than the limit gives what it holds and is never padded.
TEST(Converter, ShortWavIsNeverExtended)
{
    ConverterScratch scratch;
    const QString wav = scratch.path(QStringLiteral("five.wav"));
    // The source is stereo at 44100 Hz, so this conversion also mixes down and resamples, and the
    // comparison with ffmpeg covers both.
    ASSERT_TRUE(audiotest::makeAudio(wav, 5, {QStringLiteral("-ac"), QStringLiteral("2")}));
    TBassConverter c(wav);
    configureForCodegen(c);
    const QByteArray pcm = convert(c);
    EXPECT_EQ(pcm.size(), 5 * 22050 * 2);
    EXPECT_EQ(pcm, audiotest::ffmpegDecode(wav, 22050, 1));
}

// FLAC goes through an MP3 encoding at 128 kbit/s: same length class, other
// samples than a direct decode, and no temporary MP3 left behind.
TEST(Converter, FlacTakesTheMp3Detour)
{
    ConverterScratch scratch;
    const QString flac = scratch.path(QStringLiteral("long.flac"));
    // At 25 seconds the source is longer than the limit of 20, so both converters have to cut it.
    ASSERT_TRUE(audiotest::makeAudio(flac, 25, {QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"),
                                                QStringLiteral("flac")}));
    TBassToWAVThroughMp3Converter detour(flac);
    configureForCodegen(detour);
    bool ok = false;
    const QByteArray viaMp3 = convert(detour, &ok);
    ASSERT_TRUE(ok);

    TBassConverter direct(flac);
    configureForCodegen(direct);
    const QByteArray plain = convert(direct);
    ASSERT_EQ(plain.size(), 882000);

    // The MP3 of 20 s is decoded whole: 20 s plus the encoder's delay and
    // last-frame padding (less than two frames of 1152 samples).
    EXPECT_GE(viaMp3.size(), 882000);
    // The extra 4608 bytes are 2304 mono samples, which puts the upper bound at 886608 bytes.
    EXPECT_LT(viaMp3.size(), 882000 + 2 * 1152 + 2 * 1152);
    // Equal samples would mean that the lossy step had been skipped.
    EXPECT_NE(viaMp3.left(882000), plain);
    EXPECT_TRUE(scratch.leftovers().isEmpty()) << scratch.leftovers().join(QLatin1Char(' ')).toStdString();
}

TEST(Converter, Mp3EncoderWritesConstantBitRateMp3)
{
    ConverterScratch scratch;
    // Channels and rate stay at their defaults, which is where the 44100 and the 2 in the probe
    // result come from.
    TBassToMp3Converter c(dataPath(QStringLiteral("audio/tone.wav")));
    bool ok = false;
    const QByteArray mp3 = convert(c, &ok);
    ASSERT_TRUE(ok);
    const QString file = scratch.path(QStringLiteral("out.mp3"));
    ASSERT_TRUE(writeAll(file, mp3));
    const ProcessResult probe = run(QStringLiteral("ffprobe"),
                                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                     QStringLiteral("stream=codec_name,bit_rate,channels,sample_rate"),
                                     QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    // ffprobe prints the fields in its own order, not in the order asked for: codec, sample rate,
    // channels, bit rate.
    EXPECT_EQ(probe.out.trimmed(), QByteArray("mp3,44100,2,128000"));
}

TEST(Converter, UnreadableOrMissingFilesGiveFalseAndNoOutput)
{
    ConverterScratch scratch;
    // One path exists but holds no audio, the other does not exist at all; both converters have to
    // refuse each of them.
    for (const QString &path : {dataPath(QStringLiteral("audio/notaudio.mp3")), scratch.path(QStringLiteral("none.flac"))}) {
        SCOPED_TRACE(path.toStdString());
        TBassConverter direct(path);
        configureForCodegen(direct);
        bool ok = true;
        const QByteArray out = convert(direct, &ok);
        EXPECT_FALSE(ok);
        // For the missing file only the false result is required; what the buffer holds is checked
        // just for the existing one.
        if (QFile::exists(path)) {
            EXPECT_TRUE(out.isEmpty());
        }

        TBassToWAVThroughMp3Converter detour(path);
        configureForCodegen(detour);
        ok = true;
        const QByteArray out2 = convert(detour, &ok);
        EXPECT_FALSE(ok);
        if (QFile::exists(path)) {
            EXPECT_TRUE(out2.isEmpty());
        }
    }
    TBassConverter c(dataPath(QStringLiteral("audio/tone.wav")));
    // The input is readable, so the false result comes from the missing output device alone.
    EXPECT_FALSE(c.Convert(nullptr));
    EXPECT_TRUE(scratch.leftovers().isEmpty());
}

// The encoder record in its LAME form: 331 bytes, little-endian fields.
TEST(Converter, EncoderRecordLayout)
{
    struct Probe : TBassToWAVThroughMp3Converter {
        using TBassToWAVThroughMp3Converter::TBassToWAVThroughMp3Converter;
    };
    // Reads a signed 32-bit field at a byte offset without a bounds check, which is why the
    // record's size is asserted before the first use.
    auto field = [](const QByteArray &r, int offset) { return qFromLittleEndian<qint32>(r.constData() + offset); };

    TBassToMp3Converter mono(QStringLiteral("x.wav"));
    mono.Channels = 1;
    mono.SampleRate = 22050;
    TEncoderConfig config;
    mono.FillEncoderConfig(config);
    QByteArray r = config.ToBytes();
    ASSERT_EQ(r.size(), 331);
    EXPECT_EQ(field(r, 0), 256);
    EXPECT_EQ(field(r, 4), 1);
    // The record carries its own size, so this value has to change together with the layout.
    EXPECT_EQ(field(r, 8), 331);
    EXPECT_EQ(field(r, 12), 22050);
    EXPECT_EQ(field(r, 20), 3);
    EXPECT_EQ(field(r, 24), 128);
    EXPECT_EQ(field(r, 36), 1);
    EXPECT_EQ(field(r, 56), -1);
    EXPECT_EQ(field(r, 60), -1);
    // The remaining 255 bytes must all be zero, so a field newly filled in behind offset 76 fails
    // here.
    EXPECT_EQ(r.mid(76), QByteArray(331 - 76, '\0'));

    Probe detour(QStringLiteral("x.flac"));
    detour.Channels = 1;
    detour.SampleRate = 22050;
    // The same config object is filled again, so values of the first converter must be
    // overwritten.
    detour.FillEncoderConfig(config);
    r = config.ToBytes();
    // The detour was set to 22050 Hz and one channel like the converter above, yet its record
    // differs at offsets 12 and 20: the MP3 in between does not take over the output format.
    EXPECT_EQ(field(r, 12), 44100);
    EXPECT_EQ(field(r, 20), 0);
    EXPECT_EQ(field(r, 24), 128);
}
