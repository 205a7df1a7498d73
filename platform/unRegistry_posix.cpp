/*
 * Queues value writes and key creations as small functions over the registry tree and hands them
 * to TRegistryStore in one change. Reads take a snapshot from the store and replay the queue on
 * that copy, so an object sees its own writes before they are flushed. Opening, closing and
 * deleting flush the queue first, and the destructor flushes what is left. Deletions skip the
 * queue and change the store at once. The open path, the read-only flag and the queue belong to
 * one object; the tree behind them is shared through the store.
 */
#include "platform/unRegistry.h"
#include "platform/unRegistryStore.h"

#include <functional>
#include <vector>

// The registry on top of the registry file. Only the current user's hive
// exists here; every key of the local machine answers "missing".

class TRegistry::Impl {
public:
    // Has no default: the TRegistry constructor sets it straight after creating this object,
    // before any other method can use it.
    TRegistryRoot root;
    QString current;    // open key, empty when none
    bool open = false;
    // Counts only while open is true; it makes write and DeleteValue refuse.
    bool readOnly = false;

    // Changes in the order they were made, not yet given to the store. An operation may run
    // several times, once for each view() and again at the flush, so it must give the same result
    // when repeated and must own what it uses.
    std::vector<std::function<void(TRegistryTree &)>> pending;

    bool available() const { return root == TRegistryRoot::CurrentUser; }

    // The store as this object sees it: its own unwritten values included.
    TRegistryTree view() const
    {
        // The snapshot is a local copy, so replaying the queue here leaves the store alone.
        // Running in order lets the later of two writes to one value win.
        TRegistryTree tree = TRegistryStore::instance().snapshot();
        for (const auto &op : pending)
            op(tree);
        return tree;
    }

    bool flush()
    {
        if (pending.empty())
            return true;
        // The queue is empty afterwards whatever the store answers. The operations move into the
        // lambda because, inside a batch, the store keeps it beyond this call; the result of the
        // real write then comes from endBatch.
        auto ops = std::move(pending);
        pending.clear();
        return TRegistryStore::instance().modifyOrDefer([ops = std::move(ops)](TRegistryTree &tree) {
            for (const auto &op : ops)
                op(tree);
            return true;
        });
    }

    // Names with control characters cannot stand in the file's lines.
    static bool printable(const QString &name)
    {
        for (QChar c : name) {
            if (c.unicode() < 0x20)
                return false;
        }
        return true;
    }

    // Strips backslashes at both ends only: "\Software\App\" becomes "Software\App". A key made of
    // nothing but backslashes becomes empty, which the callers reject.
    static QString normalize(const QString &key)
    {
        QString k = key;
        while (k.startsWith(QLatin1Char('\\')))
            k.remove(0, 1);
        while (k.endsWith(QLatin1Char('\\')))
            k.chop(1);
        return k;
    }

    // A key without a leading backslash is relative to the open key.
    QString resolve(const QString &key) const
    {
        // With "Software\App" open, "UI" gives "Software\App\UI", while "\UI" gives "UI". An empty
        // key gives the open key itself, as normalize drops the joining backslash.
        if (open && !key.startsWith(QLatin1Char('\\')) && !current.isEmpty())
            return normalize(current + QLatin1Char('\\') + key);
        return normalize(key);
    }

    static bool exists(const TRegistryTree &tree, const QString &path)
    {
        const QString lower = path.toLower();
        if (tree.contains(lower))
            return true;
        const QString prefix = lower + QLatin1Char('\\');
        auto it = tree.lowerBound(prefix);
        return it != tree.end() && it.key().startsWith(prefix);
    }

    // The pointer leads into the given tree, so the caller must keep that tree alive while using
    // the result.
    const TRegistryValue *value(const TRegistryTree &tree, const QString &name) const
    {
        if (!open)
            return nullptr;
        auto it = tree.find(current.toLower());
        return it == tree.end() ? nullptr : it->find(name);
    }

