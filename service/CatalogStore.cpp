/*
 * Keeps the catalogue in SQL, over SQLite or PostgreSQL, with one connection per thread and store.
 * Open parses the target, then migrate brings the schema up to date, and the other methods rely on
 * the target it stored, since connection() builds a connection from it for whichever thread calls.
 * PutSong is the one method that changes songs: it raises a generation counter, logs any replaced
 * row in removed_songs and inserts the new row, all in one transaction. A reader catches up by
 * comparing Generation and then asking ForEachRemoval and ForEachSong for what lies beyond the
 * last numbers it saw.
 */
#include "service/CatalogStore.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <atomic>
#include <cstring>

namespace service {

namespace {

// Connections a thread opened, closed when the thread ends (Qt SQL
// connections must be removed by the thread that made them).
struct ThreadConnections {
    std::vector<QString> names;
    // Thread ids can be given out again after a thread ends. Removing the connections here keeps a
    // later thread with the same id from finding one that belonged to the ended thread, as the
    // names are built from that id.
    ~ThreadConnections()
    {
        for (const QString &name : names)
            QSqlDatabase::removeDatabase(name);
    }
};
thread_local ThreadConnections threadConnections;

// Atomic because stores may be constructed on several threads at once. The number goes into the
// connection names, so two stores used by one thread don't share a connection.
std::atomic<int> storeCounter{0};

QString sqlError(const QSqlError &error)
{
    // A driver may report a failure without any text; the fallback keeps the message from being
    // empty.
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// Runs a prepared query with its values bound. The error pointer may be null here and in execText.
bool exec(QSqlQuery &query, QString *error)
{
    if (query.exec())
        return true;
    if (error)
        *error = sqlError(query.lastError());
    return false;
}

// Runs a fixed statement without preparing it, for schema changes and locks that have no values to
// bind.
bool execText(QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    if (error)
        *error = sqlError(query.lastError());
    return false;
}

// One schema for both databases; only the key and byte column types differ.
QString dialect(QString sql, bool postgres)
{
    // AUTOINCREMENT keeps SQLite from giving the id of a deleted row again. Without it, replacing
    // the newest song, say row 7, could produce another row 7, and a reader asking for ids above 7
    // would miss it.
    sql.replace(QStringLiteral("%ID%"), postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                                 : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"));
    sql.replace(QStringLiteral("%BYTES%"), postgres ? QStringLiteral("BYTEA") : QStringLiteral("BLOB"));
    return sql;
}

// Migration n brings the schema from version n - 1 to n.
const char *const Migrations[][3] = {
    {"CREATE TABLE songs ("
     " id %ID%,"
     " audio_hash TEXT NOT NULL UNIQUE,"
     " title TEXT NOT NULL,"
     " artist TEXT NOT NULL,"
     " album TEXT NOT NULL,"
     " duration INTEGER NOT NULL,"
     " source_path TEXT NOT NULL,"
     " code_count INTEGER NOT NULL,"
     " codes %BYTES% NOT NULL,"
     " added_at TEXT NOT NULL)",
     "CREATE TABLE covers ("
     " song_id BIGINT PRIMARY KEY REFERENCES songs(id) ON DELETE CASCADE,"
     " mime_type TEXT NOT NULL,"
     " data %BYTES% NOT NULL)",
     "INSERT INTO catalog_meta (name, value) VALUES ('generation', 0)"},
    // Every entry that a newer one replaced: the feed by which other programs
    // serving the catalogue drop it without listing every song.
    {"CREATE TABLE removed_songs ("
     " seq %ID%,"
     " song_id BIGINT NOT NULL)",
     nullptr, nullptr},
};

// Empty texts are stored as such, never as NULL.
QString notNull(const QString &text)
{
    // Qt binds a null QString as SQL NULL, which the NOT NULL columns would refuse; an empty but
    // non-null string passes.
    return text.isNull() ? QStringLiteral("") : text;
}

// A missing row and a failed query both give found = false and the value 0. For migrate that means
// schema version 0, so that each migration is run.
int64_t metaValue(QSqlDatabase &db, const QString &name, bool *found)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT value FROM catalog_meta WHERE name = ?"));
    query.addBindValue(name);
    *found = query.exec() && query.next();
    return *found ? query.value(0).toLongLong() : 0;
}

} // namespace

TCatalogStore::TCatalogStore()
    : baseName_(QStringLiteral("velmora-catalog-%1").arg(++storeCounter))
{
}

// Only the calling thread's connection can be removed here; those of other threads go when their
// threads end. The name is taken off the list first, so that the end of this thread doesn't remove
// the connection a second time.
TCatalogStore::~TCatalogStore()
{
    const QString name = baseName_ + QLatin1Char('-') + QString::number(quintptr(QThread::currentThreadId()));
    auto &names = threadConnections.names;
    if (const auto it = std::find(names.begin(), names.end(), name); it != names.end()) {
        names.erase(it);
        QSqlDatabase::removeDatabase(name);
    }
}

bool TCatalogStore::Open(const QString &targetText, QString *error)
{
    const QString text = targetText.trimmed();
    if (text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"))) {
        const QUrl url(text);
        if (!url.isValid()) {
            *error = QStringLiteral("not a valid postgresql:// address");
            return false;
        }
        postgres_ = true;
        target_.Driver = QStringLiteral("QPSQL");
        // The URL path starts with a slash, so "/music" becomes "music".
        target_.DatabaseName = url.path().mid(1);
        target_.User = url.userName();
        target_.Password = url.password();
        // Without a port in the address this is -1, and connection() then leaves the driver's
        // default in place.
        target_.Port = url.port(-1);
        target_.Host = url.host();
        // libpq's own key=value options, e.g. host=/run/postgresql for a socket folder.
        const QUrlQuery query(url);
        QStringList options;
        // A host given as an option wins over the one in the address, since a socket folder holds
        // slashes that a URL host can't. For "?host=/run/postgresql&connect_timeout=5" Host
        // becomes "/run/postgresql" and Options "connect_timeout=5". Several options are joined
        // with semicolons, the form Qt expects.
        for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
            if (key == QLatin1String("host"))
                target_.Host = value;
            else
                options << key + QLatin1Char('=') + value;
        }
        target_.Options = options.join(QLatin1Char(';'));
        if (target_.DatabaseName.isEmpty()) {
            *error = QStringLiteral("the postgresql:// address names no database");
            return false;
        }
        QUrl shown = url;
        shown.setPassword(QString());
        displayName_ = shown.toString();
    } else {
        if (text.isEmpty()) {
            *error = QStringLiteral("no catalogue file given");
            return false;
        }
        postgres_ = false;
        target_.Driver = QStringLiteral("QSQLITE");
        // Made absolute because other threads open their connections later, when the working
        // directory may have changed.
        target_.DatabaseName = QFileInfo(text).absoluteFilePath();
        // Readers (the server) and one writer (add) may share the file.
        target_.Options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000");
        displayName_ = target_.DatabaseName;
    }
    if (!QSqlDatabase::isDriverAvailable(target_.Driver)) {
        *error = QStringLiteral("the Qt SQL driver %1 is not installed").arg(target_.Driver);
        return false;
    }
    // Opening this thread's connection at once brings a wrong path or an unreachable server to
    // light here, before any migration starts.
    QSqlDatabase db = connection();
    if (!db.isOpen()) {
        *error = QStringLiteral("cannot open the catalogue %1: %2").arg(displayName_, sqlError(db.lastError()));
        return false;
    }
    return migrate(error);
}

// Finds or creates the calling thread's connection. It is returned even when opening failed, so
// Open checks isOpen, while in the other methods the first transaction or query on it reports the
// failure.
QSqlDatabase TCatalogStore::connection()
{
    const QString name = baseName_ + QLatin1Char('-') + QString::number(quintptr(QThread::currentThreadId()));
    if (QSqlDatabase::contains(name)) {
        // The false argument asks for the connection without opening it, so the explicit open
        // below is the only attempt; a connection that was closed is opened again on its next use.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.isOpen())
            db.open();
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(target_.Driver, name);
    threadConnections.names.push_back(name);
    db.setDatabaseName(target_.DatabaseName);
    // Empty fields are left unset, so the driver's own defaults apply, such as libpq's environment
    // variables and password file.
    if (!target_.Host.isEmpty())
        db.setHostName(target_.Host);
    if (target_.Port > 0)
        db.setPort(target_.Port);
    if (!target_.User.isEmpty())
        db.setUserName(target_.User);
    if (!target_.Password.isEmpty())
        db.setPassword(target_.Password);
    if (!target_.Options.isEmpty())
        db.setConnectOptions(target_.Options);
    // SQLite enforces foreign keys only on connections that ask for it, so this has to run for
    // each new one. WAL lets readers go on while a writer is at work.
    if (db.open() && !postgres_) {
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    return db;
}

bool TCatalogStore::migrate(QString *error)
{
    QSqlDatabase db = connection();
    // Created before the transaction because the lock below needs an existing table to name, and
    // the version is read from it.
    if (!execText(db, QStringLiteral("CREATE TABLE IF NOT EXISTS catalog_meta (name TEXT PRIMARY KEY, value BIGINT NOT NULL)"), error))
        return false;
    if (!db.transaction()) {
        *error = sqlError(db.lastError());
        return false;
    }
    // Two programs opening a new PostgreSQL catalogue at once migrate one after the other.
    if (postgres_ && !execText(db, QStringLiteral("LOCK TABLE catalog_meta IN EXCLUSIVE MODE"), error)) {
        db.rollback();
        return false;
    }
    bool found = false;
    // Read after the lock, so a program that had to wait sees the version the other one has just
    // committed and doesn't create the tables again.
    const int64_t version = metaValue(db, QStringLiteral("schema_version"), &found);
    if (version > SchemaVersion) {
        db.rollback();
        *error = QStringLiteral("the catalogue was made by a newer program (schema %1)").arg(version);
        return false;
    }
    // The step is also the index into Migrations, so SchemaVersion must equal the number of its
    // rows. A new catalogue runs rows 0 and 1; one at version 1 runs only row 1, which adds
    // removed_songs. Null places in a row are skipped.
    for (int64_t step = version; step < SchemaVersion; ++step) {
        for (const char *sql : Migrations[step]) {
            if (sql && !execText(db, dialect(QString::fromLatin1(sql), postgres_), error)) {
                db.rollback();
                return false;
            }
        }
    }
    // The version is written in the same transaction as the tables. Both databases can roll back
    // schema changes, so a failed step leaves the old schema with its old number.
    if (version < SchemaVersion) {
        QSqlQuery query(db);
        query.prepare(found ? QStringLiteral("UPDATE catalog_meta SET value = ? WHERE name = 'schema_version'")
                            : QStringLiteral("INSERT INTO catalog_meta (name, value) VALUES ('schema_version', ?)"));
        query.addBindValue(qint64(SchemaVersion));
        if (!exec(query, error)) {
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        *error = sqlError(db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

// Each code takes 8 bytes, the time first. Writing byte by byte makes the stored form independent
// of the machine's byte order: a Time of 0x00012345 becomes 45 23 01 00.
QByteArray TCatalogStore::PackCodes(const TCodes &codes)
{
    QByteArray packed(qsizetype(codes.size()) * 8, Qt::Uninitialized);
    auto *out = reinterpret_cast<uint8_t *>(packed.data());
    for (const TFPCode &code : codes) {
        for (const uint32_t value : {code.Time, code.Hash}) {
            out[0] = uint8_t(value);
            out[1] = uint8_t(value >> 8);
            out[2] = uint8_t(value >> 16);
            out[3] = uint8_t(value >> 24);
            out += 4;
        }
    }
    return packed;
}

TCodes TCatalogStore::UnpackCodes(const QByteArray &packed)
{
    // The length alone gives the number of codes, and bytes beyond the last full 8 are ignored: 20
    // bytes give two codes.
    TCodes codes(size_t(packed.size() / 8));
    const auto *in = reinterpret_cast<const uint8_t *>(packed.constData());
    auto read = [&in] {
        const uint32_t value = uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
        in += 4;
        return value;
    };
    for (TFPCode &code : codes) {
        code.Time = read();
        code.Hash = read();
    }
    return codes;
}

// Replaces by deleting and inserting, not by updating: the new entry gets a higher row id, which
// is how readers that ask for rows after their last one come to see it.
int64_t TCatalogStore::PutSong(TCatalogSong &song, const TCodes &codes, const QByteArray &coverJpeg, QString *error)
{
    QSqlDatabase db = connection();
    if (!db.transaction()) {
        *error = sqlError(db.lastError());
        return 0;
    }
    // Takes the error text before the rollback, which could overwrite it. The rollback also undoes
    // the raised generation, so a failed call leaves no sign of a change.
    auto fail = [&](QSqlQuery &query) {
        *error = sqlError(query.lastError());
        db.rollback();
        return int64_t(0);
    };
    QSqlQuery query(db);
    // The generation first: its row stays locked until the commit, so writers
    // take their turns and row ids (and removal numbers) become visible in
    // the order they were given. A program catching up by "rows after the
    // last id it saw" then never passes over a row committed late.
    query.prepare(QStringLiteral("UPDATE catalog_meta SET value = value + 1 WHERE name = 'generation'"));
    if (!query.exec())
        return fail(query);
    query.prepare(QStringLiteral("SELECT id FROM songs WHERE audio_hash = ?"));
    query.addBindValue(notNull(song.AudioHash));
    if (!query.exec())
        return fail(query);
    // The cover goes before the song it refers to. The removal is logged in the same transaction
    // as the new row, so both become visible together.
    if (query.next()) {
        const qint64 old = query.value(0).toLongLong();
        query.finish();
        for (const char *sql : {"DELETE FROM covers WHERE song_id = ?", "DELETE FROM songs WHERE id = ?",
                                "INSERT INTO removed_songs (song_id) VALUES (?)"}) {
            query.prepare(QString::fromLatin1(sql));
            query.addBindValue(old);
            if (!query.exec())
                return fail(query);
        }
    }
    query.prepare(QStringLiteral("INSERT INTO songs (audio_hash, title, artist, album, duration, source_path,"
                                 " code_count, codes, added_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    query.addBindValue(notNull(song.AudioHash));
    query.addBindValue(notNull(song.Title));
    query.addBindValue(notNull(song.Artist));
    query.addBindValue(notNull(song.Album));
    query.addBindValue(song.Duration);
    query.addBindValue(notNull(song.SourcePath));
    query.addBindValue(qint64(codes.size()));
    query.addBindValue(PackCodes(codes));
    query.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    // RETURNING hands back the new id as a result row, so the insert counts as done only when that
    // row can be read.
    if (!query.exec() || !query.next())
        return fail(query);
    const int64_t rowId = query.value(0).toLongLong();
    // Closes the result of the insert, so that no statement is still open when the transaction
    // commits.
    query.finish();
    if (!coverJpeg.isEmpty()) {
        query.prepare(QStringLiteral("INSERT INTO covers (song_id, mime_type, data) VALUES (?, ?, ?)"));
        query.addBindValue(qint64(rowId));
        query.addBindValue(QStringLiteral("image/jpeg"));
        query.addBindValue(coverJpeg);
        if (!query.exec())
            return fail(query);
    }
    if (!db.commit()) {
        *error = sqlError(db.lastError());
        db.rollback();
        return 0;
    }
    // Set only after the commit, so the caller's song stays as it was when anything failed.
    song.RowId = rowId;
    song.HasCover = !coverJpeg.isEmpty();
    return rowId;
}

// Calls visit for one row at a time while the query is still open. Starting from 0 gives the whole
// catalogue, as ids begin at 1; passing the last id seen gives only newer songs.
bool TCatalogStore::ForEachSong(int64_t afterRowId,
                                const std::function<void(const TCatalogSong &, const TCodes &)> &visit,
                                QString *error)
{
    QSqlDatabase db = connection();
    QSqlQuery query(db);
    // Forward-only spares Qt from caching rows already passed, which matters as each one carries
    // all codes of a song.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT s.id, s.audio_hash, s.title, s.artist, s.album, s.duration, s.source_path,"
                                 " s.codes, (SELECT COUNT(*) FROM covers c WHERE c.song_id = s.id)"
                                 " FROM songs s WHERE s.id > ? ORDER BY s.id"));
    query.addBindValue(qint64(afterRowId));
    if (!exec(query, error))
        return false;
    while (query.next()) {
        TCatalogSong song;
        song.RowId = query.value(0).toLongLong();
        song.AudioHash = query.value(1).toString();
        song.Title = query.value(2).toString();
        song.Artist = query.value(3).toString();
        song.Album = query.value(4).toString();
        song.Duration = query.value(5).toInt();
        song.SourcePath = query.value(6).toString();
        song.HasCover = query.value(8).toLongLong() > 0;
        visit(song, UnpackCodes(query.value(7).toByteArray()));
    }
    return true;
}

bool TCatalogStore::ForEachRemoval(int64_t afterSeq, const std::function<void(int64_t seq, int64_t rowId)> &visit,
                                   QString *error)
{
    QSqlDatabase db = connection();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT seq, song_id FROM removed_songs WHERE seq > ? ORDER BY seq"));
    query.addBindValue(qint64(afterSeq));
    if (!exec(query, error))
        return false;
    while (query.next())
        visit(query.value(0).toLongLong(), query.value(1).toLongLong());
    return true;
}

// A song without a cover and a failed query look the same to the caller: both give nothing.
std::optional<QByteArray> TCatalogStore::Cover(int64_t rowId)
{
    QSqlDatabase db = connection();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT data FROM covers WHERE song_id = ?"));
    query.addBindValue(qint64(rowId));
    if (!query.exec() || !query.next())
        return std::nullopt;
    return query.value(0).toByteArray();
}

TCatalogStats TCatalogStore::Stats()
{
    TCatalogStats stats;
    QSqlDatabase db = connection();
    QSqlQuery query(db);
    // SUM over no rows is NULL, so COALESCE turns it into 0 for an empty catalogue. A query that
    // fails leaves its fields at 0.
    if (query.exec(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(code_count), 0) FROM songs")) && query.next()) {
        stats.Songs = query.value(0).toLongLong();
        stats.Codes = query.value(1).toLongLong();
    }
    if (query.exec(QStringLiteral("SELECT COUNT(*) FROM covers")) && query.next())
        stats.Covers = query.value(0).toLongLong();
    if (postgres_) {
        if (query.exec(QStringLiteral("SELECT pg_database_size(current_database())")) && query.next())
            stats.DatabaseBytes = query.value(0).toLongLong();
    } else {
        stats.DatabaseBytes = QFileInfo(target_.DatabaseName).size();
        // In WAL mode recent changes stay in this side file until a checkpoint moves them to the
        // main one, so its size is counted too.
        const QFileInfo wal(target_.DatabaseName + QStringLiteral("-wal"));
        if (wal.exists())
            stats.DatabaseBytes += wal.size();
    }
    return stats;
}

int64_t TCatalogStore::Generation()
{
    QSqlDatabase db = connection();
    bool found = false;
    return metaValue(db, QStringLiteral("generation"), &found);
}

} // namespace service
