/*
 * Keeps numbered batch files of checksummed records, from which the latest batch of saves and
 * renames can be taken back. RecordReplacement and RecordRename build a record, append it to the
 * open batch file and wait until it is synced; an empty string means no objection, other text is
 * the reason. BeginBatch and EndBatch, or a TUndoBatch, gather records in one file; outside them
 * the file is closed once a record is in. UndoLastBatch reads the newest file with entries and
 * applies them backwards. lock_ guards the open batch and its counters, and is released while a
 * thread syncs or waits.
 */
#include "batch/unUndoJournal.h"

#include "batch/unSharedRun.h"
#include "list/unVelmoraClasses.h"
#include "platform/unFileReplace.h"
#include "settings/unOptionsClasses.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
// Starts every record; readBatchFile stops at the first place where it is missing.
constexpr char kMagic[4] = {'V', 'U', 'J', '1'};
const QString kSuffix = QStringLiteral(".undo");
// Old bytes kept for one save at most (a small file kept whole, or the tags
// around the audio); a save that would need more is recorded as one that
// cannot be undone.
constexpr qint64 kMaxKeptBytes = 16LL * 1024 * 1024;

// These numbers are stored in the batch files, so changing one makes existing journals read
// wrongly.
enum TRecordType : quint8 { Header = 1, Splice = 2, Unrecorded = 3, Rename = 4 };

// One entry of a batch, as read back.
struct TEntry {
    // Type decides which of the other fields readEntry fills; the rest keep their defaults.
    quint8 Type = 0;
    QString Path;        // the file (for a rename: its name after the rename)
    QString OldPath;     // a rename's name before it
    qint64 OldSize = 0, NewSize = 0;
    quint32 OldCrc = 0, NewCrc = 0;
    // The bytes both versions share: RunLength bytes at RunOld in the old file and at RunNew in
    // the new one. They are not stored, undo takes them from the current file.
    qint64 RunOld = 0, RunNew = 0, RunLength = 0;
    // The old file's bytes before and after the run, so head, run and tail together make up
    // OldSize.
    QByteArray Head, Tail;
    QString Reason;
};

struct TBatchFile {
    QString Label;
    QVector<TEntry> Entries;
};

// Reads errno, so it has to be called before any other system call can overwrite it.
QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Passing an earlier result as crc continues the checksum over the next block, as undoSplice does
// for head, run and tail; 0 starts a new one.
quint32 crcOf(const uchar *data, qint64 size, quint32 crc = 0)
{
    // zlib's length is an unsigned int: large blocks go in pieces.
    constexpr qint64 piece = 1 << 30;
    if (crc == 0)
        crc = quint32(crc32(0, nullptr, 0));
    while (size > 0) {
        const qint64 n = std::min(size, piece);
        crc = quint32(crc32(crc, data, uInt(n)));
        data += n;
        size -= n;
    }
    return crc;
}

quint32 crcOf(const QByteArray &bytes)
{
    return crcOf(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());
}

// A whole file, mapped read-only (or read when it cannot be mapped).
class TMappedFile {
public:
    explicit TMappedFile(const QString &path) : file_(path)
    {
        if (!file_.open(QIODevice::ReadOnly))
            return;
        size_ = file_.size();
        // An empty file cannot be mapped, yet it is a valid one: Ok() is true with Size() 0 and
        // Data() null.
        if (size_ == 0) {
            ok_ = true;
            return;
        }
        data_ = file_.map(0, size_);
        if (!data_) {
            copy_ = file_.readAll();
            // A short read leaves Ok() false, so a partly read file is not taken for the whole
            // one.
            if (copy_.size() != size_)
                return;
            data_ = reinterpret_cast<uchar *>(copy_.data());
        }
        ok_ = true;
    }
    bool Ok() const { return ok_; }
    QString Error() const { return file_.errorString(); }
    // Points into the mapping or into copy_, so it is valid only while this object lives.
    const uchar *Data() const { return data_; }
    qint64 Size() const { return size_; }
    QByteArray Bytes(qint64 from, qint64 count) const
    {
        // Copies the bytes out, so the result outlives the mapping. The range is not checked; the
        // caller keeps it inside the file.
        return QByteArray(reinterpret_cast<const char *>(data_ + from), count);
    }

private:
    QFile file_;
    QByteArray copy_;
    uchar *data_ = nullptr;
    qint64 size_ = 0;
    bool ok_ = false;
};

