// Raw AAC: ADTS walk, ADIF header, the ID3v1 tag and the parser.
#include "support/ApeBuilders.h"

#include "parsing/unAACAudioParser.h"
#include "parsing/unMusicFilesTagParserClasses.h"
#include "parsing/unTagWriters.h"
#include "tags/AAC.h"
#include "util/unFilesUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace apetest;
using testsupport::ScratchDir;
using testsupport::dataPath;
using testsupport::readAll;
using testsupport::writeAll;

namespace {

// Appends bit fields, most significant bit first.
class BitWriter {
public:
    // Walks the value from its highest requested bit down. A zero byte is appended whenever bit_
    // reaches a multiple of 8, so a 0 bit needs no write and a 1 bit is ORed into the last byte.
    // For example, put(0xFFF, 12) followed by put(1, 1) gives FF F8: the thirteenth bit has bit_ =
    // 12 and sets 0x80 >> 4 = 0x08. The bit count must stay within 32, the width of the value,
    // because a larger shift is undefined.
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (bit_ % 8 == 0)
                bytes_.append('\0');
            if ((value >> i) & 1)
                bytes_[bytes_.size() - 1] = char(uint8_t(bytes_.back()) | (0x80 >> (bit_ % 8)));
            ++bit_;
        }
    }
    // When the bit total is not a multiple of 8, the unused low bits of the last byte are zero.
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    // Bits written so far. Modulo 8 it gives the place of the next bit in the last byte, counted
    // from the most significant end.
    int64_t bit_ = 0;
};

// The header fields a test varies. The defaults describe a plausible LC stereo frame, so a test
// sets just what differs.
struct Adts {
    int id = 0;          // 0 MPEG-4, 1 MPEG-2
    int profile = 1;     // 1 is LC
    int rateIndex = 4;   // 44100
    int channels = 2;
    // Bytes of the whole frame with its 7-byte header, so the default is 7 + 93 bytes of filler.
    // The field that takes it has 13 bits, which limits it to 8191.
    int length = 100;
    // Selects the buffer fullness field: ADTS marks a variable rate with all eleven bits set
    // (0x7FF), and another value means a constant rate.
    bool vbr = true;
};

// The fields add up to 12+1+2+1+2+4+1+3+4+13+11+2 = 56 bits, exactly the 7 bytes of an ADTS header
// without CRC. A changed width would shift the later fields and break the "length - 7" below.
QByteArray adtsFrame(const Adts &f)
{
    BitWriter w;
    w.put(0xFFF, 12);
    w.put(uint32_t(f.id), 1);
    w.put(0, 2);             // layer
    w.put(1, 1);             // no CRC
    w.put(uint32_t(f.profile), 2);
    w.put(uint32_t(f.rateIndex), 4);
    w.put(0, 1);
    w.put(uint32_t(f.channels), 3);
    w.put(0, 4);             // original, home, copyright bits
    w.put(uint32_t(f.length), 13);
    w.put(f.vbr ? 0x7FF : 0x120, 11);
    w.put(0, 2);
    QByteArray frame = w.bytes();
    // The lower bound of 0 serves the frame with length 0: it still gets its 7 header bytes, with
    // a length field that leads nowhere.
    frame.append(fillerAudio(std::max(f.length - 7, 0)));
    return frame;
}

// Frames stand back to back, so the length in one header leads exactly to the sync word of the
// next.
QByteArray adtsStream(const Adts &f, int frames)
{
    QByteArray s;
    for (int i = 0; i < frames; ++i)
        s += adtsFrame(f);
    return s;
}

QByteArray adifHeader(bool copyright, bool vbr, uint32_t bitrate, int objectType, int rateIndex, int front,
                      int side, int back, int lfe)
{
    BitWriter w;
    for (char c : QByteArray("ADIF"))
        w.put(uint8_t(c), 8);
    w.put(copyright, 1);
    // The flag just written announces these 32 + 32 + 8 = 72 bits; without it the next field
    // follows at once.
    if (copyright) {
        w.put(0x12345678, 32);
        w.put(0x12345678, 32);
        w.put(0x12, 8);
    }
    w.put(0, 2);           // original, home
    w.put(vbr, 1);
    w.put(bitrate, 23);
    w.put(0, 4);           // one program config element
    // A constant-rate header has 20 bits of buffer fullness here, and a variable-rate one has
    // none.
    if (!vbr)
        w.put(0xABCDE, 20);
    w.put(0, 4);           // element instance tag
    w.put(uint32_t(objectType), 2);
    w.put(uint32_t(rateIndex), 4);
    w.put(uint32_t(front), 4);
    w.put(uint32_t(side), 4);
    w.put(uint32_t(back), 4);
    w.put(uint32_t(lfe), 2);
    return w.bytes() + fillerAudio(300);
}

