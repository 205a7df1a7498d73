/*
 * Exercises reading, editing and saving of MP4 tags through TMp4Tag, TM4AAudioParser and
 * WriteTagsForItem, with mutagen, ffprobe and a checksum of the audio as independent witnesses.
 * Tests that save work on a file in a ScratchDir, so the shared fixtures stay as they are. The
 * usual path is SetFileName, setters that change the tag in memory, SaveTag, then a second reading
 * of the file by mutagen or a fresh object. The failure tests compare the file's bytes with those
 * from before the save. The library operations are one table shared by the tests, so a test that
 * unbinds them must bind them again.
 */
#include "support/TestSupport.h"
#include "support/Oracles.h"

#include "parsing/unM4AAudioParser.h"
#include "parsing/unTagWriters.h"
#include "tags/Mp4TagLibrary.h"
#include "tags/mp4tag.h"
#include "util/unFilesUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

using testsupport::ScratchDir;
using testsupport::readAll;
using testsupport::writeAll;

namespace {

QString fixturePath(const QString &name)
{
    return testsupport::dataPath(QStringLiteral("mp4/") + name);
}

// mutagen's view of the items: one "key<TAB>value" line each, sorted.
QStringList mutagenItems(const QString &file)
{
    // Pictures and free-form items are printed as a type number plus hex, so binary values fit on
    // one line and can be compared byte for byte. Other values use Python's own text form, which
    // is why a track pair appears as "(4, 12)". Keys are sorted, but the values under one key keep
    // their order in the file, so the first covr line is picture 0. The script needs a file that
    // already has tags, because mutagen gives None for f.tags otherwise.
    const QString script = QStringLiteral(
        "import sys\n"
        "from mutagen.mp4 import MP4\n"
        "f = MP4(sys.argv[1])\n"
        "for k in sorted(f.tags.keys()):\n"
        "    for v in f.tags[k]:\n"
        "        if k == 'covr':\n"
        "            print('covr\\t%d\\t%s' % (v.imageformat, bytes(v).hex()))\n"
        "        elif k.startswith('----'):\n"
        "            print('%s\\t%d\\t%s' % (k, v.dataformat, bytes(v).hex()))\n"
        "        else:\n"
        "            print('%s\\t%s' % (k, v))\n");
    // print ends its last line with a newline, and SkipEmptyParts drops the empty piece after it.
    return oracle::py(script, {file}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray bmpOf(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(qRgb(200, 20, 90));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // The format must be named, since a buffer has no file name suffix from which QImage could
    // choose one.
    image.save(&buffer, "BMP");
    return out;
}

// Puts the operations back however a test left them.
struct RebindAtEnd {
    // Runs on every way out of the test body, so unbound operations or a single nulled one do not
    // reach the tests that follow.
    ~RebindAtEnd() { BindMp4TagLibrary(); }
};

} // namespace

// ---------------------------------------------------------------------------
// Reading

TEST(Mp4Tag, ReadsMutagenItemsAndAudioProperties)
{
    const QString path = fixturePath(QStringLiteral("tagged.m4a"));
    TMp4Tag tag;
    // SetFileName reads the file at once: Valid, Error and the getters below answer from that
    // reading without a separate load call.
    tag.SetFileName(path);
    ASSERT_TRUE(tag.Valid) << tag.Error.toStdString();
    EXPECT_TRUE(tag.Error.isEmpty());
    EXPECT_EQ(tag.FileName(), path);
    EXPECT_EQ(tag.Title(), QStringLiteral("Sine Title"));
    EXPECT_EQ(tag.Artist(), QStringLiteral("Tone Maker"));
    EXPECT_EQ(tag.Album(), QString::fromUtf8("Album Ü"));
    EXPECT_EQ(tag.Year(), QStringLiteral("1999"));
    EXPECT_EQ(tag.Genre(), QStringLiteral("Rock"));
    EXPECT_EQ(tag.Composer(), QStringLiteral("Composer Name"));
    EXPECT_EQ(tag.Lyrics(), QStringLiteral("la la la"));
    EXPECT_EQ(tag.Track(), QStringLiteral("3/12"));
    EXPECT_EQ(tag.Disk(), QStringLiteral("1/2"));
    EXPECT_EQ(tag.BPM(), 120);
    // A comment that is not there reads as empty text and leaves Error empty. This differs from a
    // missing operation, where the text is empty too but Error is set.
    EXPECT_EQ(tag.Comment(), QString());
    EXPECT_TRUE(tag.Error.isEmpty());
    EXPECT_EQ(tag.Codec(), QStringLiteral("AAC"));
    EXPECT_EQ(tag.ChannelMode(), QStringLiteral("Mono"));
    EXPECT_EQ(tag.FileLength(), QFileInfo(path).size());

    ASSERT_EQ(tag.ImagesCount(), 2);
    EXPECT_EQ(tag.GetMIME(0), QStringLiteral("image/jpeg"));
    EXPECT_EQ(tag.GetMIME(1), QStringLiteral("image/png"));
    // With two pictures the valid indexes are 0 and 1, so 2 is the first one past the end. It
    // gives an empty MIME type here and a refused save below, not a crash.
    EXPECT_EQ(tag.GetMIME(2), QString());
    EXPECT_EQ(tag.PictureData(1), readAll(fixturePath(QStringLiteral("cover.png"))));
    ScratchDir dir;
    ASSERT_TRUE(tag.SavePictureToFile(0, dir.path(QStringLiteral("c.jpeg"))));
    // Equal bytes show that the picture is written out as it is stored, without being decoded and
    // encoded again.
    EXPECT_EQ(readAll(dir.path(QStringLiteral("c.jpeg"))), readAll(fixturePath(QStringLiteral("cover.jpg"))));
    EXPECT_FALSE(tag.SavePictureToFile(2, dir.path(QStringLiteral("none.jpeg"))));
}

TEST(Mp4Tag, AudioPropertiesAgreeWithFfprobe)
{
    for (const QString name : {QStringLiteral("plain.m4a"), QStringLiteral("stereo.m4a"), QStringLiteral("tagged.m4a")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = fixturePath(name);
        TMp4Tag tag;
        tag.SetFileName(path);
        ASSERT_TRUE(tag.Valid);
        EXPECT_EQ(tag.Frequency(), oracle::probe(path, QStringLiteral("stream=sample_rate")).toInt());
        EXPECT_EQ(tag.ChannelMode(), oracle::probe(path, QStringLiteral("stream=channels")) == QLatin1String("1")
                                         ? QStringLiteral("Mono") : QStringLiteral("Stereo"));
        // ffprobe counts the encoder delay that the track's edit list skips;
        // the track's own length is within a frame of it.
        EXPECT_NEAR(tag.DurationInSeconds(), oracle::probe(path, QStringLiteral("stream=duration")).toDouble(), 0.05);
        // ffprobe answers in bits per second and the tag in kilobits, hence the division: a probed
        // 64000 becomes 64.0 and accepts anything from 62 to 66. The tolerance covers rounding and
        // different ways of averaging.
        EXPECT_NEAR(tag.Bitrate(), oracle::probe(path, QStringLiteral("stream=bit_rate")).toInt() / 1000.0, 2.0);
    }
}

TEST(Mp4Parser, RecordTrackAndDiscTexts)
{
    TM4AAudioParser tagged(fixturePath(QStringLiteral("tagged.m4a")));
    EXPECT_TRUE(tagged.Load());
    EXPECT_EQ(tagged.Title, QStringLiteral("Sine Title"));
    EXPECT_EQ(tagged.TrackText, QStringLiteral("3/12"));
    EXPECT_EQ(tagged.Track, 3);   // the number before the total
    EXPECT_EQ(tagged.DiscText, QStringLiteral("1/2"));
    EXPECT_EQ(tagged.Disc, 1);
    EXPECT_EQ(tagged.Genre, QStringLiteral("Rock"));
    EXPECT_EQ(tagged.Frequency, 22050);
    EXPECT_EQ(tagged.ChannelMode, QStringLiteral("Mono"));
    EXPECT_EQ(tagged.DurationInSeconds, 0);
    EXPECT_EQ(tagged.ImagesCount, 2);
    // Picture 0 is a JPEG in the file, yet the parser hands out BMP bytes, as the "BM" signature
    // shows. Code that needs the stored bytes has to go through TMp4Tag::PictureData instead.
    const QByteArray *bmp = tagged.GetImages(0);
    ASSERT_NE(bmp, nullptr);
    EXPECT_TRUE(bmp->startsWith("BM"));
    EXPECT_EQ(QImage::fromData(*bmp).size(), QSize(8, 8));

    TM4AAudioParser plain(fixturePath(QStringLiteral("plain.m4a")));
    // A false result does not mean that the file could not be read. The frequency below is still
    // filled in, and -1 stands for a track or disc number that is absent, which keeps it apart
    // from a real 0.
    EXPECT_FALSE(plain.Load());   // no title
    EXPECT_EQ(plain.Disc, -1);
    EXPECT_EQ(plain.Track, -1);
    EXPECT_EQ(plain.Frequency, 22050);

    auto viaFactory = TAudioParserFabric::CreateAndLoad(fixturePath(QStringLiteral("stereo.m4a")));
    // Checks that the factory picked the M4A parser for this file and that it was already loaded,
    // as the properties below are read without a call to Load.
    EXPECT_NE(dynamic_cast<TM4AAudioParser *>(viaFactory.get()), nullptr);
    EXPECT_EQ(viaFactory->Frequency, 44100);
    EXPECT_EQ(viaFactory->ChannelMode, QStringLiteral("Stereo"));
}

TEST(Mp4Parser, EachParserKeepsItsOwnFile)
{
    // Pictures are extracted lazily; another file read in between must not
    // change which file they come from.
    TM4AAudioParser first(fixturePath(QStringLiteral("tagged.m4a")));
    first.Load();
    TM4AAudioParser second(fixturePath(QStringLiteral("unknowncover.m4a")));
    second.Load();
    EXPECT_EQ(second.Title, QStringLiteral("Unknown Cover"));
    // Both files are loaded before either picture is asked for. If the parsers shared the current
    // file, both calls would now return the picture of the second one.
    const QByteArray *red = first.GetImages(0);
    const QByteArray *blue = second.GetImages(0);
    ASSERT_NE(red, nullptr);
    ASSERT_NE(blue, nullptr);
    // A threshold is used instead of an exact colour because JPEG compression shifts values
    // slightly. The pixel (4, 4) lies inside the 8 by 8 picture.
    EXPECT_EQ(QColor(QImage::fromData(*red).pixel(4, 4)).red() > 200, true);
    EXPECT_EQ(QColor(QImage::fromData(*blue).pixel(4, 4)).blue() > 200, true);
    EXPECT_EQ(second.GetImages(1), nullptr);   // not a picture: none
}

// ---------------------------------------------------------------------------
// Writing

TEST(Mp4Tag, SaveChangesItemsAndKeepsTheRest)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("mp4/tagged.m4a"));
    // An unusual set of rights, so that a save which puts a new file in place of the old one is
    // noticed if it falls back to default permissions.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QByteArray md5 = oracle::audioMd5(path);
    // An empty checksum must stop the test here: if the tool failed both times, two empty results
    // would compare equal below and prove nothing.
    ASSERT_FALSE(md5.isEmpty());
    const QStringList before = mutagenItems(path);

    TMp4Tag tag;
    tag.SetFileName(path);
    tag.SetTitle(QString::fromUtf8("Новое имя"));
    tag.SetArtist(QStringLiteral("Tone Maker"));
    // Empty text removes the item altogether; further down no album line may be left in mutagen's
    // list.
    tag.SetAlbum(QString());
    tag.SetTrack(QStringLiteral("4"));
    tag.SetYear(QStringLiteral("2001"));
    tag.SetURL(QStringLiteral("http://example.org"));
    tag.SetBPM(99);
    EXPECT_TRUE(tag.Error.isEmpty());
    ASSERT_TRUE(tag.SaveTag()) << tag.Error.toStdString();

    // A tag that changes size can move the audio data, and the chunk offsets then have to follow
    // it. A wrong offset would make the decoded audio, and so this checksum, differ.
    EXPECT_EQ(oracle::audioMd5(path), md5);
    // The mask drops Qt's 0x0700 bits, which describe the current user and depend on who runs the
    // test. What remains is owner, group and others: here 0x4000 + 0x2000 + 0x0040 = 0x6040.
    EXPECT_EQ(QFile::permissions(path) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // Hidden files are listed too, so a temporary file whose name begins with a dot would be
    // counted. The one entry is the saved file itself.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";

    const QStringList after = mutagenItems(path);
    EXPECT_TRUE(after.contains(QString::fromUtf8("©nam\tНовое имя")));
    EXPECT_TRUE(after.contains(QStringLiteral("trkn\t(4, 12)")));   // the total stays
    EXPECT_TRUE(after.contains(QStringLiteral("©day\t2001")));
    EXPECT_TRUE(after.contains(QStringLiteral("tmpo\t99")));
    EXPECT_TRUE(after.filter(QString::fromUtf8("©alb")).isEmpty());
    // Whole lines are compared, so a kept picture must keep its format number as well as its
    // bytes. The artist is among the kept items although SetArtist was called, because it was
    // given the text already stored.
    for (const QString &kept : before) {
        if (kept.startsWith(QLatin1String("----")) || kept.startsWith(QLatin1String("covr"))
            || kept.startsWith(QLatin1String("disk")) || kept.startsWith(QString::fromUtf8("©ART"))
            || kept.startsWith(QString::fromUtf8("©wrt")) || kept.startsWith(QString::fromUtf8("©lyr")))
            EXPECT_TRUE(after.contains(kept)) << "lost: " << kept.toStdString();
    }

    // A fresh object has to read from the disk, so values still held in memory by the first one
    // cannot make these checks pass.
    TMp4Tag again;
    again.SetFileName(path);
    EXPECT_EQ(again.URL(), QStringLiteral("http://example.org"));
    EXPECT_EQ(again.Title(), QString::fromUtf8("Новое имя"));
}

TEST(Mp4Tag, SetterFailuresHaveTheirTexts)
{
    TMp4Tag tag;
    // The fixture is opened in place, without a scratch copy. That works because setters change
    // the tag in memory and this test does not call SaveTag; adding a save here would alter the
    // shared file.
    tag.SetFileName(fixturePath(QStringLiteral("tagged.m4a")));
    tag.SetTrack(QStringLiteral("three"));
    EXPECT_EQ(tag.Error, QStringLiteral("Writing error (Track)"));
    tag.SetTitle(QStringLiteral("fine"));
    // A setter that succeeds clears the error of the one before it. Callers that want to know
    // about a failure must look at Error before they set the next field.
    EXPECT_TRUE(tag.Error.isEmpty());
    tag.SetBPM(-5);
    EXPECT_EQ(tag.Error, QStringLiteral("Writing error BMP"));
    // One slash separates number and total, so a second one makes the text invalid.
    tag.SetDisk(QStringLiteral("1/2/3"));
    EXPECT_EQ(tag.Error, QStringLiteral("Writing error (Disk)"));
    tag.SetTrack(QString());
    EXPECT_EQ(tag.Track(), QString());
    EXPECT_FALSE(tag.DeletePicture(7));
    // The title set earlier survives the failed setters and the refused deletion, so one bad value
    // does not discard the other edits.
    EXPECT_EQ(tag.Title(), QStringLiteral("fine"));
}

TEST(Mp4Tag, AddPictureReplacesThePictureOfUnknownType)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("mp4/unknowncover.m4a"));
    TMp4Tag tag;
    tag.SetFileName(path);
    ASSERT_EQ(tag.ImagesCount(), 2);
    EXPECT_EQ(tag.GetMIME(1), QStringLiteral("application/octet-stream"));
    // The unknown picture is the one replaced, not picture 0.
    ASSERT_TRUE(tag.AddPicture(0, fixturePath(QStringLiteral("cover.jpg"))));
    ASSERT_TRUE(tag.SaveTag());

