#pragma once
// The catalogue as the server uses it: the store (the source of truth), the
// in-memory matching index built from it, and the rule that turns index
// scores into an answer. Safe to use from many threads: identification
// reads, while adding and refreshing take the write side of a lock.
#include "service/CatalogStore.h"
#include "service/FingerprintIndex.h"

#include <QHash>
#include <QString>

#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace service {

struct TSongAnswer {
    QString SongId;       // "SO" + 16 hexadecimal digits of the audio hash
    QString TrackId;      // "TR" + the next 16
    QString ArtistId;     // "AR" + 16 digits of a hash of the artist's name
    QString Title;
    QString Artist;
    QString Album;
    int Duration = 0;
    bool HasCover = false;
    int64_t RowId = 0;
    double Score = 0;     // share of the query's code weight on the song's best offset
};

// When a candidate counts as the song: how far its time-coherent codes are
// beyond chance (the reasoning is at TCatalogService::Evidence). All three
// are in nats, the natural log of a probability ratio.
struct TMatchRules {
    // Evidence beyond every window of every song that chance could have filled.
    double MinSurplus = 8.0;
    // Evidence over the fullest window of any song of another title or artist.
    double MinOverRivals = 4.0;
    // Evidence that the peak holds what the song's own background lacks: its
    // fullest window at another offset once one repeat of the excerpt is set
    // aside.
    double MinOverOwn = 4.0;
};

// The best candidate weighed against chance.
struct TEvidence {
    size_t Best = 0;         // index in the result's candidates
    double Surplus = 0;      // against chance, less what looking at every window of every song costs
    double OverRivals = 0;   // against the best song of another title or artist
    double OverOwn = 0;      // what the peak holds and the song's own background lacks
};

class TCatalogService {
public:
    TCatalogService();
    ~TCatalogService();

    TCatalogStore &Store() { return store_; }
    // Opens the store and builds the index from it.
    bool Open(const QString &target, QString *error);
    // Takes in what another program added or replaced since the last look
    // (only those rows: the removal feed and the songs after the last row
    // seen); answers whether anything changed.
    bool Refresh(QString *error);

    // Stores the song and updates the index; the entry of the same audio is replaced.
    bool Add(TCatalogSong &song, const TCodes &codes, const QByteArray &coverJpeg, QString *error);

    // Best song first; empty when nothing is close enough.
    std::vector<TSongAnswer> Identify(const TCodes &query) const;
    // Scores without the decision, for tuning and the benchmark.
    TMatchResult Score(const TCodes &query) const { return index_.Match(query); }
    std::vector<TSongAnswer> Decide(const TMatchResult &result) const;
    // How strongly the best candidate of a result stands out; none without candidates.
    std::optional<TEvidence> Weigh(const TMatchResult &result) const;
    // The song in an index slot (titles for the benchmark's own rules).
    std::optional<TCatalogSong> SongAt(uint32_t slot) const;

    // The stored cover of a song id ("SO..."), if any.
    std::optional<QByteArray> Cover(const QString &songId);

    TMatchRules Rules;
    uint32_t Songs() const { return index_.LiveSongs(); }
    uint64_t IndexBytes() const;
    const TFingerprintIndex &Index() const { return index_; }

    static QString SongIdFor(const QString &audioHash);

private:
    struct Entry {
        TCatalogSong Song;
        QString SongId, TrackId, ArtistId;
    };
    static Entry makeEntry(const TCatalogSong &song);
    void addEntryLocked(const TCatalogSong &song, const TCodes &codes);
    void removeRowLocked(int64_t rowId);
    bool catchUpLocked(int64_t generation, QString *error);
    std::vector<TSongAnswer> decideLocked(const TMatchResult &result) const;
    std::optional<TEvidence> weighLocked(const TMatchResult &result) const;
    bool sameSongLocked(uint32_t slotA, uint32_t slotB) const;

    TCatalogStore store_;
    TFingerprintIndex index_;
    mutable std::shared_mutex mutex_;   // entries_ and the maps
    std::vector<Entry> entries_;        // by index slot
    std::unordered_map<int64_t, uint32_t> slotByRow_;
    QHash<QString, uint32_t> slotBySongId_;
    int64_t lastRowId_ = 0;     // the last song row taken in
    int64_t lastRemoval_ = 0;   // the last removal taken in
    int64_t generation_ = -1;
};

} // namespace service
