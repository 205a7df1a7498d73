// MPEG audio header scanning on real encodes (checked against ffprobe) and
// on frame streams built byte by byte.
#include "tags/mp3info.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Holds the raw bit codes of a 32-bit MPEG audio header, not decoded values. The defaults describe
// a stereo 44.1 kHz frame of 144 * 128000 / 44100 = 417 bytes, the number that recurs in the tests
// below. A test changes only the fields it cares about.
struct HeaderBits {
    int version = 3;      // MPEG-1
    // Layer codes run backwards: 3 is Layer I, 2 is Layer II, and 1 is Layer III.
    int layer = 1;        // Layer III
    // The bit is inverted in the format: 0 announces a CRC.
    int protection = 1;   // no CRC
    int bitRateIndex = 9; // 128 kbit/s for MPEG-1 Layer III
    int sampleRateIndex = 0;
    int padding = 0;
    int mode = 0;
    int copyright = 0;
    int original = 0;
    int emphasis = 0;

    // The eleven sync bits come first, then each field is shifted to its place. The defaults give
    // 0xFFFB9000. Fields are not masked, so a value wider than its field would spill into its
    // neighbours. The private and mode-extension bits stay 0.
    uint32_t word() const
    {
        return 0xFFE00000u | uint32_t(version) << 19 | uint32_t(layer) << 17 | uint32_t(protection) << 16
               | uint32_t(bitRateIndex) << 12 | uint32_t(sampleRateIndex) << 10 | uint32_t(padding) << 9
               | uint32_t(mode) << 6 | uint32_t(copyright) << 3 | uint32_t(original) << 2 | uint32_t(emphasis);
    }
};

// Writes the most significant byte first by shifting 24, 16, 8 and 0 bits, whatever the host's
// byte order: 417000 becomes 00 06 5C E8.
QByteArray be32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

// One frame of the header's size, filled with a non-sync byte.
QByteArray frame(const HeaderBits &h, char fill = 0x55)
{
    // The length comes from the decoder itself, so h must be a header that Decode accepts.
    const auto decoded = TMpegHeader::Decode(h.word());
    EXPECT_TRUE(decoded.has_value());
    QByteArray f = be32(h.word());
    // FrameSize includes the four header bytes, so a 417-byte frame gets 413 filler bytes. Any
    // other length would put the next header where the scanner does not expect it.
    f.append(QByteArray(decoded->FrameSize - 4, fill));
    return f;
}

// Joins identical frames without gaps, so that each header lies exactly one frame size after the
// previous one.
QByteArray frames(const HeaderBits &h, int count)
{
    QByteArray out;
    const QByteArray f = frame(h);
    for (int i = 0; i < count; ++i)
        out += f;
    return out;
}

// Builds the ten-byte ID3v2.3 header alone; callers append the body. The size is synchsafe, with
// seven bits per byte and the top bit clear, and it leaves out the header: 200 is stored as 0, 0,
// 1, 72.
QByteArray id3v2Header(int bodySize)
{
    // The explicit length keeps the two zero bytes, which would otherwise end the string.
    QByteArray h("ID3\x03\x00\x00", 6);
    h.append(char((bodySize >> 21) & 0x7F));
    h.append(char((bodySize >> 14) & 0x7F));
    h.append(char((bodySize >> 7) & 0x7F));
    h.append(char(bodySize & 0x7F));
    return h;
}

