// The index's hash weights stay exact however often a song is added again:
// a replaced song's hashes stop counting at once, so the song's own hashes
// never come to look common (and weak) through its earlier copies.
#include "service/FingerprintIndex.h"

#include <gtest/gtest.h>

#include <random>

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
