// The pieces behind the server, in process: the answer as the client reads it, the store's migrations and transactions (SQLite and, when
// the test run provides one, PostgreSQL), and the matching rule on rhythmic
// songs that share a tempo.
#include "IdServerFixture.h"

#include "identify/unEchoNestTags.h"
#include "identify/unIdentifyClient.h"
#include "service/AnswerJson.h"
#include "service/CatalogBuilder.h"
#include "service/CatalogService.h"
#include "service/CodeText.h"
#include "service/IdentifyServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <random>

#include <signal.h>

using namespace idtest;
using namespace service;
using namespace testsupport;

namespace {

TSongAnswer answerFor(const QString &title, const QString &artist, bool cover)
{
    TSongAnswer song;
    song.SongId = QStringLiteral("SO0123456789ABCDEF");
    song.TrackId = QStringLiteral("TRFEDCBA9876543210");
    song.ArtistId = QStringLiteral("AR00112233445566");
    song.Title = title;
    song.Artist = artist;
    song.Album = QStringLiteral("Album ]\"");
    song.Duration = 245;
    song.HasCover = cover;
    song.Score = 0.42;
    return song;
}

// The PostgreSQL catalogue the test run started, if any.
// The database of a test that needs PostgreSQL; tests that ctest may run at
// the same time have one each, as they count the songs they added.
QString postgresTarget(const char *variable = "VELMORA_TEST_POSTGRES")
{
    return qEnvironmentVariable(variable);
}

QByteArray pcmSlice(const QByteArray &pcm22050, double start, double seconds)
{
    // The catalogue works at 11025 Hz: every other sample of the 22050 Hz song.
    const qsizetype from = qsizetype(start * 22050) * 2;
    const qsizetype count = qsizetype(seconds * 22050) * 2;
    const QByteArray part = pcm22050.mid(from, count);
    QByteArray out;
    out.reserve(part.size() / 2);
    for (qsizetype i = 0; i + 3 < part.size(); i += 4)
        out.append(part.constData() + i, 2);
    return out;
}

// Codes of a made-up song: random hashes every few time units.
TCodes randomCodes(std::mt19937 &rng, uint32_t length, uint32_t maxStep = 6)
{
    TCodes codes;
    for (uint32_t t = 0; t < length; t += 1 + rng() % maxStep)
        codes.push_back({t, uint32_t(rng() % TFingerprintIndex::HashCount)});
    return codes;
}

} // namespace