    bool write(const TRegistryValue &v)
    {
        if (!open || readOnly || !available() || !printable(v.Name))
            return false;
        // The path is copied into the operation because another key may be open by the time it
        // runs.
        const QString path = current;
        pending.push_back([path, v](TRegistryTree &tree) {
            // Creates the entry when missing, which also covers a key known so far only through
            // its children.
            TRegistryKeyData &key = tree[path.toLower()];
            if (key.Path.isEmpty())
                key.Path = path;
            if (TRegistryValue *existing = key.find(v.Name)) {
                // An overwrite keeps the spelling first stored: writing "width" over "Width"
                // changes the value but leaves the name "Width".
                const QString keptName = existing->Name;
                *existing = v;
                existing->Name = keptName;
            } else {
                key.Values.push_back(v);
            }
        });
        return true;
    }
};

TRegistry::TRegistry(TRegistryRoot root) : d(std::make_unique<Impl>())
{
    d->root = root;
}

TRegistry::~TRegistry()
{
    // The result is lost here; a caller that needs to know whether the write succeeded must call
    // Flush first.
    d->flush();
}

QString TRegistry::StorageProblem()
{
    return TRegistryStore::instance().problem();
}

bool TRegistry::Flush()
{
    return d->flush();
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    if (!d->available())
        return false;
    const QString path = d->resolve(key);
    // A closing bracket would end the key's header line too early, since the export format writes
    // paths as [path].
    if (path.isEmpty() || !Impl::printable(path) || path.contains(QLatin1Char(']')))
        return false;
    d->flush();
    if (!Impl::exists(TRegistryStore::instance().snapshot(), path)) {
        if (!canCreate)
            return false;
        // The new key is only queued, so it reaches the store with the next flush even if no value
        // is ever written to it.
        d->pending.push_back([path](TRegistryTree &tree) {
            TRegistryKeyData &k = tree[path.toLower()];
            if (k.Path.isEmpty())
                k.Path = path;
        });
    }
    d->current = path;
    d->open = true;
    d->readOnly = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    if (!d->available())
        return false;
    const QString path = d->resolve(key);
    d->flush();
    if (path.isEmpty() || !Impl::exists(TRegistryStore::instance().snapshot(), path))
        return false;
    d->current = path;
    d->open = true;
    d->readOnly = true;
    return true;
}

bool TRegistry::KeyExists(const QString &key) const
{
    if (!d->available())
        return false;
    const QString path = d->resolve(key);
    return !path.isEmpty() && Impl::exists(d->view(), path);
}

bool TRegistry::DeleteKey(const QString &key)
{
    if (!d->available())
        return false;
    const QString path = d->resolve(key);
    if (path.isEmpty())
        return false;
    const QString lower = path.toLower();
    // Queued writes go first; left in the queue, they would bring the deleted key back at the next
    // flush.
    d->flush();
    bool found = false;
    // The change may capture local variables by reference because modify, unlike modifyOrDefer,
    // does not keep it for later.
    const bool written = TRegistryStore::instance().modify([&](TRegistryTree &tree) {
        for (auto it = tree.begin(); it != tree.end();) {
            // Matches the key itself and its whole subtree; the added backslash spares siblings
            // that merely begin with the same letters.
            if (it.key() == lower || it.key().startsWith(lower + QLatin1Char('\\'))) {
                it = tree.erase(it);
                found = true;
            } else {
                ++it;
            }
        }
        return found;
    });
    return written && found;
}

void TRegistry::CloseKey()
{
    d->flush();
    d->open = false;
    d->current.clear();
}

QString TRegistry::CurrentPath() const
{
    return d->current;
}

QStringList TRegistry::GetKeyNames() const
{
    QStringList names;
    if (!d->open)
        return names;
    const QString prefix = d->current.toLower() + QLatin1Char('\\');
    const TRegistryTree tree = d->view();
    // Entries below the open key sit side by side in the sorted map, so the walk stops at the
    // first one without the prefix. With "Software\App" open, "Software\App\UI\Colors" yields
    // "UI", and "Software\App\UI" adds no second one. The stored Path supplies the original letter
    // case.
    for (auto it = tree.lowerBound(prefix); it != tree.end() && it.key().startsWith(prefix); ++it) {
        const QString rest = it->Path.mid(prefix.size());
        const QString child = rest.section(QLatin1Char('\\'), 0, 0);
        if (!child.isEmpty() && !names.contains(child, Qt::CaseInsensitive))
            names.append(child);
    }
    return names;
}