// A record is the magic (4 bytes), the payload's length (4), the payload and its checksum (4),
// numbers big-endian. A payload of 100 bytes gives a record of 112.
QByteArray frame(const QByteArray &payload)
{
    QByteArray record(kMagic, 4);
    QDataStream out(&record, QIODevice::Append);
    out << quint32(payload.size());
    record += payload;
    // A second stream, opened after the payload was appended, so that the checksum starts at the
    // record's new end.
    QDataStream tail(&record, QIODevice::Append);
    tail << crcOf(payload);
    return record;
}

// Fields are written in the order and with the exact types the caller passes, and nothing in the
// payload names them. Each call has to match the reads in readEntry: an int passed where a qint64
// is read would shift all that follows.
template <typename... Fields>
QByteArray makeRecord(quint8 type, const Fields &...fields)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // The fixed version keeps strings and byte arrays in one format whichever Qt 6 wrote them;
    // readBatchFile sets the same.
    out.setVersion(QDataStream::Qt_6_0);
    out << type;
    (out << ... << fields);
    return frame(payload);
}

bool readEntry(QDataStream &in, quint8 type, TEntry &e)
{
    e.Type = type;
    switch (type) {
    case Splice:
        in >> e.Path >> e.OldSize >> e.OldCrc >> e.NewSize >> e.NewCrc >> e.RunOld >> e.RunNew >> e.RunLength
            >> e.Head >> e.Tail;
        break;
    case Unrecorded:
        in >> e.Path >> e.NewSize >> e.NewCrc >> e.Reason;
        break;
    case Rename:
        in >> e.OldPath >> e.Path;
        break;
    default:
        return false;
    }
    // A payload that ends before its last field leaves the stream in an error state, and the entry
    // is refused.
    return in.status() == QDataStream::Ok;
}

// The records of a batch file up to the first one that is torn or damaged
// (a save killed while its record was written never replaced its file).
TBatchFile readBatchFile(const QString &path)
{
    // A file that cannot be opened gives an empty batch, which the callers treat like one without
    // entries.
    TBatchFile batch;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return batch;
    const QByteArray bytes = file.readAll();
    qint64 at = 0;
    // 12 is the magic, the length and the checksum, the least a record can take up.
    while (at + 12 <= bytes.size() && std::memcmp(bytes.constData() + at, kMagic, 4) == 0) {
        const uchar *p = reinterpret_cast<const uchar *>(bytes.constData() + at + 4);
        const qint64 length = qint64(p[0]) << 24 | qint64(p[1]) << 16 | qint64(p[2]) << 8 | qint64(p[3]);
        // The length is checked against the file before the payload or its checksum is touched, so
        // a record cut off at the end is not read past.
        if (at + 12 + length > bytes.size())
            break;
        const QByteArray payload = bytes.mid(at + 8, length);
        const uchar *c = reinterpret_cast<const uchar *>(bytes.constData() + at + 8 + length);
        const quint32 crc = quint32(c[0]) << 24 | quint32(c[1]) << 16 | quint32(c[2]) << 8 | quint32(c[3]);
        if (crc != crcOf(payload))
            break;
        // A record at 0 with a 30-byte payload puts the next one at 42.
        at += 12 + length;
        QDataStream in(payload);
        in.setVersion(QDataStream::Qt_6_0);
        quint8 type = 0;
        in >> type;
        // The header only describes the batch and does not become an entry, so a file holding
        // nothing else counts as empty.
        if (type == Header) {
            qint64 when = 0;
            in >> batch.Label >> when;
            continue;
        }
        TEntry entry;
        if (!readEntry(in, type, entry))
            break;
        batch.Entries.append(entry);
    }
    return batch;
}

