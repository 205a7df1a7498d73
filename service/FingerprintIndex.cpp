#include "service/FingerprintIndex.h"

#include "service/CodeText.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace service {

namespace {

// One song contributes at most this many places per hash to a candidate's
// offset histogram: a drum grid can repeat one hash in every bar.
constexpr size_t MaxPlacesPerHash = 48;

struct OffsetVote {
    int32_t Offset;
    uint32_t Code;   // index into the query's informative codes
};

} // namespace

std::vector<std::pair<uint32_t, uint32_t>> TFingerprintIndex::Informative(const TCodes &codes)
{
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    pairs.reserve(codes.size());
    for (const TFPCode &code : codes) {
        const uint32_t hash = code.Hash & (HashCount - 1);
        if (!IsPaddingHash(hash))
            pairs.emplace_back(hash, code.Time);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

void TFingerprintIndex::Build(const std::vector<TCodes> &songs)
{
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> informative;
    informative.reserve(songs.size());
    for (const TCodes &codes : songs)
        informative.push_back(Informative(codes));
    std::unique_lock lock(mutex_);
    rebuildLocked(informative);
}

void TFingerprintIndex::rebuildLocked(const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> &songs)
{
    starts_.assign(HashCount + 1, 0);
    frequency_.assign(HashCount, 0);
    for (const auto &song : songs) {
        uint32_t previous = HashCount;
        for (const auto &[hash, time] : song) {
            ++starts_[hash + 1];
            if (hash != previous)
                ++frequency_[hash];
            previous = hash;
        }
    }
    for (uint32_t h = 0; h < HashCount; ++h)
        starts_[h + 1] += starts_[h];
    postings_.assign(starts_[HashCount], TIndexPosting{0, 0});
    std::vector<uint32_t> fill(starts_.begin(), starts_.end() - 1);
    for (uint32_t slot = 0; slot < songs.size(); ++slot)
        for (const auto &[hash, time] : songs[slot])
            postings_[fill[hash]++] = TIndexPosting{slot, time};
    added_.clear();
    addedPostings_ = 0;
    removed_.assign(songs.size(), 0);
    live_ = uint32_t(songs.size());
}

uint32_t TFingerprintIndex::Add(const TCodes &codes)
{
    const auto informative = Informative(codes);
    std::unique_lock lock(mutex_);
    if (starts_.empty()) {
        starts_.assign(HashCount + 1, 0);
        frequency_.assign(HashCount, 0);
    }
    const uint32_t slot = uint32_t(removed_.size());
    removed_.push_back(0);
    ++live_;
    uint32_t previous = HashCount;
    for (const auto &[hash, time] : informative) {
        added_[hash].push_back(TIndexPosting{slot, time});
        if (hash != previous)
            ++frequency_[hash];
        previous = hash;
    }
    addedPostings_ += informative.size();
    return slot;
}

void TFingerprintIndex::Remove(uint32_t slot)
{
    std::unique_lock lock(mutex_);
    if (slot < removed_.size() && !removed_[slot]) {
        removed_[slot] = 1;
        --live_;
    }
}

void TFingerprintIndex::Compact()
{
    std::unique_lock lock(mutex_);
    // Gather each live slot's codes back out of the arrays and the side table.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> songs(removed_.size());
    for (uint32_t h = 0; h < HashCount && !starts_.empty(); ++h) {
        for (uint32_t i = starts_[h]; i < starts_[h + 1]; ++i)
            if (!removed_[postings_[i].Song])
                songs[postings_[i].Song].emplace_back(h, postings_[i].Time);
    }
    for (const auto &[hash, places] : added_)
        for (const TIndexPosting &p : places)
            if (!removed_[p.Song])
                songs[p.Song].emplace_back(hash, p.Time);
    for (auto &song : songs)
        std::sort(song.begin(), song.end());
    const std::vector<uint8_t> removed = removed_;
    rebuildLocked(songs);
    // Slots keep their numbers; the removed ones stay removed.
    removed_ = removed;
    live_ = uint32_t(std::count(removed_.begin(), removed_.end(), 0));
}

double TFingerprintIndex::weight(uint32_t documentFrequency, uint32_t liveSongs) const
{
    // Inverse document frequency: a hash that many songs share says little.
    return std::log(1.0 + double(std::max<uint32_t>(liveSongs, 1)) / double(std::max<uint32_t>(documentFrequency, 1)));
}

TMatchResult TFingerprintIndex::Match(const TCodes &query, size_t maxCandidates) const
{
    TMatchResult result;
    const auto codes = Informative(query);
    std::shared_lock lock(mutex_);
    if (starts_.empty() || codes.empty())
        return result;
    const uint32_t liveSongs = std::max<uint32_t>(live_, 1);
    // A hash found in more songs than this is a common rhythm pattern, not a
    // fingerprint; it is neither scanned nor counted.
    const uint32_t commonLimit = std::max<uint32_t>(64, liveSongs / 10);

    struct QueryHash {
        uint32_t Hash;
        size_t First, Last;   // range in codes
        double Weight;
    };
    std::vector<QueryHash> hashes;
    for (size_t i = 0; i < codes.size();) {
        size_t j = i;
        while (j < codes.size() && codes[j].first == codes[i].first)
            ++j;
        const uint32_t frequency = frequency_[codes[i].first];
        if (frequency <= commonLimit) {
            const double w = weight(frequency, liveSongs);
            hashes.push_back({codes[i].first, i, j, w});
            result.QueryWeight += w * double(j - i);
            result.QueryCodes += int(j - i);
        }
        i = j;
    }

    // Candidates: the weight of the hashes each song shares with the query.
    thread_local std::vector<float> shared;
    thread_local std::vector<uint32_t> touched;
    shared.resize(removed_.size(), 0.0f);
    touched.clear();
    auto vote = [&](uint32_t song, float w) {
        if (removed_[song])
            return;
        if (shared[song] == 0.0f)
            touched.push_back(song);
        shared[song] += w;
    };
    for (const QueryHash &qh : hashes) {
        uint32_t last = UINT32_MAX;
        for (uint32_t i = starts_[qh.Hash]; i < starts_[qh.Hash + 1]; ++i) {
            if (postings_[i].Song != last)
                vote(postings_[i].Song, float(qh.Weight));
            last = postings_[i].Song;
        }
        if (const auto it = added_.find(qh.Hash); it != added_.end()) {
            last = UINT32_MAX;
            for (const TIndexPosting &p : it->second) {
                if (p.Song != last)
                    vote(p.Song, float(qh.Weight));
                last = p.Song;
            }
        }
    }
    const size_t keep = std::min(maxCandidates, touched.size());
    std::partial_sort(touched.begin(), touched.begin() + ptrdiff_t(keep), touched.end(),
                      [](uint32_t a, uint32_t b) { return shared[a] > shared[b] || (shared[a] == shared[b] && a < b); });
    std::vector<uint32_t> candidates(touched.begin(), touched.begin() + ptrdiff_t(keep));
    for (const uint32_t song : touched)
        shared[song] = 0.0f;

    // Each candidate's best offset: every query code counts once in a window
    // of three neighbouring offsets, however often its hash repeats there.
    std::vector<OffsetVote> votes;
    std::vector<uint32_t> inWindow(codes.size(), 0);
    std::vector<double> codeWeight(codes.size(), 0.0);
    for (const QueryHash &qh : hashes)
        for (size_t k = qh.First; k < qh.Last; ++k)
            codeWeight[k] = qh.Weight;
    for (const uint32_t song : candidates) {
        votes.clear();
        auto addPlaces = [&](const TIndexPosting *begin, const TIndexPosting *end, const QueryHash &qh) {
            size_t places = 0;
            for (const TIndexPosting *p = begin; p != end && places < MaxPlacesPerHash; ++p) {
                if (p->Song != song)
                    continue;
                ++places;
                for (size_t k = qh.First; k < qh.Last; ++k)
                    votes.push_back({int32_t(p->Time) - int32_t(codes[k].second), uint32_t(k)});
            }
        };
        for (const QueryHash &qh : hashes) {
            const TIndexPosting *begin = postings_.data() + starts_[qh.Hash];
            const TIndexPosting *end = postings_.data() + starts_[qh.Hash + 1];
            const auto range = std::equal_range(begin, end, TIndexPosting{song, 0},
                                                [](const TIndexPosting &a, const TIndexPosting &b) { return a.Song < b.Song; });
            addPlaces(range.first, range.second, qh);
            if (const auto it = added_.find(qh.Hash); it != added_.end())
                addPlaces(it->second.data(), it->second.data() + it->second.size(), qh);
        }
        std::sort(votes.begin(), votes.end(), [](const OffsetVote &a, const OffsetVote &b) {
            return a.Offset < b.Offset || (a.Offset == b.Offset && a.Code < b.Code);
        });
        TMatchCandidate best{song, 0, 0};
        double sum = 0;
        size_t left = 0;
        for (size_t right = 0; right < votes.size();) {
            const int32_t offset = votes[right].Offset;
            for (; right < votes.size() && votes[right].Offset == offset; ++right)
                if (inWindow[votes[right].Code]++ == 0)
                    sum += codeWeight[votes[right].Code];
            for (; votes[left].Offset < offset - 2; ++left)
                if (--inWindow[votes[left].Code] == 0)
                    sum -= codeWeight[votes[left].Code];
            if (sum > best.Score + 1e-9) {
                best.Score = sum;
                best.Offset = offset - 1;
            }
        }
        for (; left < votes.size(); ++left)
            --inWindow[votes[left].Code];
        result.Candidates.push_back(best);
    }
    std::sort(result.Candidates.begin(), result.Candidates.end(), [](const TMatchCandidate &a, const TMatchCandidate &b) {
        return a.Score > b.Score || (a.Score == b.Score && a.Song < b.Song);
    });
    return result;
}

uint32_t TFingerprintIndex::SlotCount() const
{
    std::shared_lock lock(mutex_);
    return uint32_t(removed_.size());
}

uint32_t TFingerprintIndex::LiveSongs() const
{
    std::shared_lock lock(mutex_);
    return live_;
}

uint64_t TFingerprintIndex::PostingCount() const
{
    std::shared_lock lock(mutex_);
    return postings_.size() + addedPostings_;
}

uint64_t TFingerprintIndex::MemoryBytes() const
{
    std::shared_lock lock(mutex_);
    return starts_.capacity() * sizeof(uint32_t) + frequency_.capacity() * sizeof(uint32_t)
        + postings_.capacity() * sizeof(TIndexPosting) + addedPostings_ * (sizeof(TIndexPosting) + 8)
        + added_.size() * 48 + removed_.capacity();
}

} // namespace service