// Titles go out as they are stored and the client reads them back whole:
// nothing is replaced by a look-alike on the way.
TEST(IdAnswer, ClientReadsEveryValueBackAsSent)
{
    const QString base = QStringLiteral("http://127.0.0.1:8080");
    struct Case {
        const char *name;
        QString title, artist;
    };
    const Case cases[] = {
        {"plain", QStringLiteral("Night Drive"), QStringLiteral("The Waves")},
        {"quote, backslash, brackets", QStringLiteral("Say \"Hi\" [Live]"), QStringLiteral("AC\\DC")},
        {"key-like text", QStringLiteral("x\", \"id\": \"evil"), QStringLiteral("\"message\": \"no\"")},
        {"non-Latin, non-BMP and control characters", QString::fromUtf8("Ωμέγα 日本 \xF0\x9F\x8E\xB5\t\nend"),
         QStringLiteral("Björk")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body = SuccessAnswer({answerFor(c.title, c.artist, true), answerFor(QStringLiteral("Second"),
                                                                                            QStringLiteral("Other"), false)},
                                              base);
        const auto parsed = TTagEchoNest::FromBody(body);
        EXPECT_TRUE(parsed->Success);
        EXPECT_TRUE(parsed->HasSongs);
        EXPECT_EQ(parsed->Title, c.title);
        EXPECT_EQ(parsed->ArtistName, c.artist);
        EXPECT_EQ(parsed->Id, QStringLiteral("SO0123456789ABCDEF"));
        EXPECT_EQ(parsed->ArtistId, QStringLiteral("AR00112233445566"));
        EXPECT_EQ(parsed->Duration, 245);
        EXPECT_EQ(parsed->TrackCatalog->Id, QStringLiteral("TRFEDCBA9876543210"));
        EXPECT_EQ(parsed->TrackCatalog->ReleaseImage, base + QStringLiteral("/images/SO0123456789ABCDEF"));
        EXPECT_EQ(parsed->TrackCatalog->Catalog, QStringLiteral("velmora"));
        // Any JSON reader reads the same: the album too, and the second song.
        const QJsonObject response = QJsonDocument::fromJson(body).object().value(QLatin1String("response")).toObject();
        const QJsonArray songs = response.value(QLatin1String("songs")).toArray();
        ASSERT_EQ(songs.size(), 2);
        EXPECT_EQ(songs[0].toObject().value(QLatin1String("release")).toString(), QStringLiteral("Album ]\""));
        EXPECT_EQ(songs[1].toObject().value(QLatin1String("title")).toString(), QStringLiteral("Second"));
    }
    const auto none = TTagEchoNest::FromBody(SuccessAnswer({}, base));
    EXPECT_TRUE(none->Success);
    EXPECT_FALSE(none->HasSongs);
    const auto refused = TTagEchoNest::FromBody(ErrorAnswer(StatusBadKey, QStringLiteral("Invalid \"API\" key")));
    EXPECT_FALSE(refused->Success);
    EXPECT_FALSE(refused->HasSongs);
    EXPECT_EQ(refused->StatusCode, 1);
    EXPECT_EQ(refused->StatusMessage, QStringLiteral("Invalid \"API\" key"));
}

TEST(IdAnswer, KeysCompareWholeAndExact)
{
    EXPECT_TRUE(TIdentifyServer::KeysEqual("KX4MNB2VCR8TZQ6WH", "KX4MNB2VCR8TZQ6WH"));
    EXPECT_FALSE(TIdentifyServer::KeysEqual("KX4MNB2VCR8TZQ6W", "KX4MNB2VCR8TZQ6WH"));
    EXPECT_FALSE(TIdentifyServer::KeysEqual("KX4MNB2VCR8TZQ6WHX", "KX4MNB2VCR8TZQ6WH"));
    EXPECT_FALSE(TIdentifyServer::KeysEqual("", "KX4MNB2VCR8TZQ6WH"));
}

TEST(IdCodes, CodeTextRoundTripAndRefusals)
{
    const TCodes codes = {{0x1A, 0xABCDE}, {0x2B, 0x12345}, {0x3C, 0xFFFFF}};
    TCodes back;
    QString error;
    ASSERT_TRUE(DecodeCodeText(EncodeCodeText(codes), back, &error)) << error.toStdString();
    ASSERT_EQ(back.size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(back[i].Time, codes[i].Time);
        EXPECT_EQ(back[i].Hash, codes[i].Hash);
    }
    for (const QByteArray &bad : {QByteArray(), QByteArray("%%%"), QByteArray("AAAA"),
                                  QByteArray("eJwzMDAwAAAEAAE=")}) {
        EXPECT_FALSE(DecodeCodeText(bad, back, &error)) << bad.constData();
        EXPECT_FALSE(error.isEmpty());
    }
}

// Songs of one tempo share their drum intervals; a song that is not in the
// catalogue must not be taken for one of them, and an excerpt of one that is
// must be found at its own offset.
TEST(IdMatching, SameAndDoubleTempoSongsAreToldApart)
{
    ScratchDir scratch;
    TCatalogService catalog;
    QString error;
    ASSERT_TRUE(catalog.Open(scratch.path(QStringLiteral("c.db")), &error)) << error.toStdString();
    QByteArray firstSong;
    const double tempos[] = {120, 120, 120, 60, 240, 90};
    for (uint32_t seed = 10; seed < 16; ++seed) {
        const QByteArray pcm = songsynth::renderPcm(seed, 30, tempos[seed - 10]);
        if (seed == 10)
            firstSong = pcm;
        TCatalogSong song;
        song.AudioHash = QString::fromLatin1(QCryptographicHash::hash(pcm, QCryptographicHash::Sha256).toHex());
        song.Title = QStringLiteral("Song %1").arg(seed);
        song.Artist = QStringLiteral("Band");
        ASSERT_TRUE(catalog.Add(song, TCatalogBuilder::CodesOfPcm(pcmSlice(pcm, 0, 30)), QByteArray(), &error))
            << error.toStdString();
    }
    // An excerpt from 7 s: found, at 7 s of song time (the code time unit is 23 ms).
    TEchoPrintCodeGenerator generator(QString(), 0);
    ASSERT_FALSE(generator.GenerateFromPcm(pcmSlice(firstSong, 7, 14)).isEmpty());
    TCodes query;
    ASSERT_TRUE(DecodeCodeText(generator.GenerateFromPcm(pcmSlice(firstSong, 7, 14)).toLatin1(), query, &error));
    const TMatchResult scores = catalog.Score(query);
    ASSERT_FALSE(scores.Candidates.empty());
    EXPECT_NEAR(scores.Candidates.front().Offset, 7000 / 23, 2);
    const auto found = catalog.Decide(scores);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().Title, QStringLiteral("Song 10"));

    // Strangers at 120 and at 60 bpm: nothing.
    for (const auto &[seed, bpm] : {std::pair{40u, 120.0}, std::pair{41u, 60.0}, std::pair{42u, 240.0}}) {
        SCOPED_TRACE(bpm);
        const QByteArray pcm = songsynth::renderPcm(seed, 20, bpm);
        ASSERT_TRUE(DecodeCodeText(generator.GenerateFromPcm(pcmSlice(pcm, 3, 14)).toLatin1(), query, &error));
        EXPECT_TRUE(catalog.Identify(query).empty());
    }
}

