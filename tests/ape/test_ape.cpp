// Monkey's Audio header, APE tag reading and writing, and the parser.
#include "support/ApeBuilders.h"

#include "parsing/unAPEAudioParser.h"
#include "parsing/unMusicFilesTagParserClasses.h"
#include "parsing/unTagWriters.h"
#include "tags/APE.h"
#include "util/unFilesUtils.h"

#include <QDir>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace apetest;
using testsupport::ScratchDir;
using testsupport::dataPath;
using testsupport::readAll;
using testsupport::writeAll;

namespace {

// Builds the newer layout: a descriptor of 4+2+2+4+4+20+16 = 52 bytes, then a header of
// 2+2+4+4+4+2+2+4 = 24, so the audio starts at byte 76 by default. The save tests rely on that
// offset. All numbers are little-endian.
QByteArray newHeader(int version, int level, int flags, uint32_t blocksPerFrame, uint32_t finalBlocks,
                     uint32_t frames, int bits, int channels, uint32_t rate, uint32_t descriptorBytes = 52)
{
    QByteArray d("MAC ");
    putLe16(d, uint32_t(version));
    putLe16(d, 0);
    putLe32(d, descriptorBytes);
    putLe32(d, 24);
    for (int i = 0; i < 5; ++i)
        putLe32(d, 0);
    d.append(16, '\0');
    // A descriptor may be longer than its known fields. With descriptorBytes = 60, 8 zero bytes
    // follow, and a reader that assumed 52 would take them for the level and the flags.
    d.append(int(descriptorBytes) - 52, '\0');
    putLe16(d, uint32_t(level));
    putLe16(d, uint32_t(flags));
    putLe32(d, blocksPerFrame);
    putLe32(d, finalBlocks);
    putLe32(d, frames);
    putLe16(d, uint32_t(bits));
    putLe16(d, uint32_t(channels));
    putLe32(d, rate);
    return d;
}

// The older layout has no descriptor: 4 + 4*2 + 5*4 = 32 bytes, with the channels and the rate
// ahead of the frame counts. It has no fields for blocks per frame or sample size, so a reader
// must derive the first from version and level, and the second from the flags.
QByteArray oldHeader(int version, int level, int flags, int channels, uint32_t rate, uint32_t frames,
                     uint32_t finalBlocks)
{
    QByteArray h("MAC ");
    putLe16(h, uint32_t(version));
    putLe16(h, uint32_t(level));
    putLe16(h, uint32_t(flags));
    putLe16(h, uint32_t(channels));
    putLe32(h, rate);
    putLe32(h, 44);
    putLe32(h, 0);
    putLe32(h, frames);
    putLe32(h, finalBlocks);
    return h;
}

// The size is written with 7 bits to a byte, the high bit clear, as ID3v2 requires: 20 becomes 00
// 00 00 14, and 200 would become 00 00 01 48. It leaves out the 10 header bytes, so a payload of
// 20 occupies 30 bytes.
QByteArray id3v2Header(int payload)
{
    QByteArray h("ID3\x03\x00\x00", 6);
    h.append(char((payload >> 21) & 0x7F));
    h.append(char((payload >> 14) & 0x7F));
    h.append(char((payload >> 7) & 0x7F));
    h.append(char(payload & 0x7F));
    return h + QByteArray(payload, '\0');
}

// The save tests also use this size to find where the audio ends in the fixture files, at 76 + 600
// or 32 + 600 bytes. Changing it here alone would put those comparisons out of step with the
// fixtures.
const QByteArray kAudio = fillerAudio(600);

} // namespace

// ---------------------------------------------------------------------------
// The Monkey's Audio header

struct HeaderCase {
    const char *name;
    QByteArray bytes;
    bool valid;
    // (frames - 1) * blocks per frame + blocks of the last frame, divided by the sample rate.
    double seconds;
    const char *compression;
    const char *channelMode;
    int bits;
    // Empty for a header that is rejected, where the bits are expected as 0 too. Compression and
    // channel mode can still show what the header said.
    const char *version;
    // False for the header cut short: filler behind it would supply the missing bytes, and the
    // case would no longer test a truncated file.
    bool withAudio = true;
};

