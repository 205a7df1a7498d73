// velmora-cli read: one JSON record per music file, pictures as BMP files,
// and the exit codes.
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

TEST(CliRead, PicturesAreWrittenAsTheParsersBitmaps)
{
    ScratchDir dir;
    const ProcessResult r = readCli({dataPath("mp3/tagged_full.mp3"), "--pictures", dir.path("pics/out")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage first(dir.path("pics/out/tagged_full.0.bmp"), "BMP");
    const QImage second(dir.path("pics/out/tagged_full.1.bmp"), "BMP");
    EXPECT_EQ(first.size(), QSize(4, 4));
    EXPECT_EQ(second.size(), QSize(8, 6));
    EXPECT_FALSE(QFile::exists(dir.path("pics/out/tagged_full.2.bmp")));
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
