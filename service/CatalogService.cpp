#include "service/CatalogService.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace service {

TCatalogService::TCatalogService() = default;
TCatalogService::~TCatalogService() = default;

TCatalogService::Entry TCatalogService::makeEntry(const TCatalogSong &song)
{
    const QByteArray artistHash = QCryptographicHash::hash(song.Artist.toLower().toUtf8(), QCryptographicHash::Sha1);
    return Entry{song, SongIdFor(song.AudioHash), QStringLiteral("TR") + song.AudioHash.mid(16, 16).toUpper(),
                 QStringLiteral("AR") + QString::fromLatin1(artistHash.toHex().left(16).toUpper())};
}

QString TCatalogService::SongIdFor(const QString &audioHash)
{
    return QStringLiteral("SO") + audioHash.left(16).toUpper();
}

bool TCatalogService::Open(const QString &target, QString *error)
{
    if (!store_.Open(target, error))
        return false;
    std::vector<TCodes> codes;
    std::unique_lock lock(mutex_);
    generation_ = store_.Generation();
    // The removal feed's end is read before the songs: a replacement that
    // comes in between is replayed at the next catch-up, never missed.
    lastRemoval_ = 0;
    if (!store_.ForEachRemoval(0, [this](int64_t seq, int64_t) { lastRemoval_ = seq; }, error))
        return false;
    entries_.clear();
    slotByRow_.clear();
    slotBySongId_.clear();
    std::vector<TCatalogSong> songs;
    if (!store_.ForEachSong(0, [&](const TCatalogSong &song, const TCodes &songCodes) {
            songs.push_back(song);
            codes.push_back(songCodes);
        }, error))
        return false;
    if (songs.size() >= TIndexPosting::MaxSlots) {
        *error = QStringLiteral("the catalogue has more songs than one index holds (%1)").arg(TIndexPosting::MaxSlots);
        return false;
    }
    index_.Build(codes);
    for (size_t i = 0; i < songs.size(); ++i) {
        const TCatalogSong &song = songs[i];
        Entry entry = makeEntry(song);
        slotByRow_[song.RowId] = uint32_t(i);
        slotBySongId_[entry.SongId] = uint32_t(i);
        entries_.push_back(std::move(entry));
        lastRowId_ = std::max(lastRowId_, song.RowId);
    }
    return true;
}

void TCatalogService::addEntryLocked(const TCatalogSong &song, const TCodes &codes)
{
    // A replaced song (same audio) leaves its old slot.
    const QString songId = SongIdFor(song.AudioHash);
    if (const auto it = slotBySongId_.constFind(songId); it != slotBySongId_.constEnd()) {
        index_.Remove(it.value());
        slotByRow_.erase(entries_[it.value()].Song.RowId);
    }
    const uint32_t slot = index_.Add(codes);
    Entry entry = makeEntry(song);
    if (entries_.size() <= slot)
        entries_.resize(slot + 1);
    entries_[slot] = std::move(entry);
    slotByRow_[song.RowId] = slot;
    slotBySongId_[songId] = slot;
    lastRowId_ = std::max(lastRowId_, song.RowId);
}

bool TCatalogService::Add(TCatalogSong &song, const TCodes &codes, const QByteArray &coverJpeg, QString *error)
{
    std::unique_lock lock(mutex_);
    if (index_.SlotCount() >= TIndexPosting::MaxSlots) {
        // A posting keeps 24 bits of slot number; more songs need more servers.
        *error = QStringLiteral("the index is full (%1 entries)").arg(TIndexPosting::MaxSlots);
        return false;
    }
    if (store_.PutSong(song, codes, coverJpeg, error) == 0)
        return false;
    const int64_t generation = store_.Generation();
    if (generation == generation_ + 1) {
        // Nobody else wrote since the last look: the song goes in as it is.
        addEntryLocked(song, codes);
        generation_ = generation;
    } else if (!catchUpLocked(generation, error)) {
        // Another program wrote too: catching up takes in its rows and this one in order.
        return false;
    }
    if (index_.WantsCompact())
        index_.Compact();
    return true;
}

bool TCatalogService::Refresh(QString *error)
{
    std::unique_lock lock(mutex_);
    const int64_t generation = store_.Generation();
    if (generation == generation_)
        return false;
    if (!catchUpLocked(generation, error))
        return false;
    if (index_.WantsCompact())
        index_.Compact();
    return true;
}