// A first frame carrying a Xing header at the offset for its version/mode.
QByteArray xingFrame(const HeaderBits &h, uint32_t totalFrames, uint32_t totalBytes, const QByteArray &vendor,
                     uint8_t quality = 57)
{
    // Zero filler makes everything not written below, such as the seek table, read as zero.
    QByteArray f = frame(h, '\0');
    // The Xing header follows the 4 header bytes and the side information, which takes 32 bytes
    // for MPEG-1 stereo, 17 for MPEG-1 mono or MPEG-2 stereo, and 9 for MPEG-2 mono.
    const int offset = h.version == 3 ? (h.mode == 3 ? 21 : 36) : (h.mode == 3 ? 13 : 21);
    f.replace(offset, 4, "Xing");
    // All four flags are set, so frame count, byte count, the 100-byte seek table and quality are
    // all present. That fixes quality at offset + 116 and the vendor text at offset + 120.
    f.replace(offset + 4, 4, be32(0x0F));
    f.replace(offset + 8, 4, be32(totalFrames));
    f.replace(offset + 12, 4, be32(totalBytes));
    // Quality is a four-byte big-endian number, so a small value goes in its last byte.
    f[offset + 119] = char(quality);
    // Padding or cutting the vendor to exactly eight bytes keeps the frame length unchanged.
    f.replace(offset + 120, 8, vendor.leftJustified(8, '\0', true));
    return f;
}

// A VBRI header sits 32 bytes after the frame header whatever the channel mode, and it stores the
// byte count before the frame count, the reverse of Xing.
QByteArray vbriFrame(const HeaderBits &h, uint32_t totalFrames, uint32_t totalBytes)
{
    QByteArray f = frame(h, '\0');
    const int offset = 36;
    f.replace(offset, 4, "VBRI");
    // Low byte of the two-byte quality field at offset + 8.
    f[offset + 9] = 75;
    f.replace(offset + 10, 4, be32(totalBytes));
    f.replace(offset + 14, 4, be32(totalFrames));
    return f;
}

// Runs one scan on construction and records the error events raised by it. The callback captures
// this object's address, so a Scan has to stay where it was built.
struct Scan {
    Tmp3Info info;
    int errors = 0;
    // The marker tells "no event" apart from an event with an empty message.
    QString lastError = QStringLiteral("<none>");
    explicit Scan(const QString &path)
    {
        // The handler has to be set before SetFileName, which does the scan and raises the events.
        info.onError = [this](void *, const QString &m) {
            ++errors;
            lastError = m;
        };
        info.SetFileName(path);
    }
};

TEST(Mp3Info, RealEncodesAgreeWithFfprobe)
{
    const struct {
        const char *file;
        const char *ver;
        const char *channelMode;
        bool vbr;
        int bitRate;   // 0: take ffprobe's stream bit rate
    } cases[] = {
        {"cbr64_joint.mp3", "1 Layer III", "Joint stereo", false, 0},
        {"vbr_stereo.mp3", "1 Layer III", "Stereo", true, -1},
        {"mpeg2_mono.mp3", "2 Layer III", "Mono", false, 0},
        {"mpeg25_mono.mp3", "2.5 Layer III", "Mono", false, 0},
        {"layer2.mp3", "1 Layer II", "Stereo", false, 0},
        {"tagged_full.mp3", "1 Layer III", "Joint stereo", false, 0},
    };
    // Without ffprobe the expectations from the table are still checked; only the comparison with
    // its output is skipped.
    const bool ffprobe = haveProgram(QStringLiteral("ffprobe"));
    for (const auto &c : cases) {
        const QString path = dataPath(QStringLiteral("mp3/") + QLatin1String(c.file));
        Scan s(path);
        ASSERT_TRUE(s.info.Valid()) << c.file;
        EXPECT_EQ(s.info.GetVer(), QLatin1String(c.ver)) << c.file;
        EXPECT_EQ(s.info.GetChannelMode(), QLatin1String(c.channelMode)) << c.file;
        EXPECT_EQ(s.info.VBR(), c.vbr) << c.file;
        EXPECT_EQ(s.errors, 0);
        if (!ffprobe)
            continue;
        const ProcessResult r = run(QStringLiteral("ffprobe"),
                                    {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                     "stream=sample_rate,channels,bit_rate", "-of", "json", path});
        ASSERT_EQ(r.exitCode, 0);
        const QJsonObject stream =
            QJsonDocument::fromJson(r.out).object().value("streams").toArray().at(0).toObject();
        // In ffprobe's JSON the sample rate and bit rate are strings while the channel count is a
        // number, hence the different conversions.
        EXPECT_EQ(s.info.SampleRate(), stream.value("sample_rate").toString().toInt()) << c.file;
        EXPECT_EQ(s.info.GetChannelMode() == QLatin1String("Mono") ? 1 : 2, stream.value("channels").toInt());
        // BitRate() is in kbit/s and ffprobe reports bit/s. The -1 of the VBR file skips the
        // comparison, as its rate is an average.
        if (c.bitRate == 0)
            EXPECT_EQ(s.info.BitRate() * 1000, stream.value("bit_rate").toString().toInt()) << c.file;
    }
}

