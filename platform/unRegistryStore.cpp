/*
 * Keeps the registry as one text file with a parsed copy in memory. snapshot() re-reads the file
 * when it has changed and adds the calling thread's deferred changes to what it hands out.
 * modify() takes the mutex and then the lock between processes, re-reads, applies the changes to a
 * copy of the tree and saves that; the copy becomes tree_ only after the commit. A save writes out
 * the whole tree, so parse() and serialize() must stay in step. The batch state belongs to each
 * thread, the loaded tree to all of them under mutex_.
 */
#include "platform/unRegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

// The calling thread's open batch of deferred changes.
struct TRegistryBatchState {
    // Number of nested batches; only the end of the outermost one writes.
    int depth = 0;
    // Run in order on every snapshot() and again in modify(), each time on a fresh copy of the
    // tree, so a change must bear being run more than once.
    std::vector<std::function<bool(TRegistryTree &)>> changes;
};
// Being per thread, it needs no mutex, and other threads do not see pending changes until they are
// written.
thread_local TRegistryBatchState batchState;

// An advisory lock between processes writing the same registry file; the
// kernel drops it when the holder dies, so a killed writer never blocks.
class FileLock {
public:
    explicit FileLock(const QString &path)
    {
#ifdef Q_OS_UNIX
        // flock() waits until the present holder lets go. The lock belongs to the open descriptor,
        // so the close in the destructor releases it.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
#else
        lock_ = std::make_unique<QLockFile>(path);
        lock_->setStaleLockTime(10000);
        // Waits up to 10 seconds; after that locked() answers false and modify() gives up.
        locked_ = lock_->tryLock(10000);
#endif
    }
    ~FileLock()
    {
#ifdef Q_OS_UNIX
        if (fd_ >= 0)
            ::close(fd_);
#endif
    }
    bool locked() const { return locked_; }

private:
    bool locked_ = false;
#ifdef Q_OS_UNIX
    int fd_ = -1;
#else
    std::unique_ptr<QLockFile> lock_;
#endif
};

const QByteArray kHeader("Windows Registry Editor Version 5.00");
const QString kRoot = QStringLiteral("HKEY_CURRENT_USER\\");

QString escapeText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    for (QChar c : text) {
        // Turns C:\a into C:\\a and a quote into \", which readQuoted() undoes.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

bool needsHexString(const QString &text)
{
    for (QChar c : text) {
        // A line break inside quotes would split the line the parser works on, so text with any
        // control character is written as hex(1) instead.
        if (c.unicode() < 0x20)
            return true;
    }
    return false;
}

QByteArray hexList(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i)
            out.append(',');
        // Always two digits per byte: 10 and 255 give "0a,ff".
        out.append(QByteArray::number(uchar(bytes[i]), 16).rightJustified(2, '0'));
    }
    return out;
}

std::optional<QByteArray> parseHexList(const QString &text)
{
    QByteArray out;
    // Skipping empty parts lets a bare "hex:" stand for no bytes at all.
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        bool ok = false;
        const uint v = part.trimmed().toUInt(&ok, 16);
        if (!ok || v > 0xFF)
            return std::nullopt;
        out.append(char(v));
    }
    return out;
}

