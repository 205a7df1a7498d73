#pragma once
// The registry file used where there is no Windows registry: the current
// user's keys and values in the registry export format. Every change is
// written at once, under a lock file, through a temporary file renamed over
// the old one, so readers and other processes see either the old or the new
// file, never a half-written one.
#include "platform/unRegistry.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

struct TRegistryValue {
    QString Name;
    TRegistryValueType Type = TRegistryValueType::None;
    QString Text;       // String
    uint64_t Number = 0;  // DWord, QWord
    QByteArray Bytes;   // Binary
};

struct TRegistryKeyData {
    QString Path;       // as first written, without the root
    std::vector<TRegistryValue> Values;
    const TRegistryValue *find(const QString &name) const;
    TRegistryValue *find(const QString &name);
};

// Keys by lower-case path: the registry compares names without regard to case.
using TRegistryTree = QMap<QString, TRegistryKeyData>;

class TRegistryStore {
public:
    static TRegistryStore &instance();

    // Path of the file: VELMORA_REGISTRY_FILE, else the user's configuration
    // folder. Asked on every access so a test can point it elsewhere.
    static QString filePath();

    // A snapshot of the current tree (re-read when the file changed).
    TRegistryTree snapshot();
    // Applies a change under the lock to the freshest tree and writes it.
    // Changes deferred by this thread's batch are written first.
    bool modify(const std::function<bool(TRegistryTree &)> &change);
    // As modify, but while this thread has a batch open the change (which
    // must own all it refers to) is kept and written when the batch ends.
    bool modifyOrDefer(std::function<bool(TRegistryTree &)> change);

    // A batch on the calling thread: deferred changes reach the file in one
    // write when the outermost batch ends; this thread's snapshots show them
    // meanwhile. endBatch answers false when that write failed.
    void beginBatch();
    bool endBatch();

    // Parsing and writing of the export format (public for tests and fuzzing).
    static std::optional<TRegistryTree> parse(const QByteArray &text);
    static QByteArray serialize(const TRegistryTree &tree);

    // Times the file was written by this process (to keep writes batched).
    uint64_t writeCount() const { return writeCount_.load(); }
    // The file exists but cannot be read: "PATH: reason"; empty otherwise.
    QString problem();

private:
    TRegistryStore() = default;
    void refreshLocked(const QString &path);

    QMutex mutex_;
    QString loadedPath_;
    QDateTime loadedTime_;
    qint64 loadedSize_ = -1;
    TRegistryTree tree_;
    std::atomic<uint64_t> writeCount_{0};
    QString problem_;
};
