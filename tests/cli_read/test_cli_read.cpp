// velmora-cli read: one JSON record per music file, pictures as files of
// their own format, and the exit codes.
#include "support/Oracles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

ProcessResult readCli(const QStringList &args)
{
    return run(binPath(QStringLiteral("velmora-cli")), QStringList{QStringLiteral("read")} + args);
}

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
                              "DiscText", "Title", "Artist", "Album", "Year", "Comment", "Composer", "Genre",
                              "Genres", "URL", "Lyrics", "ImagesCount"};
    for (const QString &key : keys)
        EXPECT_TRUE(o.contains(key)) << key.toStdString();
    EXPECT_EQ(o.size(), keys.size());
    EXPECT_TRUE(o.value("Valid").toBool());
    EXPECT_EQ(o.value("Title").toString(), QString::fromUtf8("Grüße aus Köln"));
    EXPECT_EQ(o.value("Artist").toString(), QStringLiteral("The Artist"));   // cleaned
    EXPECT_EQ(o.value("Album").toString(), QStringLiteral("Quoted Album"));
    EXPECT_EQ(o.value("Track").toInt(), 5);
    EXPECT_EQ(o.value("Genres").toArray(), QJsonArray{QStringLiteral("Pop")});
    EXPECT_EQ(o.value("FileSize").toInteger(), QFileInfo(dataPath("mp3/tagged_full.mp3")).size());
    EXPECT_LT(o.value("AudioSize").toInteger(), o.value("FileSize").toInteger());
    EXPECT_EQ(o.value("Bitrate").toInt(), 64);
    EXPECT_EQ(o.value("Frequency").toInt(), 44100);
    EXPECT_EQ(o.value("ImagesCount").toInt(), 2);
}

TEST(CliRead, FoldersListOnlyMusicFilesAndRecurseOnRequest)
{
    ScratchDir dir;
    QDir().mkpath(dir.path("sub"));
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
    EXPECT_FALSE(flat.at(1).toObject().value("Valid").toBool());

    const QJsonArray deep = records(readCli({dir.path(), QStringLiteral("--recursive")}));
    ASSERT_EQ(deep.size(), 3);
    EXPECT_EQ(deep.at(2).toObject().value("BaseName").toString(), QStringLiteral("c.mp3"));
}

// Every picture's bytes as mutagen reads them, in the file's order.
QList<QByteArray> storedPictures(const QString &path)
{
    const QString hex = oracle::py(QStringLiteral(
        "import sys, mutagen\n"
        "f = mutagen.File(sys.argv[1])\n"
        "t = f.tags\n"
        "if hasattr(t, 'getall'):\n"
        "    pics = [p.data for p in t.getall('APIC')]\n"
        "else:\n"
        "    pics = [bytes(c) for c in t.get('covr', [])]\n"
        "print(' '.join(p.hex() for p in pics))"), {path});
    QList<QByteArray> pictures;
    for (const QString &one : hex.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        pictures << QByteArray::fromHex(one.toLatin1());
    return pictures;
}

// Pictures go out byte for byte as the file stores them, named after the
// whole file name and the extension of their format: "a.mp3" and "a.m4a"
// of one folder keep their own pictures.
TEST(CliRead, PicturesAreWrittenAsStoredUnderNamesThatCannotCollide)
{
    ScratchDir dir;
    const QString mp3 = dir.copyFixture(QStringLiteral("mp3/tagged_full.mp3"), QStringLiteral("a.mp3"));
    const QString m4a = dir.copyFixture(QStringLiteral("itemmodel/plain.m4a"), QStringLiteral("a.m4a"));
    const QByteArray png = readAll(dataPath("itemmodel/cover.png"));
    oracle::py(QStringLiteral("import sys\nfrom mutagen.mp4 import MP4, MP4Cover\nf = MP4(sys.argv[1])\n"
                              "f['covr'] = [MP4Cover(open(sys.argv[2], 'rb').read(), MP4Cover.FORMAT_PNG)]\nf.save()"),
               {m4a, dataPath("itemmodel/cover.png")});

    const ProcessResult r = readCli({dir.path(), "--pictures", dir.path("pics/out")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<QByteArray> inMp3 = storedPictures(mp3);
    ASSERT_EQ(inMp3.size(), 2);
    EXPECT_EQ(readAll(dir.path("pics/out/a.mp3.0.png")), inMp3[0]);   // the back cover, a PNG
    EXPECT_EQ(readAll(dir.path("pics/out/a.mp3.1.jpg")), inMp3[1]);   // the front cover, a JPEG
    EXPECT_EQ(readAll(dir.path("pics/out/a.m4a.0.png")), png);
    EXPECT_EQ(QDir(dir.path("pics/out")).entryList(QDir::Files).size(), 3)
        << QDir(dir.path("pics/out")).entryList(QDir::Files).join(' ').toStdString();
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
    oracle::py(QStringLiteral("import sys\nfrom mutagen.id3 import ID3, APIC\nt = ID3()\n"
                              "t.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='x', data=open(sys.argv[2], 'rb').read()))\n"
                              "t.save(sys.argv[1])"),
               {mp3, dir.path("pic.bmp")});
    const ProcessResult r = readCli({mp3, "--pictures", dir.path("out")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readAll(dir.path("out/b.mp3.0.bmp")), bmp);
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

    EXPECT_EQ(readCli({}).exitCode, 2);
    EXPECT_EQ(readCli({"--recursive"}).exitCode, 2);
    EXPECT_EQ(readCli({dataPath("mp3"), "--pictures"}).exitCode, 2);
    EXPECT_EQ(readCli({dataPath("mp3"), "--bogus"}).exitCode, 2);
}

} // namespace
