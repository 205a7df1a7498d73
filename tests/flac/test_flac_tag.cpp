// FLAC comment reading and writing, checked against metaflac, mutagen and
// the decoded audio.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include "parsing/unTagWriters.h"
#include "tags/FlacTag.h"
#include "util/unFilesUtils.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Reads FLAC tags through TFlacTag and saves them, then lets outside programs judge the result. A
// test calls SetFileName to load, setters to change fields in memory and SaveTag to write; Error
// stays empty after a save that worked. The helpers turn metaflac's text output into lists and
// short strings, so that comments, block order and padding sizes compare directly. Where audio
// hashes are compared, the first is taken before the save changes the file. Tests that save work
// inside a ScratchDir, which leaves the fixtures as they are.
QString fixture(const char *name)
{
    return QStringLiteral("flac/") + QLatin1String(name);
}

// flac's own test of the stream: frames decode and match STREAMINFO's MD5.
bool flacTestPasses(const QString &path)
{
    const ProcessResult r = run(QStringLiteral("flac"), {"-t", "-s", path});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return r.exitCode == 0;
}

// The comments as metaflac exports them, one "NAME=value" per entry.
QStringList metaflacTags(const QString &path)
{
    const ProcessResult r = run(QStringLiteral("metaflac"), {"--export-tags-to=-", path});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // The output ends with a line break, so splitting leaves an empty last piece, which
    // SkipEmptyParts drops. An entry with an empty value still counts, because its line holds the
    // name and "=".
    return QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Block types in file order with "L" after the last one, e.g. "0 3 4 6 1L".
QString blockLayout(const QString &path)
{
    const ProcessResult r = run(QStringLiteral("metaflac"), {"--list", path});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    QStringList out;
    bool blockStart = false;
    for (const QByteArray &line : r.out.split('\n')) {
        const QByteArray t = line.trimmed();
        // Only the line right after a block heading counts as the block type, because a picture
        // block lists its own "type:" line further down. "type: 4 (VORBIS_COMMENT)" without its
        // first six characters starts with "4", and the split at the space keeps just that.
        if (blockStart && t.startsWith("type:"))
            out << QString::fromLatin1(t.mid(6).split(' ').value(0));
        else if (t == "is last: true" && !out.isEmpty())
            out.last() += QLatin1Char('L');
        // Set after the tests above, so the flag describes the previous line when the next one is
        // examined.
        blockStart = line.startsWith("METADATA block");
    }
    return out.join(QLatin1Char(' '));
}

// Lists the lengths of the blocks of one type, joined by commas. A single "4096" therefore also
// proves that there is just one such block.
QString blockLengths(const QString &path, const char *type)
{
    const ProcessResult r = run(QStringLiteral("metaflac"),
                                {"--list", QStringLiteral("--block-type=") + QLatin1String(type), path});
    QStringList out;
    // The prefix includes the two leading spaces and is ten characters long, which is what mid(10)
    // cuts off. A "data length:" line of a picture does not match it.
    for (const QByteArray &line : r.out.split('\n'))
        if (line.startsWith("  length: "))
            out << QString::fromLatin1(line.mid(10));
    return out.join(QLatin1Char(','));
}

// The comment of tagged.flac as stored.
const QStringList kTaggedEntries = {
    "TITLE=Old Title", "ARTIST=A", "ARTIST=B", "album=Lower Key", "TRACKNUMBER=3/12",
    "DISCNUMBER=2", "CONTACT=http://example.org/c", "GENRE=Rock", "DATE=1999-05-01",
    "REPLAYGAIN_TRACK_GAIN=-3.50 dB", "MUSICBRAINZ_TRACKID=0f1e2d3c", "EMPTY="};

} // namespace

