// velmora-cli read: one JSON record per music file, pictures as files of
// their own format, and the exit codes.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Starts the built velmora-cli with "read" as a process of its own and checks its output, its exit
// code and the picture files it leaves. A test hands paths and options to readCli and gives the
// ProcessResult to records, which parses the printed array. Where a test needs a folder with known
// content, it first fills a ScratchDir with copied fixtures. The expected picture bytes come from
// a Python script run on the same files, so they don't depend on the program under test.
ProcessResult readCli(const QStringList &args)
{
    return run(binPath(QStringLiteral("velmora-cli")), QStringList{QStringLiteral("read")} + args);
}

// A parse error or a top level that is no array is reported with EXPECT, which doesn't stop the
// test; the caller then gets an empty array. The tests therefore assert the size before they look
// at an entry.
QJsonArray records(const ProcessResult &r)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
    EXPECT_TRUE(doc.isArray());
    return doc.array();
}

TEST(CliRead, PrintsEveryFieldOfTheRecord)
{
    const ProcessResult r = readCli({dataPath("mp3/tagged_full.mp3")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray all = records(r);
    ASSERT_EQ(all.size(), 1);
    const QJsonObject o = all.at(0).toObject();
    const QStringList keys = {"Valid", "FileName", "BaseName", "FileSize", "AudioSize", "Bitrate",
                              "DurationInSeconds", "Frequency", "ChannelMode", "Track", "TrackText", "Disc",
                              "DiscText", "Title", "Artist", "Album", "AlbumArtist", "Year", "Comment", "Composer", "Genre",
                              "Genres", "URL", "Lyrics", "ImagesCount"};
    for (const QString &key : keys)
        EXPECT_TRUE(o.contains(key)) << key.toStdString();
    // With every listed key present, an equal count means there is no further key. A field added
    // to the record has to be added to the list above as well.
    EXPECT_EQ(o.size(), keys.size());
    EXPECT_TRUE(o.value("Valid").toBool());
    EXPECT_EQ(o.value("Title").toString(), QString::fromUtf8("Grüße aus Köln"));
    EXPECT_EQ(o.value("Artist").toString(), QStringLiteral("The Artist"));   // cleaned
    EXPECT_EQ(o.value("Album").toString(), QStringLiteral("Quoted Album"));
    EXPECT_EQ(o.value("Track").toInt(), 5);
    EXPECT_EQ(o.value("Disc").toInt(), 2);
    EXPECT_EQ(o.value("DiscText").toString(), QStringLiteral("2/3"));
    EXPECT_EQ(o.value("Composer").toString(), QStringLiteral("Composer X"));
    EXPECT_EQ(o.value("Comment").toString(), QStringLiteral("A comment"));
    EXPECT_EQ(o.value("AlbumArtist").toString(), QString());   // the file has none
    EXPECT_EQ(o.value("Genres").toArray(), QJsonArray{QStringLiteral("Pop")});
    EXPECT_EQ(o.value("FileSize").toInteger(), QFileInfo(dataPath("mp3/tagged_full.mp3")).size());
    // The tags and the two pictures take up part of the file, so the audio has to be strictly
    // smaller than the whole.
    EXPECT_LT(o.value("AudioSize").toInteger(), o.value("FileSize").toInteger());
    EXPECT_EQ(o.value("Bitrate").toInt(), 64);
    EXPECT_EQ(o.value("Frequency").toInt(), 44100);
    EXPECT_EQ(o.value("ImagesCount").toInt(), 2);
}

TEST(CliRead, FoldersListOnlyMusicFilesAndRecurseOnRequest)
{
    ScratchDir dir;
    QDir().mkpath(dir.path("sub"));
    // b.mp3 is copied before a.mp3, so the order a, b expected below shows that the listing is
    // sorted by name and doesn't follow the order of copying.
    dir.copyFixture("mp3/cbr64_joint.mp3", "b.mp3");
    dir.copyFixture("mp3/tagged_v2only.mp3", "a.mp3");
    dir.copyFixture("mp3/vbr_stereo.mp3", "sub/c.mp3");
    ASSERT_TRUE(writeAll(dir.path("notes.txt"), "not music"));
    ASSERT_TRUE(writeAll(dir.path("cover.jpg"), "not music either"));

    const QJsonArray flat = records(readCli({dir.path()}));
    ASSERT_EQ(flat.size(), 2);
    EXPECT_EQ(flat.at(0).toObject().value("BaseName").toString(), QStringLiteral("a.mp3"));
    EXPECT_EQ(flat.at(0).toObject().value("Title").toString(), QStringLiteral("Only v2"));
    EXPECT_EQ(flat.at(1).toObject().value("BaseName").toString(), QStringLiteral("b.mp3"));
    // A music file whose record says Valid false is still listed; a folder doesn't leave it out.
    EXPECT_FALSE(flat.at(1).toObject().value("Valid").toBool());

    // With --recursive the file of the sub-folder comes after those of the folder itself, hence
    // index 2 for c.mp3.
    const QJsonArray deep = records(readCli({dir.path(), QStringLiteral("--recursive")}));
    ASSERT_EQ(deep.size(), 3);
    EXPECT_EQ(deep.at(2).toObject().value("BaseName").toString(), QStringLiteral("c.mp3"));
}

// Pictures go out byte for byte as the file stores them, named after the
// whole file name and the extension of their format: "a.mp3", "a.wav",
// "a.m4a" and "a.wma" of one folder keep their own pictures. The files get a
// JPEG front cover and a PNG back cover from mutagen.
TEST(CliRead, PicturesAreWrittenAsStoredUnderNamesThatCannotCollide)
{
    ScratchDir dir;
    const QString front = dataPath("itemmodel/cover2.jpg"), back = dataPath("itemmodel/cover.png");
    const struct {
        const char *name, *kind, *fixture;
    } files[] = {
        {"a.mp3", "id3v24", "itemmodel/plain.mp3"},
        {"a.wav", "wav", "itemmodel/plain.wav"},
        {"a.m4a", "m4a", "itemmodel/plain.m4a"},
        {"a.wma", "wma", "itemmodel/plain.wma"},
    };
    for (const auto &f : files) {
        const QString path = dir.copyFixture(QString::fromLatin1(f.fixture), QString::fromLatin1(f.name));
        // The script gets the path of the scratch copy and puts the pictures in there, so the
        // shared fixture keeps its bytes.
        const ProcessResult made = run(oracle::python(), {dataPath("preserve/rich.py"), QStringLiteral("make"),
                                                          QString::fromLatin1(f.kind), path, front, back});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    }

    // Neither "pics" nor "pics/out" exists yet: the command has to create both levels.
    const ProcessResult r = readCli({dir.path(), "--pictures", dir.path("pics/out")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray read = records(r);
    ASSERT_EQ(read.size(), int(std::size(files)));
    QStringList expected;
    for (const QJsonValue &record : read) {
        const QString path = record.toObject().value("FileName").toString();
        const QString name = QFileInfo(path).fileName();
        SCOPED_TRACE(name.toStdString());
        const ProcessResult stored = run(oracle::python(), {dataPath("preserve/rich.py"), QStringLiteral("pictures"), path});
        const QJsonArray inFile = QJsonDocument::fromJson(stored.out).array();
        const int count = record.toObject().value("ImagesCount").toInt();
        EXPECT_GE(count, 1);
        // The record may count fewer pictures than the script finds, but not more, because the
        // loop below indexes inFile up to count.
        ASSERT_LE(count, inFile.size());
        // In the file's order; the extension from each picture's bytes.
        for (int i = 0; i < count; ++i) {
            // The script prints each picture as a string of hex digits, since JSON has no type for
            // raw bytes.
            const QByteArray bytes = QByteArray::fromHex(inFile[i].toString().toLatin1());
            // Only the two covers were put in, so bytes without the PNG signature are taken as
            // JPEG. A PNG at index 1 of a.wav gives "a.wav.1.png".
            const QString out = QStringLiteral("%1.%2.%3").arg(name).arg(i).arg(bytes.startsWith("\x89PNG") ? "png" : "jpg");
            EXPECT_EQ(readAll(dir.path("pics/out/" + out)), bytes) << out.toStdString();
            expected << out;
        }
    }
    // The names were gathered in record order, while entryList sorts by name. Comparing the whole
    // lists also shows that no extra file was written.
    expected.sort();
    EXPECT_EQ(QDir(dir.path("pics/out")).entryList(QDir::Files), expected);
}

// A stored BMP goes out as a BMP: the names follow the bytes, not the file's
// MIME text.
TEST(CliRead, ABitmapPictureKeepsTheBitmapExtension)
{
    ScratchDir dir;
    const QString mp3 = dir.copyFixture(QStringLiteral("itemmodel/plain.mp3"), QStringLiteral("b.mp3"));
    const QByteArray bmp = QByteArray::fromBase64(
        "Qk06AAAAAAAAADYAAAAoAAAAAQAAAAEAAAABABgAAAAAAAQAAAATCwAAEwsAAAAAAAAAAAAAAAD/AA==");
    writeAll(dir.path("pic.bmp"), bmp);
    // The tag says image/jpeg while its data are the bytes of the bitmap. An extension taken from
    // the MIME text would be that of a JPEG, and the .bmp name read below would not exist.
    oracle::py(QStringLiteral("import sys\nfrom mutagen.id3 import ID3, APIC\nt = ID3()\n"
                              "t.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='x', data=open(sys.argv[2], 'rb').read()))\n"
                              "t.save(sys.argv[1])"),
               {mp3, dir.path("pic.bmp")});
    const ProcessResult r = readCli({mp3, "--pictures", dir.path("out")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readAll(dir.path("out/b.mp3.0.bmp")), bmp);
    // Loading the picture as well shows that the sample is a real bitmap of one pixel, not just
    // bytes that were copied correctly.
    EXPECT_EQ(QImage(dir.path("out/b.mp3.0.bmp")).size(), QSize(1, 1));
}

TEST(CliRead, MissingFilesAndBadUsage)
{
    ScratchDir dir;
    const ProcessResult missing = readCli({dir.path("missing.mp3"), dataPath("mp3/tagged_v1only.mp3")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("missing.mp3"));
    const QJsonArray rest = records(missing);
    ASSERT_EQ(rest.size(), 1);   // the files that exist are still read
    EXPECT_EQ(rest.at(0).toObject().value("Title").toString(), QStringLiteral("V1 Title"));

    // Code 2 stands for a command line that can't be carried out, apart from the 1 above for a
    // file that is missing: no path at all, an option without a path, --pictures without its
    // folder, and an option that doesn't exist.
    EXPECT_EQ(readCli({}).exitCode, 2);
    EXPECT_EQ(readCli({"--recursive"}).exitCode, 2);
    EXPECT_EQ(readCli({dataPath("mp3"), "--pictures"}).exitCode, 2);
    EXPECT_EQ(readCli({dataPath("mp3"), "--bogus"}).exitCode, 2);
}

} // namespace