bool TCatalogService::catchUpLocked(int64_t generation, QString *error)
{
    // Incremental: the entries replaced since the last look leave the index,
    // then the rows added since come in. Writers take turns in the store, so
    // ids and removal numbers only grow in the order they become visible.
    if (!store_.ForEachRemoval(lastRemoval_, [this](int64_t seq, int64_t rowId) {
            lastRemoval_ = seq;
            removeRowLocked(rowId);
        }, error))
        return false;
    if (!store_.ForEachSong(lastRowId_, [&](const TCatalogSong &song, const TCodes &codes) {
            addEntryLocked(song, codes);
        }, error))
        return false;
    generation_ = generation;
    return true;
}

void TCatalogService::removeRowLocked(int64_t rowId)
{
    const auto it = slotByRow_.find(rowId);
    if (it == slotByRow_.end())
        return;   // never loaded, or already replaced here
    index_.Remove(it->second);
    slotBySongId_.remove(entries_[it->second].SongId);
    slotByRow_.erase(it);
}

std::vector<TSongAnswer> TCatalogService::Identify(const TCodes &query) const
{
    // One lock over the match and the decision: a refresh or an add changes
    // the index and the entries under the write lock, so a query sees the
    // catalogue wholly before or wholly after it (never a replaced song
    // removed and its new copy not yet in).
    std::shared_lock lock(mutex_);
    return decideLocked(index_.Match(query));
}

std::vector<TSongAnswer> TCatalogService::Decide(const TMatchResult &result) const
{
    std::shared_lock lock(mutex_);
    return decideLocked(result);
}

// The decision. A query hash that agrees with the song on one time offset
// (within one unit either side) is the evidence; the index counts it by its
// rarity, 1 for a hash no other song has and less for a hash many songs
// share (a drum pattern, a held chord), so common hashes are weak evidence
// and rare ones strong.
//
// Chance: with the query unrelated to the song, m query codes of a hash that
// has k places in the song put 3mk/R of their votes, on average, into a
// given window of three of the R possible offsets; the sum over the query's
// hashes is the window's chance count. A count c is then as unlikely as a
// Poisson count of that mean reaching c, and P(X >= c) <= e^-beyond(c, mean)
// with beyond(c, mean) = c ln(c / mean) - c + mean (the Chernoff bound; it
// holds for the rarity-weighted count too, each hash counting at most 1).
// The fullest window was picked among R windows of each of N songs, so
// ln(N R) of that evidence is spent on looking; what remains is the surplus,
// and e^-surplus bounds the chance matches per query.
//
// Songs are not random, though: songs of one tempo share drum grids whose
// hashes line up together, many at once. So the chance level is also taken
// from the catalogue itself: the fullest window of any other candidate of
// another title or artist, the best that a song which is not this one
// reached with this query. The best must stand out from it, and from the
// song's own background at other offsets: a query that agrees with a song
// as well one bar later as at its peak has found a loop that the song shares
// with other music, not the song. That holds even where most of the query
// agrees: on the benchmark's songs of one drum loop, letting such peaks
// through made most false matches. A loop agrees again in every bar, but a
// passage that the song repeats verbatim (a chorus sung twice, a theme
// played again) agrees at one other offset only, so the background is the
// fullest window once the peak's one twin is set aside (on recorded music
// the first twin alone had turned away one true match in six).
//
// Peak and background are weighed by what each has that the other lacks.
// Where a shared loop lines up, both hold the same hashes, give or take the
// onsets that noise and re-encoding move, so what only the peak holds is
// matched by what only the background holds, like the two sides of a fair
// coin; the song itself adds at its peak the hashes (a melody, a chord
// change) that the background lacks. With a (in rarity units) only at the
// peak and b only at the background, n = a + b, a fair coin gives one side
// a of n tosses with probability at most e^-(a ln(2a/n) + b ln(2b/n)) (the
// Chernoff bound again), and that exponent is the evidence. Counting
// the whole windows instead lets the hashes both hold (often most of them)
// water the difference down. With the same 4 nats, weighing the differences
// instead of the whole windows kept about a point more of the true matches
// on the benchmark's 1,000 songs and on recorded music and let fewer false
// ones through; at 10,000 songs half a point fewer, with as many false.
//
// Entries of the same title and artist (a remaster, a re-release) are one
// song and never each other's rivals.
namespace {

double beyond(double count, double mean)
{
    mean = std::max(mean, 1e-9);
    return count > mean ? count * std::log(count / mean) - count + mean : 0.0;
}

// How far a fair coin's split of a + b falls short of giving a to one side.
double unevenSplit(double a, double b)
{
    if (a <= b)
        return 0.0;
    const double n = a + b;
    return a * std::log(2 * a / n) + (b > 0 ? b * std::log(2 * b / n) : 0.0);
}

// Evidence against chance left after looking at every window of every song.
double surplusOf(const TMatchCandidate &candidate, uint32_t songs)
{
    return beyond(candidate.Coherent, candidate.Chance)
        - std::log(double(std::max<uint32_t>(songs, 1)) * double(std::max<uint32_t>(candidate.Windows, 1)));
}

} // namespace