    const QStringList covers = mutagenItems(path).filter(QStringLiteral("covr\t"));
    // The count stays at two because the unknown picture left as the new one came in. The new JPEG
    // (format 13) takes index 0, and the PNG (format 14) that was picture 0 moves to index 1.
    ASSERT_EQ(covers.size(), 2);
    EXPECT_EQ(covers[0], QStringLiteral("covr\t13\t") + QString::fromLatin1(readAll(fixturePath(QStringLiteral("cover.jpg"))).toHex()));
    EXPECT_EQ(covers[1], QStringLiteral("covr\t14\t") + QString::fromLatin1(readAll(fixturePath(QStringLiteral("cover.png"))).toHex()));

    // Not an image at all: refused.
    const QString junk = dir.path(QStringLiteral("junk.jpg"));
    writeAll(junk, "no image here");
    TMp4Tag other;
    other.SetFileName(path);
    EXPECT_FALSE(other.AddPicture(0, junk));
    // The picture file is a good one this time; the refusal comes from index 5, which lies beyond
    // the two pictures present.
    EXPECT_FALSE(other.AddPicture(5, fixturePath(QStringLiteral("cover.png"))));
}

TEST(Mp4Writer, ItemModelWriteWithPictureAndRemoval)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("mp4/tagged.m4a"));
    const QByteArray md5 = oracle::audioMd5(path);
    ASSERT_TRUE(HasTagWriter(FileType::M4a));
    ASSERT_TRUE(HasTagWriter(FileType::Mp4));

    TTagWriteRequest request;
    request.FileName = path;
    // Marks all fields as changed, so the writer takes every value from the request. A field left
    // unset here would be requested as empty.
    request.Changed = TagField::All;
    request.Title = QStringLiteral("Item Title");
    request.Artist = QStringLiteral("Item Artist");
    request.Album = QStringLiteral("Item Album");
    request.Genre = QStringLiteral("Jazz");
    request.Track = 5;
    request.TrackText = QStringLiteral("5");
    request.Year = QStringLiteral("2020");
    request.Lyrics = QStringLiteral("new words");
    request.URL = QStringLiteral("http://example.org");
    request.AlbumArtist = QStringLiteral("Item Album Artist");
    // Disc 3 is higher than the fixture's total of 2. The writer changes the number without
    // comparing it with the total, so 1/2 becomes 3/2.
    request.Disc = 3;
    request.DiscText = QStringLiteral("3");
    request.Composer = QStringLiteral("Item Composer");
    request.Comment = QStringLiteral("Item Comment");
    // The size of 16 by 12 differs from the fixture's 8 by 8 JPEG, so the size alone tells the new
    // picture from the old one when picture 0 is read back.
    request.NewPicture = bmpOf(16, 12);
    request.DeletePictureIndex = 2;   // the PNG: the new picture is 0, the JPEG 1
    const TTagWriteResult result = WriteTagsForItem(FileType::M4a, request);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(oracle::audioMd5(path), md5);

    TM4AAudioParser parser(path);
    EXPECT_TRUE(parser.Load());
    EXPECT_EQ(parser.Title, QStringLiteral("Item Title"));
    EXPECT_EQ(parser.Artist, QStringLiteral("Item Artist"));
    EXPECT_EQ(parser.Album, QStringLiteral("Item Album"));
    EXPECT_EQ(parser.Genre, QStringLiteral("Jazz"));
    // The request held a bare "5" and the file 3/12: the number is replaced and the total is kept.
    EXPECT_EQ(parser.TrackText, QStringLiteral("5/12"));
    EXPECT_EQ(parser.Year, QStringLiteral("2020"));
    EXPECT_EQ(parser.Lyrics, QStringLiteral("new words"));
    EXPECT_EQ(parser.URL, QStringLiteral("http://example.org"));
    EXPECT_EQ(parser.AlbumArtist, QStringLiteral("Item Album Artist"));
    EXPECT_EQ(parser.DiscText, QStringLiteral("3/2"));   // the stored total stays
    EXPECT_EQ(parser.Composer, QStringLiteral("Item Composer"));
    EXPECT_EQ(parser.Comment, QStringLiteral("Item Comment"));
    ASSERT_EQ(parser.ImagesCount, 2);
    ASSERT_NE(parser.GetImages(0), nullptr);
    EXPECT_EQ(QImage::fromData(*parser.GetImages(0)).size(), QSize(16, 12));

    // The BMP is stored as PNG; mutagen sees it, then the JPEG.
    const QStringList covers = mutagenItems(path).filter(QStringLiteral("covr\t"));
    ASSERT_EQ(covers.size(), 2);
    // Just the leading signature bytes are compared, as the rest of the PNG depends on the
    // encoder. 89504e47 opens a PNG and ffd8 a JPEG.
    EXPECT_TRUE(covers[0].startsWith(QStringLiteral("covr\t14\t89504e47")));
    EXPECT_TRUE(covers[1].startsWith(QStringLiteral("covr\t13\tffd8")));
}

