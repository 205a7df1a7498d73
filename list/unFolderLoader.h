#pragma once
// Background work behind the music list: enumerating a folder and reading
// each music file's tags, off the user-interface thread. The list drains
// the results from the UI thread (Take*), so no object crosses threads
// while another thread still uses it.
#include "list/unVelmoraClasses.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct TFolderEntry {
    QString Name;
    QString Path;
    bool IsFolder = false;
};

struct TReadResult {
    int Row = -1;
    std::unique_ptr<TMusicTagExplorerItemData> Data;
};

class TFolderLoader {
public:
    // Threads used for reading tags (at least 1); one more enumerates.
    explicit TFolderLoader(int readerThreads = 2);
    ~TFolderLoader();

    TFolderLoader(const TFolderLoader &) = delete;
    TFolderLoader &operator=(const TFolderLoader &) = delete;

    // Starts listing the folder; pending work of the previous folder is
    // dropped.
    void Start(const QString &folder);
    // Drops all work (the list is emptied).
    void Stop();
    // Moves a row's read to the front of the queue (its caption is needed).
    void Prioritize(int row);

    // Results of the current folder gathered since the last call.
    std::vector<TFolderEntry> TakeEntries();
    std::vector<TReadResult> TakeReadResults();
    bool EnumerationFinished() const;
    // True when the folder is listed and every music file read.
    bool Idle() const;

    // The list's enumeration filter: folders unless they are named as rar
    // or zip archives; files only when they are supported music files.
    static bool AcceptEntry(const QString &name, bool isFolder);

private:
    void EnumerateLoop();
    void ReadLoop();
    void Enumerate(const QString &folder, uint64_t generation);
    // Empties the work of the folder shown (the lock is held).
    void dropWork();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    uint64_t generation_ = 0;
    std::atomic<uint64_t> liveGeneration_{0};

    QString pendingFolder_;
    bool folderPending_ = false;
    bool enumerating_ = false;
    bool enumerationFinished_ = true;

    std::vector<QString> readPaths_;     // by row, for the current generation
    std::vector<char> readTaken_;        // by row: a reader took the job
    std::vector<char> readPrioritized_;  // by row: moved to the front once
    std::deque<int> readQueue_;          // rows to read, front first
    int readsRunning_ = 0;

    std::vector<TFolderEntry> entries_;
    std::vector<TReadResult> results_;

    std::vector<std::thread> threads_;
};