TEST(IdStore, MigratesOnceAndRefusesANewerSchema)
{
    ScratchDir scratch;
    const QString path = scratch.path(QStringLiteral("m.db"));
    {
        TCatalogStore store;
        QString error;
        ASSERT_TRUE(store.Open(path, &error)) << error.toStdString();
        TCatalogSong song;
        song.AudioHash = QStringLiteral("ab");
        song.Title = QStringLiteral("T");
        song.Artist = QStringLiteral("A");
        ASSERT_GT(store.PutSong(song, {{1, 2}, {3, 4}}, QByteArray("jpeg"), &error), 0) << error.toStdString();
    }
    {
        TCatalogStore again;
        QString error;
        ASSERT_TRUE(again.Open(path, &error)) << error.toStdString();
        EXPECT_EQ(again.Stats().Songs, 1);
        EXPECT_EQ(again.Stats().Codes, 2);
        int seen = 0;
        ASSERT_TRUE(again.ForEachSong(0, [&](const TCatalogSong &song, const TCodes &codes) {
            ++seen;
            EXPECT_EQ(song.Title, QStringLiteral("T"));
            ASSERT_EQ(codes.size(), 2u);
            EXPECT_EQ(codes[1].Time, 3u);
            EXPECT_EQ(codes[1].Hash, 4u);
            EXPECT_TRUE(song.HasCover);
        }, &error));
        EXPECT_EQ(seen, 1);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bump"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("UPDATE catalog_meta SET value = 99 WHERE name = 'schema_version'"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bump"));
    TCatalogStore newer;
    QString error;
    EXPECT_FALSE(newer.Open(path, &error));
    EXPECT_TRUE(error.contains(QLatin1String("newer"))) << error.toStdString();
}