// ---------------------------------------------------------------------------
// Failures

TEST(Mp4Tag, OperationsNotBoundAnswerNotFound)
{
    RebindAtEnd rebind;
    UnbindMp4TagLibrary();
    const QString notFound = QStringLiteral("m4atag.dll not found");
    TMp4Tag tag;
    tag.SetFileName(fixturePath(QStringLiteral("tagged.m4a")));
    EXPECT_FALSE(tag.Valid);
    EXPECT_EQ(tag.Error, notFound);
    EXPECT_EQ(tag.Title(), QString());
    EXPECT_EQ(tag.Error, notFound);
    // Numeric getters answer -1 when they have no operation to call, which callers can tell from a
    // true zero such as a file without pictures.
    EXPECT_EQ(tag.Bitrate(), -1);
    EXPECT_EQ(tag.DurationInSeconds(), -1.0);
    EXPECT_EQ(tag.ImagesCount(), -1);
    EXPECT_FALSE(tag.AddPicture(0, fixturePath(QStringLiteral("cover.jpg"))));
    EXPECT_FALSE(tag.DeletePicture(0));
    EXPECT_FALSE(tag.SaveTag());
    EXPECT_EQ(tag.Error, notFound);
    tag.SetTitle(QStringLiteral("x"));
    EXPECT_EQ(tag.Error, notFound);

    // The parser shows only the file's size and name.
    TM4AAudioParser parser(fixturePath(QStringLiteral("tagged.m4a")));
    EXPECT_FALSE(parser.Load());
    EXPECT_EQ(parser.Title, QString());
    EXPECT_GT(parser.FileSize, 0);
    EXPECT_EQ(parser.ImagesCount, 0);

    // One missing operation affects only its own property.
    BindMp4TagLibrary();
    Mp4TagLibrary().GetTitleUTF8 = nullptr;
    TMp4Tag partial;
    partial.SetFileName(fixturePath(QStringLiteral("tagged.m4a")));
    EXPECT_TRUE(partial.Valid);
    EXPECT_EQ(partial.Title(), QString());
    // Error describes the latest call: the title sets it, and the artist read next clears it
    // again. It has to be checked before another getter is called.
    EXPECT_EQ(partial.Error, notFound);
    EXPECT_EQ(partial.Artist(), QStringLiteral("Tone Maker"));
    EXPECT_TRUE(partial.Error.isEmpty());
}