// Counts paths, not entries: a file saved three times in the batch counts once.
int filesTouched(const TBatchFile &batch)
{
    QStringList paths;
    for (const TEntry &e : batch.Entries)
        if (!paths.contains(e.Path))
            paths.append(e.Path);
    return int(paths.size());
}

// "000000000012.undo" gives 12. A name that is not a number gives 0, which batchFiles drops.
qint64 sequenceOf(const QString &fileName)
{
    return QStringView(fileName).left(fileName.size() - kSuffix.size()).toLongLong();
}

// The batch files of the folder, oldest first.
QStringList batchFiles(const QString &folder)
{
    QStringList names = QDir(folder).entryList({QStringLiteral("*") + kSuffix}, QDir::Files);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString &n) { return sequenceOf(n) <= 0; }),
                names.end());
    // Sorted by number, not by text, so the order also holds for names with different digit
    // counts.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return sequenceOf(a) < sequenceOf(b); });
    for (QString &name : names)
        name = QDir(folder).filePath(name);
    return names;
}

// One write may take only part of the bytes, so the loop goes on from where it stopped. A call
// interrupted by a signal is repeated; on another error errno holds the reason for the caller.
bool writeAll(int fd, const QByteArray &bytes)
{
#ifndef Q_OS_WIN
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
#else
    Q_UNUSED(fd);
    Q_UNUSED(bytes);
    return false;
#endif
}

// A file's own sync does not cover its name in the folder; creating or removing a batch file needs
// the folder synced too.
void syncFolder(const QString &folder)
{
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}
} // namespace

// --- the batch being written ------------------------------------------------

struct TUndoJournal::TOpenBatch {
    QString Path;
    // Owned by this object and closed with it; -1 while no file is open.
    int Fd = -1;
    ~TOpenBatch()
    {
#ifndef Q_OS_WIN
        if (Fd >= 0)
            ::close(Fd);
#endif
    }
};

// The folder is made absolute, so a later change of the working directory does not move the
// journal.
TUndoJournal::TUndoJournal(const QString &folder, qint64 limitBytes)
    : folder_(QDir(folder).absolutePath()), limit_(limitBytes)
{
    QDir().mkpath(folder_);
}

// Defined here because TOpenBatch is complete only in this file; destroying open_ closes its
// descriptor.
TUndoJournal::~TUndoJournal() = default;

QString TUndoJournal::DefaultFolder()
{
    // A variable that is set but empty counts as not set.
    const QByteArray overridden = qgetenv("VELMORA_UNDO_DIR");
    if (!overridden.isEmpty())
        return QFile::decodeName(overridden);
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/undo");
}

TUndoJournal &TUndoJournal::Shared()
{
    // Both statics are set up once, on the first call, even when several threads arrive together.
    // The journal comes first because the witness refers to it, and the witness hands each
    // replacement to RecordReplacement.
    static TUndoJournal journal(DefaultFolder(), TProgramOptions::UndoJournalLimitBytes());
    static const bool installed = [] {
        TMusicTagExplorerItemData::SetSaveWitness(
            [](const QString &target, const QString &copy) { return journal.RecordReplacement(target, copy); });
        return true;
    }();
    Q_UNUSED(installed);
    return journal;
}

qint64 TUndoJournal::LimitBytes() const
{
    QMutexLocker lock(&lock_);
    return limit_;
}

void TUndoJournal::SetLimitBytes(qint64 bytes)
{
    QMutexLocker lock(&lock_);
    limit_ = bytes;
    // A lower limit takes effect at once, not with the next batch.
    trimLocked();
}

// --- recording ----------------------------------------------------------------

