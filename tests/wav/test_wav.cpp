// WAV files: header values, the parser, and the ID3v2 tag in an "id3 " chunk.
#include "support/Id3Builders.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "parsing/unMusicFilesTagParserClasses.h"
#include "tags/ID3v2.h"
#include "tags/WAVfile.h"

#include <QImage>

#include <gtest/gtest.h>

using testsupport::ScratchDir;

namespace {

QByteArray fixture(const char *name)
{
    return testsupport::readAll(testsupport::dataPath(QStringLiteral("wav/") + QLatin1String(name)));
}

// Builds the bytes low byte first, shifting v down eight bits a turn: 44100 (0xAC44) becomes 44 AC
// 00 00.
QByteArray le32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i, v >>= 8)
        b[i] = char(v & 0xFF);
    return b;
}

// Bytes pass through uchar first, as a plain char may be signed and would then fill the upper bits
// for values from 0x80 on. Four bytes must exist at the offset.
uint32_t readLe32(const QByteArray &b, int at)
{
    return uint32_t(uchar(b[at])) | (uint32_t(uchar(b[at + 1])) << 8) | (uint32_t(uchar(b[at + 2])) << 16)
        | (uint32_t(uchar(b[at + 3])) << 24);
}

// The size field holds the body's length without the pad byte. A three-byte body gives size 3 but
// takes 12 bytes: 4 id, 4 size, 3 body, 1 pad.
QByteArray chunk(const char *id, const QByteArray &body, bool pad = true)
{
    QByteArray c = QByteArray(id, 4) + le32(uint32_t(body.size())) + body;
    if (pad && (body.size() & 1))
        c.append('\0');
    return c;
}

// The RIFF size counts the four bytes of "WAVE" and the chunks but not the eight bytes before
// them, hence the + 4.
QByteArray riff(const QByteArray &chunks)
{
    return QByteArray("RIFF") + le32(uint32_t(chunks.size() + 4)) + "WAVE" + chunks;
}

// Gives the 16 bytes of a PCM format body. Channels, align and bits are written as one byte and a
// zero, so they must stay below 256. With 2 channels, 44100 Hz and 16 bits, align is 4 and the
// byte rate 176400.
QByteArray fmtBody(uint16_t channels, uint32_t rate, uint16_t bits)
{
    const uint16_t align = uint16_t(channels * bits / 8);
    QByteArray b;
    // The length is given because the literal holds a zero byte, at which a plain C string would
    // end.
    b += QByteArray("\x01\x00", 2);
    b += QByteArray(1, char(channels)) + QByteArray(1, '\0');
    b += le32(rate) + le32(rate * align);
    b += QByteArray(1, char(align)) + QByteArray(1, '\0');
    b += QByteArray(1, char(bits)) + QByteArray(1, '\0');
    return b;
}

// The chunks of a RIFF file: (id, body), checking the structure on the way.
std::vector<std::pair<QByteArray, QByteArray>> chunksOf(const QByteArray &file)
{
    std::vector<std::pair<QByteArray, QByteArray>> out;
    int pos = 12;
    while (pos + 8 <= file.size()) {
        const uint32_t size = readLe32(file, pos + 4);
        out.emplace_back(file.mid(pos, 4), file.mid(pos + 8, int(size)));
        // An odd size is followed by a pad byte that it does not count: a 3-byte chunk at 12 puts
        // the next one at 12 + 8 + 3 + 1 = 24. A size that runs past the file's end fails the
        // check below.
        pos += 8 + int(size) + int(size & 1);
    }
    EXPECT_EQ(pos, file.size()) << "chunks do not end at the end of the file";
    return out;
}

// Answers the first chunk with that id, trailing space included in the match. An empty result
// means either no such chunk or an empty body. The walk repeats the structure check on each call.
QByteArray bodyOf(const QByteArray &file, const char *id)
{
    for (const auto &c : chunksOf(file))
        if (c.first == id)
            return c.second;
    return QByteArray();
}

