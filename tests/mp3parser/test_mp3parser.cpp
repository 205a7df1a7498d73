// The MP3 parser: the record gathered from the MPEG header, the ID3v2 tag and
// the ID3v1 tag, on mutagen-tagged encodes and on tags built byte by byte.
#include "parsing/unMp3AudioParser.h"

#include "support/Oracles.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Spreads n over four bytes of seven bits each, as the ID3v2 tag header requires: 1000 becomes 0,
// 0, 7, 104. Bits above 0x0FFFFFFF are lost.
QByteArray syncSafe(int n)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((n >> (21 - 7 * i)) & 0x7F);
    return b;
}

// Plain big-endian form for ID3v2.3 frame sizes, which use all eight bits of each byte, unlike the
// tag size.
QByteArray be32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

// An ID3v2.3 tag of Latin-1 text frames, padded to totalSize bytes
// (header included) when that is larger.
QByteArray id3v23(const QList<QPair<QByteArray, QByteArray>> &textFrames, int totalSize = 0)
{
    QByteArray body;
    for (const auto &[id, text] : textFrames) {
        // The leading zero byte declares Latin-1 and counts towards the frame size, so the text
        // "A" has size 2.
        const QByteArray content = QByteArray(1, '\0') + text;
        // Frame layout: ID, size, two flag bytes, content. The size leaves out these ten leading
        // bytes.
        body += id + be32(uint32_t(content.size())) + QByteArray(2, '\0') + content;
    }
    // Zero padding counts as part of the body. With totalSize 1010 and a 12-byte frame, 988 zeros
    // are added and the size field says 1000.
    if (totalSize > 10 + body.size())
        body.append(QByteArray(totalSize - 10 - body.size(), '\0'));
    return QByteArray("ID3\x03\x00\x00", 6) + syncSafe(int(body.size())) + body;
}

// Builds a 128-byte ID3v1.1 tag: 3 + 3 * 30 + 4 + 28 + 3 bytes. The genre is an index into the
// ID3v1 genre list.
QByteArray id3v1(const QByteArray &title, uint8_t track, uint8_t genre, const QByteArray &year = "1990")
{
    // Cuts long text and fills short text with zeros, so every field keeps its fixed width and the
    // later ones their offsets.
    auto field = [](const QByteArray &t, int n) { return t.left(n) + QByteArray(n - qMin<int>(n, int(t.size())), '\0'); };
    QByteArray tag = "TAG" + field(title, 30) + field("V1 Artist", 30) + field("V1 Album", 30) + field(year, 4)
                     + field("v1 comment", 28);
    // A zero here, followed by a nonzero byte, is what marks the next byte as a track number
    // instead of comment text.
    tag.append(char(0));
    tag.append(char(track));
    tag.append(char(genre));
    return tag;
}

// Reads the fixture once and shares it between tests. It must carry no tags of its own, because
// the "no tags at all" case below expects empty fields.
QByteArray audio()
{
    static const QByteArray bytes = [] {
        QByteArray all = readAll(dataPath("mp3/cbr64_joint.mp3"));
        return all;
    }();
    return bytes;
}

// Goes through the factory, so the choice of parser for the path is tested as well; the caller
// owns the result.
std::unique_ptr<TCustomAudioParser> load(const QString &path)
{
    return TAudioParserFabric::CreateAndLoad(path);
}

