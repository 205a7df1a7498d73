#pragma once
// Saves of many files, several at a time. A save is mostly waiting for the
// disk (the copy, its folder and the undo journal are synced before and
// after the rename); saves on a few threads wait together, and the file
// system commits their syncs as one. A file named twice is done by one
// thread, in the order given. The results are handed back on the calling
// thread in the order of the files.
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

// Enough saves in flight to hide the syncs' latency; few enough that the
// readers' buffers stay small.
constexpr int ParallelSaves = 16;

template <typename Result>
void ForEachFileInParallel(const QStringList &files, const std::function<Result(const QString &)> &job,
                           const std::function<void(int, const Result &)> &hand)
{
    // Each group is the places of one file in the list.
    std::vector<std::vector<int>> groups;
    QHash<QString, int> groupOf;
    for (int i = 0; i < files.size(); ++i) {
        const QString key = QFileInfo(files[i]).absoluteFilePath();
        const auto found = groupOf.constFind(key);
        if (found != groupOf.constEnd()) {
            groups[size_t(*found)].push_back(i);
        } else {
            groupOf.insert(key, int(groups.size()));
            groups.push_back({i});
        }
    }
    std::vector<std::optional<Result>> results(size_t(files.size()));
    QMutex lock;
    QWaitCondition ready;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t g = next++; g < groups.size(); g = next++) {
            for (const int i : groups[g]) {
                Result result = job(files[i]);
                QMutexLocker locker(&lock);
                results[size_t(i)] = std::move(result);
                ready.wakeAll();
            }
        }
    };
    std::vector<std::thread> threads;
    const size_t count = std::min(groups.size(), size_t(ParallelSaves));
    for (size_t t = 0; t < count; ++t)
        threads.emplace_back(work);
    for (int i = 0; i < files.size(); ++i) {
        QMutexLocker locker(&lock);
        while (!results[size_t(i)])
            ready.wait(&lock);
        const Result result = std::move(*results[size_t(i)]);
        results[size_t(i)].reset();
        locker.unlock();
        hand(i, result);
    }
    for (std::thread &t : threads)
        t.join();
}