// The newer layout states its blocks per frame; the older cases pin the derived values: 294912 for
// 3.95, 73728 for 3.90 and for 3.80 at level 4000, and 9216 for 3.80 at level 2000. Flag 8 means
// 24 bits, flag 1 means 8 bits, and neither means 16. With no frames the duration must be 0, since
// "frames - 1" would otherwise count one frame below zero.
TEST(ApeHeader, PropertiesOfBothHeaderGenerations)
{
    const HeaderCase cases[] = {
        {"3.99, 100 frames of 73728 blocks", newHeader(3990, 2000, 0, 73728, 1000, 100, 16, 2, 44100), true,
         (99.0 * 73728 + 1000) / 44100, "Normal", "Stereo", 16, "3.99"},
        {"3.99, six channels, 24 bit, level 5000", newHeader(3990, 5000, 0, 73728, 480, 1, 24, 6, 48000), true,
         480.0 / 48000, "Insane", "Unknown", 24, "3.99"},
        {"3.99, unknown level", newHeader(3990, 1234, 0, 73728, 480, 1, 16, 1, 48000), true, 0.01, "Unknown",
         "Mono", 16, "3.99"},
        {"descriptor longer than 52 bytes", newHeader(4100, 3000, 0, 1000, 10, 3, 16, 2, 8000, 60), true,
         2010.0 / 8000, "High", "Stereo", 16, "4.10"},
        {"no frames", newHeader(3990, 2000, 0, 73728, 0, 0, 16, 2, 44100), true, 0, "Normal", "Stereo", 16,
         "3.99"},
        {"3.95 old layout: 294912 blocks per frame", oldHeader(3950, 2000, 0, 2, 44100, 2, 100), true,
         (294912.0 + 100) / 44100, "Normal", "Stereo", 16, "3.95"},
        {"3.90: 73728 blocks per frame", oldHeader(3900, 1000, 0, 2, 44100, 3, 0), true, 2 * 73728.0 / 44100,
         "Fast", "Stereo", 16, "3.90"},
        {"3.80 extra high: 73728, 24 bit flag", oldHeader(3800, 4000, 8, 1, 44100, 2, 5), true,
         (73728.0 + 5) / 44100, "Extra High", "Mono", 24, "3.80"},
        {"3.80 normal: 9216, 8 bit flag", oldHeader(3800, 2000, 1, 2, 44100, 2, 5), true, (9216.0 + 5) / 44100,
         "Normal", "Stereo", 8, "3.80"},
        {"old layout, sample rate 0", oldHeader(3970, 2000, 0, 2, 0, 2, 5), false, 0, "Normal", "Stereo", 0, ""},
        {"old layout, no channels", oldHeader(3970, 2000, 0, 0, 44100, 2, 5), false, 0, "Normal", "Unknown", 0,
         ""},
        {"not Monkey's Audio", QByteArray("RIFF") + QByteArray(80, '\0'), false, 0, "Unknown", "Unknown", 0, ""},
        {"header cut short", newHeader(3990, 2000, 0, 73728, 1000, 100, 16, 2, 44100).left(60), false, 0,
         "Unknown", "Unknown", 0, "", false},
    };
    ScratchDir dir;
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        TAPE ape;
        // One file name serves the whole table, as each case overwrites it and reads it with a new
        // TAPE.
        ape.SetFilename(dir.writeFile(QStringLiteral("h.ape"), c.withAudio ? c.bytes + kAudio : c.bytes));
        EXPECT_EQ(ape.Valid(), c.valid);
        EXPECT_NEAR(ape.DurationInSeconds(), c.seconds, 1e-9);
        EXPECT_EQ(ape.Compression(), QLatin1String(c.compression));
        EXPECT_EQ(ape.ChannelMode(), QLatin1String(c.channelMode));
        EXPECT_EQ(ape.Bits(), c.bits);
        EXPECT_EQ(ape.APEVersion(), QLatin1String(c.version));
    }
}