// RIFF size at offset 4 must be the file size less 8.
void expectRiffSize(const QByteArray &file)
{
    // A fatal failure leaves this helper but not the calling test; it keeps the size read below
    // inside the buffer.
    ASSERT_GE(file.size(), 12);
    EXPECT_EQ(readLe32(file, 4), uint32_t(file.size() - 8));
}

} // namespace

TEST(WavHeader, Values)
{
    const QByteArray pcm = QByteArray(8000, '\x10');
    // A RIFF/WAVE file without a usable "fmt " chunk is read but not valid, and its values stay 0.
    // In the stereo 16-bit row a sample takes 4 bytes, so 44100 * 4 bytes make 44100 samples, or
    // 1.0 second.
    const struct {
        const char *name;
        QByteArray bytes;
        bool read, valid;
        uint32_t rate;
        uint16_t channels;
        uint32_t samples;
        double duration;
    } cases[] = {
        {"canonical", fixture("pcm.wav"), true, true, 8000, 1, 2000, 0.25},
        // The sample count comes from the "data" chunk, not from the bytes
        // after "fmt " (here inside the "LIST" chunk).
        {"list chunk", fixture("list.wav"), true, true, 8000, 1, 2000, 0.25},
        {"fmt not first", riff(chunk("JUNK", QByteArray(5, 'j')) + chunk("fmt ", fmtBody(2, 44100, 16))
                                + chunk("data", QByteArray(44100 * 4, '\0'))),
         true, true, 44100, 2, 44100, 1.0},
        // A data size beyond the file counts only what is there.
        {"data size too big", riff(chunk("fmt ", fmtBody(1, 8000, 8)) + QByteArray("data") + le32(0xFFFFFFF0) + pcm),
         true, true, 8000, 1, 8000, 1.0},
        {"no fmt chunk", riff(chunk("data", pcm)), true, false, 0, 0, 0, 0},
        {"zero channels", riff(chunk("fmt ", fmtBody(0, 8000, 8)) + chunk("data", pcm)), true, false, 0, 0, 0, 0},
        {"not riff", QByteArray("RIFX\0\0\0\0WAVE", 12), false, false, 0, 0, 0, 0},
        {"truncated", QByteArray("RIFF\0\0", 6), false, false, 0, 0, 0, 0},
        {"fmt chunk cut short", riff(QByteArray("fmt ") + le32(16) + "\x01\x00\x01"), true, false, 0, 0, 0, 0},
    };
    ScratchDir dir;
    for (const auto &c : cases) {
        const QString path = dir.path(QStringLiteral("h.wav"));
        testsupport::writeAll(path, c.bytes);
        TWAVfile wav;
        EXPECT_EQ(wav.ReadFromFile(path), c.read) << c.name;
        EXPECT_EQ(wav.Valid(), c.valid) << c.name;
        EXPECT_EQ(wav.SampleRate(), c.rate) << c.name;
        EXPECT_EQ(wav.ChannelNumber(), c.channels) << c.name;
        EXPECT_EQ(wav.SampleNumber(), c.samples) << c.name;
        EXPECT_DOUBLE_EQ(wav.Duration(), c.duration) << c.name;
    }
}

TEST(WavParser, DurationRoundsHalfToEven)
{
    ScratchDir dir;
    // At 8000 bytes a second, 20000 bytes last 2.5 s and go down to 2, while 28000 last 3.5 s and
    // go up to 4. Rounding half up would give 3 for the first. 27999 bytes stay just under 3.5 s
    // and give 3.
    const struct {
        int bytes;
        int seconds;
    } cases[] = {{20000, 2}, {28000, 4}, {8000 * 3 + 3999, 3}};
    for (const auto &c : cases) {
        const QString path = dir.path(QStringLiteral("d.wav"));
        testsupport::writeAll(path, riff(chunk("fmt ", fmtBody(1, 8000, 8)) + chunk("data", QByteArray(c.bytes, '\x80'))));
        auto parser = TAudioParserFabric::CreateAndLoad(path);
        EXPECT_EQ(parser->DurationInSeconds, c.seconds) << c.bytes;
        EXPECT_EQ(parser->Frequency, 8000);
    }
}