TEST(FlacRead, CommentFieldsEveryEntryAndPictures)
{
    TFlacTag tag;
    int nameChanges = 0;
    // Counts the notifications: loading one file has to raise the event exactly once.
    tag.onFileNameChange = [&](void *) { ++nameChanges; };
    tag.SetFileName(dataPath(fixture("tagged.flac")));
    ASSERT_TRUE(tag.Valid());
    EXPECT_EQ(nameChanges, 1);
    EXPECT_EQ(tag.title(), "Old Title");
    EXPECT_EQ(tag.artist(), "A");            // the first of two ARTIST values
    EXPECT_EQ(tag.album(), "Lower Key");     // a lower-case name matches
    EXPECT_EQ(tag.track(), "3/12");
    EXPECT_EQ(tag.disc(), "2");
    EXPECT_EQ(tag.URL(), "http://example.org/c"); // CONTACT is read as the link
    EXPECT_EQ(tag.year(), "1999-05-01");
    EXPECT_EQ(tag.Genre(), "Rock");
    EXPECT_EQ(tag.ImagesCount(), 1);
    EXPECT_EQ(tag.File().Pictures()[0].Mime, "image/png");
    EXPECT_EQ(tag.File().Pictures()[0].Description, "Cover");
    EXPECT_EQ(tag.File().Pictures()[0].PictureType, 3u);
    EXPECT_EQ(tag.File().Pictures()[0].Width, 8u);

    // The stored entries are compared as a whole list, so order, letter case, the second ARTIST
    // and the empty value all have to survive reading.
    QStringList entries;
    for (const QByteArray &entry : tag.File().Comment().Entries)
        entries << QString::fromUtf8(entry);
    EXPECT_EQ(entries, kTaggedEntries);
    EXPECT_EQ(tag.frequency(), 8000);
    EXPECT_EQ(tag.ChannelMode(), "Mono");
    EXPECT_EQ(tag.BitsPerSample(), 16);
    EXPECT_EQ(tag.Samples(), 4000u);
    // 4000 samples at 8000 Hz last 0.5 s; whole seconds are cut, not rounded up.
    EXPECT_EQ(tag.DurationInSeconds(), 0);
    EXPECT_EQ(tag.Duration(), "00:00:00");
}

TEST(FlacRead, StreamPropertiesAgreeWithFfprobe)
{
    const QString path = dataPath(fixture("stereo44.flac"));
    const ProcessResult r = run(QStringLiteral("ffprobe"),
        {"-v", "error", "-show_entries", "stream=sample_rate,channels,duration_ts,duration",
         "-of", "default=nw=1", path});
    ASSERT_EQ(r.exitCode, 0);
    TFlacTag tag;
    tag.SetFileName(path);
    ASSERT_TRUE(tag.Valid());
    // The expected text is built from the tag's own value and looked for in ffprobe's "key=value"
    // lines, so the two readers have to agree without a fixed number here.
    EXPECT_TRUE(r.out.contains("sample_rate=" + QByteArray::number(tag.frequency())));
    EXPECT_TRUE(r.out.contains("channels=2"));
    EXPECT_EQ(tag.ChannelMode(), "Stereo");
    // ffprobe gives duration_ts in units of the stream's time base, which for FLAC is one sample,
    // so it compares directly with the sample count.
    EXPECT_TRUE(r.out.contains("duration_ts=" + QByteArray::number(qulonglong(tag.Samples()))))
        << r.out.constData();
    EXPECT_EQ(tag.title(), "Stereo");
    EXPECT_EQ(tag.FileLength(), QFile(path).size());
}

TEST(FlacRead, Id3v2InFrontIsSkipped)
{
    TFlacTag tag;
    tag.SetFileName(dataPath(fixture("id3v2.flac")));
    ASSERT_TRUE(tag.Valid());
    // The same 46 bytes must stay at the front of the file when a save goes through a copy, as
    // GrowthBeyondPaddingGoesThroughACopy checks.
    EXPECT_EQ(tag.File().Id3v2Size(), 46);
    EXPECT_EQ(tag.frequency(), 8000);
    EXPECT_EQ(tag.Samples(), 4000u);
}