TEST(Mp4Tag, BadFilesAreNotReadAndNeverDamaged)
{
    const QByteArray tagged = readAll(fixturePath(QStringLiteral("tagged.m4a")));
    QByteArray hugeAtom = tagged;
    const qsizetype moov = hugeAtom.indexOf("moov");
    // An atom starts with a four-byte big-endian size followed by its four-letter type, so the
    // size lies four bytes before the name found here.
    ASSERT_GT(moov, 4);
    hugeAtom.replace(moov - 4, 4, QByteArray::fromHex("FFFFFFF0"));
    QByteArray zeroAtom = tagged;
    // A size of 0 is not simply invalid: in MP4 it means that the atom runs to the end of the
    // file.
    zeroAtom.replace(moov - 4, 4, QByteArray(4, '\0'));
    const qsizetype ilst = tagged.indexOf("ilst");
    QByteArray hugeItem = tagged;
    // The four bytes after the name "ilst" are the size of its first item. 7FFFFFFF is the largest
    // positive signed 32-bit value, far past the end of the list.
    hugeItem.replace(ilst + 4, 4, QByteArray::fromHex("7FFFFFFF"));

    struct Case {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"text", "not an mp4 file at all"},
        {"cut in half", tagged.left(tagged.size() / 2)},
        {"cut after ftyp", tagged.left(40)},
        {"moov size beyond the file", hugeAtom},
        {"moov size 0", zeroAtom},
        {"item size beyond its list", hugeItem},
    };
    ScratchDir dir;
    // Every case is written to the same path, so the directory must still hold exactly one file at
    // the end of each round.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.path(QStringLiteral("bad.m4a"));
        ASSERT_TRUE(writeAll(path, c.bytes));
        TMp4Tag tag;
        tag.SetFileName(path);
        // Either outcome of the reading is accepted. A file that was refused must also refuse the
        // save, with a different error text, and keep its bytes.
        if (!tag.Valid) {
            EXPECT_EQ(tag.Error, QStringLiteral("Error reading metadata"));
            EXPECT_FALSE(tag.SaveTag());
            EXPECT_EQ(tag.Error, QStringLiteral("Writing error"));
            EXPECT_EQ(readAll(path), c.bytes);
        } else {
            // Whatever TagLib makes of it, a save either leaves the file or
            // gives one that reads back.
            tag.SetTitle(QStringLiteral("t"));
            if (tag.SaveTag()) {
                TMp4Tag again;
                again.SetFileName(path);
                EXPECT_TRUE(again.Valid);
            } else {
                EXPECT_EQ(readAll(path), c.bytes);
            }
        }
        TM4AAudioParser parser(path);
        // The result is ignored on purpose: what counts is that Load comes back at all on damaged
        // input.
        parser.Load();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST(Mp4Tag, AtomsTagLibWouldMisuseRefuseTheSave)
{
    // TagLib trusts these on save: it rewrites chunk offsets by the table's
    // entry count (without end when the count is past the table), and pads
    // the tag out to a neighbouring "free" atom's size (a gigabyte here).
    const QByteArray tagged = readAll(fixturePath(QStringLiteral("tagged.m4a")));
    QByteArray countPastTable = tagged;
    const qsizetype stco = tagged.indexOf("stco");
    ASSERT_GT(stco, 4);
    // After the name "stco" come four bytes of version and flags, then the entry count, which is
    // why the count lies at offset 8 from the name.
    countPastTable.replace(stco + 8, 4, QByteArray::fromHex("FFFFFFFF"));
    QByteArray hugeFree = tagged;
    // The search begins at the item list, so it finds a free atom that follows the list and not
    // one earlier in the file.
    const qsizetype free = tagged.indexOf("free", tagged.indexOf("ilst"));
    ASSERT_GT(free, 4);
    hugeFree.replace(free - 4, 4, QByteArray::fromHex("40000000"));

    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {{"chunk offset count past its table", countPastTable}, {"free atom past the file", hugeFree}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const QString path = dir.path(QStringLiteral("damaged.m4a"));
        ASSERT_TRUE(writeAll(path, c.bytes));
        TMp4Tag tag;
        tag.SetFileName(path);
        // Reading must still succeed: these atoms do no harm until the file is rewritten, so the
        // refusal has to come from SaveTag.
        ASSERT_TRUE(tag.Valid);
        // Makes the item list grow by nearly 4000 bytes, the kind of change for which offsets and
        // padding matter.
        tag.SetTitle(QString(4000, QLatin1Char('t')));
        EXPECT_FALSE(tag.SaveTag());
        EXPECT_EQ(tag.Error, QStringLiteral("Writing error"));
        EXPECT_EQ(readAll(path), c.bytes);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST(Mp4Tag, FailedSaveLeavesNoTrace)
{
    ScratchDir dir;
    const QString path = dir.copyFixture(QStringLiteral("mp4/tagged.m4a"));
    TMp4Tag tag;
    tag.SetFileName(path);
    tag.SetTitle(QStringLiteral("x"));
    // The file was replaced by something that is not MP4 since it was read.
    writeAll(path, "replaced");
    // The tag was valid when it was read, so SaveTag cannot rely on that earlier result and has to
    // judge the file as it is now. The replacement must survive, not be overwritten with the old
    // content.
    EXPECT_FALSE(tag.SaveTag());
    EXPECT_EQ(tag.Error, QStringLiteral("Writing error"));
    EXPECT_EQ(readAll(path), QByteArray("replaced"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}
