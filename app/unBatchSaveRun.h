#pragma once
// Saves edits of many files, one after the other, through the window's
// save queue (TRowSaveQueue): each file's row gets its new values on the
// window's thread just before its turn, the queue's worker writes the file
// (all or nothing) and reads it again, and the row takes the fresh read.
// Between files the run follows the progress window's Pause and Stop, so
// files after a Stop keep their old bytes; every failure is kept with its
// file for the report at the end. The window's thread never does more
// than one file's row work at a time, so it stays free for events.
#include "batch/unBatchReport.h"
#include "batch/unTagValues.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class TMusicTagExplorerItemData;
class TProgressBarManager;
class TRowSaveQueue;
class TUndoBatch;

// One file's new values (only those named change).
struct TBatchFileEdit {
    QString FilePath;
    TTagValues Values;
};

class TBatchSaveRun : public QObject {
    Q_OBJECT
public:
    // The row that shows a file now (read when it was not yet); none when
    // the list no longer holds it.
    using TRowLookup = std::function<TMusicTagExplorerItemData *(const QString &path)>;

    TBatchSaveRun(QVector<TBatchFileEdit> files, TRowSaveQueue &queue, TRowLookup lookup,
                  QObject *parent = nullptr);
    ~TBatchSaveRun() override;

    // The batch's name in the undo journal and the progress window.
    QString Label;
    // Where the run shows its progress; none shows nothing.
    TProgressBarManager *Progress = nullptr;

    // Starts with the first file; Finished follows after the last one or a Stop.
    void Start();
    // Ends the run after the file being written; the rest stay as they are.
    void Stop();
    bool Running() const { return running_; }
    int Total() const { return int(files_.size()); }
    const TBatchReport &Report() const { return report_; }

signals:
    void Finished();

private:
    void next();
    bool saveFile(const TBatchFileEdit &file);
    void fileSaved(const QString &path, const QString &failure);
    void showProgress(const QString &path);
    void finish();

    QVector<TBatchFileEdit> files_;
    TRowSaveQueue &queue_;
    TRowLookup lookup_;
    std::unique_ptr<TUndoBatch> undoBatch_;
    TBatchReport report_;
    int next_ = 0;
    bool running_ = false;
    bool saving_ = false;       // a file is with the queue
    bool stepQueued_ = false;   // the next step waits for the event loop
    QElapsedTimer sinceShown_;  // the progress window is drawn a few times a second
};