TEST(Mp3Info, LameVbrFileUsesItsXingHeader)
{
    Scan s(dataPath("mp3/vbr_stereo.mp3"));
    ASSERT_TRUE(s.info.Valid());
    EXPECT_EQ(s.info.VBRData().ID, QByteArray("Xing"));
    EXPECT_GT(s.info.VBRData().Frames, 20u);
    EXPECT_TRUE(s.info.Vendor().startsWith("LAME"));
    EXPECT_EQ(s.info.GetEncoderID(), 3);
    EXPECT_TRUE(s.info.GetEncoder().startsWith(QLatin1String("LAME 3.")));
    EXPECT_EQ(s.info.GetNumberOfFrames(), int64_t(s.info.VBRData().Frames));
    // The average of the whole file, not the bit rate of the first frame.
    const double average = double(s.info.VBRData().Bytes) * 8 / (s.info.VBRData().Frames * 1152.0 / 44100) / 1000;
    // The tolerance absorbs the rounding of BitRate() to whole kbit/s.
    EXPECT_NEAR(s.info.BitRate(), average, 1.0);
}

TEST(Mp3Info, XingAverageRoundsLikeTheReferenceExample)
{
    ScratchDir dir;
    HeaderBits h;
    const QString path = dir.path("x.mp3");
    // 417000 bytes over 1000 frames is 417 bytes per frame, or 417 * 8 * 44100 / 1152 = 127706
    // bit/s. The expected 128 therefore needs rounding; cutting off would give 127.
    ASSERT_TRUE(writeAll(path, xingFrame(h, 1000, 417000, "LAME3.98") + frames(h, 20)));
    Scan s(path);
    ASSERT_TRUE(s.info.Valid());
    EXPECT_EQ(s.info.BitRate(), 128);
    EXPECT_EQ(s.info.VBRData().Quality, 57);
    EXPECT_EQ(s.info.GetEncoder(), QStringLiteral("LAME 3.98"));
}

TEST(Mp3Info, JunkBeforeTheFirstFrameAndFalseSyncsAreSkipped)
{
    ScratchDir dir;
    HeaderBits h;
    HeaderBits mono = h;
    mono.mode = 3;
    // 10 header bytes and 90 body bytes, so the junk starts at offset 100.
    const QByteArray tag = id3v2Header(90) + QByteArray(90, 'T');
    // The false sync is a valid default header, but 417 bytes later there is only filler, so it
    // must be dropped for want of a second header. The invalid sync starts with matching sync bits
    // and the forbidden bit-rate index 15. Its mono frames also move the Xing header to offset 21.
    const struct {
        const char *name;
        QByteArray junk;
        HeaderBits bits;
    } cases[] = {
        {"zeros", QByteArray(1000, '\0'), h},
        {"false sync", QByteArray("\xFF\xFB\x90\x00", 4) + QByteArray(700, '\x11'), h},
        {"invalid sync", QByteArray("\xFF\xFF\xFF\xFF\xFF\xE0", 6) + QByteArray(30, '\0'), mono},
    };
    for (const auto &c : cases) {
        const QString path = dir.path("j.mp3");
        ASSERT_TRUE(writeAll(path, tag + c.junk + xingFrame(c.bits, 300, 300 * 300, "") + frames(c.bits, 5)));
        Scan s(path);
        ASSERT_TRUE(s.info.Valid()) << c.name;
        EXPECT_EQ(s.info.ID3v2Size(), 100) << c.name;
        EXPECT_EQ(s.info.FirstFramePosition(), 100 + c.junk.size()) << c.name;
        EXPECT_TRUE(s.info.VBR()) << c.name;
        EXPECT_EQ(s.info.VBRData().Frames, 300u) << c.name;
        // The mark is expected even though the vendor field holds only zeros.
        EXPECT_TRUE(s.info.XingEncoderMark()) << c.name;
    }
}

