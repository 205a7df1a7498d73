// Ogg Vorbis comment reading and writing, checked against vorbiscomment,
// mutagen, ffprobe and the decoded audio, and the page structure checked
// page by page (checksums, sequence numbers, lacing).
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "parsing/unTagWriters.h"
#include "tags/ogg.h"
#include "util/unFilesUtils.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Gives a path relative to the test data. It is joined with dataPath() to read a file in place, or
// with copyFixture() to get a copy that a test may change.
QString fixture(const char *name)
{
    return QStringLiteral("ogg/") + QLatin1String(name);
}

// ogginfo checks page order, checksums and the Vorbis headers.
void expectOgginfoClean(const QString &path)
{
    // The exit code is not relied on alone: the text of both output channels is searched too, and
    // printed on failure.
    const ProcessResult r = run(QStringLiteral("ogginfo"), {path});
    EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
    EXPECT_FALSE(r.out.contains("WARNING") || r.out.contains("ERROR") || r.err.contains("WARNING"))
        << r.out.constData() << r.err.constData();
}

// With -R the tool prints UTF-8 without converting it to the locale. The output is split by line,
// so a value with a line break takes up two list items, and empty lines are dropped.
QStringList vorbisComments(const QString &path)
{
    const ProcessResult r = run(QStringLiteral("vorbiscomment"), {"-l", "-R", path});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The script runs after a preamble that opens the file as f, so a caller passes just the
// statements that print what it wants to compare.
ProcessResult mutagen(const char *script, const QString &path)
{
    return oracle::runPython(QStringLiteral("import sys\nfrom mutagen.oggvorbis import OggVorbis\n"
                                            "f = OggVorbis(sys.argv[1])\n")
                                 + QLatin1String(script),
                             {path});
}

// The casts through uint8_t matter where char is signed: 0xFF would otherwise widen to 0xFFFFFFFF
// and overwrite the higher bytes. The caller must make sure that four bytes exist from the offset
// on.
uint32_t le32(const QByteArray &b, qsizetype at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8
        | uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

struct Page {
    qsizetype offset;
    uint8_t type;
    uint32_t sequence;
    // One byte per segment; a value below 255 ends a packet, and 255 means that the packet goes
    // on.
    QByteArray lacing;
    // The whole page, header and lacing table included.
    QByteArray bytes;
};

// Every page from the start offset to the end; fails the test when a page
// is cut, has a wrong checksum, or sequence numbers do not count up by one.
std::vector<Page> checkedPages(const QByteArray &file, qsizetype start = 0)
{
    std::vector<Page> pages;
    qsizetype pos = start;
    while (pos < file.size()) {
        EXPECT_EQ(file.mid(pos, 4), "OggS") << "at " << pos;
        // EXPECT records the fault but does not leave the function, so the loop has to stop by
        // itself. 27 is the fixed part of a page header; with fewer bytes the reads below would
        // run past the end.
        if (file.mid(pos, 4) != "OggS" || file.size() - pos < 27)
            break;
        Page p;
        p.offset = pos;
        p.type = uint8_t(file[pos + 5]);
        p.sequence = le32(file, pos + 18);
        const int segments = uint8_t(file[pos + 26]);
        p.lacing = file.mid(pos + 27, segments);
        // A page is its fixed header, its lacing table and the sum of the lacing values: for the
        // two values 255 and 45 that is 27 + 2 + 300 = 329 bytes.
        qsizetype size = 27 + segments;
        for (char l : p.lacing)
            size += uint8_t(l);
        p.bytes = file.mid(pos, size);
        // mid() returns fewer bytes when the file ends early, which is how a cut page shows up.
        EXPECT_EQ(p.bytes.size(), size);
        // The checksum of an Ogg page is computed with its own four bytes, at offset 22, set to
        // zero. It is worked out here with the function of the class under test; ogginfo gives the
        // independent answer.
        QByteArray zeroed = p.bytes;
        zeroed.replace(22, 4, QByteArray(4, '\0'));
        EXPECT_EQ(TOgg::OggCrc(zeroed.constData(), size_t(zeroed.size())), le32(p.bytes, 22))
            << "page " << pages.size();
        // The first page may have any number, since there is nothing to compare it with.
        if (!pages.empty())
            EXPECT_EQ(p.sequence, pages.back().sequence + 1);
        pages.push_back(p);
        // The size is at least 27, so the loop moves on with every page.
        pos += size;
    }
    return pages;
}

// The audio pages (everything after the header pages), without sequence
// numbers and checksums, which a rebuild may change.
QByteArray audioPayload(const std::vector<Page> &pages)
{
    QByteArray out;
    // A Vorbis stream starts with three header packets: identification, comment and setup. Audio
    // begins on a new page after the third.
    int packetsEnded = 0;
    for (const Page &p : pages) {
        // Tested before this page's own packets are counted, so the page on which the third header
        // ends is still left out. Skipping bytes 18 to 25 drops the sequence number and the
        // checksum; flags, position, serial number, lacing and data stay in the comparison.
        if (packetsEnded >= 3)
            out += p.bytes.left(18) + p.bytes.mid(26);
        for (char l : p.lacing)
            if (uint8_t(l) < 255)
                ++packetsEnded;
    }
    return out;
}

} // namespace

namespace {
// Key names of the comment's entries, in order.
QStringList entryNames(const TOgg &ogg)
{
    QStringList names;
    // The spelling of the keys is kept as stored, so the lists below tell "title" from "TITLE".
    for (const QByteArray &e : ogg.Comment().Entries)
        names << QString::fromLatin1(e.left(e.indexOf('=')));
    return names;
}
} // namespace

TEST(OggRead, FieldsKeysAndEveryEntry)
{
    TOgg ogg;
    int errors = 0;
    // Has to be set before SetFileName(), which does the reading and would report an error from
    // there.
    ogg.onError = [&](void *, const QString &) { ++errors; };
    ogg.SetFileName(dataPath(fixture("tagged.ogg")));
    ASSERT_TRUE(ogg.Valid()) << ogg.Error().toStdString();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(ogg.title(), "Old Title");     // lower-case key
    EXPECT_EQ(ogg.artist(), "Old Artist");
    // The text comes back as stored, in lower case, while the ID is still found: 17 is Rock in the
    // ID3v1 list.
    EXPECT_EQ(ogg.Genre(), "rock");
    EXPECT_EQ(ogg.GenreID(), 17);
    EXPECT_EQ(ogg.comment(), "");             // DESCRIPTION is not the comment
    EXPECT_EQ(ogg.URL(), "http://example.org"); // LINK
    EXPECT_EQ(ogg.track(), "7");
    EXPECT_EQ(entryNames(ogg), QStringList({"title", "ARTIST", "GENRE", "DESCRIPTION", "TRACKNUMBER",
                                            "REPLAYGAIN_TRACK_GAIN", "MUSICBRAINZ_TRACKID", "LINK",
                                            "METADATA_BLOCK_PICTURE"}));
    EXPECT_EQ(ogg.frequency(), 8000);
    EXPECT_EQ(ogg.ChannelMode(), "Mono");
    // 4000 samples at 8000 Hz are 0.5 s, so the whole seconds below are 0.
    EXPECT_EQ(ogg.SampleCount(), 4000u);
    EXPECT_EQ(ogg.DurationInSeconds(), 0);
    EXPECT_EQ(ogg.Vendor().left(13), "Xiph.Org libV");
}

TEST(OggRead, StreamPropertiesAgreeWithFfprobe)
{
    const QString path = dataPath(fixture("stereo44.ogg"));
    const ProcessResult r = run(QStringLiteral("ffprobe"),
        {"-v", "error", "-show_entries", "stream=sample_rate,channels,bit_rate,duration_ts",
         "-of", "default=nw=1", path});
    ASSERT_EQ(r.exitCode, 0);
    TOgg ogg;
    ogg.SetFileName(path);
    ASSERT_TRUE(ogg.Valid());
    EXPECT_TRUE(r.out.contains("sample_rate=44100"));
    EXPECT_EQ(ogg.frequency(), 44100);
    EXPECT_TRUE(r.out.contains("channels=2"));
    EXPECT_EQ(ogg.ChannelMode(), "Stereo");
    // ffprobe reports bits per second and the class thousands of them: 96 is compared as 96000.
    EXPECT_TRUE(r.out.contains("bit_rate=" + QByteArray::number(ogg.BitrateNominal() * 1000)))
        << r.out.constData();
    // For Vorbis ffprobe counts time in units of one sample, so duration_ts is the number of
    // samples per channel.
    EXPECT_TRUE(r.out.contains("duration_ts=" + QByteArray::number(qulonglong(ogg.SampleCount()))))
        << r.out.constData();
    EXPECT_EQ(ogg.FileLength(), QFile(path).size());
}

TEST(OggRead, MultiPageCommentHeaderAndLeadingId3v2)
{
    TOgg big;
    big.SetFileName(dataPath(fixture("multipage.ogg")));
    ASSERT_TRUE(big.Valid()) << big.Error().toStdString();
    EXPECT_EQ(big.title(), "Long");
    ASSERT_EQ(big.Comment().Entries.size(), 3u);
    // The key and its equals sign take 4 bytes. A page holds at most 255 * 255 = 65025 bytes of
    // data, so this entry cannot fit on one page and the reader has to join the parts.
    EXPECT_EQ(big.Comment().Entries[2].size(), 4 + 70000);

    TOgg id3;
    id3.SetFileName(dataPath(fixture("id3v2.ogg")));
    ASSERT_TRUE(id3.Valid()) << id3.Error().toStdString();
    EXPECT_EQ(id3.title(), "Plain");
    EXPECT_EQ(id3.artist(), "Encoder Artist");
}

TEST(OggRead, ErrorsNameTheProblem)
{
    ScratchDir dir;
    const QByteArray plain = readAll(dataPath(fixture("plain.ogg")));
    QByteArray badComment = plain;
    // A Vorbis header packet starts with a type byte, 1 for identification and 3 for comment,
    // followed by "vorbis". Changing that byte makes the packet unrecognisable and leaves the rest
    // in place.
    const qsizetype second = plain.indexOf("\x03vorbis");
    badComment[second] = 5;
    QByteArray badId = plain;
    badId[plain.indexOf("\x01vorbis")] = 7;
    struct Case {
        const char *name;
        QByteArray data;
        const char *error;
    };
    // The messages differ in the spelling "Ogg" or "OGG", which tells where reading stopped: "OGG"
    // belongs to the identification header, "Ogg" to a missing page mark or to the comment header.
    // The first page is 27 + 1 + 30 = 58 bytes long, so 40 bytes cut it.
    const Case cases[] = {
        {"not ogg", QByteArray(300, 'x'), "File does not contain a Ogg or wrong file format!"},
        {"cut first page", plain.left(40), "File does not contain a OGG or wrong file format!"},
        {"no identification", badId, "File does not contain a OGG or wrong file format!"},
        {"no comment packet", badComment, "File does not contain a Ogg or wrong file format!"},
        {"cut comment", plain.left(second + 20), "File does not contain a Ogg or wrong file format!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path("bad.ogg");
        ASSERT_TRUE(writeAll(path, c.data));
        TOgg ogg;
        QString fired;
        // The callback must deliver the same text that Error() keeps.
        ogg.onError = [&](void *, const QString &m) { fired = m; };
        ogg.SetFileName(path);
        EXPECT_FALSE(ogg.Valid());
        EXPECT_EQ(ogg.Error(), c.error);
        EXPECT_EQ(fired, c.error);
        // A save after a failed read leaves the file alone.
        ogg.setTitle(QStringLiteral("x"));
        EXPECT_FALSE(ogg.SaveTag());
        EXPECT_EQ(readAll(path), c.data);
    }
    TOgg missing;
    missing.SetFileName(dir.path("none.ogg"));
    EXPECT_EQ(missing.Error(), "File does not exist!");
    EXPECT_FALSE(missing.SaveTag());
    EXPECT_EQ(missing.Error(), "File does not exist!");
}

TEST(OggRead, EveryTruncationIsSafe)
{
    const QByteArray all = readAll(dataPath(fixture("tagged.ogg")));
    ScratchDir dir;
    // The odd step makes the cuts fall at varying places within pages and packets, starting with
    // the empty file.
    for (qsizetype n = 0; n < all.size(); n += 13) {
        ASSERT_TRUE(writeAll(dir.path("t.ogg"), all.left(n)));
        TOgg ogg;
        ogg.SetFileName(dir.path("t.ogg"));
        // A cut behind the headers may leave a readable file, but then the title has to be
        // complete. Otherwise there must be an error text; a half-read tag is not accepted.
        if (ogg.Valid())
            EXPECT_EQ(ogg.title(), "Old Title");
        else
            EXPECT_FALSE(ogg.Error().isEmpty());
    }
}

TEST(OggGenre, IdFollowsTextAndAnEditedGenreIsWrittenAsListName)
{
    TOgg ogg;
    // 12 is Other in the ID3v1 list. It is the answer for an ID outside the list, as here, and for
    // a text that is not in it, as with the last genre below.
    ogg.setGenreID(200);
    EXPECT_EQ(ogg.GenreID(), 12);
    ogg.setGenre(QStringLiteral("jazz"));
    EXPECT_EQ(ogg.GenreID(), 8);
    ogg.setGenre(QStringLiteral("Nu Gaze"));
    EXPECT_EQ(ogg.GenreID(), 12);

    ScratchDir dir;
    const QString path = dir.copyFixture(fixture("tagged.ogg"));
    TOgg file;
    file.SetFileName(path);
    ASSERT_EQ(file.GenreID(), 17);
    // A save that does not touch the genre keeps its text as stored.
    ASSERT_TRUE(file.SaveTag()) << file.Error().toStdString();
    EXPECT_TRUE(vorbisComments(path).contains(QStringLiteral("GENRE=rock")));
    // An edited genre that matches a list name regardless of case is written with the list's
    // spelling, so "jazz" becomes "Jazz".
    file.setGenre(QStringLiteral("jazz"));
    ASSERT_TRUE(file.SaveTag()) << file.Error().toStdString();
    EXPECT_TRUE(vorbisComments(path).contains(QStringLiteral("GENRE=Jazz")));
    file.setGenreID(9);
    ASSERT_TRUE(file.SaveTag()) << file.Error().toStdString();
    EXPECT_TRUE(vorbisComments(path).contains(QStringLiteral("GENRE=Metal")));
}

TEST(OggSave, EditedFieldsWrittenEveryOtherEntryKept)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(fixture("tagged.ogg"));
    const QByteArray before = readAll(path);
    const QByteArray audio = oracle::audioMd5(path, oracle::Decode::Clean);

    TOgg ogg;
    ogg.SetFileName(path);
    // Kept for the check through mutagen: a save must not replace the encoder's vendor text.
    const QByteArray vendor = ogg.Vendor();
    ogg.setTitle(QStringLiteral("Neuer Titel \u00fc\u4e2d"));
    ogg.setLyrics(QStringLiteral("line 1\nline 2"));
    ASSERT_TRUE(ogg.SaveTag()) << ogg.Error().toStdString();

    // The title keeps its place and its key's spelling; the new lyrics go
    // last; nothing empty is added.
    QStringList comments = vorbisComments(path);
    // Nine old entries and the new lyrics make ten, but the line break in the lyrics splits them
    // into two lines, hence 11.
    ASSERT_EQ(comments.size(), 11);
    // "METADATA_BLOCK_PICTURE=" is 23 characters long. The long base64 value is cut off here and
    // checked by decoding it with mutagen below.
    comments[8] = comments[8].left(23);
    EXPECT_EQ(comments,
              QStringList({QStringLiteral("title=Neuer Titel \u00fc\u4e2d"), "ARTIST=Old Artist",
                           "GENRE=rock", "DESCRIPTION=Desc", "TRACKNUMBER=7",
                           "REPLAYGAIN_TRACK_GAIN=-3.50 dB", "MUSICBRAINZ_TRACKID=0f1e2d3c",
                           "LINK=http://example.org", "METADATA_BLOCK_PICTURE=", "LYRICS=line 1",
                           "line 2"}));

    const ProcessResult m = mutagen(
        "import base64\nfrom mutagen.flac import Picture\n"
        "p = Picture(base64.b64decode(f['metadata_block_picture'][0]))\n"
        "print(f['lyrics'], f.info.sample_rate, p.mime, p.desc, len(p.data), f.tags.vendor)", path);
    ASSERT_EQ(m.exitCode, 0) << m.err.constData();
    EXPECT_EQ(m.out.trimmed(), "['line 1\\nline 2'] 8000 image/png Cover 96 " + vendor);

    EXPECT_EQ(oracle::audioMd5(path, oracle::Decode::Clean), audio);
    const std::vector<Page> oldPages = checkedPages(before);
    const std::vector<Page> newPages = checkedPages(readAll(path));
    // The longer comment still fits the old number of pages, so the layout stays the same and the
    // identification page must match byte for byte.
    EXPECT_EQ(newPages.size(), oldPages.size());
    EXPECT_EQ(newPages[0].bytes, oldPages[0].bytes);
    EXPECT_EQ(audioPayload(newPages), audioPayload(oldPages));
    EXPECT_EQ(filesIn(dir.path()), QStringList({"tagged.ogg"}));
    expectOgginfoClean(path);
}

TEST(OggSave, CommentLacingAtPageBoundaries)
{
    // A packet of a multiple of 255 bytes ends with a 0 lacing value.
    ScratchDir dir;
    const QString path = dir.copyFixture(fixture("plain.ogg"));
    TOgg ogg;
    ogg.SetFileName(path);
    // This first save changes no field. It fixes the layout that the class itself writes, from
    // which the packet size is measured.
    ASSERT_TRUE(ogg.SaveTag());
    // Reads the file again on each call. The second page starts with the comment packet, and the
    // first value below 255 ends it; the values after that belong to the setup packet.
    auto commentLacing = [&] {
        const std::vector<Page> pages = checkedPages(readAll(path));
        QByteArray lacing;
        for (char l : pages.at(1).lacing) {
            lacing += l;
            if (uint8_t(l) < 255)
                break;
        }
        return lacing;
    };
    // The length of the comment packet without lyrics, on which both targets below are built.
    qsizetype size = 0;
    for (char l : commentLacing())
        size += uint8_t(l);
    // 300 is 255 + 45 and ends with the value 0x2d. 510 is exactly 2 * 255, so without the closing
    // 0 the packet would run on into the setup header.
    for (int target : {300, 510}) {
        SCOPED_TRACE(target);
        // The entry adds its length and "LYRICS=" to the value.
        const qsizetype lyricsSize = target - size - 4 - 7;
        // Replaces the lyrics of the pass before, so the size measured without lyrics stays the
        // right base.
        ogg.setLyrics(QString(int(lyricsSize), QLatin1Char('y')));
        ASSERT_TRUE(ogg.SaveTag());
        const QByteArray expected = target == 300 ? QByteArray("\xff\x2d", 2)
                                                  : QByteArray("\xff\xff\x00", 3);
        EXPECT_EQ(commentLacing(), expected);
        TOgg again;
        again.SetFileName(path);
        EXPECT_EQ(again.lyrics().size(), lyricsSize);
        // The stored size leaves out the type byte and "vorbis", 7 bytes together: 293 for 300 and
        // 503 for 510.
        EXPECT_EQ(again.ogg().Size, uint32_t(target - 7));
    }
    EXPECT_FALSE(oracle::audioMd5(path, oracle::Decode::Clean).isEmpty());
}

TEST(OggSave, LongCommentRebuildsHeaderPagesAndRenumbers)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(fixture("stereo44.ogg"));
    const QByteArray before = readAll(path);
    const QByteArray audio = oracle::audioMd5(path, oracle::Decode::Clean);
    const std::vector<Page> oldPages = checkedPages(before);

    TOgg ogg;
    ogg.SetFileName(path);
    QString lyrics;
    // The numbers 0 to 96 with their spaces take 281 characters, so 25000 of them come to 72420.
    // That is more than the 65025 bytes of one page, and the header needs more pages than before.
    for (int i = 0; i < 25000; ++i)
        lyrics += QStringLiteral("%1 ").arg(i % 97);
    ogg.setLyrics(lyrics);
    ASSERT_TRUE(ogg.SaveTag()) << ogg.Error().toStdString();

    const std::vector<Page> grown = checkedPages(readAll(path));
    EXPECT_GT(grown.size(), oldPages.size());
    expectOgginfoClean(path);
    // The audio pages move and get new sequence numbers. checkedPages() has verified the numbering
    // and the checksums, so here the rest of those pages is compared.
    EXPECT_EQ(audioPayload(grown), audioPayload(oldPages));
    EXPECT_EQ(oracle::audioMd5(path, oracle::Decode::Clean), audio);
    const ProcessResult m = mutagen("print(len(f['lyrics'][0]), f['title'])", path);
    EXPECT_EQ(m.out.trimmed(), QByteArray::number(lyrics.size()) + " ['Stereo']") << m.err.constData();

    // Shrinking again brings the layout back to two header pages.
    TOgg back;
    back.SetFileName(path);
    // An empty value removes the entry.
    back.setLyrics(QString());
    ASSERT_TRUE(back.SaveTag());
    const std::vector<Page> shrunk = checkedPages(readAll(path));
    EXPECT_EQ(shrunk.size(), oldPages.size());
    EXPECT_EQ(audioPayload(shrunk), audioPayload(oldPages));
    EXPECT_EQ(oracle::audioMd5(path, oracle::Decode::Clean), audio);
}