// The header must be looked for behind the 10 + 20 = 30 bytes of the ID3v2 tag. The duration is
// (99 * 73728 + 1000) / 44100 = 165.53 s, and its text drops the fraction: 2 minutes 45, not 46.
TEST(ApeHeader, DurationTextAndLeadingId3v2)
{
    ScratchDir dir;
    TAPE ape;
    ape.SetFilename(dir.writeFile(QStringLiteral("a.ape"),
                              id3v2Header(20) + newHeader(3990, 2000, 0, 73728, 1000, 100, 16, 2, 44100) + kAudio));
    EXPECT_TRUE(ape.Valid());
    EXPECT_EQ(ape.id3v2(), 30);
    EXPECT_NEAR(ape.DurationInSeconds(), 165.53, 0.005);
    EXPECT_EQ(ape.Duration(), QStringLiteral("00:02:45"));
    EXPECT_EQ(ape.Frequency(), 44100);
}

TEST(ApeHeader, AgreesWithMutagenOnFixtures)
{
    const QString script = QStringLiteral(
        "import sys\nfrom mutagen.monkeysaudio import MonkeysAudio\n"
        "i = MonkeysAudio(sys.argv[1]).info\n"
        "print(i.length, i.sample_rate, i.channels)\n");
    for (const char *name : {"ape/new_3990.ape", "ape/old_3970.ape", "ape/id3v1_only.ape"}) {
        SCOPED_TRACE(name);
        const QString path = dataPath(QLatin1String(name));
        const QStringList seen = oracle::py(script, {path}).split(QLatin1Char(' '));
        // If the script fails, its output does not split into three parts; stopping here keeps the
        // indexing below within bounds.
        ASSERT_EQ(seen.size(), 3);
        TAPE ape;
        ape.SetFilename(path);
        ASSERT_TRUE(ape.Valid());
        EXPECT_NEAR(ape.DurationInSeconds(), seen[0].toDouble(), 1e-6);
        EXPECT_EQ(ape.Frequency(), seen[1].toInt());
        EXPECT_EQ(ape.Channels(), seen[2].toInt());
    }
}

// ---------------------------------------------------------------------------
// Reading the tag

TEST(ApeTagRead, MutagenTaggedFile)
{
    TAPE ape;
    ape.SetFilename(dataPath(QStringLiteral("ape/new_3990.ape")));
    EXPECT_TRUE(ape.ValidTag());
    EXPECT_EQ(ape.Version(), 2000u);
    EXPECT_EQ(ape.Title(), QStringLiteral("Grüße"));   // key written as "TITLE"
    EXPECT_EQ(ape.Artist(), QStringLiteral("The Testers"));
    EXPECT_EQ(ape.Album(), QStringLiteral("Fixtures"));
    EXPECT_EQ(ape.Track(), 7);                         // "7/12"
    EXPECT_EQ(ape.Year(), QStringLiteral("2004"));
    EXPECT_EQ(ape.Genre(), QStringLiteral("Jazz"));
    // The tag stores the genre as text, so the id has to be looked up from "Jazz".
    EXPECT_EQ(ape.GenreID(), 8);
    EXPECT_EQ(ape.Composer(), QStringLiteral("J. Doe"));
    EXPECT_EQ(ape.Lyrics(), QStringLiteral("la la la"));
    // id3v1() is a size in bytes: 0 without such a tag, 128 with one.
    EXPECT_EQ(ape.id3v1(), 0);

    // What is left over after the known keys were mapped to fields. The names are sorted because
    // their order is not under test here.
    QStringList other;
    for (const TApeItem &item : ape.OtherItems())
        other << QString::fromLatin1(item.Key);
    other.sort();
    EXPECT_EQ(other, QStringList({QStringLiteral("Cover Art (Front)"), QStringLiteral("MyCustomField")}));
}