// Mutagen falls back to an ID3v1 tag when the file has no ID3v2 tag and presents its fields under
// ID3v2 frame names, which is why the tests look for TIT2 and TPE1. Cutting the key at ':' drops a
// frame's description and language. If the script prints no valid JSON the object is empty, and
// the lookups give empty strings.
QJsonObject mutagenId3(const QString &path)
{
    const QString script = QStringLiteral(
        "import sys, json\nfrom mutagen.id3 import ID3\n"
        "t = ID3(sys.argv[1])\n"
        "print(json.dumps({k.split(':')[0]: str(v) for k, v in t.items()}))\n");
    return QJsonDocument::fromJson(oracle::py(script, {path}).toUtf8()).object();
}

// The -count_packets option makes ffprobe read the stream through, so this is a real count and not
// an estimate from the header. Output that is not a number gives 0.
int ffprobePackets(const QString &path)
{
    return oracle::probe(path, QStringLiteral("stream=nb_read_packets"), {QStringLiteral("-count_packets")}).toInt();
}

} // namespace

// ---------------------------------------------------------------------------
// ADTS

TEST(AacAdts, EncoderFilesAgreeWithFfprobe)
{
    for (const char *name : {"aac/adts.aac", "aac/adts_mono22k.aac", "aac/adts_id3.aac"}) {
        SCOPED_TRACE(name);
        const QString path = dataPath(QLatin1String(name));
        TAAC aac;
        aac.SetFilename(path);
        ASSERT_TRUE(aac.Valid());
        EXPECT_EQ(aac.HeaderType(), TAAC::THeader::ADTS);
        EXPECT_EQ(aac.AACVersion(), QStringLiteral("MPEG-4 AAC LC"));
        EXPECT_EQ(QString::number(aac.Frequency()), oracle::probe(path, QStringLiteral("stream=sample_rate")));
        const int channels = oracle::probe(path, QStringLiteral("stream=channels")).toInt();
        EXPECT_EQ(aac.ChannelMode(), channels == 1 ? QStringLiteral("Mono") : QStringLiteral("Stereo"));
        const int packets = ffprobePackets(path);
        // A walk that ends at a trailing tag counts that failed attempt too.
        const bool tagAtEnd = testsupport::readAll(path).right(128).startsWith("TAG");
        EXPECT_EQ(aac.frames(), packets + (tagAtEnd ? 1 : 0));
        // The reader divides the bytes by a frame count that may include the failed attempt at the
        // tag, so ffprobe's rate is scaled by packets / frames before comparing. Without a
        // trailing tag the factor is 1.
        EXPECT_NEAR(aac.Bitrate(), oracle::probe(path, QStringLiteral("stream=bit_rate")).toDouble() / 1000 * packets / aac.frames(), 1.0);
        const double seconds = aac.frames() * 1024.0 / aac.Frequency();
        EXPECT_NEAR(aac.DurationInSeconds(), seconds, 0.01 * seconds);
    }
}