TEST(WavParser, TagFieldsAndPictureFromId3Chunk)
{
    auto parser = TAudioParserFabric::CreateAndLoad(testsupport::dataPath(QStringLiteral("wav/tagged.wav")));
    EXPECT_TRUE(parser->Valid);
    EXPECT_EQ(parser->Title, QStringLiteral("Wave Title"));
    EXPECT_EQ(parser->Artist, QStringLiteral("Wave Artist"));
    EXPECT_EQ(parser->Track, 5);
    EXPECT_EQ(parser->Disc, 2);
    EXPECT_EQ(parser->Genre, QStringLiteral("Rock"));
    EXPECT_EQ(parser->Frequency, 8000);
    ASSERT_EQ(parser->ImagesCount, 1);
    const QByteArray *bmp = parser->GetImages(0);
    ASSERT_NE(bmp, nullptr);
    QImage image;
    ASSERT_TRUE(image.loadFromData(*bmp, "BMP"));
    EXPECT_EQ(image.size(), QSize(8, 8));
    EXPECT_EQ(parser->GetImages(1), nullptr);

    // Without a tag: only the audio properties and the file.
    auto plain = TAudioParserFabric::CreateAndLoad(testsupport::dataPath(QStringLiteral("wav/pcm.wav")));
    // Valid speaks of the tag here, not of the audio: it is false while Frequency is still filled
    // in. A missing track number reads as -1, not 0.
    EXPECT_FALSE(plain->Valid);
    EXPECT_EQ(plain->Track, -1);
    EXPECT_EQ(plain->Frequency, 8000);
    EXPECT_EQ(plain->FileSize, 4044);
}

TEST(WavTag, NoChunkMeansNoTagAndNoMessage)
{
    TId3v2TagFile t;
    int errors = 0;
    // Set before SetFileName, so that a message raised during that call is counted too.
    t.onError = [&](void *, const QString &) { ++errors; };
    t.SetFileName(testsupport::dataPath(QStringLiteral("wav/pcm.wav")));
    EXPECT_FALSE(t.Valid());
    EXPECT_TRUE(t.Error().isEmpty());
    EXPECT_EQ(errors, 0);
    // With no chunk yet, the offset is where the tag would begin if a chunk were appended: past
    // the 4044 bytes of the file and an 8-byte chunk header.
    EXPECT_EQ(t.ChunkOffset(), 4044 + 8);
}

TEST(WavTag, SaveAppendsChunkToUntaggedFile)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("wav/pcm.wav"));
    const QByteArray md5Before = oracle::audioMd5(path);
    TId3v2TagFile t;
    t.SetFileName(path);
    t.setTitle(QStringLiteral("Odd"));  // an odd-sized tag gets its pad byte
    ASSERT_TRUE(t.SaveTag()) << t.Error().toStdString();
    EXPECT_TRUE(t.Valid());
    EXPECT_EQ(t.title(), QStringLiteral("Odd"));

    const QByteArray after = testsupport::readAll(path);
    expectRiffSize(after);
    const auto chunks = chunksOf(after);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[2].first, QByteArray("id3 "));
    EXPECT_EQ(bodyOf(after, "data"), bodyOf(fixture("pcm.wav"), "data"));
    EXPECT_EQ(oracle::audioMd5(path), md5Before);
    if (oracle::haveMutagen()) {
        const QJsonObject f = id3test::mutagenRead(path)[QStringLiteral("frames")].toObject();
        EXPECT_EQ(f[QStringLiteral("TIT2")].toObject()[QStringLiteral("text")].toString(), QStringLiteral("Odd"));
    }
}