TEST(ApeTagRead, ApeTagBeforeId3v1WinsOverIt)
{
    TAPE ape;
    ape.SetFilename(dataPath(QStringLiteral("ape/old_3970.ape")));
    // With an ID3v1 tag at the end, the APE footer is not in the last 32 bytes of the file but 128
    // bytes further forward.
    EXPECT_EQ(ape.id3v1(), 128);
    EXPECT_TRUE(ape.ValidTag());
    EXPECT_EQ(ape.Title(), QStringLiteral("Old Song"));
    EXPECT_EQ(ape.Artist(), QStringLiteral("Old Band"));
    EXPECT_EQ(ape.Album(), QString());   // the APE tag has none, ID3v1's is not used
    EXPECT_EQ(ape.Track(), 0);
}

TEST(ApeTagRead, Id3v1AloneFillsTheFields)
{
    TAPE ape;
    ape.SetFilename(dataPath(QStringLiteral("ape/id3v1_only.ape")));
    EXPECT_EQ(ape.id3v1(), 128);
    EXPECT_EQ(ape.Title(), QStringLiteral("Only ID3"));
    EXPECT_EQ(ape.Artist(), QStringLiteral("Someone"));
    EXPECT_EQ(ape.Year(), QStringLiteral("2010"));
    EXPECT_EQ(ape.Track(), 9);
    EXPECT_EQ(ape.GenreID(), 17);
    EXPECT_EQ(ape.Genre(), QStringLiteral("Rock"));
}

// Version 1000 marks values in a single-byte encoding, so E9 must become "é", where reading it as
// UTF-8 would fail. The keys differ in case from the usual spelling, the blanks around "Spaced"
// are dropped, and "x/3" has no number before the slash, so the track is 0.
TEST(ApeTagRead, Apev1IsAnsiTextAndKeysIgnoreCase)
{
    ScratchDir dir;
    const QByteArray tag = apeTag({{"title", "Caf\xe9"}, {"ARTIST", "  Spaced  "}, {"trAck", "x/3"}},
                                  TagShape{1000});
    TAPE ape;
    ape.SetFilename(dir.writeFile(QStringLiteral("v1.ape"), oldHeader(3970, 2000, 0, 2, 44100, 1, 10) + kAudio + tag));
    EXPECT_EQ(ape.Version(), 1000u);
    EXPECT_EQ(ape.Title(), QStringLiteral("Café"));
    EXPECT_EQ(ape.Artist(), QStringLiteral("Spaced"));
    EXPECT_EQ(ape.Track(), 0);

    // Saved back as APEv2 with UTF-8 values.
    ASSERT_TRUE(ape.SaveTag()) << ape.error().toStdString();
    // No field was edited, yet the save changed the version, so the values had to be encoded anew
    // along with it. The key keeps the file's lower-case spelling.
    const QJsonObject items = mutagenApeItems(ape.Filename());
    EXPECT_EQ(items.value(QStringLiteral("title")).toString(), QStringLiteral("Café"));
    TAPE again;
    again.SetFilename(ape.Filename());
    EXPECT_EQ(again.Version(), 2000u);
    EXPECT_EQ(again.Title(), QStringLiteral("Café"));
}

// No file is involved: the setters themselves trim the text, tabs and line ends included, and fire
// onChange once for each of the three calls. Genre id 200 lies outside the list and becomes 12.
TEST(ApeTagRead, SettersTrimAndNormalise)
{
    TAPE ape;
    int changes = 0;
    ape.onChange = [&](void *) { ++changes; };
    ape.SetTitle(QStringLiteral("  Song  "));
    ape.SetArtist(QStringLiteral("\tBand\r\n"));
    ape.SetGenreID(200);
    EXPECT_EQ(ape.Title(), QStringLiteral("Song"));
    EXPECT_EQ(ape.Artist(), QStringLiteral("Band"));
    EXPECT_EQ(ape.GenreID(), 12);
    EXPECT_EQ(changes, 3);
}