// Each case pairs a built stream with the frame count, bit rate and texts the walk must report.
// Together they cover its ways to end: a constant rate, the frame limit, bytes that are no frame,
// a length of 0 and the end of the data.
TEST(AacAdts, FrameWalk)
{
    struct Case {
        const char *name;
        QByteArray stream;
        int frames;
        int bitrate;
        const char *version;
        const char *channelMode;
        int frequency;
    };
    const Adts vbr;
    Adts cbr;
    cbr.vbr = false;
    cbr.length = 200;
    Adts mpeg2Main;
    mpeg2Main.id = 1;
    mpeg2Main.profile = 0;
    mpeg2Main.rateIndex = 3;
    mpeg2Main.channels = 1;
    Adts surround = vbr;
    surround.channels = 6;
    // A length of 0 cannot move the walk forward, so the case fails if it loops. The attempt
    // counts as one frame, but no property is taken from it.
    Adts broken = vbr;
    broken.length = 0;
    // These longer frames follow a single 200-byte frame. Averaging over the stream would give a
    // higher bit rate than the first frame's, so the case shows that the walk stopped there.
    Adts cbrLong = cbr;
    cbrLong.length = 400;

    // Bytes per frame to kbit/s, at 1024 samples a frame. 100 bytes at 44100 Hz give 34.45, so 34;
    // 200 bytes give 68.9, so 69. 100 bytes at 48000 Hz give exactly 37.5, which nearbyint rounds
    // to the even 38 in the default rounding mode.
    auto kbps = [](double bytesPerFrame, int rate) { return int(std::nearbyint(bytesPerFrame * 8 / 1024 * rate / 1000)); };
    const Case cases[] = {
        {"CBR: the first frame alone", adtsStream(cbr, 1) + adtsStream(cbrLong, 5), 1, kbps(200, 44100), "MPEG-4 AAC LC",
         "Stereo", 44100},
        {"VBR: at most 1000 frames", adtsStream(vbr, 1200), 1000, kbps(100, 44100), "MPEG-4 AAC LC", "Stereo", 44100},
        // The walk stops at the "TAG" bytes, and that failed attempt counts.
        {"VBR, then an ID3v1 tag", adtsStream(vbr, 10) + id3v1("T", "A", "B", "2000", "", 1, 0), 11,
         kbps(100.0 * 10 / 11, 44100), "MPEG-4 AAC LC", "Stereo", 44100},
        {"MPEG-2 Main, mono, 48 kHz", adtsStream(mpeg2Main, 20), 20, kbps(100, 48000), "MPEG-2 AAC Main", "Mono",
         48000},
        {"six channels", adtsStream(surround, 3), 3, kbps(100, 44100), "MPEG-4 AAC LC", "Multichannel", 44100},
        {"frame length 0", adtsStream(broken, 1) + fillerAudio(100), 1, 0, "Unknown Unknown", "Unknown", 0},
        {"stream cut inside the first header", adtsFrame(vbr).left(5), 0, 0, "Unknown Unknown", "Unknown", 0},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TAAC aac;
        aac.SetFilename(dir.writeFile(QStringLiteral("w.aac"), c.stream));
        // Valid holds for the broken and the cut stream too: it does not promise that a frame was
        // recognised. The frame count and the texts tell that.
        EXPECT_TRUE(aac.Valid());
        EXPECT_EQ(aac.frames(), c.frames);
        EXPECT_EQ(aac.Bitrate(), c.bitrate);
        EXPECT_EQ(aac.AACVersion(), QLatin1String(c.version));
        EXPECT_EQ(aac.ChannelMode(), QLatin1String(c.channelMode));
        EXPECT_EQ(aac.Frequency(), c.frequency);
    }
}

// The stream has 30 bytes of ID3v2 in front and 128 bytes of ID3v1 behind. Counting both as audio
// would add about 0.012 s, just over the tolerance of 0.01, and 431 frames in place of 432 would
// be 0.023 s short.
TEST(AacAdts, DurationCountsTheAudioBytesOnly)
{
    ScratchDir dir;
    Adts f;
    f.length = 300;
    // The length is passed because the header contains zero bytes. Its size byte 0x14 announces
    // the 20 bytes appended next, which makes 30 with the header itself.
    QByteArray id3("ID3\x03\x00\x00\x00\x00\x00\x14", 10);
    id3.append(20, '\0');
    TAAC aac;
    aac.SetFilename(dir.writeFile(QStringLiteral("d.aac"), id3 + adtsStream(f, 431) + id3v1("T", "", "", "", "", 0, 1)));
    EXPECT_EQ(aac.id3v2(), 30);
    // 431 frames of 1024 samples at 44100 Hz; the walk's failed attempt at
    // the ID3v1 tag counts as a 432nd in the bit rate.
    EXPECT_NEAR(aac.DurationInSeconds(), 432 * 1024.0 / 44100, 0.01);
    EXPECT_EQ(aac.Duration(), QStringLiteral("00:00:10"));
}

// ---------------------------------------------------------------------------
// ADIF