TEST(FlacRead, SampleCountUsesAll36Bits)
{
    ScratchDir dir;
    QByteArray data = readAll(dataPath(fixture("plain.flac")));
    // STREAMINFO's data starts at byte 8, after the marker and the block header. Its sample count
    // begins in the low four bits of data byte 13, which is file byte 21, so the lowest bit there
    // is bit 32 of the count.
    data[21] = char(uint8_t(data[21]) | 0x01); // 2^32 + 4000 samples
    const QString path = dir.path("long.flac");
    ASSERT_TRUE(writeAll(path, data));
    TFlacTag tag;
    tag.SetFileName(path);
    ASSERT_TRUE(tag.Valid());
    EXPECT_EQ(tag.Samples(), (uint64_t(1) << 32) + 4000);
    // 4294971296 samples at 8000 Hz give 536871 whole seconds. A count cut to 32 bits would be
    // 4000 and give 0.
    EXPECT_EQ(tag.DurationInSeconds(), int(((uint64_t(1) << 32) + 4000) / 8000));
}

TEST(FlacSave, SmallGrowthIsWrittenInPlace)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(fixture("plain.flac"));
    const QByteArray audio = oracle::audioMd5(path, oracle::Decode::Clean);
    const qint64 size = QFile(path).size();

    TFlacTag tag;
    tag.SetFileName(path);
    ASSERT_TRUE(tag.Valid());
    // The title mixes a two-byte and a three-byte UTF-8 character, so a length counted in
    // characters instead of bytes would damage the entry.
    tag.setTitle(QStringLiteral("Nouveau titre \u00e9\u4e2d"));
    tag.setArtist(QStringLiteral("Artist"));
    tag.setTrack(QStringLiteral("5"));
    tag.SaveTag();
    ASSERT_EQ(tag.Error(), "");

    // Each entry costs four length bytes plus its text: 29 for the title, 17 for the artist and 17
    // for the track. The 1024-byte padding gives up these 63 bytes, so the file size and the start
    // of the audio stay put.
    EXPECT_EQ(QFile(path).size(), size);
    EXPECT_EQ(blockLayout(path), "0 3 4 1L");
    const QStringList tags = metaflacTags(path);
    EXPECT_EQ(tags, QStringList({QStringLiteral("TITLE=Nouveau titre \u00e9\u4e2d"),
                                 "ARTIST=Artist", "TRACKNUMBER=5"}));
    EXPECT_EQ(oracle::audioMd5(path, oracle::Decode::Clean), audio);
    EXPECT_TRUE(flacTestPasses(path));
    // The vendor string read from the file is kept.
    const ProcessResult vendor = run(QStringLiteral("metaflac"), {"--show-vendor-tag", path});
    EXPECT_TRUE(vendor.out.startsWith("reference libFLAC"));
    // The directory listing shows that no temporary file is left next to the saved one.
    EXPECT_EQ(filesIn(dir.path()), QStringList({"plain.flac"}));
}