// The stream in front is sound, so Valid must hold, and ValidTag only says that a footer was
// recognised. What the title holds depends on how much of the items can be read: walking them has
// to end with the bytes available, whatever the count or the sizes claim.
TEST(ApeTagRead, HostileSizesNeitherCrashNorHang)
{
    ScratchDir dir;
    const QByteArray audio = newHeader(3990, 2000, 0, 73728, 1000, 2, 16, 2, 44100) + kAudio;
    // One item by hand: a value size of nearly 2 GB, flags 0, the key with its zero byte, and just
    // three bytes of value. Adding the size to a position in 32-bit signed arithmetic could
    // overflow.
    QByteArray hugeValue;
    putLe32(hugeValue, 0x7FFFFFF0u);
    putLe32(hugeValue, 0);
    // The length 9 covers "Title", its zero byte and "abc"; without it the text would end at the
    // zero byte.
    hugeValue += QByteArray("Title\0abc", 9);
    // The matching 32-byte footer: 8 bytes of signature, four numbers and 8 reserved bytes.
    QByteArray footerOnly("APETAGEX");
    putLe32(footerOnly, 2000);
    // The size of an APE tag counts the items and the footer: 17 + 32 = 49 here. It is right on
    // purpose, so that the value size alone is at fault.
    putLe32(footerOnly, uint32_t(32 + hugeValue.size()));
    putLe32(footerOnly, 1);
    putLe32(footerOnly, 0);
    footerOnly.append(8, '\0');

    // Of the two size cases, one points before the start of the file and the other, 8, is less
    // than the footer itself. In the last case the key's zero byte is replaced, so the key has no
    // end, and the item must be dropped.
    struct Case {
        const char *name;
        QByteArray tag;
        QString title;
    } cases[] = {
        {"item count far beyond the items", apeTag({{"Title", "One"}, {"Artist", "Two"}}, TagShape{2000, false, false, 0xFFFFFFFFll}),
         QStringLiteral("One")},
        {"size beyond the file", apeTag({{"Title", "One"}}, TagShape{2000, false, false, -1, 0x7FFFFFFF}), QString()},
        {"size below the footer", apeTag({{"Title", "One"}}, TagShape{2000, false, false, -1, 8}), QString()},
        // What the file holds of the value is read.
        {"value size beyond the tag", hugeValue + footerOnly, QStringLiteral("abc")},
        {"key without its end", apeTag({{"Title", "One"}}) .replace("Title\0", 6, "TitleX", 6), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.writeFile(QStringLiteral("bad.ape"), audio + c.tag);
        TAPE ape;
        ape.SetFilename(path);
        EXPECT_TRUE(ape.Valid());
        EXPECT_TRUE(ape.ValidTag());
        EXPECT_EQ(ape.Title(), c.title);
    }
}

// ---------------------------------------------------------------------------
// Saving

TEST(ApeSave, ItemModelEditsKeepUnknownItemsAndAudio)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("ape/new_3990.ape"));
    const QByteArray before = readAll(path);
    // Taken before the save, to compare the cover with afterwards.
    const QJsonObject old = mutagenApeItems(path);
    // 52 bytes of descriptor and 24 of header stand before the audio, so the tag begins at 676.
    const qsizetype audioEnd = 76 + kAudio.size();

    TTagWriteRequest request;
    request.FileName = path;
    // Marks the whole set of fields as changed, so even the album, which has the value the file
    // already holds, is part of the request.
    request.Changed = TagField::All;
    request.Title = QStringLiteral("Neuer Titel ✓");
    request.Artist = QStringLiteral("Ärtist");
    request.Album = QStringLiteral("Fixtures");
    request.Genre = QStringLiteral("Rock");
    request.Track = 3;
    request.Year = QStringLiteral("2020");
    request.Lyrics = QStringLiteral("line one\nline two");
    request.URL = QStringLiteral("https://example.org/");
    request.AlbumArtist = QStringLiteral("Item Album Artist");
    request.Disc = 3;
    request.DiscText = QStringLiteral("3");
    request.Composer = QStringLiteral("Item Composer");
    request.Comment = QStringLiteral("Item Comment");
    ASSERT_TRUE(HasTagWriter(FileType::Ape));
    const TTagWriteResult result = WriteTagsForItem(FileType::Ape, request);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();

    const QByteArray after = readAll(path);
    // Only the part before the tag can be compared byte for byte, since the tag itself changes its
    // size.
    EXPECT_EQ(after.left(audioEnd), before.left(audioEnd));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("new_3990.ape")}));

    // An edited item keeps its key as the file spells it ("TITLE").
    const QJsonObject items = mutagenApeItems(path);
    EXPECT_EQ(items.value(QStringLiteral("TITLE")).toString(), request.Title);
    EXPECT_EQ(items.value(QStringLiteral("Artist")).toString(), request.Artist);
    EXPECT_EQ(items.value(QStringLiteral("Genre")).toString(), QStringLiteral("Rock"));
    EXPECT_EQ(items.value(QStringLiteral("Track")).toString(), QStringLiteral("3/12"));   // the total stays
    EXPECT_EQ(items.value(QStringLiteral("Year")).toString(), QStringLiteral("2020"));
    EXPECT_EQ(items.value(QStringLiteral("Lyrics")).toString(), request.Lyrics);
    EXPECT_EQ(items.value(QStringLiteral("URL")).toString(), request.URL);
    // The composer item keeps its key; new fields get "Album Artist", "Disc", "Comment".
    EXPECT_EQ(items.value(QStringLiteral("Composer")).toString(), request.Composer);
    EXPECT_EQ(items.value(QStringLiteral("Album Artist")).toString(), request.AlbumArtist);
    EXPECT_EQ(items.value(QStringLiteral("Disc")).toString(), QStringLiteral("3"));
    EXPECT_EQ(items.value(QStringLiteral("Comment")).toString(), request.Comment);
    // Items outside the sixteen keys.
    EXPECT_EQ(items.value(QStringLiteral("MyCustomField")).toString(), QStringLiteral("keep me"));
    EXPECT_EQ(items.value(QStringLiteral("Cover Art (Front)")), old.value(QStringLiteral("Cover Art (Front)")));
    // Comparing alone would also pass if both lookups had found nothing; this shows that the cover
    // is there and still binary.
    EXPECT_TRUE(items.value(QStringLiteral("Cover Art (Front)")).toString().startsWith(QLatin1String("binary:")));
}

