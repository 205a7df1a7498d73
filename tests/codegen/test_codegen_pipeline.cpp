// The whole generator on real audio, the codegen program and velmora-cli's
// codegen command.
#include "audio/AudioTestUtil.h"
#include "audio/unAudioDecoder.h"
#include "identify/unEPCodegenerator.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The count and the digest both describe the code of one clip, the 147065 samples that
// syntheticPcm makes. Changing any constant in that function changes the clip, so both pins would
// have to be taken anew together.
#define PINNED_COUNT 252
// MD5 of the code string in lower-case hex, the form QByteArray::toHex gives; an upper-case digest
// would not compare equal.
#define PINNED_MD5 "23bbf30602bb5b0c0a2d28e40ae7b841"

using namespace testsupport;

namespace {

// 147065 samples of two bytes each, which at 11025 Hz last about 13.34 s.
constexpr qsizetype AnalysisBytes = 294130;

// Deterministic test audio in integer arithmetic: chirps and clicks with
// noise from a linear congruential generator, signed 16-bit, 11025 Hz mono.
QByteArray syntheticPcm(int samples)
{
    QByteArray pcm(qsizetype(samples) * 2, '\0');
    // The fixed seed makes each run give the same bytes, and unsigned arithmetic wraps modulo 2^32
    // by definition, so the sequence does not depend on the platform.
    uint32_t lcg = 12345;
    int phase = 0;
    for (int i = 0; i < samples; ++i) {
        lcg = lcg * 1103515245u + 12345u;
        // Eleven bits give 0 to 2047, so the noise runs from -1024 to 1023 and, doubled below,
        // adds at most about 2048 either way.
        const int noise = int((lcg >> 16) & 0x7FF) - 1024;
        // The step grows by 7 every 2000 samples and starts over after 23 stages: 40 at first, 47
        // from sample 2000, 194 at most. Since the tone flips each time the phase passes a
        // multiple of 256, a larger step means a higher pitch.
        phase += 40 + (i / 2000) % 23 * 7;
        const int tone = ((phase >> 8) & 1) ? 6000 : -6000;   // square wave, stepping pitch
        // Each stretch of 3000 samples opens with a loud burst of 400 to 800 samples, the length
        // changing every 7000 samples. Between bursts the tone drops to an eighth, 750, which
        // leaves clear rises in level for the onset search.
        const bool burst = (i % 3000) < 400 + (i / 7000) % 5 * 100;
        const int value = (burst ? tone : tone / 8) + noise * 2;
        const int16_t s = int16_t(std::clamp(value, -32768, 32767));
        // The low byte goes first whatever the host's byte order. Going through uint16_t keeps the
        // shift for the high byte free of sign extension.
        pcm[2 * i] = char(uint16_t(s) & 0xFF);
        pcm[2 * i + 1] = char(uint16_t(s) >> 8);
    }
    return pcm;
}

QString generateFromPcm(const QByteArray &pcm, int *codeCount = nullptr)
{
    // Every call builds a new generator, so comparing two calls compares independent runs with no
    // state carried over.
    TEchoPrintCodeGenerator g(QString(), 0);
    const QString code = g.GenerateFromPcm(pcm);
    if (codeCount)
        *codeCount = g.CodeCount();
    return code;
}

QString generateFromFile(const QString &path, bool *decoded = nullptr)
{
    // The flag is copied out after Generate has run and before the generator, which gives access
    // to the stream, goes out of scope. It lets a test tell a failed decode from decoded audio
    // that gives no code.
    TEchoPrintCodeGenerator g(path, 0);
    const QString code = g.Generate();
    if (decoded)
        *decoded = g.AudioSamples()->Decoded;
    return code;
}

QString codeOfJson(const QByteArray &line)
{
    // Malformed output does not crash here: Qt hands back an empty array, then an undefined value,
    // then an empty object, and the result is an empty string.
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    return doc.array().at(0).toObject().value(QStringLiteral("code")).toString();
}

} // namespace

// The pinned code of the synthetic audio: any change of arithmetic (build
// flags, compiler, processor) that changes a single code shows here.
TEST(CodegenPipeline, SameInputSameCodeOnEveryBuild)
{
    const QByteArray pcm = syntheticPcm(int(AnalysisBytes / 2));
    int count = 0;
    const QString code = generateFromPcm(pcm, &count);
    ASSERT_FALSE(code.isEmpty());
    // A second run in the same process must agree before the pinned values mean anything;
    // otherwise a mismatch could come from unstable results rather than changed arithmetic.
    EXPECT_EQ(generateFromPcm(pcm), code);
    const QByteArray digest = QCryptographicHash::hash(code.toLatin1(), QCryptographicHash::Md5).toHex();
    EXPECT_EQ(count, PINNED_COUNT);
    EXPECT_EQ(digest, QByteArray(PINNED_MD5));
}

