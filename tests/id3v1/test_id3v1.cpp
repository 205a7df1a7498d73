// ID3v1 / Lyrics3 v2 reading and writing, on real MP3 files and on tags
// built byte by byte.
#include "tags/ID3v1.h"

#include "support/Oracles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace testsupport;

namespace {

// Returns exactly n bytes. Longer text is cut by left(n) and shorter text is padded with zero
// bytes: "T" with n = 4 gives 'T' and three zeros. When nothing is left to pad, the appended array
// has length 0.
QByteArray field(const QByteArray &text, int n)
{
    QByteArray out = text.left(n);
    out.append(QByteArray(n - out.size(), '\0'));
    return out;
}

// A 128-byte tag; comment is written raw (30 bytes) so the track bytes can
// be set through it.
QByteArray v1Tag(const QByteArray &title, const QByteArray &artist, const QByteArray &album,
                 const QByteArray &year, const QByteArray &comment30, uint8_t genre)
{
    // The parts add up to 3 + 30 + 30 + 30 + 4 + 30 = 127 bytes, and the genre byte makes 128.
    // Title therefore starts at offset 3, artist at 33, album at 63, year at 93 and comment at 97.
    // Several tests below rely on these offsets.
    QByteArray t = "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4)
                   + field(comment30, 30);
    t.append(char(genre));
    return t;
}

// Builds the comment area in its ID3v1.1 form: 28 bytes of text, a zero byte, then the track
// number. Inside the tag the zero lands on byte 97 + 28 = 125 and the track on byte 126.
QByteArray comment11(const QByteArray &comment, uint8_t track)
{
    return field(comment, 28) + QByteArray(1, '\0') + QByteArray(1, char(track));
}

// Builds one Lyrics3 field: the id, a size in five zero-padded digits, then the content. By
// default the size is the true one; a declaredSize of 0 or more replaces it so that a test can
// write a false size. For example, "ETT" with "x" and 500 gives "ETT00500x".
QByteArray lyricsField(const char *id, const QByteArray &content, int declaredSize = -1)
{
    // -1 stands for "not given", so a declared size of 0 can still be asked for.
    const int size = declaredSize < 0 ? int(content.size()) : declaredSize;
    return QByteArray(id) + QByteArray::number(size).rightJustified(5, '0') + content;
}

// Wraps fields as a whole Lyrics3 v2 block: begin marker, fields, six size digits, end marker. A
// non-empty sizeText is written as it stands in place of the computed digits, which is how tests
// make a damaged footer.
QByteArray lyricsBlock(const QByteArray &fields, const QByteArray &sizeText = QByteArray())
{
    // The size covers the begin marker and the fields, but neither the size digits nor the end
    // marker. A LYR field with content "x" is 3 + 5 + 1 = 9 bytes, so the body is 11 + 9 = 20 and
    // the digits read "000020".
    const QByteArray body = "LYRICSBEGIN" + fields;
    const QByteArray size = sizeText.isEmpty() ? QByteArray::number(body.size()).rightJustified(6, '0') : sizeText;
    return body + size + "LYRICS200";
}

// Stands in for audio where only unchanged bytes matter, not decoding. Each byte is the one before
// plus 7, modulo 256, so neither "TAG" nor a LYRICS marker can occur in it by chance.
const QByteArray kAudio = [] {
    QByteArray a;
    for (int i = 0; i < 3000; ++i)
        a.append(char((i * 7) & 0xFF));
    return a;
}();

// A tag object that counts its onError calls and keeps the last message. The callback holds the
// address of this Reader, so it must not be copied or moved: the copy's callback would still write
// to the first object.
struct Reader {
    TId3v1TagFile tag;
    int errors = 0;
    QString lastError;
    Reader()
    {
        // Set in the constructor because SetFilename already reads the file; a callback set after
        // that would miss the errors of the read.
        tag.onError = [this](void *, const QString &message) {
            ++errors;
            lastError = message;
        };
    }
};

TEST(Id3v1Genres, ListHas148NamesWithTheProgramsSpellings)
{
    // Genre ids are positions in the list, and they are what the tag stores in its last byte, so a
    // name that moves would change the meaning of tags already written. The checks pin both ends
    // of the list and some names between.
    EXPECT_EQ(Id3GenreCount, 148);
    EXPECT_STREQ(Id3GenreNames[0], "Blues");
    EXPECT_STREQ(Id3GenreNames[12], "Other");
    EXPECT_STREQ(Id3GenreNames[17], "Rock");
    EXPECT_STREQ(Id3GenreNames[67], "Psychedelic");
    EXPECT_STREQ(Id3GenreNames[79], "Hard Rock");
    EXPECT_STREQ(Id3GenreNames[80], "Folk");
    EXPECT_STREQ(Id3GenreNames[123], "A Cappella");
    EXPECT_STREQ(Id3GenreNames[136], "Christian Gangsta");
    EXPECT_STREQ(Id3GenreNames[147], "Synthpop");
    // Ids just outside either end, 148 and -1, must give an empty name instead of reading past the
    // array.
    EXPECT_EQ(Id3GenreName(148), QString());
    EXPECT_EQ(Id3GenreName(-1), QString());
    // An id without a name becomes 12, "Other". 255 is the exception: it means that no genre is
    // set and has to survive. 147 is the last id that passes unchanged because it has a name.
    EXPECT_EQ(NormalizeId3GenreId(200), 12);
    EXPECT_EQ(NormalizeId3GenreId(255), 255);
    EXPECT_EQ(NormalizeId3GenreId(147), 147);
}

TEST(Id3v1Genres, FindsANameWhateverItsCase)
{
    // An empty id means that no genre may match. The near misses cover a trailing space, a name
    // cut short, and one wrong letter at the right length, so the lookup may ignore case but
    // nothing else.
    struct Case {
        const char16_t *name;
        std::optional<uint8_t> id;
    };
    const Case cases[] = {
        {u"Blues", 0},        {u"rOCK", 17},        {u"Hard Rock", 79},     {u"SYNTHPOP", 147},
        {u"", std::nullopt},  {u"Rock ", std::nullopt}, {u"Roc", std::nullopt}, {u"Rack", std::nullopt},
        // U+212A KELVIN SIGN folds to 'k', as Qt compares without case.
        {u"Fol\u212A", 80},  {u"Fo\u00EFk", std::nullopt},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(FindId3Genre(name), c.id);
        // The same answer as comparing with every name of the list.
        std::optional<uint8_t> byEveryName;
        // Plain search from the front as a reference, stopping at the first match. It guards any
        // quicker lookup in FindId3Genre against differing from Qt's own comparison.
        for (int i = 0; i < Id3GenreCount && !byEveryName; ++i)
            if (name.compare(QLatin1String(Id3GenreNames[i]), Qt::CaseInsensitive) == 0)
                byEveryName = uint8_t(i);
        EXPECT_EQ(FindId3Genre(name), byEveryName);
    }
}

TEST(Id3v1Read, RealFileWithAnId3v11Tag)
{
    Reader r;
    // Setting the name also reads the tag, so every value below is available without a further
    // call.
    r.tag.SetFilename(dataPath("mp3/tagged_v1only.mp3"));
    EXPECT_TRUE(r.tag.Valid());
    EXPECT_EQ(r.tag.Title(), QByteArray("V1 Title"));
    EXPECT_EQ(r.tag.Artist(), QByteArray("V1 Artist"));
    EXPECT_EQ(r.tag.Album(), QByteArray("V1 Album"));
    EXPECT_EQ(r.tag.Year(), QByteArray("2001"));
    EXPECT_EQ(r.tag.Comment(), QByteArray("v1 comment"));
    EXPECT_EQ(r.tag.track(), 7);
    // The low version number is 1 because the tag carries a track number; a tag without one
    // reports 0, as the table in the next test shows.
    EXPECT_EQ(r.tag.VersionLow(), 1);
    EXPECT_EQ(r.tag.GenreID(), 17);
    EXPECT_EQ(r.tag.TagRecord().Header, QByteArray("TAG"));
    EXPECT_EQ(r.errors, 0);
}

TEST(Id3v1Read, TrackByteGenreNormalisationAndTrimming)
{
    // A track counts only if byte 125 is zero and byte 126 is not. In the third case byte 125
    // holds 0x09, so the 0x07 after it stays part of a 30-byte comment and the track is 0. In the
    // fourth both bytes are zero, which also means no track, and genre 200 is read as 12.
    const struct {
        const char *name;
        QByteArray comment30;
        uint8_t genre;
        uint8_t track;
        uint8_t version;
        QByteArray comment;
        uint8_t genreRead;
    } cases[] = {
        {"v1.1", comment11("short", 7), 17, 7, 1, "short", 17},
        {"v1.0 full comment", QByteArray(30, 'c'), 13, 0, 0, QByteArray(30, 'c'), 13},
        {"byte 125 non-zero", QByteArray(25, 'c') + QByteArray("\0\0\x05\x09\x07", 5), 0, 0, 0,
         QByteArray(25, 'c') + QByteArray("\0\0\x05\x09\x07", 5), 0},
        {"byte 126 zero", QByteArray(30, '\0'), 200, 0, 0, "", 12},
        {"no genre", comment11("x  \0", 1), 255, 1, 1, "x", 255},
    };
    ScratchDir dir;
    for (const auto &c : cases) {
        const QString path = dir.path("t.mp3");
        // The explicit lengths keep the zero bytes that a plain C string would end at. The year is
        // "99 " plus one padding zero, so trimming has to remove a mix of spaces and zeros.
        ASSERT_TRUE(writeAll(path, kAudio + v1Tag(QByteArray("Ti\0tle  ", 8), QByteArray("Artist\0\0", 8), "", "99 ", c.comment30, c.genre)));
        Reader r;
        r.tag.SetFilename(path);
        ASSERT_TRUE(r.tag.Valid()) << c.name;
        EXPECT_EQ(r.tag.track(), c.track) << c.name;
        EXPECT_EQ(r.tag.VersionLow(), c.version) << c.name;
        EXPECT_EQ(r.tag.Comment(), c.comment) << c.name;
        EXPECT_EQ(r.tag.GenreID(), c.genreRead) << c.name;
        // Only the end is trimmed: the zero between "Ti" and "tle" stays, while the two spaces and
        // the padding go, leaving 6 bytes.
        EXPECT_EQ(r.tag.Title(), QByteArray("Ti\0tle", 6)) << c.name;
        EXPECT_EQ(r.tag.Artist(), QByteArray("Artist")) << c.name;
        EXPECT_EQ(r.tag.Year(), QByteArray("99")) << c.name;
    }
}

TEST(Id3v1Read, FailuresLeaveTheirMessageAndAFreshTag)
{
    ScratchDir dir;
    const QString small = dir.path("small.mp3");
    const QString untagged = dir.path("untagged.mp3");
    // 127 bytes is one less than a tag needs, the largest size that must be refused as too small.
    ASSERT_TRUE(writeAll(small, QByteArray(127, 'T')));
    ASSERT_TRUE(writeAll(untagged, kAudio));
    const struct {
        QString path;
        const char *message;
    } cases[] = {
        {dir.path("missing.mp3"), "Error. File does not exist!"},
        {small, "Error. File too small to be a MP3 file!"},
        {untagged, "MP3 does not contain a MP3 tag or wrong file format!"},
    };
    for (const auto &c : cases) {
        Reader r;
        // Set before the read to prove that a failed read clears old values; otherwise the text of
        // one file could be saved into the next.
        r.tag.SetTitle("stale");
        r.tag.SetFilename(c.path);
        EXPECT_FALSE(r.tag.Valid());
        EXPECT_EQ(r.tag.Error(), QString::fromLatin1(c.message));
        EXPECT_EQ(r.errors, 1);
        EXPECT_EQ(r.lastError, QString::fromLatin1(c.message));
        EXPECT_TRUE(r.tag.Title().isEmpty());
        // The fresh tag starts with genre 12, not 0, since 0 would mean "Blues".
        EXPECT_EQ(r.tag.GenreID(), 12);
    }
    Reader r;
    r.tag.SetFilename(untagged);
    // Even after a failed read the record holds the "TAG" marker, so a new tag can be filled in
    // and saved to a file that had none.
    EXPECT_EQ(r.tag.TagRecord().Header, QByteArray("TAG"));
}

TEST(Id3v1Read, SettersNotifyAndCutYearAndComment)
{
    TId3v1TagFile tag;
    int changes = 0, renames = 0;
    tag.onChange = [&](void *) { ++changes; };
    tag.onFileNameChange = [&](void *) { ++renames; };
    // Year is cut to 4 bytes and comment to 30 at once, but the title keeps its 45 bytes: a long
    // title can still be stored whole in a Lyrics3 field. Four setter calls must give four change
    // notices.
    tag.SetYear("199912");
    tag.SetComment(QByteArray(40, 'c'));
    tag.SetGenreID(200);
    tag.SetTitle(QByteArray(45, 't'));
    EXPECT_EQ(tag.Year(), QByteArray("1999"));
    EXPECT_EQ(tag.Comment().size(), 30);
    EXPECT_EQ(tag.GenreID(), 12);
    EXPECT_EQ(tag.Title().size(), 45);
    EXPECT_EQ(changes, 4);
    // The name change is reported even though the file doesn't exist, and the failed read leaves
    // Lyrics3 switched on.
    tag.SetFilename(QStringLiteral("/nonexistent/x.mp3"));
    EXPECT_EQ(renames, 1);
    EXPECT_TRUE(tag.UseLyrics3());
}

TEST(Id3v1Lyrics3, FieldsReplaceTheShortValuesOnlyWhenEnabled)
{
    ScratchDir dir;
    const QByteArray longTitle = "A title that is much longer than thirty bytes";
    const QString path = dir.path("l.mp3");
    // On disk the order is audio, Lyrics3 block, tag. v1Tag cuts the 45-byte title to 30, so a
    // full title can only come from the ETT field. There is no EAL field, so the album has to come
    // from the tag.
    ASSERT_TRUE(writeAll(path, kAudio
                                   + lyricsBlock("IND0000210" + lyricsField("LYR", "[00:01]la la\r\nla")
                                                 + lyricsField("ETT", longTitle) + lyricsField("INF", "ignored")
                                                 + lyricsField("EAR", "Long Artist"))
                                   + v1Tag(longTitle, "Short", "Album", "", "", 1)));
    Reader on;
    on.tag.SetFilename(path);
    EXPECT_TRUE(on.tag.Valid());
    EXPECT_EQ(on.tag.Title(), longTitle);
    EXPECT_EQ(on.tag.Artist(), QByteArray("Long Artist"));
    EXPECT_EQ(on.tag.Album(), QByteArray("Album"));
    EXPECT_EQ(on.tag.Lyrics(), QByteArray("[00:01]la la\r\nla"));
    EXPECT_TRUE(on.tag.Error().isEmpty());

    Reader off;
    // Must come before SetFilename, because the read takes place there and uses the setting.
    off.tag.SetUseLyrics3(false);
    off.tag.SetFilename(path);
    EXPECT_EQ(off.tag.Title(), longTitle.left(30));
    EXPECT_EQ(off.tag.Artist(), QByteArray("Short"));
    EXPECT_TRUE(off.tag.Lyrics().isEmpty());
}

TEST(Id3v1Lyrics3, MalformedBlocksKeepTheTagAndWhatWasRead)
{
    const QByteArray tag = v1Tag("Short", "", "", "", "", 1);
    // Damage in the block must not cost the tag. A size that is not a number or points before the
    // file start sets an error text; a field longer than the rest of the block, or a tail too
    // short for the 8-byte field header, ends the reading quietly. Lyrics read before the damage
    // stay.
    const struct {
        const char *name;
        QByteArray tail;
        const char *error;
        const char *lyrics;
        const char *title;
    } cases[] = {
        {"oversized field ends the loop",
         lyricsBlock(lyricsField("LYR", "kept") + lyricsField("ETT", "x", 500)), "", "kept", "Short"},
        {"non-numeric field size", lyricsBlock(lyricsField("LYR", "kept") + "ETT12a45xxxxx"),
         "MP3 Lyrics3 Error", "kept", "Short"},
        {"non-numeric block size", lyricsBlock(lyricsField("LYR", "x"), "00x019"), "MP3 Lyrics3 Error", "", "Short"},
        {"block size before the file start", lyricsBlock(lyricsField("LYR", "x"), "999999"), "MP3 Lyrics3 Error",
         "", "Short"},
        {"no begin marker", QByteArray("LYRICSBEGIX") + lyricsField("LYR", "x") + "000019LYRICS200", "", "", "Short"},
        {"field header cut by the footer", lyricsBlock(lyricsField("LYR", "ok") + "ET"), "", "ok", "Short"},
    };
    ScratchDir dir;
    for (const auto &c : cases) {
        const QString path = dir.path("m.mp3");
        ASSERT_TRUE(writeAll(path, kAudio + c.tail + tag));
        Reader r;
        r.tag.SetFilename(path);
        EXPECT_TRUE(r.tag.Valid()) << c.name;
        EXPECT_EQ(r.tag.Error(), QString::fromLatin1(c.error)) << c.name;
        EXPECT_EQ(r.tag.Lyrics(), QByteArray(c.lyrics)) << c.name;
        EXPECT_EQ(r.tag.Title(), QByteArray(c.title)) << c.name;
        // A Lyrics3 error is only kept in Error(); onError is not called, since the tag itself was
        // read.
        EXPECT_EQ(r.errors, 0) << c.name;
    }
}

TEST(Id3v1Lyrics3, ShortFilesAreReadWithoutLookingForABlock)
{
    ScratchDir dir;
    // The footer text has 15 bytes and right() returns no more than that, so the three files have
    // 128, 138 and 143 bytes. None has room for a block in front of the tag.
    for (int extra : {0, 10, 17}) {
        const QString path = dir.path("s.mp3");
        // Footer-like bytes in front of the tag that a block search would trip over.
        ASSERT_TRUE(writeAll(path, QByteArray("999999LYRICS200").right(extra) + v1Tag("T", "", "", "", "", 2)));
        Reader r;
        r.tag.SetFilename(path);
        EXPECT_TRUE(r.tag.Valid()) << extra;
        EXPECT_EQ(r.tag.Title(), QByteArray("T"));
        // With 0 or 10 bytes in front no error text may appear; for the last size one is accepted,
        // as the whole footer text is there.
        EXPECT_TRUE(r.tag.Error().isEmpty() || extra >= 15) << extra;
    }
}

// GoogleTest makes a new fixture object for each test, so tests don't share the directory. Within
// one test, file() uses the same name each time, so a table loop replaces the file of the case
// before.
class Id3v1Save : public ::testing::Test {
protected:
    ScratchDir dir;
    QString file(const QByteArray &content)
    {
        const QString path = dir.path("save.mp3");
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(writeAll(path, content));
        return path;
    }
};

TEST_F(Id3v1Save, ShortFieldsWriteOnlyTheTagWithoutAnEmptyLyricsBlock)
{
    const QString path = file(kAudio);
    TId3v1TagFile tag;
    tag.SetFilename(path);   // no tag: fresh fields
    tag.SetTitle("Title");
    tag.SetArtist("Artist");
    tag.SetYear("2024");
    tag.SetComment("Comment");
    tag.SetTrack(9);
    tag.SetGenreID(17);
    ASSERT_TRUE(tag.SaveTag());
    // The read had left its "no tag" message; a successful save must clear it.
    EXPECT_TRUE(tag.Error().isEmpty());

    // Written with literal offsets instead of v1Tag, so a mistake in that helper can't hide one in
    // the save. Byte 125 stays zero, which marks byte 126 as the track.
    QByteArray expectedTag(128, '\0');
    expectedTag.replace(0, 3, "TAG");
    expectedTag.replace(3, 5, "Title");
    expectedTag.replace(33, 6, "Artist");
    expectedTag.replace(93, 4, "2024");
    expectedTag.replace(97, 7, "Comment");
    expectedTag[126] = 9;
    expectedTag[127] = 17;
    EXPECT_EQ(readAll(path), kAudio + expectedTag);

    // Saving again replaces the tag instead of stacking them.
    ASSERT_TRUE(tag.SaveTag());
    EXPECT_EQ(readAll(path), kAudio + expectedTag);
}

TEST_F(Id3v1Save, ALyricsBlockKeepsItsOtherFieldsAndGoesWhenItCarriesNothing)
{
    const QByteArray ind = lyricsField("IND", "11");
    const QByteArray inf = lyricsField("INF", "made by hand");
    const QByteArray lyr = lyricsField("LYR", "[00:01]la la");
    const QByteArray longTitle(40, 'T');
    // IND alone does not justify a block, and neither does an empty LYR; in both cases the block
    // goes. Otherwise fields keep their order and unknown ones are copied: edited lyrics stay in
    // their place, a new long title goes to the end, and a title that fits in 30 bytes loses its
    // ETT.
    const struct {
        const char *name;
        QByteArray block;
        std::function<void(TId3v1TagFile &)> edit;
        QByteArray expected;   // the block after the save; empty: none
    } cases[] = {
        {"a short title edit keeps every field", lyricsBlock(ind + lyr + inf),
         [](TId3v1TagFile &t) { t.SetTitle("New"); }, lyricsBlock(ind + lyr + inf)},
        {"a long title goes in after the fields read", lyricsBlock(ind + lyr + inf),
         [&](TId3v1TagFile &t) { t.SetTitle(longTitle); },
         lyricsBlock(ind + lyr + inf + lyricsField("ETT", longTitle))},
        {"lyrics edited in their place", lyricsBlock(ind + lyr + inf),
         [](TId3v1TagFile &t) { t.SetLyrics("new"); }, lyricsBlock(ind + lyricsField("LYR", "new") + inf)},
        {"a title made short drops its field", lyricsBlock(ind + lyricsField("ETT", longTitle) + lyr),
         [](TId3v1TagFile &t) { t.SetTitle("Short"); }, lyricsBlock(ind + lyr)},
        {"an empty block of an earlier save is dropped",
         lyricsBlock(lyricsField("IND", "10") + lyricsField("LYR", "")),
         [](TId3v1TagFile &t) { t.SetTitle("New"); }, QByteArray()},
        {"lyrics cleared leave only the indications: no block", lyricsBlock(ind + lyr),
         [](TId3v1TagFile &t) { t.SetLyrics(QByteArray()); }, QByteArray()},
        {"a new block gets indications", QByteArray(),
         [](TId3v1TagFile &t) { t.SetLyrics("words"); },
         lyricsBlock(lyricsField("IND", "10") + lyricsField("LYR", "words"))},
    };
    for (const auto &c : cases) {
        const QString path = file(kAudio + c.block + v1Tag("Old", "", "", "", "", 1));
        TId3v1TagFile tag;
        tag.SetFilename(path);
        // The edit has to follow SetFilename, whose read would replace it.
        c.edit(tag);
        ASSERT_TRUE(tag.SaveTag()) << c.name;
        const QByteArray bytes = readAll(path);
        EXPECT_EQ(bytes.left(kAudio.size()), kAudio) << c.name;
        // Cuts out what lies between the audio and the last 128 bytes, which is the block alone;
        // an empty result means that the tag follows the audio directly.
        EXPECT_EQ(bytes.mid(kAudio.size(), bytes.size() - kAudio.size() - 128), c.expected) << c.name;
        EXPECT_TRUE(bytes.right(128).startsWith("TAG")) << c.name;
    }
}

TEST_F(Id3v1Save, ABlockThatWouldOutgrowItsSizeFieldKeepsOnlyItsOwnFields)
{
    // Nine fields of 99 999 bytes read fine; the lyrics added would make a
    // block beyond six size digits.
    QByteArray others;
    // Each field takes 8 + 99999 = 100007 bytes, so nine and the begin marker make 900074, which
    // fits six digits. The LYR field would bring it to 1000081, which needs seven.
    for (int i = 0; i < 9; ++i)
        others += lyricsField("INF", QByteArray(99999, char('a' + i)));
    const QString path = file(kAudio + lyricsBlock(others) + v1Tag("T", "", "", "", "", 1));
    TId3v1TagFile tag;
    tag.SetFilename(path);
    ASSERT_TRUE(tag.Error().isEmpty()) << tag.Error().toStdString();
    tag.SetLyrics(QByteArray(99999, 'L'));
    ASSERT_TRUE(tag.SaveTag());
    TId3v1TagFile back;
    back.SetFilename(path);
    EXPECT_TRUE(back.Error().isEmpty()) << back.Error().toStdString();
    EXPECT_EQ(back.Lyrics(), QByteArray(99999, 'L'));
    // The fields of others are given up so that the lyrics can be stored and the block stays
    // readable.
    EXPECT_FALSE(back.HasLyrics3Field("INF"));
}

TEST_F(Id3v1Save, AnMp3SavedWithoutLyricsDecodesCleanly)
{
    // An empty Lyrics3 block behind the audio is taken by decoders for a
    // damaged frame; a save drops it.
    const QString path = dir.copyFixture("mp3/cbr64_joint.mp3");
    const QByteArray audio = readAll(path);
    ASSERT_TRUE(writeAll(path, audio + lyricsBlock(lyricsField("IND", "10") + lyricsField("LYR", ""))
                                   + v1Tag("T", "", "", "", "", 1)));
    TId3v1TagFile tag;
    tag.SetFilename(path);
    tag.SetArtist("Someone");
    ASSERT_TRUE(tag.SaveTag());
    // Only the 128-byte tag may remain behind the audio.
    EXPECT_EQ(readAll(path).size(), audio.size() + 128);
    EXPECT_FALSE(oracle::audioMd5(path, oracle::Decode::Clean).isEmpty());
}

TEST_F(Id3v1Save, LongTextsGoWholeIntoLyricsFieldsAndReadBack)
{
    const QString path = file(kAudio + v1Tag("old", "", "", "", "", 3));
    const QByteArray title(45, 'T');
    const QByteArray album = QByteArray("Album ") + QByteArray(40, 'a');
    TId3v1TagFile tag;
    tag.SetFilename(path);
    tag.SetTitle(title);
    // This text has exactly 30 bytes and fits the tag, so no EAR field may be written. The 45-byte
    // title and the 46-byte album don't fit and get theirs.
    tag.SetArtist("exactly thirty bytes of artist");
    tag.SetAlbum(album);
    tag.SetLyrics("line one\r\nline two");
    ASSERT_TRUE(tag.SaveTag());
    const QByteArray bytes = readAll(path);
    EXPECT_TRUE(bytes.startsWith(kAudio));
    EXPECT_TRUE(bytes.contains("ETT00045" + title));
    EXPECT_FALSE(bytes.contains("EAR"));
    EXPECT_TRUE(bytes.contains("EAL00046" + album));

    TId3v1TagFile on;
    on.SetFilename(path);
    EXPECT_EQ(on.Title(), title);
    EXPECT_EQ(on.Album(), album);
    EXPECT_EQ(on.Lyrics(), QByteArray("line one\r\nline two"));
    EXPECT_EQ(on.GenreID(), 3);
    TId3v1TagFile off;
    off.SetUseLyrics3(false);
    off.SetFilename(path);
    // The tag still holds the first 30 bytes of the long title, for readers that don't know
    // Lyrics3.
    EXPECT_EQ(off.Title(), title.left(30));
}

TEST_F(Id3v1Save, WithoutLyrics3TheOldBlockIsRemoved)
{
    const QByteArray block = lyricsBlock("IND0000210" + lyricsField("LYR", QByteArray(300, 'l')));
    const QString path = file(kAudio + block + v1Tag("T", "", "", "", "", 1));
    TId3v1TagFile tag;
    // Switching Lyrics3 off stops its fields from being used, but the save must still find the old
    // block to remove it. Otherwise the block would stay between audio and tag.
    tag.SetUseLyrics3(false);
    tag.SetFilename(path);
    ASSERT_TRUE(tag.SaveTag());
    const QByteArray bytes = readAll(path);
    EXPECT_EQ(bytes.size(), kAudio.size() + 128);
    EXPECT_EQ(bytes.left(kAudio.size()), kAudio);
    EXPECT_EQ(bytes.mid(kAudio.size(), 4), QByteArray("TAGT"));
}

TEST_F(Id3v1Save, ANonNumericFooterOverwritesOnlyTheOldTag)
{
    // With "0a0019" as size the start of the block can't be worked out, so the save must not cut
    // there. It replaces just the last 128 bytes, and the file keeps its length of 3000 + 35 +
    // 128.
    const QByteArray junkBlock = lyricsBlock(lyricsField("LYR", "x"), "0a0019");
    const QString path = file(kAudio + junkBlock + v1Tag("T", "", "", "", "", 1));
    TId3v1TagFile tag;
    tag.SetUseLyrics3(false);
    tag.SetFilename(path);
    tag.SetTitle("New");
    ASSERT_TRUE(tag.SaveTag());
    const QByteArray bytes = readAll(path);
    EXPECT_EQ(bytes.left(kAudio.size() + junkBlock.size()), kAudio + junkBlock);
    EXPECT_EQ(bytes.size(), kAudio.size() + junkBlock.size() + 128);
    EXPECT_EQ(bytes.mid(kAudio.size() + junkBlock.size(), 6), QByteArray("TAGNew"));
}

TEST_F(Id3v1Save, SmallFilesGetTheTagAppendedOrOverwritten)
{
    // A file that is nothing but a tag keeps it and gets a second one behind it, 128 + 128 = 256
    // bytes. With 12 bytes in front, the old tag is replaced and the size stays 140.
    const struct {
        const char *name;
        QByteArray content;
        int expectedSize;
    } cases[] = {
        {"128-byte tag only: appended", v1Tag("a", "", "", "", "", 1), 256},
        {"empty file: appended", QByteArray(), 128},
        {"140 bytes ending in a tag: overwritten", QByteArray(12, 'x') + v1Tag("a", "", "", "", "", 1), 140},
    };
    for (const auto &c : cases) {
        const QString path = file(c.content);
        TId3v1TagFile tag;
        tag.SetUseLyrics3(false);
        tag.SetTitle("b");
        // Saves to a path given directly, without a read before it, so the new tag holds only the
        // title set here.
        ASSERT_TRUE(tag.SaveTag(path)) << c.name;
        const QByteArray bytes = readAll(path);
        EXPECT_EQ(bytes.size(), c.expectedSize) << c.name;
        EXPECT_EQ(bytes.right(128).left(4), QByteArray("TAGb")) << c.name;
        EXPECT_EQ(bytes.left(c.expectedSize - 128), c.content.left(c.expectedSize - 128)) << c.name;
    }
}

TEST_F(Id3v1Save, TextsBeyondTheFiveDigitFieldSizeAreCut)
{
    const QString path = file(kAudio);
    TId3v1TagFile tag;
    // Five digits can state at most 99999 bytes, so both texts are cut to that length. Writing the
    // sixth digit would shift the content and spoil the fields after it.
    tag.SetLyrics(QByteArray(100005, 'L'));
    tag.SetTitle(QByteArray(120000, 'T'));
    ASSERT_TRUE(tag.SaveTag(path));
    TId3v1TagFile back;
    back.SetFilename(path);
    EXPECT_TRUE(back.Error().isEmpty()) << back.Error().toStdString();
    EXPECT_EQ(back.Lyrics(), QByteArray(99999, 'L'));
    EXPECT_EQ(back.Title(), QByteArray(99999, 'T'));
    EXPECT_TRUE(readAll(path).startsWith(kAudio));
}

TEST_F(Id3v1Save, MissingFileFailsWithItsMessage)
{
    TId3v1TagFile tag;
    QString reported;
    tag.onError = [&](void *, const QString &m) { reported = m; };
    EXPECT_FALSE(tag.SaveTag(dir.path("nothere.mp3")));
    EXPECT_EQ(tag.Error(), QStringLiteral("File does not exist!"));
    EXPECT_EQ(reported, tag.Error());
    // A failed save must not leave a new file behind that holds nothing but a tag.
    EXPECT_FALSE(QFile::exists(dir.path("nothere.mp3")));
}

TEST_F(Id3v1Save, MutagenReadsTheSavedTag)
{
    if (!oracle::haveMutagen())
        GTEST_SKIP() << "python3-mutagen is not installed";
    const QString path = dir.copyFixture("mp3/cbr64_joint.mp3");
    const QByteArray audio = readAll(path);
    TId3v1TagFile tag;
    tag.SetFilename(path);
    tag.SetTitle("Saved title");
    tag.SetArtist("Saved artist");
    tag.SetTrack(4);
    tag.SetGenreID(13);
    ASSERT_TRUE(tag.SaveTag());
    // Mutagen is a separate reader, so it catches mistakes that this class would make alike in
    // writing and reading. It presents the tag as ID3v2 frames: track 4 as text and genre 13 as
    // "Pop".
    const ProcessResult r = oracle::runPython(
        QStringLiteral("import sys\nfrom mutagen.id3 import ID3\nt=ID3(sys.argv[1])\n"
                       "print(t['TIT2'].text[0]);print(t['TPE1'].text[0]);"
                       "print(t['TRCK'].text[0]);print(t['TCON'].text[0])"),
        {path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QByteArray("Saved title\nSaved artist\n4\nPop\n"));
    EXPECT_TRUE(readAll(path).startsWith(audio));
}

} // namespace