QString TUndoJournal::RecordReplacement(const QString &target, const QString &copyPath)
{
    // Reading, checksums and the search for the shared run happen without the lock, so saves on
    // several threads do this slow part side by side.
    const TMappedFile old(target), copy(copyPath);
    if (!old.Ok())
        return QStringLiteral("undo journal: the file cannot be read: ") + old.Error();
    if (!copy.Ok())
        return QStringLiteral("undo journal: the new file cannot be read: ") + copy.Error();
    const QString path = QFileInfo(target).absoluteFilePath();
    const quint32 newCrc = crcOf(copy.Data(), copy.Size());
    const TSharedRun run = FindSharedRun(old.Data(), old.Size(), copy.Data(), copy.Size());
    // The bytes undo could not get back from the new file: an old file of 5,000,000 bytes with a
    // run of 4,990,000 keeps 10,000.
    const qint64 kept = old.Size() - run.Length;
    QByteArray record;
    {
        QMutexLocker lock(&lock_);
        // One save may use a quarter of the limit at most, so it cannot push out all older batches
        // by itself. A limit of 20 MiB allows 5 MiB, one of 100 MiB the full 16 MiB. The lock is
        // needed because SetLimitBytes may change limit_ meanwhile.
        if (kept > std::min(kMaxKeptBytes, limit_ / 4)) {
            record = makeRecord(Unrecorded, path, copy.Size(), newCrc,
                                QStringLiteral("the save moved the audio and the file is too large to keep whole"));
        }
    }
    if (record.isEmpty()) {
        // With 1000 old bytes and a run of 800 at 100, head is bytes 0 to 99 and tail is 900 to
        // 999. Either may be empty.
        const QByteArray head = old.Bytes(0, run.OldOffset);
        const QByteArray tail = old.Bytes(run.OldOffset + run.Length, old.Size() - run.OldOffset - run.Length);
        record = makeRecord(Splice, path, old.Size(), crcOf(old.Data(), old.Size()), copy.Size(), newCrc,
                            run.OldOffset, run.NewOffset, run.Length, head, tail);
    }
    QMutexLocker lock(&lock_);
    return appendLocked(record, QStringLiteral("Save %1").arg(QFileInfo(target).fileName()), lock);
}

QString TUndoJournal::RecordRename(const QString &oldPath, const QString &newPath)
{
    // Old name first, then new, as readEntry expects. Absolute paths keep undo independent of the
    // working directory.
    const QByteArray record =
        makeRecord(Rename, QFileInfo(oldPath).absoluteFilePath(), QFileInfo(newPath).absoluteFilePath());
    QMutexLocker lock(&lock_);
    return appendLocked(record, QStringLiteral("Rename %1").arg(QFileInfo(oldPath).fileName()), lock);
}

