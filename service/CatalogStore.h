#pragma once
// The catalogue on disk or on a database server, through Qt SQL: SQLite (one
// file) or PostgreSQL ("postgresql://user@host:port/dbname"), the same
// schema on both, brought up to date by the program's own migrations when
// opened. Every change is one transaction. SQL texts are constants; values
// are always bound.
//
// Qt SQL connections belong to the thread that opened them: every thread
// that uses the store gets its own connection on first use.
#include "identify/unEPCodegenerator.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace service {

struct TCatalogSong {
    int64_t RowId = 0;
    QString AudioHash;      // SHA-256 of the decoded audio, hexadecimal
    QString Title;
    QString Artist;
    QString Album;
    int Duration = 0;       // seconds
    QString SourcePath;
    bool HasCover = false;
};

struct TCatalogStats {
    int64_t Songs = 0;
    int64_t Codes = 0;
    int64_t Covers = 0;
    int64_t DatabaseBytes = 0;
};

class TCatalogStore {
public:
    static constexpr int SchemaVersion = 2;

    TCatalogStore();
    ~TCatalogStore();
    TCatalogStore(const TCatalogStore &) = delete;
    TCatalogStore &operator=(const TCatalogStore &) = delete;

    // Opens (creating when needed) and migrates the catalogue. The target is
    // a file path or a postgresql:// address; a password in it is used but
    // never shown again (libpq's PGPASSWORD and ~/.pgpass work as well).
    bool Open(const QString &target, QString *error);
    bool IsPostgres() const { return postgres_; }
    // The target with any password removed, for messages.
    QString DisplayName() const { return displayName_; }

    // Stores one song with its codes and cover in one transaction; an entry
    // with the same audio hash is replaced. Answers the new row id, or 0.
    int64_t PutSong(TCatalogSong &song, const TCodes &codes, const QByteArray &coverJpeg, QString *error);
    // Every song after the given row id with its codes, in row order.
    bool ForEachSong(int64_t afterRowId, const std::function<void(const TCatalogSong &, const TCodes &)> &visit,
                     QString *error);
    // Every entry replaced after the given removal number, in order: its
    // number and the row id it had.
    bool ForEachRemoval(int64_t afterSeq, const std::function<void(int64_t seq, int64_t rowId)> &visit,
                        QString *error);
    // The stored cover picture (JPEG) of a song.
    std::optional<QByteArray> Cover(int64_t rowId);
    TCatalogStats Stats();
    // Grows with every change; a server compares it to see whether to reload.
    int64_t Generation();

    // Packed codes as stored: little-endian (time, hash) pairs.
    static QByteArray PackCodes(const TCodes &codes);
    static TCodes UnpackCodes(const QByteArray &packed);

private:
    QSqlDatabase connection();
    bool migrate(QString *error);

    struct Target {
        QString Driver, DatabaseName, Host, User, Password, Options;
        int Port = -1;
    };
    Target target_;
    QString baseName_;
    QString displayName_;
    bool postgres_ = false;
};

} // namespace service
