#include "service/CatalogService.h"

#include <QCryptographicHash>

#include <algorithm>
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
    entries_.clear();
    slotByRow_.clear();
    slotBySongId_.clear();
    std::vector<TCatalogSong> songs;
    if (!store_.ForEachSong(0, [&](const TCatalogSong &song, const TCodes &songCodes) {
            songs.push_back(song);
            codes.push_back(songCodes);
        }, error))
        return false;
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
    if (store_.PutSong(song, codes, coverJpeg, error) == 0)
        return false;
    addEntryLocked(song, codes);
    generation_ = store_.Generation();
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
    // Rows that are gone were replaced or deleted by another program.
    const auto ids = store_.RowIds();
    if (!ids) {
        *error = QStringLiteral("the catalogue could not be read");
        return false;
    }
    for (auto it = slotByRow_.begin(); it != slotByRow_.end();) {
        if (!std::binary_search(ids->begin(), ids->end(), it->first)) {
            index_.Remove(it->second);
            slotBySongId_.remove(entries_[it->second].SongId);
            it = slotByRow_.erase(it);
        } else {
            ++it;
        }
    }
    if (!store_.ForEachSong(lastRowId_, [&](const TCatalogSong &song, const TCodes &codes) {
            addEntryLocked(song, codes);
        }, error))
        return false;
    generation_ = generation;
    if (index_.WantsCompact())
        index_.Compact();
    return true;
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

std::vector<TSongAnswer> TCatalogService::decideLocked(const TMatchResult &result) const
{
    std::vector<TSongAnswer> answers;
    if (result.Candidates.empty() || result.QueryWeight <= 0)
        return answers;
    auto sameSong = [this](uint32_t a, uint32_t b) {
        return entries_[a].Song.Title.compare(entries_[b].Song.Title, Qt::CaseInsensitive) == 0
            && entries_[a].Song.Artist.compare(entries_[b].Song.Artist, Qt::CaseInsensitive) == 0;
    };
    const TMatchCandidate &best = result.Candidates.front();
    if (best.Song >= entries_.size())
        return answers;
    double runnerUp = 0, othersSum = 0;
    size_t others = 0;
    for (size_t i = 1; i < result.Candidates.size(); ++i) {
        if (sameSong(result.Candidates[i].Song, best.Song))
            continue;
        runnerUp = std::max(runnerUp, result.Candidates[i].Score);
        othersSum += result.Candidates[i].Score;
        ++others;
    }
    if (best.Score < Rules.MinShare * result.QueryWeight || best.Score < Rules.MinLead * runnerUp)
        return answers;
    if (others >= Rules.MinOthersForMean && best.Score < Rules.MinLeadOverMean * othersSum / double(others))
        return answers;
    // The song, then other entries of the same title and artist that match as well.
    for (const TMatchCandidate &candidate : result.Candidates) {
        if (candidate.Song >= entries_.size() || !sameSong(candidate.Song, best.Song)
            || candidate.Score < Rules.MinShare * result.QueryWeight)
            continue;
        const Entry &entry = entries_[candidate.Song];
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
        answer.Score = candidate.Score / result.QueryWeight;
        answers.push_back(answer);
    }
    return answers;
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
