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
// Windows this far from the peak are another alignment, not the peak's edge.
constexpr size_t SecondPeakDistance = 6;

struct OffsetVote {
    int32_t Offset;
    float Weight;   // the code's weight shared among its hash's places in the song
    float Rarity;   // the hash's rarity
    uint32_t Hash;  // which of the query's hashes
};

uint32_t endOf(const std::vector<std::pair<uint32_t, uint32_t>> &song)
{
    uint32_t end = 0;
    for (const auto &[hash, time] : song)
        end = std::max(end, time + 1);
    return end;
}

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
    // One place per hash within a time unit either side: overlapping
    // analysis windows find the same onset again one unit apart.
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](const auto &kept, const auto &next) {
                                return kept.first == next.first && next.second <= kept.second + 1;
                            }),
                pairs.end());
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
    slotHashes_.assign(songs.size(), {});
    slotEnd_.assign(songs.size(), 0);
    for (uint32_t slot = 0; slot < songs.size(); ++slot) {
        slotEnd_[slot] = endOf(songs[slot]);
        for (const auto &[hash, time] : songs[slot])
            ++starts_[hash + 1];
        countHashesLocked(slot, songs[slot]);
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
    slotHashes_.emplace_back();
    slotEnd_.push_back(endOf(informative));
    ++live_;
    for (const auto &[hash, time] : informative)
        added_[hash].push_back(TIndexPosting{slot, time});
    countHashesLocked(slot, informative);
    addedPostings_ += informative.size();
    return slot;
}

void TFingerprintIndex::countHashesLocked(uint32_t slot, const std::vector<std::pair<uint32_t, uint32_t>> &song)
{
    // The codes come sorted by hash: each distinct hash counts the song once.
    std::vector<uint32_t> &hashes = slotHashes_[slot];
    for (const auto &[hash, time] : song) {
        if (!hashes.empty() && hashes.back() == hash)
            continue;
        hashes.push_back(hash);
        ++frequency_[hash];
    }
    hashes.shrink_to_fit();
}

void TFingerprintIndex::Remove(uint32_t slot)
{
    std::unique_lock lock(mutex_);
    if (slot < removed_.size() && !removed_[slot]) {
        removed_[slot] = 1;
        --live_;
        // The song's hashes stop counting at once: a song added again and
        // again would otherwise make its own hashes look common, and weak.
        for (const uint32_t hash : slotHashes_[slot])
            --frequency_[hash];
        std::vector<uint32_t>().swap(slotHashes_[slot]);
    }
}

