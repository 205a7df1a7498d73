/*
 * Lists a folder and reads its music files' tags on background threads. Start publishes a folder
 * under a new generation number; one thread filters its entries and hands them over in batches,
 * queueing a read for each file, and reader threads turn queued rows into results. The owner
 * collects both through the Take methods. Queues, tables and flags share one mutex. Running work
 * is not interrupted mid-call: a thread compares the generation it began with to the current one
 * and discards its output when they differ.
 */
#include "list/unFolderLoader.h"
#include "platform/unFileReplace.h"

#include "settings/unOptionsClasses.h"
#include "util/unFilesUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

TFolderLoader::TFolderLoader(int readerThreads)
{
    threads_.emplace_back([this] { EnumerateLoop(); });
    // Zero or a negative count still gives one reader, so at least two threads run.
    for (int i = 0; i < std::max(1, readerThreads); ++i)
        threads_.emplace_back([this] { ReadLoop(); });
}

TFolderLoader::~TFolderLoader()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        // A listing in progress returns at its next entry, so the joins below wait only for steps
        // already under way.
        ++generation_;
        liveGeneration_ = generation_;
    }
    wake_.notify_all();
    for (auto &thread : threads_)
        thread.join();
}

bool TFolderLoader::AcceptEntry(const QString &name, bool isFolder)
{
    const int type = TFilesUtils::GetFileType(name);
    if (isFolder)
        return type != FileType::Rar && type != FileType::Zip;
    return TProgramOptions::IsSupportedMusicFile(name);
}

// readsRunning_ is left alone: reads under way lower it themselves when they end.
void TFolderLoader::dropWork()
{
    // Swapped with empty ones, so a big folder's tables do not stay allocated.
    std::vector<QString>().swap(readPaths_);
    std::vector<char>().swap(readTaken_);
    std::vector<char>().swap(readPrioritized_);
    std::deque<int>().swap(readQueue_);
    std::vector<TFolderEntry>().swap(entries_);
    std::vector<TReadResult>().swap(results_);
}

void TFolderLoader::Start(const QString &folder)
{
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        liveGeneration_ = generation_;
        pendingFolder_ = folder;
        folderPending_ = true;
        enumerationFinished_ = false;
        dropWork();
    }
    wake_.notify_all();
}

void TFolderLoader::Stop()
{
    std::lock_guard lock(mutex_);
    ++generation_;
    liveGeneration_ = generation_;
    folderPending_ = false;
    enumerationFinished_ = true;
    dropWork();
}

void TFolderLoader::Prioritize(int row)
{
    {
        std::lock_guard lock(mutex_);
        if (row < 0 || size_t(row) >= readTaken_.size() || readTaken_[size_t(row)]
            || readPrioritized_[size_t(row)])
            return;
        // The row stays further back as well; a reader skips taken rows.
        readPrioritized_[size_t(row)] = 1;
        // With 0, 1, 2, 3 queued, row 3 gives 3, 0, 1, 2, 3.
        readQueue_.push_front(row);
    }
    wake_.notify_one();
}

std::vector<TFolderEntry> TFolderLoader::TakeEntries()
{
    std::lock_guard lock(mutex_);
    return std::exchange(entries_, {});
}

std::vector<TReadResult> TFolderLoader::TakeReadResults()
{
    std::lock_guard lock(mutex_);
    return std::exchange(results_, {});
}

bool TFolderLoader::EnumerationFinished() const
{
    std::lock_guard lock(mutex_);
    return enumerationFinished_;
}

bool TFolderLoader::Idle() const
{
    std::lock_guard lock(mutex_);
    // Abandoned reads of an earlier folder count as running too, so this can stay false briefly
    // after Stop.
    return enumerationFinished_ && readQueue_.empty() && readsRunning_ == 0 && entries_.empty()
           && results_.empty();
}

void TFolderLoader::EnumerateLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || folderPending_; });
        if (quit_)
            return;
        // There is one pending slot, so of several Starts in quick succession only the last folder
        // is listed.
        const QString folder = pendingFolder_;
        const uint64_t generation = generation_;
        folderPending_ = false;
        enumerating_ = true;
        lock.unlock();
        Enumerate(folder, generation);
        lock.lock();
        enumerating_ = false;
        // A Start during the listing has already set folderPending_ again; marking finished here
        // would report the new folder as listed.
        if (generation == generation_)
            enumerationFinished_ = true;
    }
}

void TFolderLoader::Enumerate(const QString &folder, uint64_t generation)
{
    // Copies left behind by a killed save go before the folder is shown.
    TFileReplacement::RemoveStaleCopiesInFolder(folder);
    // Hidden and system entries are listed too; the filter decides.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    std::vector<TFolderEntry> batch;
    auto flush = [&] {
        std::lock_guard lock(mutex_);
        // Start and Stop change the generation under this same lock, so old rows cannot slip into
        // the emptied tables.
        if (generation != generation_)
            return false;
        for (auto &entry : batch) {
            // Rows number the entries in hand-over order from 0; a receiver that appends them in
            // that order gets matching indexes.
            const int row = int(readPaths_.size());
            readPaths_.push_back(entry.IsFolder ? QString() : entry.Path);
            // Folders count as taken from the outset, which also makes Prioritize refuse them.
            readTaken_.push_back(entry.IsFolder ? 1 : 0);
            readPrioritized_.push_back(0);
            if (!entry.IsFolder)
                readQueue_.push_back(row);
            entries_.push_back(std::move(entry));
        }
        batch.clear();
        wake_.notify_all();
        return true;
    };
    while (it.hasNext()) {
        // The atomic copy spares taking the lock for each entry.
        if (liveGeneration_ != generation)
            return;
        it.next();
        const QFileInfo info = it.fileInfo();
        const bool isFolder = info.isDir();
        const QString name = info.fileName();
        if (!AcceptEntry(name, isFolder))
            continue;
        batch.push_back({name, info.absoluteFilePath(), isFolder});
        if (batch.size() >= 64 && !flush())
            return;
    }
    // Hands over the remainder, before the caller marks the listing finished: 150 accepted entries
    // go as 64, 64 and 22.
    flush();
}

void TFolderLoader::ReadLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || !readQueue_.empty(); });
        if (quit_)
            return;
        const int row = readQueue_.front();
        readQueue_.pop_front();
        if (size_t(row) >= readTaken_.size() || readTaken_[size_t(row)])
            continue;
        // Marked, copied and counted before unlocking: no second reader takes the row, a folder
        // change may free the tables, and Idle sees no gap.
        readTaken_[size_t(row)] = 1;
        const QString path = readPaths_[size_t(row)];
        const uint64_t generation = generation_;
        ++readsRunning_;
        lock.unlock();
        // Each reader thread has its own parser; nothing here is shared.
        auto data = std::make_unique<TMusicTagExplorerItemData>(path);
        lock.lock();
        --readsRunning_;
        // The same row number means another file once the folder has changed.
        if (generation == generation_)
            results_.push_back({row, std::move(data)});
        else
            data.reset();   // a folder change dropped the job
    }
}