TEST(ApeSave, UnchangedTrackKeepsItsText)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("ape/new_3990.ape"));
    TAPE ape;
    ape.SetFilename(path);
    // The same number the file holds as "7/12". Setting it must not count as an edit, or the text
    // might be written anew; the title edit gives the save something to do.
    ape.SetTrack(7);
    ape.SetTitle(QStringLiteral("Other"));
    ASSERT_TRUE(ape.SaveTag());
    const QJsonObject items = mutagenApeItems(path);
    EXPECT_EQ(items.value(QStringLiteral("Track")).toString(), QStringLiteral("7/12"));
    EXPECT_EQ(items.value(QStringLiteral("TITLE")).toString(), QStringLiteral("Other"));
}

TEST(ApeSave, Id3v1BehindTheTagStays)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("ape/old_3970.ape"));
    const QByteArray before = readAll(path);
    TAPE ape;
    ape.SetFilename(path);
    ape.SetAlbum(QStringLiteral("New Album"));
    ASSERT_TRUE(ape.SaveTag()) << ape.error().toStdString();

    // The APEv1 tag became an APEv2 tag; the ID3v1 tag behind it is kept
    // byte for byte, as other taggers keep it.
    const QByteArray after = readAll(path);
    // 32 is the length of the older header, so this covers the header and the audio.
    EXPECT_EQ(after.left(32 + kAudio.size()), before.left(32 + kAudio.size()));
    EXPECT_EQ(after.right(128), before.right(128));
    // Without the 128 bytes of ID3v1, the file must end in the 32-byte APE footer: the new tag
    // takes the old one's place and does not go behind the ID3v1 tag.
    EXPECT_TRUE(after.chopped(128).right(32).startsWith("APETAGEX"));
    const QJsonObject items = mutagenApeItems(path);
    EXPECT_EQ(items.value(QStringLiteral("Album")).toString(), QStringLiteral("New Album"));
    EXPECT_EQ(items.value(QStringLiteral("Title")).toString(), QStringLiteral("Old Song"));
    TAPE again;
    again.SetFilename(path);
    EXPECT_EQ(again.id3v1(), 128);
    EXPECT_EQ(again.Version(), 2000u);
    EXPECT_EQ(again.Title(), QStringLiteral("Old Song"));
}