TEST(CodegenPipeline, AnalysisCoversExactly294130BytesPaddedWithSilence)
{
    // 200000 samples are 400000 bytes, so 105870 bytes lie past the analysis length.
    const QByteArray longPcm = syntheticPcm(200000);
    const QString code = generateFromPcm(longPcm);
    ASSERT_FALSE(code.isEmpty());
    // Beyond the analysis length nothing counts.
    EXPECT_EQ(generateFromPcm(longPcm.left(AnalysisBytes)), code);
    QByteArray changedTail = longPcm;
    // Overwrites bytes 294130 to 295129, starting with the very first byte outside the analysed
    // range, so reading even one sample too many could alter the code.
    changedTail.replace(AnalysisBytes, 1000, QByteArray(1000, '\x55'));
    EXPECT_EQ(generateFromPcm(changedTail), code);

    // Shorter audio is analysed as if followed by silence.
    const QByteArray shortPcm = longPcm.left(100000);
    // 100000 bytes are 50000 samples, about 4.5 s; the right-hand side spells out the missing
    // 194130 bytes as zeros.
    EXPECT_EQ(generateFromPcm(shortPcm), generateFromPcm(shortPcm + QByteArray(AnalysisBytes - 100000, '\0')));

    // Silence has no onsets and gives no code.
    EXPECT_EQ(generateFromPcm(QByteArray()), QString());
    // Covers silence of full length, where the empty array above relies on padding alone.
    EXPECT_EQ(generateFromPcm(QByteArray(AnalysisBytes, '\0')), QString());
}

TEST(CodegenPipeline, LastSampleIsNeverWhitened)
{
    TAudioSamplesStream samples(QString(), 0);
    samples.LoadPcm(syntheticPcm(int(AnalysisBytes / 2)));
    ASSERT_EQ(samples.SampleCount, 147065u);
    ASSERT_EQ(samples.Samples.size(), 147065u);
    // Sample 1 is rebuilt from bytes 2 and 3, low byte first. The cast to int16_t restores the
    // sign before the division by 32768 scales the value to the range from -1 up to, but not
    // including, 1.
    EXPECT_FLOAT_EQ(samples.Samples[1], float(int16_t(uint8_t(samples.PcmBuffer[2]) | (uint8_t(samples.PcmBuffer[3]) << 8)) / 32768.0));
    // The stages are linked by pointer, samples to whitening to bands, so each must outlive the
    // next and be computed before it.
    TWhiteningStream whitening(&samples);
    whitening.Compute();
    const TSamples &w = whitening.Whitened();
    ASSERT_EQ(w.size(), 147065u);
    EXPECT_EQ(w.back(), 0.0f);
    // The neighbour is checked too, because an output that was zero throughout would also pass the
    // check on the last sample.
    EXPECT_NE(w[w.size() - 2], 0.0f);
    TSubBandStream bands(&whitening);
    ASSERT_TRUE(bands.Compute());
    // Roughly one frame per 8 samples: 147065 / 8 is 18383, and the expected count is 16 below
    // that.
    EXPECT_EQ(bands.FrameCount, 18367);
}

// A file longer than 13.34 s gives the code of its first 294130 bytes of
// 11025 Hz mono audio, decoded here by the ffmpeg program.
TEST(CodegenPipeline, LongFileEqualsItsFirstAnalysisBytes)
{
    ScratchDir scratch;
    const QString wav = scratch.path(QStringLiteral("thirty.wav"));
    // Two channels and 30 s make the generator both mix down to mono and cut the audio to length.
    ASSERT_TRUE(audiotest::makeAudio(wav, 30, {QStringLiteral("-ac"), QStringLiteral("2")}));
    bool decoded = false;
    const QString code = generateFromFile(wav, &decoded);
    ASSERT_TRUE(decoded);
    ASSERT_FALSE(code.isEmpty());
    EXPECT_EQ(generateFromFile(wav), code);

    const QByteArray reference = audiotest::ffmpegDecode(wav, 11025, 1);
    // Without this guard, left() would return a short decode whole and the comparison would no
    // longer show any cutting. Thirty seconds should give about 661500 bytes.
    ASSERT_GT(reference.size(), AnalysisBytes);
    EXPECT_EQ(generateFromPcm(reference.left(AnalysisBytes)), code);
}

TEST(CodegenPipeline, UndecodableFileGivesNoCode)
{
    // Starts as true, so the first check for false shows that the helper really wrote the flag.
    bool decoded = true;
    EXPECT_EQ(generateFromFile(dataPath(QStringLiteral("audio/notaudio.mp3")), &decoded), QString());
    EXPECT_FALSE(decoded);
    EXPECT_EQ(generateFromFile(QStringLiteral("/nonexistent/file.mp3"), &decoded), QString());
    EXPECT_FALSE(decoded);
}