TEST(AacAdif, HeaderFields)
{
    ScratchDir dir;
    // The channel mode follows the sum of the elements, the LFE one included: front 1 and LFE 1
    // make 2, "Stereo", while 2+1+1+1 = 5 is "Multichannel".
    struct Case {
        const char *name;
        QByteArray bytes;
        int bitrate;
        int frequency;
        const char *mode;
        const char *version;
    } cases[] = {
        {"VBR with copyright id", adifHeader(true, true, 128000, 1, 3, 1, 0, 0, 0), 128, 48000, "Mono",
         "MPEG-4 AAC LC"},
        {"CBR without copyright id", adifHeader(false, false, 96000, 0, 4, 1, 0, 0, 1), 96, 44100, "Stereo",
         "MPEG-4 AAC Main"},
        {"many elements", adifHeader(false, true, 320000, 1, 3, 2, 1, 1, 1), 320, 48000, "Multichannel",
         "MPEG-4 AAC LC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TAAC aac;
        aac.SetFilename(dir.writeFile(QStringLiteral("a.aac"), c.bytes));
        EXPECT_TRUE(aac.Valid());
        EXPECT_EQ(aac.HeaderType(), TAAC::THeader::ADIF);
        EXPECT_EQ(aac.Bitrate(), c.bitrate);
        EXPECT_EQ(aac.Frequency(), c.frequency);
        EXPECT_EQ(aac.ChannelMode(), QLatin1String(c.mode));
        EXPECT_EQ(aac.AACVersion(), QLatin1String(c.version));
        // The duration comes from the size of the whole file, header included, and the header's
        // bit rate. The first case has 20 header bytes and 300 of filler, so 320 * 8 / 128000 =
        // 0.02 s.
        EXPECT_NEAR(aac.DurationInSeconds(), c.bytes.size() * 8.0 / (c.bitrate * 1000), 1e-9);
    }
}

// ---------------------------------------------------------------------------
// ID3v1

TEST(AacTag, ReadsId3v1BehindId3v2)
{
    TAAC aac;
    aac.SetFilename(dataPath(QStringLiteral("aac/adts_id3.aac")));
    EXPECT_TRUE(aac.Valid());
    EXPECT_GT(aac.id3v2(), 0);
    EXPECT_EQ(aac.Title(), QStringLiteral("Short Wave"));
    EXPECT_EQ(aac.Artist(), QStringLiteral("Radio Ham"));
    EXPECT_EQ(aac.Album(), QStringLiteral("Signals"));
    EXPECT_EQ(aac.Year(), QStringLiteral("1999"));
    EXPECT_EQ(aac.Track(), 5);
    // A genre byte outside the list reads as id 12 with an empty text, so the id alone does not
    // tell what the file holds.
    EXPECT_EQ(aac.GenreID(), 12);   // byte 255
    EXPECT_TRUE(aac.Genre().isEmpty());
}

// An unrecognised stream must not hide the tag. With a bit rate of 0 the duration has to come out
// as 0 and not as a division by zero, and the single byte E9 must decode to "é".
TEST(AacTag, UnknownStreamStillShowsTheTag)
{
    ScratchDir dir;
    TAAC aac;
    aac.SetFilename(dir.writeFile(QStringLiteral("u.aac"),
                              fillerAudio(500) + id3v1("Caf\xe9", "Band", "", "2001", "c", 0, 17)));
    EXPECT_TRUE(aac.Valid());
    EXPECT_EQ(aac.HeaderType(), TAAC::THeader::Unknown);
    EXPECT_EQ(aac.AACVersion(), QStringLiteral("Unknown Unknown"));
    EXPECT_EQ(aac.Bitrate(), 0);
    EXPECT_EQ(aac.DurationInSeconds(), 0);
    EXPECT_EQ(aac.Title(), QStringLiteral("Café"));
    EXPECT_EQ(aac.Genre(), QStringLiteral("Rock"));
    EXPECT_EQ(aac.Track(), 0);
}

TEST(AacTag, SaveAppendsThenReplacesTheTag)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("aac/adts.aac"));
    const QByteArray original = readAll(path);
    const QByteArray audioMd5 = oracle::audioMd5(path);

    TTagWriteRequest request;
    request.FileName = path;
    request.Changed = TagField::Title | TagField::Artist | TagField::Album | TagField::Genre | TagField::Track | TagField::Year;
    // 37 ASCII characters, so the 30-byte field keeps "A title longer than thirty byt".
    request.Title = QStringLiteral("A title longer than thirty bytes, cut");
    request.Artist = QStringLiteral("Künstler");
    request.Album = QStringLiteral("Album");
    request.Genre = QStringLiteral("rock");
    request.Track = 12;
    request.Year = QStringLiteral("2024");
    ASSERT_TRUE(HasTagWriter(FileType::Aac));
    TTagWriteResult result = WriteTagsForItem(FileType::Aac, request);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();

    QByteArray after = readAll(path);
    ASSERT_EQ(after.size(), original.size() + 128);
    // The file's old bytes must remain as an untouched prefix, with the 128 new ones behind them.
    EXPECT_EQ(after.left(original.size()), original);
    EXPECT_EQ(oracle::audioMd5(path), audioMd5);
    EXPECT_EQ(uint8_t(after.at(after.size() - 1)), 17);   // "rock" is genre 17
    QJsonObject tag = mutagenId3(path);
    EXPECT_EQ(tag.value(QStringLiteral("TIT2")).toString(), request.Title.left(30));
    EXPECT_EQ(tag.value(QStringLiteral("TPE1")).toString(), request.Artist);
    EXPECT_EQ(tag.value(QStringLiteral("TRCK")).toString(), QStringLiteral("12"));
    EXPECT_EQ(tag.value(QStringLiteral("TDRC")).toString(), QStringLiteral("2024"));

    // A second save replaces the tag instead of adding one.
    request.Title = QStringLiteral("Second");
    // Genre is still marked as changed, so the empty text is an order to clear it, unlike a genre
    // left out of Changed.
    request.Genre.clear();
    result = WriteTagsForItem(FileType::Aac, request);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    after = readAll(path);
    EXPECT_EQ(after.size(), original.size() + 128);
    EXPECT_EQ(uint8_t(after.at(after.size() - 1)), 255);   // no genre
    EXPECT_EQ(mutagenId3(path).value(QStringLiteral("TIT2")).toString(), QStringLiteral("Second"));
    // The edited file must be alone in the folder: a save may leave no temporary file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("adts.aac")}));
}