// The footer's flag says that a 32-byte header stands before the items. In the second round the
// flag is set but no header exists, and a save that believed it would cut 32 bytes of audio. The
// signature has to be found there before those bytes are taken as part of the tag.
TEST(ApeSave, OnlyARealHeaderIsCut)
{
    ScratchDir dir;
    const QByteArray audio = newHeader(3990, 2000, 0, 73728, 1000, 2, 16, 2, 44100) + kAudio;
    const std::vector<Item> items = {{"Title", "T"}, {"Artist", "A"}};
    for (const bool realHeader : {true, false}) {
        SCOPED_TRACE(realHeader ? "header present" : "header flag without header");
        const QString path = dir.writeFile(QStringLiteral("h.ape"),
                                       audio + apeTag(items, TagShape{2000, realHeader, true}));
        TAPE ape;
        ape.SetFilename(path);
        ape.SetTitle(QStringLiteral("New"));
        ASSERT_TRUE(ape.SaveTag()) << ape.error().toStdString();
        const QByteArray after = readAll(path);
        EXPECT_EQ(after.left(audio.size()), audio);
        // The old tag must be gone completely: the new file is the audio and one tag. A header
        // left behind would make it 32 bytes longer.
        EXPECT_EQ(after.size(), audio.size() + ape.BuildTag().size());
        EXPECT_EQ(mutagenApeItems(path).value(QStringLiteral("Title")).toString(), QStringLiteral("New"));
    }
}

TEST(ApeSave, AnEditKeepsOrderKeysFlagsAndHeader)
{
    // The tag a title edit writes, byte for byte: the items in their order,
    // the edited one with its key spelling and flags, the others as read
    // (several values, binary data, a read-only flag), the header kept.
    ScratchDir dir;
    const QByteArray audio = newHeader(3990, 2000, 0, 73728, 1000, 2, 16, 2, 44100) + kAudio;
    // Makes the same list with a different title, so the expected file differs from the source in
    // that value alone. The third member holds the item flags: 1 is read-only and 2 is binary.
    // Values with zero bytes inside are given with their lengths, or they would be cut at the
    // first one.
    const auto items = [](const QByteArray &title) {
        return std::vector<Item>{{"Genre", "Rock"},
                                 {"TITLE", title, 1},
                                 {"Custom", QByteArray("one\0two", 7)},
                                 {"Cover Art (Front)", QByteArray("c.jpg\0\xff\xd8", 8), 2},
                                 {"Track", "3/12"}};
    };
    // Used for the source and for the expected bytes alike, so a save that dropped the header
    // would fail the comparison.
    const TagShape withHeader{2000, true, true};
    const QString path = dir.writeFile(QStringLiteral("order.ape"), audio + apeTag(items("Old"), withHeader));
    TAPE ape;
    ape.SetFilename(path);
    ape.SetTitle(QStringLiteral("New"));
    ASSERT_TRUE(ape.SaveTag()) << ape.error().toStdString();
    EXPECT_EQ(readAll(path), audio + apeTag(items("New"), withHeader));

    // A track edit keeps the total.
    TAPE again;
    // Read again from disk, so that the track edit starts from what the first save wrote.
    again.SetFilename(path);
    EXPECT_EQ(again.Track(), 3);
    again.SetTrack(4);
    ASSERT_TRUE(again.SaveTag());
    // Starts from the title of the first save, which the second one must leave alone. Track is the
    // last item, so back() reaches it.
    std::vector<Item> expected = items("New");
    expected.back().value = "4/12";
    EXPECT_EQ(readAll(path), audio + apeTag(expected, withHeader));
}

