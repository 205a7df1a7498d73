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

// When a best candidate counts as the song. Shares are of the weight the
// query's own codes could give; leads compare the best peak with other
// songs' peaks, so a drum grid that many songs share does not pass.
struct TMatchRules {
    // Share of the query's code weight that must agree on one offset.
    double MinShare = 0.10;
    // The best must lead the runner-up (another title or artist) by this factor,
    double MinLead = 1.25;
    // and the average of the other candidates by this one (when there are
    // at least MinOthersForMean of them).
    double MinLeadOverMean = 3.0;
    size_t MinOthersForMean = 4;
};

class TCatalogService {
public:
    TCatalogService();
    ~TCatalogService();

    TCatalogStore &Store() { return store_; }
    // Opens the store and builds the index from it.
    bool Open(const QString &target, QString *error);
    // Takes in what another program added or replaced since the last look;
    // answers whether anything changed.
    bool Refresh(QString *error);

    // Stores the song and updates the index; the entry of the same audio is replaced.
    bool Add(TCatalogSong &song, const TCodes &codes, const QByteArray &coverJpeg, QString *error);

    // Best song first; empty when nothing is close enough.
    std::vector<TSongAnswer> Identify(const TCodes &query) const;
    // Scores without the decision, for tuning and the benchmark.
    TMatchResult Score(const TCodes &query) const { return index_.Match(query); }
    std::vector<TSongAnswer> Decide(const TMatchResult &result) const;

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
    std::vector<TSongAnswer> decideLocked(const TMatchResult &result) const;

    TCatalogStore store_;
    TFingerprintIndex index_;
    mutable std::shared_mutex mutex_;   // entries_ and the maps
    std::vector<Entry> entries_;        // by index slot
    std::unordered_map<int64_t, uint32_t> slotByRow_;
    QHash<QString, uint32_t> slotBySongId_;
    int64_t lastRowId_ = 0;
    int64_t generation_ = -1;
};

} // namespace service
