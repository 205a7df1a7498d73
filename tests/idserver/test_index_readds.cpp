// The index's hash weights stay exact however often a song is added again:
// a replaced song's hashes stop counting at once, so the song's own hashes
// never come to look common (and weak) through its earlier copies.
#include "service/CatalogService.h"
#include "service/FingerprintIndex.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace service;

namespace {

TCodes randomSong(std::mt19937 &rng, uint32_t length = 2000)
{
    TCodes codes;
    for (uint32_t t = 0; t < length; t += 1 + rng() % 4)
        codes.push_back({t, uint32_t(rng() % TFingerprintIndex::HashCount)});
    return codes;
}

TCodes excerptOf(const TCodes &song, uint32_t from, uint32_t length)
{
    TCodes part;
    for (const TFPCode &c : song)
        if (c.Time >= from && c.Time < from + length)
            part.push_back({c.Time - from, c.Hash});
    return part;
}

void expectSameMatch(const TMatchResult &a, const TMatchResult &b)
{
    ASSERT_FALSE(a.Candidates.empty());
    ASSERT_FALSE(b.Candidates.empty());
    EXPECT_DOUBLE_EQ(a.QueryWeight, b.QueryWeight);
    EXPECT_DOUBLE_EQ(a.Candidates.front().Score, b.Candidates.front().Score);
    EXPECT_EQ(a.Candidates.front().Offset, b.Candidates.front().Offset);
}

} // namespace

TEST(IdIndex, ReAddsKeepTheWeightsOfAFreshIndex)
{
    std::mt19937 rng(7);
    std::vector<TCodes> songs;
    for (int i = 0; i < 20; ++i)
        songs.push_back(randomSong(rng));
    const TCodes query = excerptOf(songs[0], 300, 400);

    TFingerprintIndex fresh;
    fresh.Build(songs);
    const TMatchResult expected = fresh.Match(query);

    // Song 0 replaced 40 times, once folded into the flat arrays midway.
    TFingerprintIndex readded;
    readded.Build(songs);
    uint32_t slot = 0;
    for (int round = 0; round < 40; ++round) {
        readded.Remove(slot);
        slot = readded.Add(songs[0]);
        if (round == 20)
            readded.Compact();
        SCOPED_TRACE(round);
        const TMatchResult now = readded.Match(query);
        expectSameMatch(now, expected);
        ASSERT_FALSE(now.Candidates.empty());
        EXPECT_EQ(now.Candidates.front().Song, slot);
    }
    EXPECT_EQ(readded.LiveSongs(), 20u);
}

// Another program re-adds a song while this one serves: each refresh swaps
// the old entry for the new one in one step, so no query in between finds
// nothing.
TEST(IdCatalogue, RefreshesAreSeenWholeByQueries)
{
    testsupport::ScratchDir scratch;
    const QString db = scratch.path(QStringLiteral("refresh.db"));
    TCatalogService writer;
    QString error;
    ASSERT_TRUE(writer.Open(db, &error)) << error.toStdString();
    std::mt19937 rng(11);
    std::vector<TCodes> codes;
    std::vector<TCatalogSong> songs;
    for (int i = 0; i < 4; ++i) {
        codes.push_back(randomSong(rng));
        TCatalogSong song;
        song.AudioHash = QStringLiteral("hash%1").arg(i);
        song.Title = QStringLiteral("Song %1").arg(i);
        song.Artist = QStringLiteral("Band");
        songs.push_back(song);
        ASSERT_TRUE(writer.Add(songs.back(), codes.back(), QByteArray(), &error)) << error.toStdString();
    }
    TCatalogService server;
    ASSERT_TRUE(server.Open(db, &error)) << error.toStdString();
    const TCodes query = excerptOf(codes[0], 200, 300);
    ASSERT_FALSE(server.Identify(query).empty());

    std::atomic<bool> done{false};
    std::atomic<int> queries{0}, empty{0};
    std::thread asking([&] {
        while (!done) {
            ++queries;
            if (server.Identify(query).empty())
                ++empty;
        }
    });
    for (int round = 0; round < 25; ++round) {
        TCatalogSong again = songs[0];   // the same audio: replaces the entry
        if (!writer.Add(again, codes[0], QByteArray(), &error))
            ADD_FAILURE() << error.toStdString();
        QString refreshError;
        EXPECT_TRUE(server.Refresh(&refreshError)) << refreshError.toStdString();
    }
    done = true;
    asking.join();
    EXPECT_GT(queries.load(), 25);
    EXPECT_EQ(empty.load(), 0) << "of " << queries.load() << " queries";
    EXPECT_EQ(server.Identify(query).front().Title, QStringLiteral("Song 0"));
}