TEST(Mp3Info, FramesOutsideTheSearchRangeAreNotFound)
{
    ScratchDir dir;
    HeaderBits h;
    const QByteArray tag = id3v2Header(20) + QByteArray(20, 'T');
    // The first three cases lack a usable pair of headers: too far away, cut off after 104 bytes,
    // or followed by nothing. The rest repeat a sync word with one unacceptable field, so that
    // field alone has to cause the rejection.
    const struct {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"first frame 16190 bytes after the tag", tag + QByteArray(16190, '\0') + frames(h, 4)},
        {"second header beyond the data read", tag + QByteArray(16190 - 4 - 100, '\0') + frame(h).left(104)},
        {"single frame only", frame(h)},
        {"bit-rate index 15", QByteArray("\xFF\xFB\xF0\x00", 4).repeated(300)},
        {"sample-rate index 3", QByteArray("\xFF\xFB\x9C\x00", 4).repeated(300)},
        {"free format", QByteArray("\xFF\xFB\x00\x00", 4).repeated(300)},
        {"reserved version", QByteArray("\xFF\xEB\x90\x00", 4).repeated(300)},
        {"emphasis 2", QByteArray("\xFF\xFB\x90\x02", 4).repeated(300)},
    };
    for (const auto &c : cases) {
        const QString path = dir.path("o.mp3");
        ASSERT_TRUE(writeAll(path, c.content));
        Scan s(path);
        EXPECT_FALSE(s.info.Valid()) << c.name;
        EXPECT_EQ(s.errors, 1) << c.name;
        EXPECT_EQ(s.lastError, QString()) << c.name;
        EXPECT_EQ(s.info.GetLengthInSeconds(), 0) << c.name;
    }
}

TEST(Mp3Info, UnsynchronisedLookingTagSizeIsNotATag)
{
    ScratchDir dir;
    HeaderBits h;
    QByteArray tag = id3v2Header(0);
    tag[8] = char(0x80);   // not synchsafe
    const QString path = dir.path("s.mp3");
    ASSERT_TRUE(writeAll(path, tag + frames(h, 6)));
    Scan s(path);
    ASSERT_TRUE(s.info.Valid());
    // This is the telling check: an accepted empty tag would also put the first frame at 10, but
    // its size would include the ten header bytes.
    EXPECT_EQ(s.info.ID3v2Size(), 0);
    EXPECT_EQ(s.info.FirstFramePosition(), 10);
}

TEST(Mp3Info, DurationFrameCountAndTailFromTheFileSize)
{
    ScratchDir dir;
    HeaderBits h;
    h.original = 1;
    // 65 s at 128 kbit/s: 8000 frames of 16 000 bytes per second.
    const int count = 65 * 128000 / 8 / 417 + 1;
    // The six digits before LYRICS200 count the 32 bytes from LYRICSBEGIN up to them. The whole
    // block is 47 bytes, which makes the tail 47 + 128 = 175.
    const QByteArray lyrics = "LYRICSBEGININD0000210LYR00003abc000032LYRICS200";
    QByteArray v1 = "TAG" + QByteArray(125, '\0');
    const QString path = dir.path("d.mp3");
    ASSERT_TRUE(writeAll(path, id3v2Header(100) + QByteArray(100, 'T') + frames(h, count) + lyrics + v1));
    Scan s(path);
    ASSERT_TRUE(s.info.Valid());
    EXPECT_EQ(s.info.TailSize(), lyrics.size() + 128);
    EXPECT_EQ(s.info.FrameCount(), count);
    EXPECT_EQ(s.info.GetNumberOfFrames(), count);
    // The tail is not subtracted here: 1040591 / 1000 / 128 * 8 is 65.04, cut to 65 seconds.
    const int64_t expected = int64_t(double(s.info.FileSize() - 110 + 1) / 1000 / 128 * 8);
    EXPECT_EQ(s.info.GetLengthInSeconds(), expected);
    EXPECT_EQ(s.info.GetLength(), QStringLiteral("00:01:05"));
    EXPECT_EQ(s.info.GetEncoderID(), 4);   // stereo at 128 kbit/s without a vendor mark: Blade
}

