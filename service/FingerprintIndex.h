#pragma once
// The matching index: for every 20-bit code hash, the (song, time) places
// where it occurs, held in two flat arrays (bucket starts and postings) built
// in one counting sort. Songs added later go to a small side table until the
// next rebuild; replaced songs are marked gone and their hashes stop
// counting in the document frequencies at once. Reads may run on many
// threads at once; changes take a write lock.
#include "identify/unEPCodegenerator.h"

#include <cstdint>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace service {

// One place of a hash: the song's slot and the code time (in the
// generator's 23 ms units), 24 bits each in six bytes, since the postings
// are nearly all of the index's memory.
class TIndexPosting {
public:
    static constexpr uint32_t MaxSlots = 1u << 24;
    static constexpr uint32_t MaxTime = (1u << 24) - 1;   // about 107 hours

    TIndexPosting() = default;
    TIndexPosting(uint32_t song, uint32_t time)
        : songLow_(uint16_t(song)), songHighTimeLow_(uint16_t(((song >> 16) & 0xFFu) | ((time & 0xFFu) << 8))),
          timeHigh_(uint16_t(time >> 8))
    {
    }
    uint32_t Song() const { return songLow_ | (uint32_t(songHighTimeLow_ & 0xFFu) << 16); }
    uint32_t Time() const { return (uint32_t(songHighTimeLow_) >> 8) | (uint32_t(timeHigh_) << 8); }

private:
    uint16_t songLow_ = 0, songHighTimeLow_ = 0, timeHigh_ = 0;
};
static_assert(sizeof(TIndexPosting) == 6);

struct TMatchCandidate {
    uint32_t Song = 0;
    double Score = 0;        // weighted query codes that agree on one time offset (±1)
    int32_t Offset = 0;      // song time minus query time at the peak

    // The evidence, counted in rarity units: a query code whose hash no
    // other song has counts 1, a hash that many songs share counts less.
    double Coherent = 0;     // query hashes agreeing in the fullest window of three offsets
    double Chance = 0;       // what one window of this song holds by chance, on average
    double Elsewhere = 0;    // the fullest window away from that one
    double SecondElsewhere = 0;   // the fullest window away from both: the background
    // The query hashes found in the fullest window and not in the background
    // window, and those found in the background and not in the fullest.
    double PeakOnly = 0;
    double BackgroundOnly = 0;
    uint32_t Windows = 0;    // offsets the fullest window was chosen from
};

struct TMatchResult {
    double QueryWeight = 0;                  // the weight all query codes would give
    int QueryCodes = 0;                      // distinct informative query codes
    double QueryRarity = 0;                  // the query's distinct hashes in rarity units
    uint32_t Songs = 0;                      // live songs the query was compared with
    std::vector<TMatchCandidate> Candidates; // best peak first
};

class TFingerprintIndex {
public:
    static constexpr uint32_t HashCount = 1u << 20;

    // Replaces the whole index by these songs; slot i is songs[i].
    void Build(const std::vector<TCodes> &songs);
    // Adds one song and answers its slot.
    uint32_t Add(const TCodes &codes);
    // The slot's song no longer matches.
    void Remove(uint32_t slot);
    // Folds the side table into the flat arrays (codes of removed songs are dropped
    // from the arrays, slots stay).
    void Compact();

    // Scores the query against the catalogue: candidates by the weight of
    // shared hashes, then each candidate's best time-offset peak. The first
    // step ignores time, so songs that share a rhythm crowd it: at 10,000
    // benchmark songs of eleven tempos the right one was among the best 16
    // for 81 % of the queries, among 32 for 88 % (98.5 % when the songs take
    // any tempo); more candidates also show the rule the strongest rival of
    // another title.
    TMatchResult Match(const TCodes &query, size_t maxCandidates = 32) const;

    uint32_t SlotCount() const;
    uint32_t LiveSongs() const;
    uint64_t PostingCount() const;
    // True when the side table has grown large enough that a Compact pays off.
    bool WantsCompact() const;
    uint64_t MemoryBytes() const;

    // Codes of one song as the index keeps them: padding codes left out,
    // each (hash, time) once, sorted by hash.
    static std::vector<std::pair<uint32_t, uint32_t>> Informative(const TCodes &codes);

private:
    void rebuildLocked(const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> &songs);
    void countHashesLocked(uint32_t slot, const std::vector<std::pair<uint32_t, uint32_t>> &song);
    double weight(uint32_t documentFrequency, uint32_t liveSongs) const;

    mutable std::shared_mutex mutex_;
    std::vector<uint32_t> starts_;            // HashCount + 1 bucket starts into postings_
    std::vector<TIndexPosting> postings_;     // sorted by hash, then song, then time
    std::vector<uint32_t> frequency_;         // songs per hash (main and side table)
    std::unordered_map<uint32_t, std::vector<TIndexPosting>> added_;
    uint64_t addedPostings_ = 0;
    std::vector<uint8_t> removed_;            // per slot
    std::vector<std::vector<uint32_t>> slotHashes_;  // per slot: its distinct hashes, for Remove
    std::vector<uint32_t> slotEnd_;           // per slot: one past its last code time
    uint32_t live_ = 0;
};

} // namespace service
