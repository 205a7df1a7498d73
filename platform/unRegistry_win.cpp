/*
 * Maps TRegistry calls onto the Win32 registry functions, working through one open key handle that
 * the object owns. Opening a key replaces that handle and the path kept beside it; value reads,
 * writes and listings go through the handle, while key checks and deletions start from the hive
 * with a resolved path. Reads share one raw query and then check the type, and writes share one
 * setter. There is no queue, so a write's result is known at once.
 */
#include "platform/unRegistry.h"

#include <windows.h>

#include <functional>
#include <vector>

// The registry of Windows itself. Writes go straight to the open key; the
// registry makes each value write atomic.

class TRegistry::Impl {
public:
    TRegistryRoot root;
    // Owned by this object and released only through close(). It is null when nothing is open, and
    // current is replaced or cleared along with it.
    HKEY key = nullptr;
    QString current;

    HKEY hive() const { return root == TRegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

    static QString normalize(const QString &k)
    {
        QString s = k;
        while (s.startsWith(QLatin1Char('\\')))
            s.remove(0, 1);
        while (s.endsWith(QLatin1Char('\\')))
            s.chop(1);
        return s;
    }

    // Relative keys are joined to the open path because the API calls start at the hive, not at
    // the open handle: with "Software\App" open, "UI" becomes "Software\App\UI".
    QString resolve(const QString &k) const
    {
        if (key && !k.startsWith(QLatin1Char('\\')) && !current.isEmpty())
            return normalize(current + QLatin1Char('\\') + k);
        return normalize(k);
    }

    // May be called repeatedly, as the handle is set to null after its release.
    void close()
    {
        if (key)
            RegCloseKey(key);
        key = nullptr;
        current.clear();
    }

    // Fetches the raw bytes and type of a value; both are meaningful only when the answer is true.
    bool query(const QString &name, DWORD &type, QByteArray &data) const
    {
        if (!key)
            return false;
        const auto wname = reinterpret_cast<LPCWSTR>(name.utf16());
        DWORD size = 0;
        // The first call passes no buffer and only learns the size in bytes. If the value grows
        // before the second call, that call fails and so does the query.
        if (RegQueryValueExW(key, wname, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return false;
        data.resize(qsizetype(size));
        if (RegQueryValueExW(key, wname, nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size) != ERROR_SUCCESS)
            return false;
        // The second call sets size to the bytes really copied, which can be fewer if the value
        // shrank in between.
        data.resize(qsizetype(size));
        return true;
    }

    bool set(const QString &name, DWORD type, const void *bytes, DWORD size)
    {
        // The size is in bytes, not characters. A key opened read-only needs no flag here: its
        // handle lacks write access, so Windows refuses the call.
        return key && RegSetValueExW(key, reinterpret_cast<LPCWSTR>(name.utf16()), 0, type,
                                     static_cast<const BYTE *>(bytes), size) == ERROR_SUCCESS;
    }
};

TRegistry::TRegistry(TRegistryRoot root) : d(std::make_unique<Impl>())
{
    d->root = root;
}

TRegistry::~TRegistry()
{
    d->close();
}

QString TRegistry::StorageProblem()
{
    return QString();   // the system registry keeps its own
}

bool TRegistry::Flush()
{
    // Forces the open key's changes to disk. Other programs see written values without it, and
    // with no key open there is nothing to do.
    return !d->key || RegFlushKey(d->key) == ERROR_SUCCESS;
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    const QString path = d->resolve(key);
    HKEY opened = nullptr;
    LONG rc;
    // Opens the key if it exists and otherwise creates it, along with missing parents.
    if (canCreate)
        rc = RegCreateKeyExW(d->hive(), reinterpret_cast<LPCWSTR>(path.utf16()), 0, nullptr, 0,
                             KEY_READ | KEY_WRITE, nullptr, &opened, nullptr);
    else
        rc = RegOpenKeyExW(d->hive(), reinterpret_cast<LPCWSTR>(path.utf16()), 0, KEY_READ | KEY_WRITE, &opened);
    if (rc != ERROR_SUCCESS)
        return false;
    // The old key is closed only after the new one has opened, so a failed call leaves the object
    // as it was. The path was resolved earlier because close() clears current.
    d->close();
    d->key = opened;
    d->current = path;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    const QString path = d->resolve(key);
    HKEY opened = nullptr;
    if (RegOpenKeyExW(d->hive(), reinterpret_cast<LPCWSTR>(path.utf16()), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    d->close();
    d->key = opened;
    d->current = path;
    return true;
}

bool TRegistry::KeyExists(const QString &key) const
{
    HKEY opened = nullptr;
    const QString path = d->resolve(key);
    // The probe asks for read access, so a key the user may not read also answers false.
    if (RegOpenKeyExW(d->hive(), reinterpret_cast<LPCWSTR>(path.utf16()), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

bool TRegistry::DeleteKey(const QString &key)
{
    const QString path = d->resolve(key);
    // A missing key fails in the first call. In the second, only a denied access counts as
    // failure, so a key that is already gone by then is still a success.
    return RegDeleteTreeW(d->hive(), reinterpret_cast<LPCWSTR>(path.utf16())) == ERROR_SUCCESS &&
           RegDeleteKeyW(d->hive(), reinterpret_cast<LPCWSTR>(path.utf16())) != ERROR_ACCESS_DENIED;
}

void TRegistry::CloseKey()
{
    d->close();
}

QString TRegistry::CurrentPath() const
{
    return d->current;
}

QStringList TRegistry::GetKeyNames() const
{
    QStringList names;
    // A key name has at most 255 characters, which leaves one place for the terminating null.
    wchar_t buffer[256];
    for (DWORD i = 0; d->key; ++i) {
        // Must be set again on each round, because the call replaces the capacity with the length
        // of the name found, without its null.
        DWORD size = 256;
        if (RegEnumKeyExW(d->key, i, buffer, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.append(QString::fromWCharArray(buffer, int(size)));
    }
    return names;
}

QStringList TRegistry::GetValueNames() const
{
    QStringList names;
    // Value names may be far longer than key names: up to 16383 characters and a null.
    wchar_t buffer[16384];
    for (DWORD i = 0; d->key; ++i) {
        DWORD size = 16384;
        if (RegEnumValueW(d->key, i, buffer, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.append(QString::fromWCharArray(buffer, int(size)));
    }
    return names;
}

bool TRegistry::ValueExists(const QString &name) const
{
    DWORD type = 0;
    QByteArray data;
    return d->query(name, type, data);
}

TRegistryValueType TRegistry::GetDataType(const QString &name) const
{
    DWORD type = 0;
    QByteArray data;
    if (!d->query(name, type, data))
        return TRegistryValueType::None;
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return TRegistryValueType::String;
    case REG_DWORD:
        return TRegistryValueType::DWord;
    case REG_QWORD:
        return TRegistryValueType::QWord;
    // Types without a counterpart, such as REG_MULTI_SZ, are reported as binary.
    default:
        return TRegistryValueType::Binary;
    }
}

bool TRegistry::DeleteValue(const QString &name)
{
    return d->key && RegDeleteValueW(d->key, reinterpret_cast<LPCWSTR>(name.utf16())) == ERROR_SUCCESS;
}

std::optional<QString> TRegistry::ReadString(const QString &name) const
{
    DWORD type = 0;
    QByteArray data;
    if (!d->query(name, type, data) || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    // The byte count is halved to get UTF-16 units, and terminating nulls stored with the text are
    // then cut off: "Hi" held in 6 bytes is read as 3 units and trimmed to 2. Variables in a
    // REG_EXPAND_SZ text stay unexpanded.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData()), data.size() / 2);
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

std::optional<uint32_t> TRegistry::ReadDWord(const QString &name) const
{
    DWORD type = 0;
    QByteArray data;
    // The size is checked as well, since the registry does not force a REG_DWORD to hold 4 bytes
    // and the copy below reads exactly that many.
    if (!d->query(name, type, data) || type != REG_DWORD || data.size() != 4)
        return std::nullopt;
    uint32_t v;
    memcpy(&v, data.constData(), 4);
    return v;
}

std::optional<uint64_t> TRegistry::ReadQWord(const QString &name) const
{
    DWORD type = 0;
    QByteArray data;
    if (!d->query(name, type, data) || type != REG_QWORD || data.size() != 8)
        return std::nullopt;
    uint64_t v;
    memcpy(&v, data.constData(), 8);
    return v;
}

std::optional<QByteArray> TRegistry::ReadBinary(const QString &name) const
{
    DWORD type = 0;
    QByteArray data;
    if (!d->query(name, type, data) || type != REG_BINARY)
        return std::nullopt;
    return data;
}

bool TRegistry::WriteString(const QString &name, const QString &value)
{
    // Counts the terminating null, which utf16() provides: "Hi" is written as (2 + 1) * 2 = 6
    // bytes.
    return d->set(name, REG_SZ, value.utf16(), DWORD((value.size() + 1) * 2));
}

bool TRegistry::WriteDWord(const QString &name, uint32_t value)
{
    return d->set(name, REG_DWORD, &value, 4);
}

bool TRegistry::WriteQWord(const QString &name, uint64_t value)
{
    return d->set(name, REG_QWORD, &value, 8);
}

bool TRegistry::WriteBinary(const QString &name, const QByteArray &value)
{
    return d->set(name, REG_BINARY, value.constData(), DWORD(value.size()));
}