QByteArray utf16le(const QString &text)
{
    QByteArray out;
    out.reserve((text.size() + 1) * 2);
    for (QChar c : text) {
        // Low byte first: U+20AC is written as ac,20.
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    out.append('\0');
    out.append('\0');
    return out;
}

// The value ends with one terminating zero character, which is not part of
// the text; zeros inside it are kept.
QString fromUtf16le(const QByteArray &bytes)
{
    QString text;
    // The bytes 41,00,00,00 give "A" once the terminator is cut. A single byte left over at the
    // end is ignored.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8))));
    if (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

// Reads a quoted name starting at pos (which holds the opening quote);
// answers the unescaped text and moves pos past the closing quote.
std::optional<QString> readQuoted(const QString &line, int &pos)
{
    if (pos >= line.size() || line[pos] != QLatin1Char('"'))
        return std::nullopt;
    // Control characters only appear in hex(1) values, escaped or not.
    auto isControl = [](QChar c) { return c.unicode() < 0x20 && c != QLatin1Char('\t'); };
    QString out;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c == QLatin1Char('\\')) {
            // The character after a backslash is taken as it is, so an escaped quote does not end
            // the text. A backslash with nothing after it makes the line invalid.
            if (++pos >= line.size() || isControl(line[pos]))
                return std::nullopt;
            out.append(line[pos]);
        } else if (c == QLatin1Char('"')) {
            ++pos;
            return out;
        } else if (isControl(c)) {
            return std::nullopt;
        } else {
            out.append(c);
        }
    }
    // The line ended before a closing quote.
    return std::nullopt;
}

std::optional<TRegistryValue> parseValueLine(const QString &line)
{
    TRegistryValue value;
    int pos = 0;
    if (line.startsWith(QLatin1Char('@'))) {
        // '@' marks the key's default value, which is held under an empty name; serialize() turns
        // it back into '@'.
        pos = 1;
    } else {
        auto name = readQuoted(line, pos);
        if (!name)
            return std::nullopt;
        value.Name = *name;
    }
    if (pos >= line.size() || line[pos] != QLatin1Char('='))
        return std::nullopt;
    ++pos;
    const QString data = line.mid(pos);
    if (data.startsWith(QLatin1Char('"'))) {
        int p = 0;
        auto text = readQuoted(data, p);
        // Anything after the closing quote makes the line invalid.
        if (!text || p != data.size())
            return std::nullopt;
        value.Type = TRegistryValueType::String;
        value.Text = *text;
    } else if (data.startsWith(QLatin1String("dword:"))) {
        bool ok = false;
        const QString digits = data.mid(6);
        value.Number = digits.toUInt(&ok, 16);
        // At most eight digits, the width of 32 bits: "dword:0000002a" gives 42.
        if (!ok || digits.size() > 8)
            return std::nullopt;
        value.Type = TRegistryValueType::DWord;
    } else if (data.startsWith(QLatin1String("hex(b):"))) {
        auto bytes = parseHexList(data.mid(7));
        if (!bytes || bytes->size() != 8)
            return std::nullopt;
        uint64_t n = 0;
        // The lowest byte comes first in the file, so the loop starts at the last one: 2a followed
        // by seven 00 gives 42.
        for (int i = 7; i >= 0; --i)
            n = (n << 8) | uchar((*bytes)[i]);
        value.Type = TRegistryValueType::QWord;
        value.Number = n;
    } else if (data.startsWith(QLatin1String("hex(1):"))) {
        auto bytes = parseHexList(data.mid(7));
        if (!bytes)
            return std::nullopt;
        value.Type = TRegistryValueType::String;
        value.Text = fromUtf16le(*bytes);
    } else if (data.startsWith(QLatin1String("hex:"))) {
        auto bytes = parseHexList(data.mid(4));
        if (!bytes)
            return std::nullopt;
        value.Type = TRegistryValueType::Binary;
        value.Bytes = *bytes;
    } else {
        return std::nullopt;
    }
    return value;
}

} // namespace