TEST(CodegenProgram, PrintsOneJsonLineWithTheCode)
{
    ScratchDir scratch;
    // The quotes and spaces in the name force the program to escape it in its JSON; the parsed
    // filename is later compared with this path.
    const QString raw = scratch.path(QStringLiteral("in \"quoted\" name.raw"));
    const QString wav = scratch.path(QStringLiteral("src.wav"));
    ASSERT_TRUE(audiotest::makeAudio(wav, 20, {QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                                               QStringLiteral("22050")}));
    // Raw samples carry no header, so the file has to be in the format the program assumes, 22050
    // Hz mono with 16-bit samples.
    ASSERT_TRUE(writeAll(raw, audiotest::ffmpegDecode(wav, 22050, 1)));

    const ProcessResult r = run(binPath(QStringLiteral("codegen")), {raw});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.startsWith("[{\"metadata\":{\"filename\":\""));
    EXPECT_TRUE(r.out.endsWith("}]\n"));
    EXPECT_EQ(r.out.count('\n'), 1);
    // Checked as text because parsing would turn the version into a double and lose both its
    // spelling and the order of the fields.
    EXPECT_TRUE(r.out.contains("\"version\":4.11,\"codegen_time\":"));
    EXPECT_TRUE(r.out.contains(",\"tag\":0}]"));
    const QJsonDocument doc = QJsonDocument::fromJson(r.out);
    ASSERT_TRUE(doc.isArray());
    const QJsonObject o = doc.array().at(0).toObject();
    EXPECT_EQ(o.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("filename")).toString(), raw);
    EXPECT_NEAR(o.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("duration")).toDouble(), 20.0, 0.01);
    EXPECT_GT(o.value(QStringLiteral("code_count")).toInt(), 0);

    // The program resamples to 11025 Hz and runs the same generator.
    TEchoPrintCodeGenerator g(raw, 0);
    // The in-process generator cannot learn the format from a raw file either, so rate and
    // channels must be set before Generate.
    g.AudioSamples()->RawSampleRate = 22050;
    g.AudioSamples()->RawChannels = 1;
    EXPECT_EQ(codeOfJson(r.out), g.Generate());
    EXPECT_EQ(o.value(QStringLiteral("code_count")).toInt(), g.CodeCount());
}

TEST(CodegenProgram, FailsWithAMessageWhenNoCodeIsMade)
{
    ScratchDir scratch;
    const QString silence = scratch.path(QStringLiteral("silence.raw"));
    // At 22050 Hz mono, 44100 bytes are one second, so this is five seconds of silence: readable
    // input without onsets.
    ASSERT_TRUE(writeAll(silence, QByteArray(44100 * 5, '\0')));
    // The four cases are silent audio, a missing file, no argument and one argument too many.
    for (const QStringList &args : {QStringList{silence}, QStringList{scratch.path(QStringLiteral("missing.raw"))},
                                    QStringList{}, QStringList{silence, silence}}) {
        const ProcessResult r = run(binPath(QStringLiteral("codegen")), args);
        ASSERT_TRUE(r.started);
        EXPECT_NE(r.exitCode, 0);
        // Standard output stays empty on failure, so a caller that parses it does not meet half a
        // JSON line.
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_FALSE(r.err.isEmpty());
    }
}

TEST(CodegenCli, CodegenCommandUsesTheOwnGenerator)
{
    ScratchDir scratch;
    const QString mp3 = scratch.path(QStringLiteral("song.mp3"));
    ASSERT_TRUE(audiotest::makeAudio(mp3, 16, {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                                               QStringLiteral("-b:a"), QStringLiteral("96k")}));
    const ProcessResult r = run(binPath(QStringLiteral("velmora-cli")), {QStringLiteral("codegen"), mp3});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.startsWith("[{\"metadata\":{\"filename\":\""));
    // The command and the library both decode the same MP3, so equal codes show that they share
    // one path from file to code.
    EXPECT_EQ(codeOfJson(r.out), generateFromFile(mp3));

    const ProcessResult bad = run(binPath(QStringLiteral("velmora-cli")),
                                  {QStringLiteral("codegen"), dataPath(QStringLiteral("audio/notaudio.mp3"))});
    // Exit code 1 stands for a file that gives no code, and 2 below for a call without its file
    // argument.
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_FALSE(bad.err.isEmpty());
    EXPECT_EQ(run(binPath(QStringLiteral("velmora-cli")), {QStringLiteral("codegen")}).exitCode, 2);
}