// add killed in the middle of a folder: every song in the catalogue is
// whole, and running add again completes it.
TEST(IdStore, KilledAddLeavesWholeEntries)
{
    ScratchDir scratch;
    const QString library = scratch.path(QStringLiteral("lib"));
    QDir().mkpath(library);
    for (uint32_t seed = 20; seed < 24; ++seed) {
        const SongSpec spec{seed, 100.0 + seed, QStringLiteral("Song %1").arg(seed), QStringLiteral("Band"),
                            QString(), QStringLiteral("mp3")};
        ASSERT_TRUE(makeSong(library + QStringLiteral("/%1.mp3").arg(seed), spec, 20, scratch.path()));
    }
    const QString db = scratch.path(QStringLiteral("k.db"));
    QProcess add;
    add.start(binPath(QStringLiteral("velmora-idserver")), {QStringLiteral("add"), QStringLiteral("--db"), db, library});
    ASSERT_TRUE(add.waitForStarted());
    QByteArray log;
    while (!log.contains("[2/4] added") && add.state() == QProcess::Running) {
        add.waitForReadyRead(100);
        log += add.readAllStandardError();
    }
    ::kill(pid_t(add.processId()), SIGKILL);
    add.waitForFinished();

    {
        QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        check.setDatabaseName(db);
        ASSERT_TRUE(check.open());
        QSqlQuery query(check);
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT COUNT(*), SUM(length(codes) = code_count * 8) FROM songs")));
        ASSERT_TRUE(query.next());
        const int songs = query.value(0).toInt();
        EXPECT_GE(songs, 2);
        EXPECT_LE(songs, 3);
        EXPECT_EQ(query.value(1).toInt(), songs);
        query.finish();
        check.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    const ProcessResult again = idserver({QStringLiteral("add"), QStringLiteral("--db"), db, library});
    EXPECT_EQ(again.exitCode, 0) << again.err.constData();
    EXPECT_TRUE(idserver({QStringLiteral("stats"), QStringLiteral("--db"), db}).out.contains("songs: 4\n"));
}

// The same catalogue on the PostgreSQL server that the test run started.
TEST(IdPostgres, AddServeAndIdentify)
{
    const QString target = postgresTarget();
    if (target.isEmpty())
        GTEST_SKIP() << "VELMORA_TEST_POSTGRES is not set (scripts/test.sh starts a server and sets it)";
    ScratchDir scratch;
    const QString library = scratch.path(QStringLiteral("lib"));
    QDir().mkpath(library);
    const SongSpec first{30, 110, QStringLiteral("Postgres Song"), QStringLiteral("Elephant"), QStringLiteral("Rows"),
                         QStringLiteral("mp3"), true};
    const SongSpec second{31, 110, QStringLiteral("Other Row"), QStringLiteral("Elephant"), QString(),
                          QStringLiteral("mp3")};
    ASSERT_TRUE(makeSong(library + QStringLiteral("/a.mp3"), first, 25, scratch.path()));
    ASSERT_TRUE(makeSong(library + QStringLiteral("/b.mp3"), second, 25, scratch.path()));
    const ProcessResult add = idserver({QStringLiteral("add"), QStringLiteral("--db"), target, library});
    ASSERT_EQ(add.exitCode, 0) << add.err.constData();
    // Twice: the second run replaces the entries.
    ASSERT_EQ(idserver({QStringLiteral("add"), QStringLiteral("--db"), target, library}).exitCode, 0);
    const ProcessResult stats = idserver({QStringLiteral("stats"), QStringLiteral("--db"), target});
    EXPECT_TRUE(stats.out.contains("songs: 2\n")) << stats.out.constData() << stats.err.constData();
    EXPECT_TRUE(stats.out.contains("covers: 1\n")) << stats.out.constData();

    ServerProcess server;
    QString log;
    ASSERT_TRUE(server.start({QStringLiteral("--db"), target, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")},
                             &log))
        << log.toStdString();
    const QString clip = scratch.path(QStringLiteral("clip.ogg"));
    ASSERT_TRUE(makeExcerpt(library + QStringLiteral("/a.mp3"), clip, 7, 14, 0, scratch.path()));
    TIdentifySettings settings;
    settings.ServiceHost = server.url();
    settings.GeneratorType = 0;
    TIdentifyClient client(settings);
    const auto answer = client.IdentifyFile(clip);
    ASSERT_TRUE(answer) << client.LastError.toStdString();
    ASSERT_TRUE(answer->HasSongs);
    EXPECT_EQ(answer->Title, first.Title);
    EXPECT_EQ(answer->ArtistName, first.Artist);
    EXPECT_FALSE(answer->TrackCatalog->ReleaseImage.isEmpty());
}

// The decision on codes made to order: an excerpt's coherent codes far beyond
// chance give the song with every entry of its title and artist (a remaster
// is no rival), also where the song plays that passage twice, or brings it
// back twice with a few notes changed (the peak holds what the returns lack);
// the same codes under another title make the answer ambiguous; an excerpt
// of a loop that agrees in every bar, and a few chance agreements, give
// nothing.
TEST(IdMatching, EvidenceAgainstChanceAndRivals)
{
    std::mt19937 rng(11);
    auto randomSong = [&rng] { return randomCodes(rng, 2600); };
    auto excerptOf = [](const TCodes &song, uint32_t from, uint32_t length, size_t keepEvery) {
        TCodes part;
        size_t i = 0;
        for (const TFPCode &c : song)
            if (c.Time >= from && c.Time < from + length && i++ % keepEvery == 0)
                part.push_back({c.Time - from, c.Hash});
        return part;
    };
    struct Entry {
        const char *title, *artist;
        int codes;   // which of the made songs
    };
    struct Case {
        const char *name;
        std::vector<Entry> catalogue;
        size_t keepEvery;     // 1: the whole excerpt; more: a few codes survive
        size_t answers;       // entries answered
        int query = 0;        // which made song the excerpt comes from
    };
    const Case cases[] = {
        {"found", {{"A", "X", 0}, {"B", "X", 1}}, 1, 1},
        {"found from few codes", {{"A", "X", 0}, {"B", "X", 1}}, 20, 1},
        {"remaster of the same title is one song", {{"A", "X", 0}, {"a", "x", 0}, {"B", "X", 1}}, 1, 2},
        {"another title with the same codes is a rival", {{"A", "X", 0}, {"C", "X", 0}, {"B", "X", 1}}, 1, 0},
        {"chance agreements only", {{"B", "X", 1}, {"D", "X", 2}}, 1, 0},
        {"a passage the song plays twice", {{"A", "X", 3}, {"B", "X", 1}}, 1, 1},
        {"a loop that agrees in every bar", {{"A", "X", 4}, {"B", "X", 1}}, 1, 0, 4},
        {"a passage the song brings back twice with a few notes changed", {{"A", "X", 5}, {"B", "X", 1}}, 1, 1, 5},
    };
    std::vector<TCodes> songs = {randomSong(), randomSong(), randomSong()};
    // Song 0 with the excerpt's passage (10 to 30 s) again at each shift, one
    // code in changeEvery changed (the same ones each time; 0: none).
    auto withPassageAgain = [&songs](std::initializer_list<uint32_t> shifts, size_t changeEvery) {
        TCodes song = songs[0];
        for (const uint32_t shift : shifts) {
            size_t i = 0;
            for (const TFPCode &c : songs[0])
                if (c.Time >= 430 && c.Time < 1300) {
                    const bool changed = changeEvery != 0 && i++ % changeEvery == 0;
                    song.push_back({c.Time + shift, changed ? c.Hash ^ 0x5A5A5u : c.Hash});
                }
        }
        return song;
    };
    // Song 3: the passage played again from 33 s.
    songs.push_back(withPassageAgain({1000}, 0));
    // Song 4: one bar of codes (about 0.9 s) over and over.
    const TCodes bar = randomCodes(rng, 40);
    songs.emplace_back();
    for (uint32_t start = 0; start < 2600; start += 40)
        for (const TFPCode &c : bar)
            songs[4].push_back({start + c.Time, c.Hash});
    // Song 5: the passage brought back from 65 s and from 88 s, one code in
    // 18 changed: the returns hold nearly all that the passage holds, but not all.
    songs.push_back(withPassageAgain({2400, 3400}, 18));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        TCatalogService catalog;
        QString error;
        ASSERT_TRUE(catalog.Open(scratch.path(QStringLiteral("e.db")), &error)) << error.toStdString();
        int n = 0;
        for (const Entry &e : c.catalogue) {
            TCatalogSong song;
            // The song id is made from the hash's first digits.
            song.AudioHash = QString::number(++n).repeated(64);
            song.Title = QString::fromLatin1(e.title);
            song.Artist = QString::fromLatin1(e.artist);
            ASSERT_TRUE(catalog.Add(song, songs[size_t(e.codes)], QByteArray(), &error)) << error.toStdString();
        }
        // 20 s of the first made song from 10 s in (code time unit: 23 ms).
        const auto answers = catalog.Identify(excerptOf(songs[size_t(c.query)], 430, 870, c.keepEvery));
        ASSERT_EQ(answers.size(), c.answers);
        for (const TSongAnswer &a : answers)
            EXPECT_EQ(a.Title.toUpper(), QStringLiteral("A"));
    }
}

// Two servers on one PostgreSQL catalogue: each loads the index at start and
// catches up with what the other programs add or replace, so a song added
// through "add" while both serve is identified through both, and a re-tagged
// copy of it (the same audio) replaces the entry in both.
TEST(IdPostgres, TwoServersCatchUpWithOneCatalogue)
{
    const QString target = postgresTarget("VELMORA_TEST_POSTGRES_SERVERS");
    if (target.isEmpty())
        GTEST_SKIP() << "VELMORA_TEST_POSTGRES is not set (scripts/test.sh starts a server and sets it)";
    ScratchDir scratch;
    const QString before = scratch.path(QStringLiteral("before")), later = scratch.path(QStringLiteral("later")),
                  retagged = scratch.path(QStringLiteral("retagged"));
    for (const QString &dir : {before, later, retagged})
        QDir().mkpath(dir);
    const SongSpec first{41, 96, QStringLiteral("Loaded At Start"), QStringLiteral("Heron"), QString(), QStringLiteral("mp3")};
    const SongSpec added{42, 128, QStringLiteral("Added While Serving"), QStringLiteral("Heron"), QString(),
                         QStringLiteral("mp3")};
    SongSpec renamed = added;
    renamed.Title = QStringLiteral("Added While Serving (Retitled)");
    ASSERT_TRUE(makeSong(before + QStringLiteral("/a.mp3"), first, 25, scratch.path()));
    ASSERT_TRUE(makeSong(later + QStringLiteral("/b.mp3"), added, 25, scratch.path()));
    ASSERT_TRUE(makeSong(retagged + QStringLiteral("/b.mp3"), renamed, 25, scratch.path()));
    ASSERT_EQ(idserver({QStringLiteral("add"), QStringLiteral("--db"), target, before}).exitCode, 0);
    // The database may hold other tests' songs.
    const QByteArray stats = idserver({QStringLiteral("stats"), QStringLiteral("--db"), target}).out;
    const qsizetype at = stats.indexOf("songs: ");
    ASSERT_GE(at, 0) << stats.constData();
    const int songsAtStart = stats.mid(at + 7).split('\n').first().toInt();

    ServerProcess servers[2];
    for (ServerProcess &server : servers) {
        QString log;
        ASSERT_TRUE(server.start({QStringLiteral("--db"), target, QStringLiteral("--listen"),
                                  QStringLiteral("127.0.0.1:0"), QStringLiteral("--refresh"), QStringLiteral("1")},
                                 &log))
            << log.toStdString();
    }
    const QString firstClip = scratch.path(QStringLiteral("first.ogg")), addedClip = scratch.path(QStringLiteral("added.ogg"));
    ASSERT_TRUE(makeExcerpt(before + QStringLiteral("/a.mp3"), firstClip, 6, 14, 0, scratch.path()));
    ASSERT_TRUE(makeExcerpt(later + QStringLiteral("/b.mp3"), addedClip, 6, 14, 0, scratch.path()));

    // The title each server gives the clip, waiting up to 20 s for a refresh to bring it.
    auto titleThrough = [](const ServerProcess &server, const QString &clip, const QString &expected) {
        TIdentifySettings settings;
        settings.ServiceHost = server.url();
        settings.GeneratorType = 0;
        QString title;
        for (int attempt = 0; attempt < 40; ++attempt) {
            TIdentifyClient client(settings);
            const auto answer = client.IdentifyFile(clip);
            title = answer && answer->HasSongs ? answer->Title : QString();
            if (title == expected)
                break;
            QThread::msleep(500);
        }
        return title;
    };
    for (const ServerProcess &server : servers) {
        EXPECT_EQ(titleThrough(server, firstClip, first.Title), first.Title);
        EXPECT_EQ(titleThrough(server, addedClip, QString()), QString()) << "not added yet";
    }
    ASSERT_EQ(idserver({QStringLiteral("add"), QStringLiteral("--db"), target, later}).exitCode, 0);
    for (ServerProcess &server : servers)
        EXPECT_EQ(titleThrough(server, addedClip, added.Title), added.Title) << server.log().constData();
    ASSERT_EQ(idserver({QStringLiteral("add"), QStringLiteral("--db"), target, retagged}).exitCode, 0);
    for (ServerProcess &server : servers) {
        EXPECT_EQ(titleThrough(server, addedClip, renamed.Title), renamed.Title) << server.log().constData();
        // Caught up, not reloaded: the log counts the songs after each catch-up.
        const QByteArray log = server.log();
        EXPECT_TRUE(log.contains("catalogue refreshed: " + QByteArray::number(songsAtStart + 1) + " songs")) << log.constData();
        EXPECT_FALSE(log.contains("catalogue refreshed: " + QByteArray::number(songsAtStart + 2) + " songs")) << log.constData();
    }
}

// Songs added after the build live in a side table until Compact folds them
// in; the answers must not change, and removed songs must stay out.
TEST(IdIndex, CompactKeepsAnswersAndRemovals)
{
    std::mt19937 rng(7);
    auto randomSong = [&rng] { return randomCodes(rng, 2000, 4); };
    std::vector<TCodes> songs;
    for (int i = 0; i < 5; ++i)
        songs.push_back(randomSong());
    TFingerprintIndex index;
    index.Build({songs[0], songs[1], songs[2]});
    EXPECT_EQ(index.Add(songs[3]), 3u);
    EXPECT_EQ(index.Add(songs[4]), 4u);
    index.Remove(1);

    auto excerptOf = [](const TCodes &song, uint32_t from) {
        TCodes part;
        for (const TFPCode &c : song)
            if (c.Time >= from && c.Time < from + 600)
                part.push_back({c.Time - from, c.Hash});
        return part;
    };
    for (const bool compacted : {false, true}) {
        SCOPED_TRACE(compacted ? "after Compact" : "before Compact");
        if (compacted)
            index.Compact();
        EXPECT_EQ(index.LiveSongs(), 4u);
        for (const uint32_t slot : {0u, 3u, 4u}) {
            const TMatchResult r = index.Match(excerptOf(songs[slot], 700));
            ASSERT_FALSE(r.Candidates.empty());
            EXPECT_EQ(r.Candidates.front().Song, slot);
            EXPECT_EQ(r.Candidates.front().Offset, 700);
        }
        const TMatchResult gone = index.Match(excerptOf(songs[1], 700));
        for (const TMatchCandidate &c : gone.Candidates)
            EXPECT_NE(c.Song, 1u);
    }
}

// A posting packs the slot and the code time into 24 bits each; neither may
// leak into the other at the edges of their ranges.
TEST(IdIndex, PostingsKeepSlotAndTimeApart)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0}, {1, 0}, {0, 1}, {0xFFFF, 0xFF}, {0x10000, 0x100}, {0xFFFFFF, 0},
        {0, 0xFFFFF},   // the largest time a code text can carry (5 hex digits)
        {TIndexPosting::MaxSlots - 1, TIndexPosting::MaxTime}, {123456, 78260},
    };
    for (const auto &[song, time] : cases) {
        const TIndexPosting posting(song, time);
        EXPECT_EQ(posting.Song(), song) << song << " " << time;
        EXPECT_EQ(posting.Time(), time) << song << " " << time;
    }
}