TEST(Mp3Info, VbriHeaderAndEncoderGuessesFromHeaderBits)
{
    ScratchDir dir;
    HeaderBits h;
    const QString vbri = dir.path("vbri.mp3");
    ASSERT_TRUE(writeAll(vbri, vbriFrame(h, 1000, 417000) + frames(h, 3)));
    Scan v(vbri);
    ASSERT_TRUE(v.info.Valid());
    EXPECT_EQ(v.info.VBRData().ID, QByteArray("VBRI"));
    EXPECT_EQ(v.info.VBRData().Quality, 75);
    EXPECT_EQ(v.info.BitRate(), 128);
    EXPECT_EQ(v.info.GetEncoder(), QStringLiteral("FhG"));

    // These frames contain no VBR header or vendor text, so the encoder ID can come only from the
    // header bits. Several rows set more than one bit, which also pins down which rule wins.
    const struct {
        const char *name;
        HeaderBits bits;
        int id;
    } cases[] = {
        {"original and CRC", [] { HeaderBits b; b.original = 1; b.protection = 0; b.mode = 1; return b; }(), 3},
        {"low rate stereo", [] { HeaderBits b; b.bitRateIndex = 9; return b; }(), 4},
        {"copyright and original, no CRC", [] { HeaderBits b; b.copyright = 1; b.original = 1; b.mode = 1; return b; }(), 1},
        {"dual channel with CRC", [] { HeaderBits b; b.mode = 2; b.protection = 0; return b; }(), 6},
        {"high rate joint", [] { HeaderBits b; b.bitRateIndex = 13; b.mode = 1; return b; }(), 2},
    };
    for (const auto &c : cases) {
        const QString path = dir.path("e.mp3");
        ASSERT_TRUE(writeAll(path, frames(c.bits, 4)));
        Scan s(path);
        ASSERT_TRUE(s.info.Valid()) << c.name;
        EXPECT_EQ(s.info.GetEncoderID(), c.id) << c.name;
    }
}

TEST(Mp3Info, VendorSearchNearTheEndOfALongCbrFile)
{
    ScratchDir dir;
    HeaderBits h;
    h.mode = 1;
    QByteArray body = frames(h, 60);
    // Eight bytes replace eight inside the last frame, 117 bytes after its header, so all frame
    // positions stay intact. With the ID3v1 tag added, the text starts 428 bytes before the end of
    // the file.
    body.replace(body.size() - 300, 8, "LAME3.99");
    const QString path = dir.path("v.mp3");
    ASSERT_TRUE(writeAll(path, body + "TAG" + QByteArray(125, '\0')));
    Scan s(path);
    ASSERT_TRUE(s.info.Valid());
    EXPECT_FALSE(s.info.VBR());
    EXPECT_EQ(s.info.Vendor(), QByteArray("LAME3.99"));
    EXPECT_EQ(s.info.GetEncoder(), QStringLiteral("LAME 3.99"));
}