QStringList TRegistry::GetValueNames() const
{
    QStringList names;
    if (!d->open)
        return names;
    const TRegistryTree tree = d->view();
    auto it = tree.find(d->current.toLower());
    if (it != tree.end()) {
        for (const TRegistryValue &v : it->Values)
            names.append(v.Name);
    }
    return names;
}

bool TRegistry::ValueExists(const QString &name) const
{
    // The temporary tree lives until the comparison is done, so the pointer is still valid when
    // tested.
    return d->value(d->view(), name) != nullptr;
}

TRegistryValueType TRegistry::GetDataType(const QString &name) const
{
    const TRegistryTree tree = d->view();
    const TRegistryValue *v = d->value(tree, name);
    return v ? v->Type : TRegistryValueType::None;
}

bool TRegistry::DeleteValue(const QString &name)
{
    if (!d->open || d->readOnly)
        return false;
    const QString path = d->current.toLower();
    // Flushing first lets a value that was written but still queued be found and deleted.
    d->flush();
    bool found = false;
    const bool written = TRegistryStore::instance().modify([&](TRegistryTree &tree) {
        auto it = tree.find(path);
        if (it == tree.end())
            return false;
        auto &values = it->Values;
        for (auto v = values.begin(); v != values.end(); ++v) {
            if (v->Name.compare(name, Qt::CaseInsensitive) == 0) {
                values.erase(v);
                found = true;
                // Leaves at once, since the erase has made the loop's iterator invalid.
                return true;
            }
        }
        return false;
    });
    return written && found;
}

std::optional<QString> TRegistry::ReadString(const QString &name) const
{
    const TRegistryTree tree = d->view();
    const TRegistryValue *v = d->value(tree, name);
    // Types are not converted: a number stored under this name gives nullopt, as does a missing
    // value or no open key.
    if (!v || v->Type != TRegistryValueType::String)
        return std::nullopt;
    return v->Text;
}

std::optional<uint32_t> TRegistry::ReadDWord(const QString &name) const
{
    const TRegistryTree tree = d->view();
    const TRegistryValue *v = d->value(tree, name);
    if (!v || v->Type != TRegistryValueType::DWord)
        return std::nullopt;
    // Narrowing loses nothing for values from WriteDWord, which stores a 32-bit number in the
    // wider field.
    return uint32_t(v->Number);
}

std::optional<uint64_t> TRegistry::ReadQWord(const QString &name) const
{
    const TRegistryTree tree = d->view();
    const TRegistryValue *v = d->value(tree, name);
    if (!v || v->Type != TRegistryValueType::QWord)
        return std::nullopt;
    return v->Number;
}

std::optional<QByteArray> TRegistry::ReadBinary(const QString &name) const
{
    const TRegistryTree tree = d->view();
    const TRegistryValue *v = d->value(tree, name);
    if (!v || v->Type != TRegistryValueType::Binary)
        return std::nullopt;
    return v->Bytes;
}

bool TRegistry::WriteString(const QString &name, const QString &value)
{
    TRegistryValue v;
    v.Name = name;
    v.Type = TRegistryValueType::String;
    v.Text = value;
    return d->write(v);
}

bool TRegistry::WriteDWord(const QString &name, uint32_t value)
{
    TRegistryValue v;
    v.Name = name;
    v.Type = TRegistryValueType::DWord;
    v.Number = value;
    return d->write(v);
}

bool TRegistry::WriteQWord(const QString &name, uint64_t value)
{
    TRegistryValue v;
    v.Name = name;
    v.Type = TRegistryValueType::QWord;
    v.Number = value;
    return d->write(v);
}

bool TRegistry::WriteBinary(const QString &name, const QByteArray &value)
{
    TRegistryValue v;
    v.Name = name;
    v.Type = TRegistryValueType::Binary;
    v.Bytes = value;
    return d->write(v);
}