TEST(OggSave, MultiPageHeaderAndLeadingTag)
{
    {
        ScratchDir dir;
        const QString path = dir.copyFixture(fixture("multipage.ogg"));
        const QByteArray audio = oracle::audioMd5(path, oracle::Decode::Clean);
        const std::vector<Page> oldPages = checkedPages(readAll(path));
        TOgg ogg;
        ogg.SetFileName(path);
        // A short edit next to a 70000-byte entry: the whole comment packet has to be written
        // again across its pages.
        ogg.setTitle(QStringLiteral("Short"));
        ASSERT_TRUE(ogg.SaveTag()) << ogg.Error().toStdString();
        const std::vector<Page> newPages = checkedPages(readAll(path));
        EXPECT_EQ(audioPayload(newPages), audioPayload(oldPages));
        EXPECT_EQ(oracle::audioMd5(path, oracle::Decode::Clean), audio);
        expectOgginfoClean(path);
        const ProcessResult m = mutagen("print(f['title'], len(f['big'][0]))", path);
        EXPECT_EQ(m.out.trimmed(), "['Short'] 70000") << m.err.constData();
    }
    {
        ScratchDir dir;
        const QString path = dir.copyFixture(fixture("id3v2.ogg"));
        const QByteArray before = readAll(path);
        const QByteArray audio = oracle::audioMd5(path, oracle::Decode::Clean);
        TOgg ogg;
        ogg.SetFileName(path);
        ogg.setArtist(QStringLiteral("After ID3"));
        ASSERT_TRUE(ogg.SaveTag()) << ogg.Error().toStdString();
        const QByteArray after = readAll(path);
        // The ID3v2 tag takes up the first 46 bytes and must stay as it was; the Ogg pages are
        // checked from there on.
        EXPECT_EQ(after.left(46), before.left(46));
        // Called for the checks inside it; the pages themselves are not needed.
        checkedPages(after, 46);
        EXPECT_EQ(oracle::audioMd5(path, oracle::Decode::Clean), audio);
        TOgg again;
        again.SetFileName(path);
        EXPECT_EQ(again.artist(), "After ID3");
    }
}

