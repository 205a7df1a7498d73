#pragma once
// The undo journal: before a save replaces a file, what is needed to put
// the old file back is written to disk. A save changes tags, not audio, so
// the old and the new file share one long run of bytes (the audio); the
// journal keeps the old file's bytes before and after that run, where the
// run lies in the new file, and the new file's size and checksum. An undo
// rebuilds old head + the current file's run + old tail, once the current
// file is checked to be the one the save made. Files too small to find a
// run in are kept whole up to a cap; a save whose audio moved (a rewritten
// Ogg stream of a large file) is recorded as one that cannot be undone, and
// the save itself goes on.
//
// Saves are grouped in batches (TUndoBatch); a save outside any batch is a
// batch of its own. Batches are files in the journal's folder, written and
// synced entry by entry, so the journal survives a restart or a crash; the
// oldest batches go once the folder is larger than the limit.
#include "batch/unBatchReport.h"

#include <QMutex>
#include <QWaitCondition>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>

class TUndoJournal {
public:
    static constexpr qint64 DefaultLimitBytes = 50LL * 1024 * 1024;

    // A journal in the folder (made when missing).
    explicit TUndoJournal(const QString &folder, qint64 limitBytes = DefaultLimitBytes);
    ~TUndoJournal();
    TUndoJournal(const TUndoJournal &) = delete;
    TUndoJournal &operator=(const TUndoJournal &) = delete;

    // The process's journal: the folder VELMORA_UNDO_DIR names, else "undo"
    // in the user's data folder; the limit from the program's options. Made
    // on first use, which also has every later save of a row recorded.
    static TUndoJournal &Shared();
    static QString DefaultFolder();

    QString Folder() const { return folder_; }
    qint64 LimitBytes() const;
    void SetLimitBytes(qint64 bytes);

    // Records a save about to replace target by the complete copy: answers
    // an error text when the record could not be written (the save must not
    // go on then), empty when it was.
    QString RecordReplacement(const QString &target, const QString &copyPath);
    // Records a rename already made.
    QString RecordRename(const QString &oldPath, const QString &newPath);

    void BeginBatch(const QString &label);
    void EndBatch();

    // The last batch not undone yet: its label ("" when there is none) and
    // how many files it touched.
    QString LastBatchLabel() const;
    int LastBatchSize() const;
    // Puts back every file of the last batch, each atomically, the latest
    // change first. A file changed since the batch is refused and named in
    // the report. The batch leaves the journal either way.
    TBatchReport UndoLastBatch();

    // The journal's size on disk in bytes.
    qint64 SizeOnDisk() const;

private:
    struct TOpenBatch;
    QString openBatchLocked(const QString &fallbackLabel);
    QString appendLocked(const QByteArray &record, const QString &fallbackLabel, QMutexLocker<QMutex> &lock);
    QString syncUpToLocked(quint64 record, QMutexLocker<QMutex> &lock);
    void closeBatchLocked();
    void trimLocked();
    QString lastBatchFileLocked() const;

    QString folder_;
    qint64 limit_;
    mutable QMutex lock_;
    int depth_ = 0;
    QString batchLabel_;
    std::unique_ptr<TOpenBatch> open_;
    // Group commit: records are numbered as written; one thread syncs all
    // written so far while the others whose records that covers wait.
    quint64 written_ = 0;
    quint64 synced_ = 0;
    bool syncing_ = false;
    QWaitCondition syncDone_;
    quint64 failedUpTo_ = 0;
    QString syncError_;
};

// Groups every save and rename made while it lives into one batch of the
// journal. Nested batches join the outer one.
class TUndoBatch {
public:
    TUndoBatch(TUndoJournal &journal, const QString &label);
    ~TUndoBatch();
    TUndoBatch(const TUndoBatch &) = delete;
    TUndoBatch &operator=(const TUndoBatch &) = delete;

private:
    TUndoJournal &journal_;
};