TEST(Mp3Info, HostileXingCountsKeepTheFramesBitRate)
{
    ScratchDir dir;
    HeaderBits h;
    // With either count at zero no average can be formed, so the 128 kbit/s of the frame header
    // must remain.
    for (auto [framesCount, bytes] : {std::pair<uint32_t, uint32_t>{1000, 0}, {0, 5000}}) {
        const QString path = dir.path("h.mp3");
        ASSERT_TRUE(writeAll(path, xingFrame(h, framesCount, bytes, "") + frames(h, 2)));
        Scan s(path);
        ASSERT_TRUE(s.info.Valid());
        EXPECT_EQ(s.info.BitRate(), 128) << framesCount << " " << bytes;
    }
    // An average far beyond any MPEG rate still gives a sane duration.
    const QString path = dir.path("huge.mp3");
    ASSERT_TRUE(writeAll(path, xingFrame(h, 1, 0xFFFFFFFFu, "") + frames(h, 2)));
    Scan s(path);
    ASSERT_TRUE(s.info.Valid());
    // The average is about 1.3 billion kbit/s, which still fits a signed 32-bit integer. The 1251
    // bytes on disk then last far less than a second, hence the length of 0.
    EXPECT_GT(s.info.BitRate(), 0);
    EXPECT_EQ(s.info.GetLengthInSeconds(), 0);
}

TEST(Mp3Info, FailuresAndTheirEvents)
{
    ScratchDir dir;
    Scan missing(dir.path("missing.mp3"));
    EXPECT_FALSE(missing.info.Valid());
    EXPECT_EQ(missing.info.Error(), QStringLiteral("File does not exist!"));
    EXPECT_EQ(missing.errors, 1);

    ASSERT_TRUE(writeAll(dir.path("empty.mp3"), QByteArray()));
    Scan empty(dir.path("empty.mp3"));
    EXPECT_FALSE(empty.info.Valid());
    EXPECT_EQ(empty.info.Error(), QStringLiteral("File size is 0"));
    // An empty file sets the error text without raising an event, unlike a missing one, so the
    // event count cannot stand in for Error().
    EXPECT_EQ(empty.errors, 0);

    // A tag claiming more bytes than the file has.
    ASSERT_TRUE(writeAll(dir.path("bigtag.mp3"), id3v2Header(0x0FFFFFFF) + frames(HeaderBits(), 3)));
    Scan big(dir.path("bigtag.mp3"));
    // Three good frames follow the tag header, yet the scan must fail and not fall back to
    // searching behind it.
    EXPECT_FALSE(big.info.Valid());
    EXPECT_EQ(big.errors, 1);

    // A later scan replaces every result.
    Scan again(dataPath("mp3/cbr64_joint.mp3"));
    ASSERT_TRUE(again.info.Valid());
    again.info.SetFileName(dir.path("missing.mp3"));
    EXPECT_FALSE(again.info.Valid());
    // The same object held a valid result before, so zero here shows that a failed scan also
    // clears old values.
    EXPECT_EQ(again.info.BitRate(), 0);
    EXPECT_FALSE(again.info.VBR());
}

TEST(Mp3Info, LayerOneAndMpeg2FrameSizes)
{
    const struct {
        HeaderBits bits;
        int frameSize;
        int bitRate;
        int sampleRate;
    } cases[] = {
        {[] { HeaderBits b; b.layer = 3; b.bitRateIndex = 12; b.padding = 1; return b; }(), 48 * 384000 / 44100 + 4, 384,
         44100},
        {[] { HeaderBits b; b.version = 2; b.bitRateIndex = 8; b.sampleRateIndex = 1; return b; }(), 72 * 64000 / 24000,
         64, 24000},
        {[] { HeaderBits b; b.version = 0; b.bitRateIndex = 2; b.sampleRateIndex = 2; b.padding = 1; return b; }(),
         72 * 16000 / 8000 + 1, 16, 8000},
        {[] { HeaderBits b; b.layer = 2; b.bitRateIndex = 14; b.sampleRateIndex = 2; return b; }(), 144 * 384000 / 32000,
         384, 32000},
    };
    for (const auto &c : cases) {
        const auto h = TMpegHeader::Decode(c.bits.word());
        ASSERT_TRUE(h);
        EXPECT_EQ(h->FrameSize, c.frameSize);
        EXPECT_EQ(h->BitRate, c.bitRate);
        EXPECT_EQ(h->SampleRate, c.sampleRate);
    }
}

} // namespace
