#pragma once
// The one way the window saves a music list row. A save takes the row's
// edits as a value at once; a worker thread writes the file and reads it
// again; the result goes back into the row on the window's thread, where
// the list reads rows. Saves run one at a time in the order they were
// asked for: one asked for while another runs waits its turn, never runs
// inside it.
#include "tags/TagWriteRequest.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class QThread;
class TCustomAudioParser;
class TMusicTagExplorerItemData;

class TRowSaveQueue : public QObject {
    Q_OBJECT
public:
    // The row that holds a file now; none when the list no longer shows it.
    using TRowLookup = std::function<TMusicTagExplorerItemData *(const QString &path)>;
    // After a save: the row (none when it is gone) and what the write gave.
    using TSaved = std::function<void(TMusicTagExplorerItemData *data, const TTagWriteResult &result)>;

    explicit TRowSaveQueue(TRowLookup lookup, QObject *parent = nullptr);
    // Every save asked for is written before the queue goes.
    ~TRowSaveQueue() override;

    // Takes the row's pending edits and queues their save; `done` runs on
    // this thread once the row holds what the file holds. False when the
    // row had nothing to save (`done` is not called then).
    bool Save(TMusicTagExplorerItemData *data, TSaved done = {});
    bool Busy() const { return running_ != nullptr || !waiting_.empty(); }
    // Ends the running save and writes the waiting ones here, without
    // processing events; their results go into the rows as usual.
    void FinishAll();

    // Before a file is written (the player releases it), on this thread.
    std::function<void(const QString &path)> OnBeforeWrite;
    // After every save, before its own `done`.
    TSaved OnSaved;

signals:
    // A save was asked for with none running (true); the last one is done (false).
    void BusyChanged(bool busy);

private:
    struct TJob {
        TTagWriteRequest Request;
        TSaved Done;
        TTagWriteResult Result;
        std::unique_ptr<TCustomAudioParser> Parser;
    };

    void startNext();
    void jobFinished();
    void apply(TJob &job);
    unsigned waitingFields(const QString &path) const;
    void setBusy(bool busy);
    static void run(TJob &job);

    TRowLookup lookup_;
    std::deque<std::unique_ptr<TJob>> waiting_;
    std::unique_ptr<TJob> current_;
    QThread *running_ = nullptr;
    bool finishing_ = false;
    bool goingAway_ = false;   // in the destructor: the owner's handlers are not called
    bool busy_ = false;   // as last told by BusyChanged
};