// Byte 255 reads as genre id 12, so a save that wrote the id back would turn 255 into 12 although
// only the title was edited.
TEST(AacTag, UntouchedGenreByteIsKept)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("aac/adts_id3.aac"));
    const QByteArray before = readAll(path);
    TAAC aac;
    aac.SetFilename(path);
    aac.SetTitle(QStringLiteral("Long Wave"));
    ASSERT_TRUE(aac.SaveTag());
    const QByteArray after = readAll(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.left(before.size() - 128), before.left(before.size() - 128));
    EXPECT_EQ(uint8_t(after.back()), 255);
    // The year stands at offset 93 of the tag: 3 bytes of "TAG" and three text fields of 30.
    EXPECT_EQ(after.mid(after.size() - 128 + 93, 4), QByteArray("1999"));
    TAAC again;
    again.SetFilename(path);
    EXPECT_EQ(again.Title(), QStringLiteral("Long Wave"));
    EXPECT_EQ(again.Track(), 5);
}

// A failed save has to report the same text through error() and onError, and must not create the
// file it could not find.
TEST(AacTag, SaveFailuresAreReported)
{
    ScratchDir dir;
    TAAC aac;
    QString message;
    aac.onError = [&](void *, const QString &m) { message = m; };
    aac.SetFilename(dir.path(QStringLiteral("missing.aac")));
    EXPECT_FALSE(aac.Valid());
    EXPECT_FALSE(aac.SaveTag());
    EXPECT_EQ(aac.error(), QStringLiteral("File does not exist!"));
    EXPECT_EQ(message, aac.error());
    EXPECT_FALSE(QFile::exists(dir.path(QStringLiteral("missing.aac"))));
}

// ---------------------------------------------------------------------------
// The parser

TEST(AacParser, FactoryReadsTheRecord)
{
    ScratchDir dir;
    // The capital extension checks that the parser is chosen without regard to case.
    const QString path = dir.copyFixture(QStringLiteral("aac/adts_id3.aac"), QStringLiteral("x.AAC"));
    auto parser = TAudioParserFabric::CreateAndLoad(path);
    ASSERT_NE(dynamic_cast<TAACAudioParser *>(parser.get()), nullptr);
    EXPECT_TRUE(parser->Valid);
    EXPECT_EQ(parser->Title, QStringLiteral("Short Wave"));
    EXPECT_EQ(parser->Artist, QStringLiteral("Radio Ham"));
    EXPECT_EQ(parser->Year, QStringLiteral("1999"));
    EXPECT_EQ(parser->Track, 5);
    EXPECT_EQ(parser->Frequency, 22050);
    EXPECT_EQ(parser->ChannelMode, QStringLiteral("Mono"));
    EXPECT_EQ(parser->DurationInSeconds, 1);
    EXPECT_NEAR(parser->Bitrate, 26, 1);
}

TEST(AacParser, MissingFileGivesAnEmptyRecord)
{
    ScratchDir dir;
    auto parser = TAudioParserFabric::CreateAndLoad(dir.path(QStringLiteral("gone.aac")));
    EXPECT_FALSE(parser->Valid);
    // The record shows a missing track as -1, whereas TAAC gives 0 for a tag without one.
    EXPECT_EQ(parser->Track, -1);
    EXPECT_EQ(parser->FileSize, 0);
}