TEST(FlacSave, PictureLayoutIsRebuiltInPlaceKeepingEverything)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(fixture("tagged.flac"));
    const QByteArray audio = oracle::audioMd5(path, oracle::Decode::Clean);
    // The picture is exported before the save, and must not be empty: two failed exports would
    // otherwise compare as equal.
    const QByteArray pictureBefore =
        run(QStringLiteral("metaflac"), {"--export-picture-to=-", path}).out;
    ASSERT_FALSE(pictureBefore.isEmpty());
    const qint64 size = QFile(path).size();

    TFlacTag tag;
    tag.SetFileName(path);
    tag.setArtist(QStringLiteral("New Artist"));
    tag.setComment(QStringLiteral("A comment"));
    tag.SaveTag();
    ASSERT_EQ(tag.Error(), "");

    // Two ARTIST entries of 12 bytes each, lengths included, become one of 21, and COMMENT adds
    // another 21, so the comment grows by 18 bytes. The picture lies between comment and padding
    // and has to move by that much, while the padding shrinks by 18 to keep the size.
    EXPECT_EQ(QFile(path).size(), size);
    EXPECT_EQ(blockLayout(path), "0 3 4 6 1L");
    // The edit replaces both ARTIST values in the first one's place; the
    // new comment goes last; every other entry stays as it was.
    QStringList expected = kTaggedEntries;
    expected[1] = QStringLiteral("ARTIST=New Artist");
    expected.removeAt(2);
    expected << QStringLiteral("COMMENT=A comment");
    EXPECT_EQ(metaflacTags(path), expected);
    EXPECT_EQ(run(QStringLiteral("metaflac"), {"--export-picture-to=-", path}).out, pictureBefore);
    EXPECT_EQ(oracle::audioMd5(path, oracle::Decode::Clean), audio);
    EXPECT_TRUE(flacTestPasses(path));

    // mutagen sees the same comment and the picture with its fields.
    const ProcessResult m = oracle::runPython(
        QStringLiteral("import sys; from mutagen.flac import FLAC; f = FLAC(sys.argv[1]); "
                       "print(f['artist'], f['replaygain_track_gain'], len(f.pictures), "
                       "f.pictures[0].type, f.pictures[0].mime, f.pictures[0].desc)"),
        {path});
    ASSERT_EQ(m.exitCode, 0) << m.err.constData();
    EXPECT_EQ(m.out.trimmed(),
              "['New Artist'] ['-3.50 dB'] 1 3 image/png Cover");
}

TEST(FlacSave, GrowthBeyondPaddingGoesThroughACopy)
{
    struct Case {
        const char *fixture;
        // An empty layout goes with hadId3: that row compares the leading bytes instead of the
        // block list.
        QString layoutAfter;
        bool hadId3;
    };
    const Case cases[] = {
        {"nopadding.flac", "0 3 4 1L", false},      // comment block was the last one
        {"streaminfo_only.flac", "0 4 1L", false},   // STREAMINFO flagged last
        {"plain.flac", "0 3 4 1L", false},           // lyrics larger than the padding
        {"id3v2.flac", "", true},                    // ID3v2 bytes copied in front
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        ScratchDir dir;
        const QString path = dir.copyFixture(fixture(c.fixture));
        const QByteArray before = readAll(path);
        // Taken before the save, because the path holds the new file afterwards.
        const QByteArray audio = oracle::audioMd5(path, oracle::Decode::Clean);

        TFlacTag tag;
        tag.SetFileName(path);
        ASSERT_TRUE(tag.Valid());
        // 3000 characters exceed even the 1024 bytes of padding in plain.flac, so the new comment
        // cannot fit where the old one was.
        const QString lyrics = QString(3000, QLatin1Char('x'));
        tag.setLyrics(lyrics);
        tag.setTitle(QStringLiteral("Copied"));
        tag.SaveTag();
        ASSERT_EQ(tag.Error(), "");

        EXPECT_EQ(oracle::audioMd5(path, oracle::Decode::Clean), audio);
        EXPECT_TRUE(flacTestPasses(path));
        EXPECT_EQ(filesIn(dir.path()), QStringList({QString::fromLatin1(c.fixture)}));
        // A second object reads from disk, so the check does not rest on values the first one
        // still holds in memory.
        TFlacTag again;
        again.SetFileName(path);
        ASSERT_TRUE(again.Valid());
        EXPECT_EQ(again.title(), "Copied");
        EXPECT_EQ(again.lyrics(), lyrics);
        if (c.hadId3) {
            EXPECT_EQ(readAll(path).left(46), before.left(46));
        } else {
            EXPECT_EQ(blockLayout(path), c.layoutAfter);
            // Every row that gets here ends with fresh padding of 4096 bytes, including the files
            // that had none. Later small edits can then be written in place.
            EXPECT_EQ(blockLengths(path, "PADDING"), "4096");
            EXPECT_TRUE(metaflacTags(path).contains(QStringLiteral("TITLE=Copied")));
        }
    }
}