void TFingerprintIndex::Compact()
{
    std::unique_lock lock(mutex_);
    // Gather each live slot's codes back out of the arrays and the side table.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> songs(removed_.size());
    for (uint32_t h = 0; h < HashCount && !starts_.empty(); ++h) {
        for (uint32_t i = starts_[h]; i < starts_[h + 1]; ++i)
            if (!removed_[postings_[i].Song()])
                songs[postings_[i].Song()].emplace_back(h, postings_[i].Time());
    }
    for (const auto &[hash, places] : added_)
        for (const TIndexPosting &p : places)
            if (!removed_[p.Song()])
                songs[p.Song()].emplace_back(hash, p.Time());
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

// Sums of three neighbouring offsets, each ending at its index.
static std::vector<float> windowsOfThree(const std::vector<float> &histogram)
{
    std::vector<float> windows(histogram.size(), 0.0f);
    double sum = 0;
    for (size_t i = 0; i < histogram.size(); ++i) {
        sum += histogram[i];
        if (i >= 3)
            sum -= histogram[i - 3];
        windows[i] = float(sum);
    }
    return windows;
}

// Where countEvidence found the peak and the background: windows end at
// their index and span the two offsets before it.
struct EvidenceWindows {
    size_t Peak = 0;
    size_t Background = SIZE_MAX;   // none: every window is near the peak or its twin
};

// The fullest window of three offsets in rarity units, and the song's own
// background: the fullest window clear of it, and the fullest clear of both
// (a repeated chorus gives one such window, a drum grid one in every bar).
static EvidenceWindows countEvidence(const std::vector<float> &rarity, TMatchCandidate &candidate)
{
    EvidenceWindows at;
    const std::vector<float> windows = windowsOfThree(rarity);
    at.Peak = size_t(std::max_element(windows.begin(), windows.end()) - windows.begin());
    candidate.Coherent = windows[at.Peak];
    auto clearOf = [](size_t i, size_t taken) { return i + SecondPeakDistance < taken || i > taken + SecondPeakDistance; };
    // The fullest window that keeps clear of the given ones, or SIZE_MAX.
    auto fullestClearOf = [&](size_t first, size_t second) {
        size_t fullest = SIZE_MAX;
        for (size_t i = 0; i < windows.size(); ++i)
            if (clearOf(i, first) && (second == SIZE_MAX || clearOf(i, second))
                && (fullest == SIZE_MAX || windows[i] > windows[fullest]))
                fullest = i;
        return fullest;
    };
    const size_t twin = fullestClearOf(at.Peak, SIZE_MAX);
    if (twin == SIZE_MAX)
        return at;
    candidate.Elsewhere = windows[twin];
    at.Background = fullestClearOf(at.Peak, twin);
    if (at.Background != SIZE_MAX)
        candidate.SecondElsewhere = windows[at.Background];
    return at;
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
        double Rarity;        // the weight against that of a hash found in one song only
    };
    result.Songs = liveSongs;
    const double rarest = weight(1, liveSongs);
    uint32_t queryEnd = 0;
    std::vector<QueryHash> hashes;
    for (size_t i = 0; i < codes.size();) {
        size_t j = i;
        while (j < codes.size() && codes[j].first == codes[i].first)
            ++j;
        const uint32_t frequency = frequency_[codes[i].first];
        if (frequency <= commonLimit) {
            const double w = weight(frequency, liveSongs);
            hashes.push_back({codes[i].first, i, j, w, w / rarest});
            result.QueryRarity += w / rarest;
            result.QueryWeight += w * double(j - i);
            result.QueryCodes += int(j - i);
            for (size_t k = i; k < j; ++k)
                queryEnd = std::max(queryEnd, codes[k].second + 1);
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
            if (postings_[i].Song() != last)
                vote(postings_[i].Song(), float(qh.Weight));
            last = postings_[i].Song();
        }
        if (const auto it = added_.find(qh.Hash); it != added_.end()) {
            last = UINT32_MAX;
            for (const TIndexPosting &p : it->second) {
                if (p.Song() != last)
                    vote(p.Song(), float(qh.Weight));
                last = p.Song();
            }
        }
    }
    const size_t keep = std::min(maxCandidates, touched.size());
    std::partial_sort(touched.begin(), touched.begin() + ptrdiff_t(keep), touched.end(),
                      [](uint32_t a, uint32_t b) { return shared[a] > shared[b] || (shared[a] == shared[b] && a < b); });
    std::vector<uint32_t> candidates(touched.begin(), touched.begin() + ptrdiff_t(keep));
    for (const uint32_t song : touched)
        shared[song] = 0.0f;

    // Each candidate's best offset. A query code gives its weight once per
    // candidate, spread over every place its hash has in the song: a hash
    // that a drum grid repeats in every bar adds a little to many offsets,
    // a hash found once adds all of its weight to one.
    std::vector<OffsetVote> votes;
    std::vector<uint8_t> inWindow;   // per query hash: 1 at the peak, 2 at the background
    for (const uint32_t song : candidates) {
        votes.clear();
        int32_t low = INT32_MAX, high = INT32_MIN;
        // Chance: m query codes of a hash that has k places in the song put
        // 3mk/R votes, on average, into one window of three of the R
        // offsets; the hash is in the window by chance at most that often.
        const uint32_t offsets = slotEnd_[song] + queryEnd + 1;
        double chance = 0;
        for (const QueryHash &qh : hashes) {
            const TIndexPosting *begin = postings_.data() + starts_[qh.Hash];
            const TIndexPosting *end = postings_.data() + starts_[qh.Hash + 1];
            const auto range = std::equal_range(begin, end, TIndexPosting{song, 0},
                                                [](const TIndexPosting &a, const TIndexPosting &b) { return a.Song() < b.Song(); });
            const TIndexPosting *addedBegin = nullptr, *addedEnd = nullptr;
            if (const auto it = added_.find(qh.Hash); it != added_.end()) {
                addedBegin = it->second.data();
                addedEnd = addedBegin + it->second.size();
            }
            size_t places = size_t(range.second - range.first);
            for (const TIndexPosting *p = addedBegin; p != addedEnd; ++p)
                places += p->Song() == song ? 1 : 0;
            if (places == 0)
                continue;
            const float share = float(qh.Weight / double(places));
            chance += qh.Rarity
                * std::min(1.0, double(qh.Last - qh.First) * 3.0 * double(std::min(places, MaxPlacesPerHash)) / double(offsets));
            const uint32_t hashIndex = uint32_t(&qh - hashes.data());
            size_t used = 0;
            auto addPlace = [&](const TIndexPosting &p) {
                for (size_t k = qh.First; k < qh.Last; ++k) {
                    const int32_t offset = int32_t(p.Time()) - int32_t(codes[k].second);
                    votes.push_back({offset, share, float(qh.Rarity), hashIndex});
                    low = std::min(low, offset);
                    high = std::max(high, offset);
                }
            };
            for (const TIndexPosting *p = range.first; p != range.second && used < MaxPlacesPerHash; ++p, ++used)
                addPlace(*p);
            for (const TIndexPosting *p = addedBegin; p != addedEnd && used < MaxPlacesPerHash; ++p)
                if (p->Song() == song)
                    addPlace(*p), ++used;
        }
        TMatchCandidate best{song, 0, 0};
        best.Chance = chance;
        best.Windows = offsets;
        if (!votes.empty()) {
            // Histogram over offsets, then the best window of three neighbours.
            std::vector<float> histogram(size_t(int64_t(high) - low + 1), 0.0f);
            // The evidence counts each query hash once per offset: a hash
            // that a drum grid repeats in the query and in the song lines up
            // many times at one offset, yet is one agreement.
            std::vector<float> rarity(histogram.size(), 0.0f);
            std::vector<uint32_t> counted(histogram.size(), UINT32_MAX);
            for (const OffsetVote &v : votes) {
                const size_t at = size_t(v.Offset - low);
                histogram[at] += v.Weight;
                if (counted[at] != v.Hash) {
                    counted[at] = v.Hash;
                    rarity[at] += v.Rarity;
                }
            }
            const EvidenceWindows found = countEvidence(rarity, best);
            // Which hashes agree at the peak, which at the background: a loop
            // agrees at both with the same hashes, the song at its peak with
            // hashes that the background lacks.
            inWindow.assign(hashes.size(), 0);
            auto within = [](size_t bin, size_t window) { return window != SIZE_MAX && bin <= window && bin + 2 >= window; };
            for (const OffsetVote &v : votes) {
                const size_t bin = size_t(v.Offset - low);
                inWindow[v.Hash] |= uint8_t((within(bin, found.Peak) ? 1 : 0) | (within(bin, found.Background) ? 2 : 0));
            }
            for (size_t h = 0; h < hashes.size(); ++h) {
                if (inWindow[h] == 1)
                    best.PeakOnly += hashes[h].Rarity;
                else if (inWindow[h] == 2)
                    best.BackgroundOnly += hashes[h].Rarity;
            }
            const std::vector<float> windows = windowsOfThree(histogram);
            size_t peak = 0;
            for (size_t i = 0; i < windows.size(); ++i)
                if (windows[i] > best.Score + 1e-9) {
                    best.Score = windows[i];
                    peak = i;
                }
            // The offset is the fullest bin of the best window.
            size_t fullest = peak;
            for (size_t j = peak >= 2 ? peak - 2 : 0; j <= peak; ++j)
                if (histogram[j] > histogram[fullest])
                    fullest = j;
            best.Offset = low + int32_t(fullest);
        }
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

bool TFingerprintIndex::WantsCompact() const
{
    std::shared_lock lock(mutex_);
    // The side table costs a hash lookup per query hash and more memory per posting.
    return addedPostings_ > std::max<uint64_t>(1000000, postings_.size() / 4);
}

uint64_t TFingerprintIndex::MemoryBytes() const
{
    std::shared_lock lock(mutex_);
    uint64_t slotHashBytes = slotHashes_.capacity() * sizeof(std::vector<uint32_t>);
    for (const auto &hashes : slotHashes_)
        slotHashBytes += hashes.capacity() * sizeof(uint32_t);
    return slotHashBytes + starts_.capacity() * sizeof(uint32_t) + frequency_.capacity() * sizeof(uint32_t)
        + postings_.capacity() * sizeof(TIndexPosting) + addedPostings_ * (sizeof(TIndexPosting) + 8)
        + added_.size() * 48 + removed_.capacity();
}

} // namespace service