// Creates the next batch file and writes its header. It runs only when the first record arrives,
// so a batch that records nothing leaves no file.
QString TUndoJournal::openBatchLocked(const QString &fallbackLabel)
{
#ifndef Q_OS_WIN
    if (!QDir().mkpath(folder_))
        return QStringLiteral("undo journal: the folder cannot be made: ") + folder_;
    const QStringList existing = batchFiles(folder_);
    // After 000000000012.undo comes 13; an empty folder starts at 1.
    qint64 next = existing.isEmpty() ? 1 : sequenceOf(QFileInfo(existing.last()).fileName()) + 1;
    auto batch = std::make_unique<TOpenBatch>();
    // O_EXCL makes the open fail when the name was taken after the folder was listed, for example
    // by another process. The next number is tried then, up to 100 times; any other error would
    // come back for each number, so it ends the loop.
    for (int attempt = 0; attempt < 100 && batch->Fd < 0; ++attempt, ++next) {
        batch->Path = QDir(folder_).filePath(QStringLiteral("%1").arg(next, 12, 10, QLatin1Char('0')) + kSuffix);
        batch->Fd = ::open(QFile::encodeName(batch->Path).constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (batch->Fd < 0 && errno != EEXIST)
            break;
    }
    if (batch->Fd < 0)
        return QStringLiteral("undo journal: ") + systemReason() + QStringLiteral(": ") + batch->Path;
    const QString label = depth_ > 0 ? batchLabel_ : fallbackLabel;
    if (!writeAll(batch->Fd, makeRecord(Header, label, QDateTime::currentMSecsSinceEpoch()))) {
        // Taken before the remove, which may change errno.
        const QString reason = systemReason();
        QFile::remove(batch->Path);
        return QStringLiteral("undo journal: ") + reason;
    }
    syncFolder(folder_);
    open_ = std::move(batch);
    // The counters run on across batches, so a new file starts with no record waiting. Its header
    // reaches the disk with the sync of the first record.
    synced_ = written_;
    failedUpTo_ = 0;
    syncError_.clear();
    return QString();
#else
    Q_UNUSED(fallbackLabel);
    return QStringLiteral("undo journal: not available on this system");
#endif
}

// Takes the caller's lock by reference because the wait for the sync has to release it. An empty
// result lets the caller go on with its change.
QString TUndoJournal::appendLocked(const QByteArray &record, const QString &fallbackLabel,
                                  QMutexLocker<QMutex> &lock)
{
#ifndef Q_OS_WIN
    if (!open_) {
        const QString refusal = openBatchLocked(fallbackLabel);
        if (!refusal.isEmpty())
            return refusal;
    }
    // After a failed sync this batch takes no further records; the error is cleared when a new
    // file is opened.
    if (!syncError_.isEmpty())
        return syncError_;
    if (!writeAll(open_->Fd, record))
        return QStringLiteral("undo journal: ") + systemReason();
    // The record is on disk before the file it describes is replaced.
    QString reason = syncUpToLocked(++written_, lock);
    // Without a begun batch nobody would call EndBatch, so the file is closed here.
    if (depth_ == 0)
        closeBatchLocked();
    return reason;
#else
    Q_UNUSED(record);
    Q_UNUSED(fallbackLabel);
    Q_UNUSED(lock);
    return QString();
#endif
}

// Returns once the record with this number is covered by a sync, with the error if that sync
// failed. One thread syncs for all records written so far, the others wait for its result.
QString TUndoJournal::syncUpToLocked(quint64 record, QMutexLocker<QMutex> &lock)
{
#ifndef Q_OS_WIN
    // Saves on several threads wait for one sync together instead of one
    // each after the other.
    while (synced_ < record) {
        // The loop checks again after each wake-up, since the finished sync may have started
        // before this record was written.
        if (syncing_) {
            syncDone_.wait(&lock_);
            continue;
        }
        syncing_ = true;
        // Fixed before the lock is released, as other threads may append during the sync. If 5, 6
        // and 7 were written while 4 was syncing, the next sync covers all three.
        const quint64 upTo = written_;
        const int fd = open_->Fd;   // the batch stays open while a sync runs
        lock.unlock();
        const bool ok = ::fdatasync(fd) == 0;
        // The reason is read before relocking, while errno still belongs to the sync.
        const QString reason = ok ? QString() : QStringLiteral("undo journal: ") + systemReason();
        lock.relock();
        syncing_ = false;
        // Moves on after a failure as well, or the waiting threads would sync forever; failedUpTo_
        // tells them that their record was not saved.
        synced_ = upTo;
        if (!ok) {
            failedUpTo_ = upTo;
            syncError_ = reason;
        }
        syncDone_.wakeAll();
    }
    return record <= failedUpTo_ ? syncError_ : QString();
#else
    Q_UNUSED(record);
    Q_UNUSED(lock);
    return QString();
#endif
}

void TUndoJournal::BeginBatch(const QString &label)
{
    QMutexLocker lock(&lock_);
    // Batches nest: only the outermost one sets the label and starts a new file, the inner ones
    // add to it.
    if (depth_++ == 0) {
        batchLabel_ = label;
        closeBatchLocked();
    }
}

void TUndoJournal::EndBatch()
{
    QMutexLocker lock(&lock_);
    // With two nested batches the first end leaves 1 and the file open, the second closes it. An
    // end without a begin is ignored.
    if (depth_ > 0 && --depth_ == 0)
        closeBatchLocked();
}

void TUndoJournal::closeBatchLocked()
{
    // The syncing thread uses the descriptor without the lock, so closing has to wait for it. The
    // wait releases the lock, which is why open_ is checked only afterwards.
    while (syncing_)
        syncDone_.wait(&lock_);
    if (!open_)
        return;
#ifndef Q_OS_WIN
    // Another thread may have appended a record and still be waiting for its sync. It is flushed
    // here, and with synced_ moved up that thread's loop ends without touching the closed file.
    if (synced_ < written_)
        ::fdatasync(open_->Fd);
#endif
    synced_ = written_;
    open_.reset();
    // Comes after the reset, so the batch just closed is counted as an ordinary file.
    trimLocked();
}

// Removes the oldest batches until the rest fit: with a limit of 100 and files of 60, 50 and 30,
// the 60 goes and 80 remain.
void TUndoJournal::trimLocked()
{
    QStringList files = batchFiles(folder_);
    qint64 total = 0;
    for (const QString &f : files)
        total += QFileInfo(f).size();
    // The newest batch stays, however large.
    while (total > limit_ && files.size() > 1) {
        // The file being written is left alone, even when it is the oldest one.
        if (open_ && files.first() == open_->Path)
            break;
        // The size is read before the file is removed, afterwards it would be 0.
        total -= QFileInfo(files.first()).size();
        QFile::remove(files.takeFirst());
    }
}

qint64 TUndoJournal::SizeOnDisk() const
{
    QMutexLocker lock(&lock_);
    qint64 total = 0;
    for (const QString &f : batchFiles(folder_))
        total += QFileInfo(f).size();
    return total;
}

// --- undo ---------------------------------------------------------------------

QString TUndoJournal::lastBatchFileLocked() const
{
    // Goes back past files without a readable entry, such as one that holds only its header, so
    // these do not hide an older batch that can be undone.
    QStringList files = batchFiles(folder_);
    while (!files.isEmpty()) {
        const QString last = files.takeLast();
        if (!readBatchFile(last).Entries.isEmpty())
            return last;
    }
    return QString();
}

QString TUndoJournal::LastBatchLabel() const
{
    QMutexLocker lock(&lock_);
    const QString last = lastBatchFileLocked();
    return last.isEmpty() ? QString() : readBatchFile(last).Label;
}

int TUndoJournal::LastBatchSize() const
{
    QMutexLocker lock(&lock_);
    const QString last = lastBatchFileLocked();
    return last.isEmpty() ? 0 : filesTouched(readBatchFile(last));
}

namespace {
const QString kChangedSince = QStringLiteral("the file changed since the save; it was left as it is");

// Puts back the old file of a save: old head + the current file's run + old
// tail, once the current file is the one the save made.
QString undoSplice(const TEntry &e)
{
    const TMappedFile current(e.Path);
    if (!current.Ok())
        return QStringLiteral("the file cannot be read: ") + current.Error();
    // Size and checksum together tell which state the file is in: the old one needs no work, the
    // new one can be put back, anything else was changed by someone and is kept.
    const quint32 crc = crcOf(current.Data(), current.Size());
    if (current.Size() == e.OldSize && crc == e.OldCrc)
        return QString();   // the save never took place (or was undone already)
    if (current.Size() != e.NewSize || crc != e.NewCrc)
        return kChangedSince;
    // Offsets and lengths come from the disk, so they are checked before they are used to point
    // into the mapped file.
    if (e.RunNew < 0 || e.RunLength < 0 || e.RunNew + e.RunLength > current.Size()
        || e.Head.size() + e.RunLength + e.Tail.size() != e.OldSize)
        return QStringLiteral("the undo journal's entry is damaged");
    // The checksum of the old file is worked out from its three parts before anything is written,
    // so a wrong result leaves the current file untouched.
    quint32 rebuilt = crcOf(e.Head);
    rebuilt = crcOf(current.Data() + e.RunNew, e.RunLength, rebuilt);
    rebuilt = crcOf(reinterpret_cast<const uchar *>(e.Tail.constData()), e.Tail.size(), rebuilt);
    if (rebuilt != e.OldCrc)
        return QStringLiteral("the undo journal's entry is damaged");
    TFileReplacement out(e.Path);
    // Points into the mapped current file, so current has to live until the run is written.
    const char *run = reinterpret_cast<const char *>(current.Data() + e.RunNew);
    // The steps run from left to right and stop at the first failure, so commit is reached only
    // when all three parts were written in full.
    if (!out.open(QIODevice::WriteOnly) || out.write(e.Head) != e.Head.size()
        || out.write(run, e.RunLength) != e.RunLength || out.write(e.Tail) != e.Tail.size() || !out.commit())
        return out.errorString();
    return QString();
}

QString undoRename(const TEntry &e)
{
    if (QFileInfo::exists(e.OldPath) && !QFileInfo::exists(e.Path))
        return QString();   // never renamed, or put back already
    if (!QFileInfo::exists(e.Path))
        return QStringLiteral("the file is no longer there: ") + e.Path;
    // Renaming back does not replace a file that has taken the old name since.
    if (QFileInfo::exists(e.OldPath))
        return QStringLiteral("another file has its old name now: ") + e.OldPath;
    // The old folder may be gone by now, so it is made again first.
    if (!QDir().mkpath(QFileInfo(e.OldPath).path()) || !QFile::rename(e.Path, e.OldPath))
        return QStringLiteral("the file cannot be renamed back");
    // Folders the rename made and that are empty now go again.
    QDir folder = QFileInfo(e.Path).dir();
    // For a file that went from /m to /m/A/B, this removes B, then A, and stops at /m. It also
    // stops at the first folder that still holds something.
    while (folder != QFileInfo(e.OldPath).dir() && folder.isEmpty() && QDir().rmdir(folder.path()))
        if (!folder.cdUp())
            break;
    return QString();
}

// An empty result means the entry is put back or needed nothing; other text becomes the failure
// shown for its file.
QString undoEntry(const TEntry &e)
{
    switch (e.Type) {
    case Splice: return undoSplice(e);
    case Rename: return undoRename(e);
    case Unrecorded: return QStringLiteral("this save cannot be undone: ") + e.Reason;
    default: return QStringLiteral("unknown undo entry");
    }
}
} // namespace

TBatchReport TUndoJournal::UndoLastBatch()
{
    QMutexLocker lock(&lock_);
    // A batch left open outside BeginBatch is closed first, so its file is complete when it is
    // read.
    if (depth_ == 0)
        closeBatchLocked();
    TBatchReport report;
    const QString last = lastBatchFileLocked();
    if (last.isEmpty())
        return report;
    const TBatchFile batch = readBatchFile(last);
    QStringList failed;
    // The latest change first: a file saved twice goes back step by step.
    for (auto it = batch.Entries.crbegin(); it != batch.Entries.crend(); ++it) {
        // Each path therefore gets into failed at most once, which the count below relies on.
        if (failed.contains(it->Path))
            continue;   // an earlier state needs this one put back first
        const QString refusal = undoEntry(*it);
        if (!refusal.isEmpty()) {
            failed.append(it->Path);
            report.Failures.append({it->Path, refusal});
        }
    }
    // Three files touched and one failed gives 2, however many entries each file had.
    report.Done = filesTouched(batch) - int(failed.size());
    // Removed even when some files failed, so the next undo goes on to the batch before instead of
    // trying these again.
    QFile::remove(last);
    syncFolder(folder_);
    return report;
}

// --- batches ------------------------------------------------------------------

TUndoBatch::TUndoBatch(TUndoJournal &journal, const QString &label)
    : journal_(journal)
{
    // The batch lasts as long as this object, so EndBatch also runs on an early return or an
    // exception. The journal is held by reference and has to outlive it.
    journal_.BeginBatch(label);
}

TUndoBatch::~TUndoBatch()
{
    journal_.EndBatch();
}