TEST(FlacSave, AnEditToEmptyRemovesTheFieldAndKeepsStoredEmptyEntries)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(fixture("tagged.flac"));
    TFlacTag tag;
    tag.SetFileName(path);
    // A null string counts as an edit to empty and removes the field's entries; a field that is
    // not set is left alone.
    tag.setTitle(QString());
    tag.setArtist(QString());
    tag.SaveTag();
    ASSERT_EQ(tag.Error(), "");
    // The first three stored entries are the title and both artists, so mid(3) is what remains. It
    // still ends with "EMPTY=": an entry stored without a value goes only when its field is
    // edited.
    EXPECT_EQ(metaflacTags(path), kTaggedEntries.mid(3));
}

TEST(FlacSave, MissingOrInvalidFileFailsAndChangesNothing)
{
    ScratchDir dir;
    TFlacTag missing;
    missing.SetFileName(dir.path("none.flac"));
    EXPECT_FALSE(missing.Valid());
    missing.setTitle(QStringLiteral("x"));
    // Saving must not create a file that was not there, so the failure is checked on the object
    // and on disk.
    missing.SaveTag();
    EXPECT_EQ(missing.Error(), "Saving tags");
    EXPECT_FALSE(QFile::exists(dir.path("none.flac")));

    const QString junk = dir.path("junk.flac");
    ASSERT_TRUE(writeAll(junk, QByteArray(100, 'j')));
    TFlacTag bad;
    bad.SetFileName(junk);
    EXPECT_FALSE(bad.Valid());
    // A file that is not FLAC makes Valid false but sets no error. Error is filled only by the
    // save that follows, which fails even though no field was edited.
    EXPECT_EQ(bad.Error(), "");
    bad.SaveTag();
    EXPECT_EQ(bad.Error(), "Saving tags");
    EXPECT_EQ(readAll(junk), QByteArray(100, 'j'));
}

TEST(FlacSave, WriterRowSavesItemFields)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(fixture("tagged.flac"));
    TTagWriteRequest request;
    request.FileName = path;
    // With All, every field of the request counts as edited, which is why each one is given a
    // value different from the stored one.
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
    ASSERT_TRUE(HasTagWriter(FileType::Flac));
    const TTagWriteResult result = WriteTagsForItem(FileType::Flac, request);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();

    TFlacTag tag;
    tag.SetFileName(path);
    EXPECT_EQ(tag.title(), "T");
    EXPECT_EQ(tag.artist(), "Ar");
    EXPECT_EQ(tag.album(), "Al");
    EXPECT_EQ(tag.Genre(), "Jazz");
    // The request says "4" and the file holds "3/12", so only the number in front of the slash is
    // replaced. The stored disc number "2" has no total, and the disc below comes back as a plain
    // "3".
    EXPECT_EQ(tag.track(), "4/12");   // the stored total stays
    EXPECT_EQ(tag.year(), "2001");
    EXPECT_EQ(tag.lyrics(), "la la");
    // The fixture stores its link under CONTACT, so this also shows that the new link wins over
    // the old one when read back.
    EXPECT_EQ(tag.URL(), "http://u");
    EXPECT_EQ(tag.disc(), "3");
    EXPECT_EQ(tag.AlbumArtist(), "Item Album Artist");
    EXPECT_EQ(tag.composer(), "Item Composer");
    EXPECT_EQ(tag.comment(), "Item Comment");
    EXPECT_EQ(tag.File().Comment().FirstValue(TVorbisNames{"REPLAYGAIN_TRACK_GAIN"}), "-3.50 dB"); // others stay
    EXPECT_EQ(tag.ImagesCount(), 1);

    // The same request with only the path changed: the failure comes from the absent file, not
    // from the field values.
    request.FileName = dir.path("missing.flac");
    EXPECT_FALSE(WriteTagsForItem(FileType::Flac, request).Ok);
}