// The footer claims 65536 bytes in a file of roughly 700, so the start of the tag cannot be
// located. Reading puts up with such a size, as the hostile cases show, but a save would have to
// cut there. It must fail with an error and leave the bytes as they were.
TEST(ApeSave, RefusesWhatCannotBeCutSafely)
{
    ScratchDir dir;
    const QByteArray bytes = newHeader(3990, 2000, 0, 73728, 1000, 2, 16, 2, 44100) + kAudio
        + apeTag({{"Title", "T"}}, TagShape{2000, false, false, -1, 0x10000});
    const QString path = dir.writeFile(QStringLiteral("damaged.ape"), bytes);
    TAPE ape;
    ape.SetFilename(path);
    ape.SetTitle(QStringLiteral("New"));
    EXPECT_FALSE(ape.SaveTag());
    EXPECT_FALSE(ape.error().isEmpty());
    EXPECT_EQ(readAll(path), bytes);

    TAPE missing;
    missing.SetFilename(dir.path(QStringLiteral("nothing.ape")));
    EXPECT_FALSE(missing.SaveTag());
    EXPECT_FALSE(missing.error().isEmpty());
    // A save to a missing path must not create the file.
    EXPECT_FALSE(QFile::exists(dir.path(QStringLiteral("nothing.ape"))));
}

// The path is given directly, with no SetFilename before it. The fixture ends in an APE tag and an
// ID3v1 tag, and both must go: 32 + 600 bytes remain. SaveTag, by contrast, keeps the ID3v1 tag.
TEST(ApeSave, RemoveTagLeavesTheAudio)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("ape/old_3970.ape"));
    TAPE ape;
    ASSERT_TRUE(ape.RemoveTag(path));
    EXPECT_EQ(readAll(path), readAll(dataPath(QStringLiteral("ape/old_3970.ape"))).left(32 + kAudio.size()));
}

// ---------------------------------------------------------------------------
// The parser

TEST(ApeParser, FactoryReadsTheRecord)
{
    ScratchDir dir;
    // The name in mixed case checks that the extension is matched without regard to case.
    const QString path = dir.copyFixture(QStringLiteral("ape/new_3990.ape"), QStringLiteral("Song.APE"));
    auto parser = TAudioParserFabric::CreateAndLoad(path);
    ASSERT_NE(dynamic_cast<TAPEAudioParser *>(parser.get()), nullptr);
    EXPECT_TRUE(parser->Valid);
    EXPECT_EQ(parser->Title, QStringLiteral("Grüße"));
    EXPECT_EQ(parser->Artist, QStringLiteral("The Testers"));
    EXPECT_EQ(parser->Track, 7);
    EXPECT_EQ(parser->Genre, QStringLiteral("Jazz"));
    EXPECT_EQ(parser->Year, QStringLiteral("2004"));
    EXPECT_EQ(parser->Composer, QStringLiteral("J. Doe"));
    EXPECT_EQ(parser->Lyrics, QStringLiteral("la la la"));
    // The record holds whole seconds, unlike the fractional value TAPE gives.
    EXPECT_EQ(parser->DurationInSeconds, 3);
    EXPECT_EQ(parser->Frequency, 44100);
    EXPECT_EQ(parser->ChannelMode, QStringLiteral("Stereo"));
    EXPECT_EQ(parser->Bitrate, 0);
    EXPECT_EQ(parser->FileSize, QFileInfo(path).size());
}

// The tag is well formed but the file does not start with a Monkey's Audio header. The parser then
// refuses it and leaves the title empty, while the file size is still filled in. The AAC reader
// behaves differently and shows the tag of an unknown stream.
TEST(ApeParser, NoMonkeysHeaderMeansNoFields)
{
    ScratchDir dir;
    const QString path = dir.writeFile(QStringLiteral("fake.ape"), kAudio + apeTag({{"Title", "Hidden"}}));
    auto parser = TAudioParserFabric::CreateAndLoad(path);
    // CreateAndLoad has loaded the file once already; this second call is made for its result.
    EXPECT_FALSE(parser->Load());
    EXPECT_TRUE(parser->Title.isEmpty());
    EXPECT_EQ(parser->FileSize, QFileInfo(path).size());
}