TEST(Mp3Parser, FullyTaggedFileAgreesWithMutagen)
{
    const QString path = dataPath("mp3/tagged_full.mp3");
    auto p = load(path);
    ASSERT_TRUE(dynamic_cast<TMp3AudioParser *>(p.get()));
    EXPECT_TRUE(p->Valid);
    EXPECT_EQ(p->Title, QString::fromUtf8("Grüße aus Köln"));
    // Artist keeps the double and trailing spaces as stored; only CleanArtist() tidies them.
    EXPECT_EQ(p->Artist, QStringLiteral("The  Artist "));
    EXPECT_EQ(p->CleanArtist(), QStringLiteral("The Artist"));
    EXPECT_EQ(p->CleanAlbum(), QStringLiteral("Quoted Album"));
    EXPECT_EQ(p->Year, QStringLiteral("1999"));
    EXPECT_EQ(p->Track, 5);
    EXPECT_EQ(p->Disc, 2);
    EXPECT_EQ(p->Genre, QStringLiteral("Pop"));
    EXPECT_EQ(p->Genres.ToStringList(), QStringList{"Pop"});
    EXPECT_EQ(p->Composer, QStringLiteral("Composer X"));
    EXPECT_EQ(p->Comment, QStringLiteral("A comment"));
    EXPECT_EQ(p->URL, QStringLiteral("http://example.com/a"));
    EXPECT_EQ(p->Lyrics, QStringLiteral("la la la\nsecond line"));
    EXPECT_EQ(p->Bitrate, 64);
    EXPECT_EQ(p->Frequency, 44100);
    EXPECT_EQ(p->ChannelMode, QStringLiteral("Joint stereo"));
    EXPECT_EQ(p->BaseName, QStringLiteral("tagged_full.mp3"));

    // The estimate leaves out the ID3v2 tag's size field (mutagen's size less
    // the 10-byte header) and 128 bytes for ID3v1.
    const ProcessResult r = oracle::runPython(
        QStringLiteral("import sys\nfrom mutagen.id3 import ID3\nprint(ID3(sys.argv[1]).size)"), {path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const int v2Size = r.out.trimmed().toInt();
    EXPECT_EQ(p->GetAudioSize(), p->FileSize - (v2Size - 10) - 128);

    // An assertion, because the loop below relies on there being two images.
    ASSERT_EQ(p->ImagesCount, 2);
    const struct {
        QSize size;
        QColor colour;
    } pictures[] = {{QSize(4, 4), Qt::blue}, {QSize(8, 6), Qt::red}};   // file order: back PNG, front JPEG
    for (int i = 0; i < 2; ++i) {
        const QByteArray *bmp = p->GetImages(i);
        ASSERT_NE(bmp, nullptr) << i;
        // Both pictures are expected as BMP data, whatever format the tag stored them in.
        EXPECT_TRUE(bmp->startsWith("BM"));
        const QImage image = QImage::fromData(*bmp, "BMP");
        EXPECT_EQ(image.size(), pictures[i].size);
        const QColor c = image.pixelColor(1, 1);
        // The margin of 12 allows for the colour loss of the JPEG picture.
        EXPECT_NEAR(c.red(), pictures[i].colour.red(), 12) << i;
        EXPECT_NEAR(c.blue(), pictures[i].colour.blue(), 12) << i;
    }
    // An index equal to the count yields null, not the last image.
    EXPECT_EQ(p->GetImages(2), nullptr);
}

TEST(Mp3Parser, Id3v2FieldsWinAndId3v1FillsWhatIsEmpty)
{
    ScratchDir dir;
    // The choice is made field by field, not tag by tag: the first row takes its title from ID3v2
    // but its year from ID3v1. An empty title or a track of 0 in ID3v2 counts as missing. Track -1
    // means no tag gave one, while an ID3v1 tag without a track gives 0. In "(17)Hard" the text
    // wins over the reference to Rock. Genre index 255 gives an empty name, but 200 gives "Other".
    const struct {
        const char *name;
        QByteArray v2;
        QByteArray v1;
        const char *title;
        int track;
        const char *genre;
        const char *year;
    } cases[] = {
        {"v2 title wins", id3v23({{"TIT2", "A"}, {"TRCK", "5/12"}, {"TCON", "(13)"}}), id3v1("B", 7, 17),
         "A", 5, "Pop", "1990"},
        {"empty v2 title", id3v23({{"TIT2", ""}, {"TYER", "2005"}}), id3v1("B", 7, 17), "B", 7, "Rock", "2005"},
        {"no tags at all", QByteArray(), QByteArray(), "", -1, "", ""},
        {"v1.0 tag without track", QByteArray(), id3v1("B", 0, 255), "B", 0, "", "1990"},
        {"v2 track 0 and v1 track", id3v23({{"TRCK", "0"}}), id3v1("B", 9, 200), "B", 9, "Other", "1990"},
        {"v2 genre text with reference", id3v23({{"TCON", "(17)Hard"}}), id3v1("B", 1, 13), "B", 1, "Hard", "1990"},
        {"v1 title with inner zero", QByteArray(), id3v1(QByteArray("Cut\0here", 8), 1, 1), "Cut", 1, "Classic Rock",
         "1990"},
    };
    for (const auto &c : cases) {
        const QString path = dir.path("case.mp3");
        // ID3v2 has to open the file and ID3v1 has to be its last 128 bytes; an empty array simply
        // leaves that tag out.
        ASSERT_TRUE(writeAll(path, c.v2 + audio() + c.v1));
        auto p = load(path);
        EXPECT_EQ(p->Title, QString::fromLatin1(c.title)) << c.name;
        EXPECT_EQ(p->Track, c.track) << c.name;
        EXPECT_EQ(p->Genre, QString::fromLatin1(c.genre)) << c.name;
        EXPECT_EQ(p->Year, QString::fromLatin1(c.year)) << c.name;
        EXPECT_EQ(p->Bitrate, 64) << c.name;
        // None of the ID3v2 tags above has an artist or comment frame, so both must come from
        // ID3v1 whenever it is present.
        if (!c.v1.isEmpty()) {
            EXPECT_EQ(p->Artist, QStringLiteral("V1 Artist")) << c.name;
            EXPECT_EQ(p->Comment, QStringLiteral("v1 comment")) << c.name;
        }
    }
}

TEST(Mp3Parser, Id3v1TextsAreAnsiAndLyrics3TitlesAreWhole)
{
    ScratchDir dir;
    // The byte E9 is é in the ANSI code page but not valid UTF-8 here. At 36 bytes the title does
    // not fit ID3v1, which keeps only the first 30, so the full text can come only from the
    // Lyrics3 block.
    const QByteArray longTitle = "A title longer than thirty bytes \xE9t\xE9";
    // Lyrics3 field sizes have five digits, so the three zeros work only with a two-digit title
    // length: ETT00036.
    const QByteArray block = "LYRICSBEGININD0000210LYR00005wordsETT000" + QByteArray::number(longTitle.size()) + longTitle;
    // The six-digit size covers the block from LYRICSBEGIN on, without the digits themselves or
    // the end mark: 000078.
    const QByteArray lyrics3 = block + QByteArray::number(block.size()).rightJustified(6, '0') + "LYRICS200";
    const QString path = dir.path("l.mp3");
    ASSERT_TRUE(writeAll(path, audio() + lyrics3 + id3v1(longTitle, 3, 17)));
    auto p = load(path);
    EXPECT_EQ(p->Title, QString::fromUtf8("A title longer than thirty bytes été"));
    EXPECT_TRUE(p->Lyrics.isEmpty());   // Lyrics3 lyrics are not part of the record
    auto *mp3 = dynamic_cast<TMp3AudioParser *>(p.get());
    ASSERT_TRUE(mp3);
    EXPECT_EQ(mp3->Id3v1Size(), 128);
    // Only the 128 bytes of ID3v1 are taken off; the Lyrics3 block still counts as audio.
    EXPECT_EQ(p->GetAudioSize(), audio().size() + lyrics3.size());
}

// The estimate: file size less the ID3v2 tag's size field less 128 for an
// ID3v1 tag, present or not; never below 0.
TEST(Mp3Parser, AudioSizeLeavesOutTheTagBlocks)
{
    ScratchDir dir;
    const QByteArray v2 = id3v23({{"TIT2", "T"}}, 1010);   // size field 1000
    ASSERT_EQ(v2.size(), 1010);
    // Both ID3v2 files are 10000 bytes long, and 10000 - 1000 - 128 = 8872 with or without an
    // ID3v1 tag. The untagged file also loses 128 bytes, 700 to 572, and 100 - 128 stops at 0. The
    // filler needs no MPEG frames, as the estimate uses sizes alone.
    const struct {
        const char *name;
        QByteArray content;
        int64_t audioSize;
    } cases[] = {
        {"ID3v2 only, 10 000 bytes", v2 + QByteArray(8990, '\x11'), 8872},
        {"ID3v2 and ID3v1", v2 + QByteArray(8862, '\x11') + id3v1("x", 1, 1), 8872},
        {"ID3v1 only", QByteArray(500, '\x11') + id3v1("x", 1, 1), 500},
        {"no tags", QByteArray(700, '\x11'), 572},
        {"smaller than the subtracted sizes", QByteArray(100, '\x11'), 0},
    };
    for (const auto &c : cases) {
        const QString path = dir.path("a.mp3");
        ASSERT_TRUE(writeAll(path, c.content));
        auto p = load(path);
        EXPECT_EQ(p->GetAudioSize(), c.audioSize) << c.name;
    }
}

TEST(Mp3Parser, BrokenOrMissingPartsLeaveTheOthersReadable)
{
    ScratchDir dir;
    // A tag whose size runs past the end of the file counts as no tag.
    QByteArray hostile = id3v23({{"TIT2", "lost"}});
    // Overwrites the size field at bytes 6 to 9 with 268435455, leaving the frames themselves
    // intact. The title "lost" would show up if the tag were read all the same.
    hostile.replace(6, 4, syncSafe(0x0FFFFFFF));
    const QString broken = dir.path("broken.mp3");
    ASSERT_TRUE(writeAll(broken, hostile + audio() + id3v1("From v1", 2, 8)));
    auto p = load(broken);
    EXPECT_EQ(p->Title, QStringLiteral("From v1"));
    EXPECT_EQ(p->Genre, QStringLiteral("Jazz"));
    EXPECT_EQ(p->ImagesCount, 0);
    EXPECT_EQ(p->GetImages(0), nullptr);

    // Tags without any MPEG frame.
    const QString noAudio = dir.path("noaudio.mp3");
    ASSERT_TRUE(writeAll(noAudio, id3v23({{"TIT2", "Only tags"}}) + QByteArray(300, '\0')));
    auto q = load(noAudio);
    // Valid follows the tags, not the audio: it is true here without a single frame and false
    // below for a playable file without tags.
    EXPECT_TRUE(q->Valid);
    EXPECT_EQ(q->Title, QStringLiteral("Only tags"));
    EXPECT_EQ(q->Bitrate, 0);
    EXPECT_TRUE(q->ChannelMode.isEmpty());

    // Frames without tags.
    auto r = load(dataPath("mp3/vbr_stereo.mp3"));
    EXPECT_FALSE(r->Valid);
    // No tag supplied a track, so the value is -1 and not 0.
    EXPECT_EQ(r->Track, -1);
    EXPECT_GT(r->Bitrate, 0);
    EXPECT_EQ(r->ChannelMode, QStringLiteral("Stereo"));

    // Neither: nothing but the size and the name.
    const QString nothing = dir.path("nothing.mp3");
    ASSERT_TRUE(writeAll(nothing, QByteArray(64, 'z')));
    auto s = load(nothing);
    EXPECT_FALSE(s->Valid);
    EXPECT_EQ(s->FileSize, 64);
    EXPECT_EQ(s->Bitrate, 0);
}

TEST(Mp3Parser, GenreListAndExtensionCase)
{
    ScratchDir dir;
    // The upper-case extension checks that the factory ignores case when it picks the parser.
    const QString path = dir.copyFixture("mp3/tagged_v2only.mp3", "UPPER.MP3");
    auto p = load(path);
    ASSERT_TRUE(dynamic_cast<TMp3AudioParser *>(p.get()));
    EXPECT_EQ(p->Title, QStringLiteral("Only v2"));
    EXPECT_EQ(p->Genre, QStringLiteral("Dance"));
    // Genre holds only the first entry, while Genres keeps the whole list in tag order.
    EXPECT_EQ(p->Genres.ToStringList(), (QStringList{"Dance", "House"}));
    EXPECT_TRUE(p->GetAudioSize() < p->FileSize);
}

} // namespace