bool TCatalogService::sameSongLocked(uint32_t a, uint32_t b) const
{
    return entries_[a].Song.Title.compare(entries_[b].Song.Title, Qt::CaseInsensitive) == 0
        && entries_[a].Song.Artist.compare(entries_[b].Song.Artist, Qt::CaseInsensitive) == 0;
}

std::optional<TEvidence> TCatalogService::Weigh(const TMatchResult &result) const
{
    std::shared_lock lock(mutex_);
    return weighLocked(result);
}

std::optional<TEvidence> TCatalogService::weighLocked(const TMatchResult &result) const
{
    const auto &candidates = result.Candidates;
    std::optional<TEvidence> evidence;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].Song >= entries_.size())
            continue;
        const double s = surplusOf(candidates[i], result.Songs);
        if (!evidence || s > evidence->Surplus)
            evidence = TEvidence{i, s, 0, 0};
    }
    if (!evidence)
        return evidence;
    const TMatchCandidate &best = candidates[evidence->Best];
    double rival = best.Chance;
    for (const TMatchCandidate &other : candidates)
        if (other.Song < entries_.size() && !sameSongLocked(other.Song, best.Song))
            rival = std::max(rival, other.Coherent);
    evidence->OverRivals = beyond(best.Coherent, rival);
    evidence->OverOwn = unevenSplit(best.PeakOnly, best.BackgroundOnly);
    return evidence;
}

std::vector<TSongAnswer> TCatalogService::decideLocked(const TMatchResult &result) const
{
    std::vector<TSongAnswer> answers;
    const auto evidence = weighLocked(result);
    if (!evidence || evidence->Surplus < Rules.MinSurplus || evidence->OverRivals < Rules.MinOverRivals
        || evidence->OverOwn < Rules.MinOverOwn)
        return answers;
    // The song, then other entries of the same title and artist that agree as well.
    const TMatchCandidate &best = result.Candidates[evidence->Best];
    std::vector<const TMatchCandidate *> found{&best};
    for (const TMatchCandidate &other : result.Candidates)
        if (&other != &best && other.Song < entries_.size() && sameSongLocked(other.Song, best.Song)
            && surplusOf(other, result.Songs) >= Rules.MinSurplus)
            found.push_back(&other);
    for (const TMatchCandidate *candidate : found) {
        const Entry &entry = entries_[candidate->Song];
        TSongAnswer answer;
        answer.SongId = entry.SongId;
        answer.TrackId = entry.TrackId;
        answer.ArtistId = entry.ArtistId;
        answer.Title = entry.Song.Title;
        answer.Artist = entry.Song.Artist;
        answer.Album = entry.Song.Album;
        answer.Duration = entry.Song.Duration;
        answer.HasCover = entry.Song.HasCover;
        answer.RowId = entry.Song.RowId;
        answer.Score = result.QueryWeight > 0 ? candidate->Score / result.QueryWeight : 0;
        answers.push_back(answer);
    }
    return answers;
}

std::optional<TCatalogSong> TCatalogService::SongAt(uint32_t slot) const
{
    std::shared_lock lock(mutex_);
    if (slot >= entries_.size())
        return std::nullopt;
    return entries_[slot].Song;
}

std::optional<QByteArray> TCatalogService::Cover(const QString &songId)
{
    int64_t rowId = 0;
    {
        std::shared_lock lock(mutex_);
        const auto it = slotBySongId_.constFind(songId);
        if (it == slotBySongId_.constEnd() || !entries_[it.value()].Song.HasCover)
            return std::nullopt;
        rowId = entries_[it.value()].Song.RowId;
    }
    return store_.Cover(rowId);
}

uint64_t TCatalogService::IndexBytes() const
{
    return index_.MemoryBytes();
}

} // namespace service