const TRegistryValue *TRegistryKeyData::find(const QString &name) const
{
    // Names match without regard to case, as in the Windows registry. The pointer leads into
    // Values and may not outlive an insertion there.
    for (const TRegistryValue &v : Values) {
        if (v.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &v;
    }
    return nullptr;
}

TRegistryValue *TRegistryKeyData::find(const QString &name)
{
    for (TRegistryValue &v : Values) {
        if (v.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &v;
    }
    return nullptr;
}

TRegistryStore &TRegistryStore::instance()
{
    static TRegistryStore store;
    return store;
}

QString TRegistryStore::filePath()
{
    const QString override = qEnvironmentVariable("VELMORA_REGISTRY_FILE");
    if (!override.isEmpty())
        return override;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Velmora/registry.reg");
}

std::optional<TRegistryTree> TRegistryStore::parse(const QByteArray &text)
{
    QByteArray body = text;
    // A byte order mark would make the header comparison below fail.
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QStringList lines = QString::fromUtf8(body).split(QLatin1Char('\n'));
    // Join continuation lines (a hex list wrapped with a trailing backslash).
    QStringList joined;
    QString pending;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!pending.isEmpty())
            line = pending + line.trimmed();
        pending.clear();
        if (line.endsWith(QLatin1Char('\\')) && line.contains(QLatin1String("=hex"))) {
            line.chop(1);
            pending = line;
            continue;
        }
        joined.append(line);
    }
    // The last line still asks for a continuation, so the file is incomplete.
    if (!pending.isEmpty())
        return std::nullopt;
    if (joined.isEmpty() || joined.first().trimmed().toUtf8() != kHeader)
        return std::nullopt;

    // From here on one invalid line rejects the whole text; no partly read tree is answered,
    // because a later save would lose what was skipped.
    TRegistryTree tree;
    TRegistryKeyData *current = nullptr;
    for (int i = 1; i < joined.size(); ++i) {
        const QString line = joined[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return std::nullopt;
            const QString full = line.mid(1, line.size() - 2);
            if (!full.startsWith(kRoot, Qt::CaseInsensitive))
                return std::nullopt;
            const QString path = full.mid(kRoot.size());
            if (path.isEmpty())
                return std::nullopt;
            // The lower-case path is the index, so sections that differ only in case become one
            // key. The first spelling met is the one written back.
            TRegistryKeyData &key = tree[path.toLower()];
            if (key.Path.isEmpty())
                key.Path = path;
            current = &key;
            continue;
        }
        if (!current)
            return std::nullopt;
        auto value = parseValueLine(line);
        if (!value)
            return std::nullopt;
        // When a name comes twice, the later value takes the place of the earlier one, so a key
        // holds each name once.
        if (TRegistryValue *existing = current->find(value->Name))
            *existing = *value;
        else
            current->Values.push_back(*value);
    }
    return tree;
}

QByteArray TRegistryStore::serialize(const TRegistryTree &tree)
{
    // Only keys and values are in the tree, so comments and the spacing of a file edited by hand
    // are gone after the next save.
    QByteArray out = kHeader + "\n";
    for (const TRegistryKeyData &key : tree) {
        out += "\n[" + (kRoot + key.Path).toUtf8() + "]\n";
        for (const TRegistryValue &v : key.Values) {
            out += v.Name.isEmpty() ? QByteArray("@") : ("\"" + escapeText(v.Name).toUtf8() + "\"");
            out += '=';
            switch (v.Type) {
            case TRegistryValueType::String:
                if (needsHexString(v.Text))
                    out += "hex(1):" + hexList(utf16le(v.Text));
                else
                    out += "\"" + escapeText(v.Text).toUtf8() + "\"";
                break;
            case TRegistryValueType::DWord:
                // Padded to eight digits: 42 becomes 0000002a.
                out += "dword:" + QByteArray::number(quint32(v.Number), 16).rightJustified(8, '0');
                break;
            case TRegistryValueType::QWord: {
                QByteArray bytes(8, '\0');
                // Low byte first, the reverse of the loop in parseValueLine().
                for (int i = 0; i < 8; ++i)
                    bytes[i] = char((v.Number >> (8 * i)) & 0xFF);
                out += "hex(b):" + hexList(bytes);
                break;
            }
            case TRegistryValueType::Binary:
                out += "hex:" + hexList(v.Bytes);
                break;
            case TRegistryValueType::None:
                // There is no notation for a value without a type; it is read back as binary data
                // with no bytes.
                out += "hex:";
                break;
            }
            out += '\n';
        }
    }
    return out;
}

