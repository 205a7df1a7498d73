// Titles of every kind carried from the catalogue through the server and the
// client into a file: the answer is JSON both ways, so nothing is rewritten
// to suit a reader.
#include "IdServerFixture.h"

#include "identify/unEchoNestTags.h"
#include "identify/unIdentifyClient.h"
#include "list/unVelmoraClasses.h"
#include "service/CatalogBuilder.h"
#include "service/CatalogService.h"
#include "service/IdentifyServer.h"
#include "support/Oracles.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <thread>

using namespace idtest;
using namespace service;
using namespace testsupport;

namespace {

// 22050 Hz PCM to the catalogue's 11025 Hz: every other sample.
QByteArray at11025(const QByteArray &pcm22050, double start, double seconds)
{
    const QByteArray part = pcm22050.mid(qsizetype(start * 22050) * 2, qsizetype(seconds * 22050) * 2);
    QByteArray out;
    out.reserve(part.size() / 2);
    for (qsizetype i = 0; i + 3 < part.size(); i += 4)
        out.append(part.constData() + i, 2);
    return out;
}

TCatalogSong songEntry(const QByteArray &pcm, const QString &title, const QString &artist)
{
    TCatalogSong song;
    song.AudioHash = QString::fromLatin1(QCryptographicHash::hash(pcm, QCryptographicHash::Sha256).toHex());
    song.Title = title;
    song.Artist = artist;
    song.Duration = int(pcm.size() / 2 / 22050);
    return song;
}

} // namespace

// Titles with quotes, brackets, backslashes and characters outside the BMP
// reach the user's file exactly as the catalogue holds them: the server on
// loopback answers, the client reads the answer, the row saves it and
// mutagen reads it back.
TEST(IdAnswer, TitlesOfEveryKindReachTheFileAsStored)
{
    if (!oracle::haveMutagen())
        GTEST_SKIP() << "python3-mutagen is not installed";
    ScratchDir scratch;
    TCatalogService catalog;
    QString error;
    ASSERT_TRUE(catalog.Open(scratch.path(QStringLiteral("t.db")), &error)) << error.toStdString();
    struct Case {
        QString title, artist;
    } const cases[] = {
        {QStringLiteral("Say \"Hi\" [Live] ]\\\" {x} [\\\\]"), QStringLiteral("AC\\DC")},
        {QString::fromUtf8("Notes \xF0\x9D\x84\x9E\xF0\x9F\x8E\xB5 \xE2\x80\x9Cnot these\xE2\x80\x9D"),
         QString::fromUtf8("\xF0\x9F\x98\x80 \"Quoted\" Band")},
    };
    std::vector<QByteArray> pcms;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Songs far apart in tempo, so that each excerpt has one clear match.
        const uint32_t seeds[] = {10, 13};
        const double tempos[] = {120, 60};
        pcms.push_back(songsynth::renderPcm(seeds[i], 30, tempos[i]));
        TCatalogSong song = songEntry(pcms.back(), cases[i].title, cases[i].artist);
        ASSERT_TRUE(catalog.Add(song, TCatalogBuilder::CodesOfPcm(at11025(pcms.back(), 0, 30)), QByteArray(), &error));
    }
    TServerSettings settings;
    settings.Port = 0;
    settings.LogRequests = false;
    settings.ApiKey = ApiKey;
    TIdentifyServer server(catalog, settings);
    ASSERT_TRUE(server.Bind(&error)) << error.toStdString();
    std::thread serving([&] { server.Run(); });

    TIdentifySettings client;
    client.ServiceHost = QStringLiteral("http://127.0.0.1:%1").arg(server.BoundPort());
    client.ApiKey = QString::fromLatin1(ApiKey);
    client.GeneratorType = 0;
    client.Timeout = 30000;
    TIdentifyClient identify(client);
    // A lambda, so that a failed assertion still stops the server below.
    const auto identifyAndSave = [&](size_t i) {
        SCOPED_TRACE(cases[i].title.toStdString());
        const QString wav = scratch.path(QStringLiteral("q%1.wav").arg(i));
        const QString mp3 = scratch.path(QStringLiteral("q%1.mp3").arg(i));
        ASSERT_TRUE(writeAll(wav, songsynth::wavFile(pcms[i].mid(7 * 22050 * 2, 14 * 22050 * 2))));
        ASSERT_EQ(run(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"),
                                                 wav, QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), mp3})
                      .exitCode,
                  0);
        const auto answer = identify.IdentifyFile(mp3);
        ASSERT_TRUE(answer) << identify.LastError.toStdString();
        EXPECT_EQ(identify.LastOutcome, TIdentifyOutcome::Found);
        ASSERT_TRUE(answer->HasSongs);
        EXPECT_EQ(answer->Title, cases[i].title);
        EXPECT_EQ(answer->ArtistName, cases[i].artist);

        TMusicTagExplorerItemData row(mp3);
        row.SetTitle(answer->Title);
        row.SetArtist(answer->ArtistName);
        ASSERT_TRUE(row.Save().Ok) << row.LastError().toStdString();
        const QJsonObject tags = oracle::read(mp3);
        EXPECT_EQ(tags.value(QLatin1String("title")).toString(), cases[i].title);
        EXPECT_EQ(tags.value(QLatin1String("artist")).toString(), cases[i].artist);
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        identifyAndSave(i);
    server.Stop();
    serving.join();
}