TEST(WavTag, RewriteKeepsChunksAfterTheTagAndRemovalDropsTheChunk)
{
    ScratchDir dir;
    const QByteArray original = fixture("tagged.wav");
    const QByteArray oldTag = bodyOf(original, "id3 ");
    ASSERT_FALSE(oldTag.isEmpty());
    // fmt, data, id3, then an odd-sized chunk with its pad byte.
    const QByteArray bytes = riff(chunk("fmt ", bodyOf(original, "fmt ")) + chunk("data", bodyOf(original, "data"))
                                  + chunk("id3 ", oldTag) + chunk("cue ", QByteArray("abc", 3)));
    const QString path = dir.path(QStringLiteral("t.wav"));
    testsupport::writeAll(path, bytes);
    const QByteArray md5Before = oracle::audioMd5(path);

    TId3v2TagFile t;
    t.SetFileName(path);
    ASSERT_TRUE(t.Valid());
    EXPECT_EQ(t.title(), QStringLiteral("Wave Title"));
    // The title goes from 10 characters to 700, so the chunk may have to grow and push "cue "
    // back; that chunk must arrive whole either way.
    t.setTitle(QString(700, QLatin1Char('w')));
    ASSERT_TRUE(t.SaveTag()) << t.Error().toStdString();
    QByteArray after = testsupport::readAll(path);
    expectRiffSize(after);
    auto chunks = chunksOf(after);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[2].first, QByteArray("id3 "));
    EXPECT_EQ(chunks[3], std::make_pair(QByteArray("cue "), QByteArray("abc")));
    EXPECT_EQ(bodyOf(after, "data"), bodyOf(original, "data"));
    EXPECT_EQ(oracle::audioMd5(path), md5Before);
    if (oracle::haveMutagen()) {
        const QJsonObject f = id3test::mutagenRead(path)[QStringLiteral("frames")].toObject();
        EXPECT_EQ(f[QStringLiteral("TIT2")].toObject()[QStringLiteral("text")].toString(), QString(700, QLatin1Char('w')));
        // The test never sets these two frames; they come from the old tag and show that a save
        // keeps what it was not asked to change.
        EXPECT_EQ(f[QStringLiteral("TXXX:keep")].toObject()[QStringLiteral("text")].toString(), QStringLiteral("me"));
        EXPECT_EQ(f[QStringLiteral("APIC:c")].toObject()[QStringLiteral("data")].toString(),
                  QString::fromLatin1(testsupport::readAll(testsupport::dataPath(QStringLiteral("id3v2/cover.png"))).toHex()));
    }

    // Removing the tag removes the chunk and nothing else.
    ASSERT_TRUE(t.RemoveTag()) << t.Error().toStdString();
    after = testsupport::readAll(path);
    expectRiffSize(after);
    chunks = chunksOf(after);
    ASSERT_EQ(chunks.size(), 3u);
    // Compares the whole file, so the RIFF size, the pad byte after "abc" and the order of the
    // chunks are covered too.
    EXPECT_EQ(after, riff(chunk("fmt ", bodyOf(original, "fmt ")) + chunk("data", bodyOf(original, "data"))
                          + chunk("cue ", QByteArray("abc", 3))));
    EXPECT_FALSE(t.Valid());
    EXPECT_TRUE(t.Error().isEmpty());
}

TEST(WavTag, ClearingAllFieldsRemovesTheChunk)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("wav/pcm.wav"));
    TId3v2TagFile t;
    t.SetFileName(path);
    t.setArtist(QStringLiteral("a"));
    ASSERT_TRUE(t.SaveTag());
    ASSERT_TRUE(t.Valid());
    // A null string empties the field. With no field left, the save succeeds by dropping the
    // chunk, and the file is again the fixture byte for byte.
    t.setArtist(QString());
    ASSERT_TRUE(t.SaveTag()) << t.Error().toStdString();
    EXPECT_EQ(testsupport::readAll(path), fixture("pcm.wav"));
}