// Re-reads the file when it is not the one loaded or has changed since. A
// file that does not parse is moved aside and the registry starts empty.
void TRegistryStore::refreshLocked(const QString &path)
{
    const QFileInfo fi(path);
    // A missing file is an empty registry and not a problem. No real file has size -1, so one that
    // appears later is read.
    if (!fi.exists()) {
        problem_.clear();
        tree_.clear();
        loadedPath_ = path;
        loadedSize_ = -1;
        loadedTime_ = QDateTime();
        return;
    }
    // Same path, size and time: the tree in memory is kept. modify() gets past this test by
    // setting loadedSize_ to -2.
    if (path == loadedPath_ && fi.size() == loadedSize_ && fi.lastModified() == loadedTime_)
        return;
    QFile file(path);
    TRegistryTree fresh;
    problem_.clear();
    if (!file.open(QIODevice::ReadOnly)) {
        // The tree stays empty, so reads fall back to defaults, and the text in problem_ makes
        // modify() refuse to write.
        problem_ = path + QStringLiteral(": ") + file.errorString();
    } else {
        const QByteArray text = file.readAll();
        file.close();
        if (auto parsed = parse(text)) {
            fresh = std::move(*parsed);
        } else {
            // The old content stays available under the new name. The time goes down to
            // milliseconds to keep the names of several such files apart.
            const QString aside = path + QStringLiteral(".damaged-") +
                                  QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
            QFile::rename(path, aside);
        }
    }
    tree_ = std::move(fresh);
    loadedPath_ = path;
    // Looked up again because the file may just have been moved aside, in which case it counts as
    // missing.
    const QFileInfo now(path);
    // An unreadable file is tried again on every access.
    loadedSize_ = now.exists() && problem_.isEmpty() ? now.size() : -1;
    loadedTime_ = now.exists() ? now.lastModified() : QDateTime();
}

QString TRegistryStore::problem()
{
    QMutexLocker locker(&mutex_);
    refreshLocked(filePath());
    return problem_;
}

TRegistryTree TRegistryStore::snapshot()
{
    QMutexLocker locker(&mutex_);
    refreshLocked(filePath());
    if (batchState.changes.empty())
        return tree_;
    // Works on a copy, so tree_ goes on matching the file and other threads do not get this
    // thread's pending changes.
    TRegistryTree tree = tree_;
    for (const auto &change : batchState.changes)
        change(tree);
    return tree;
}

bool TRegistryStore::modifyOrDefer(std::function<bool(TRegistryTree &)> change)
{
    if (batchState.depth == 0)
        return modify(change);
    // The change has not run against the stored tree yet, so true only means that it was accepted.
    batchState.changes.push_back(std::move(change));
    return true;
}

void TRegistryStore::beginBatch()
{
    ++batchState.depth;
}

bool TRegistryStore::endBatch()
{
    // The first test keeps an unmatched call from taking depth below zero. An inner batch, or one
    // without changes, writes nothing.
    if (batchState.depth == 0 || --batchState.depth > 0 || batchState.changes.empty())
        return true;
    // modify() picks up the deferred changes itself, so an empty change is enough. It answers true
    // so that the result tells whether the save succeeded.
    return modify([](TRegistryTree &) { return true; });
}

bool TRegistryStore::modify(const std::function<bool(TRegistryTree &)> &change)
{
    // Deferred changes go first, in the same write.
    const auto deferred = std::move(batchState.changes);
    // A moved-from vector has no promised content, so it is emptied explicitly; otherwise the same
    // changes could be applied again by the next call.
    batchState.changes.clear();
    QMutexLocker locker(&mutex_);
    const QString path = filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The lock has a file of its own because saving replaces the registry file, and a lock held on
    // the replaced file would not stop the next writer.
    FileLock lock(path + QStringLiteral(".lock"));
    if (!lock.locked())
        return false;
    loadedSize_ = -2;   // always re-read under the lock: another process may have written
    refreshLocked(path);
    // A file that could not be read is never overwritten with defaults.
    if (!problem_.isEmpty())
        return false;
    // Changes go to a copy, so a failed open, write or commit leaves tree_ as it was loaded.
    TRegistryTree tree = tree_;
    for (const auto &earlier : deferred)
        earlier(tree);
    const bool changed = change(tree);
    // Nothing to save. With deferred changes the write goes ahead even when this change did
    // nothing.
    if (!changed && deferred.empty())
        return false;
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a reader finds
    // either the old content or the new.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = serialize(tree);
    if (file.write(text) != text.size() || !file.commit())
        return false;
    ++writeCount_;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    tree_ = std::move(tree);
    // Noted while the lock is still held, so the next refreshLocked() recognises this thread's own
    // write and does not parse it again.
    const QFileInfo fi(path);
    loadedPath_ = path;
    loadedSize_ = fi.size();
    loadedTime_ = fi.lastModified();
    // Answers for this change alone: it can be false although the deferred changes were written.
    return changed;
}