TEST(OggSave, WriterRowSavesItemFields)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(fixture("tagged.ogg"));
    TTagWriteRequest request;
    request.FileName = path;
    // With this mask each field set below is written, and the same request is used again at the
    // end with a missing file.
    request.Changed = TagField::All;
    request.Title = QStringLiteral("T");
    request.Artist = QStringLiteral("Ar");
    request.Album = QStringLiteral("Al");
    request.Genre = QStringLiteral("Jazz");
    request.Track = 4;
    request.TrackText = QStringLiteral("4");
    request.Year = QStringLiteral("2001");
    request.Lyrics = QStringLiteral("la la");
    request.URL = QStringLiteral("http://u");
    request.AlbumArtist = QStringLiteral("Item Album Artist");
    request.Disc = 3;
    request.DiscText = QStringLiteral("3");
    request.Composer = QStringLiteral("Item Composer");
    request.Comment = QStringLiteral("Item Comment");
    ASSERT_TRUE(HasTagWriter(FileType::Ogg));
    const TTagWriteResult result = WriteTagsForItem(FileType::Ogg, request);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();

    TOgg ogg;
    ogg.SetFileName(path);
    EXPECT_EQ(ogg.title(), "T");
    EXPECT_EQ(ogg.artist(), "Ar");
    EXPECT_EQ(ogg.album(), "Al");
    EXPECT_EQ(ogg.Genre(), "Jazz");
    EXPECT_EQ(ogg.track(), "4");
    EXPECT_EQ(ogg.year(), "2001");
    EXPECT_EQ(ogg.lyrics(), "la la");
    EXPECT_EQ(ogg.URL(), "http://u");
    EXPECT_EQ(ogg.AlbumArtist(), "Item Album Artist");
    EXPECT_EQ(ogg.disc(), "3");
    EXPECT_EQ(ogg.composer(), "Item Composer");
    EXPECT_EQ(ogg.comment(), "Item Comment");
    // The comment goes into an entry of its own and does not overwrite DESCRIPTION, just as
    // reading does not take DESCRIPTION for the comment.
    EXPECT_EQ(ogg.Comment().Values(TVorbisNames{"DESCRIPTION"}), QStringList({"Desc"}));
    // The nine old entries keep their places and spelling. The URL goes into the existing LINK
    // entry, so no URL key appears. The seven new entries follow at the end, with the year under
    // DATE.
    EXPECT_EQ(entryNames(ogg), QStringList({"title", "ARTIST", "GENRE", "DESCRIPTION", "TRACKNUMBER",
                                            "REPLAYGAIN_TRACK_GAIN", "MUSICBRAINZ_TRACKID", "LINK",
                                            "METADATA_BLOCK_PICTURE", "ALBUM", "ALBUMARTIST", "DATE", "COMMENT",
                                            "COMPOSER", "LYRICS", "DISCNUMBER"}));

    // A request naming only the title leaves every other field as stored.
    TTagWriteRequest titleOnly;
    titleOnly.FileName = path;
    titleOnly.Changed = TagField::Title;
    titleOnly.Title = QStringLiteral("Only");
    ASSERT_TRUE(WriteTagsForItem(FileType::Ogg, titleOnly).Ok);
    TOgg after;
    after.SetFileName(path);
    EXPECT_EQ(after.title(), "Only");
    EXPECT_EQ(after.artist(), "Ar");
    EXPECT_EQ(after.track(), "4");
    // Writing one field may neither add, drop nor reorder entries.
    EXPECT_EQ(entryNames(after), entryNames(ogg));

    request.FileName = dir.path("missing.ogg");
    const TTagWriteResult failed = WriteTagsForItem(FileType::Ogg, request);
    EXPECT_FALSE(failed.Ok);
    // The writer passes on the message of the tag class unchanged.
    EXPECT_EQ(failed.Error, "File does not exist!");
}
