#pragma once
// The current user's registry. On Windows it is the real registry; elsewhere
// it is one UTF-8 text file in the registry export format, kept under the
// user's configuration folder (VELMORA_REGISTRY_FILE overrides the path).
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

enum class TRegistryRoot { CurrentUser, LocalMachine };

enum class TRegistryValueType { None, String, DWord, QWord, Binary };

// Access to one key at a time, like the platform's registry object: open a
// key (optionally creating it), then read and write its values.
class TRegistry {
public:
    explicit TRegistry(TRegistryRoot root = TRegistryRoot::CurrentUser);
    ~TRegistry();

    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    // Key paths use backslashes, e.g. "Software\\Orvanta\\Velmora".
    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key);
    // Why the settings cannot be kept, with the path (a settings file the
    // user may not read): empty when all is well. While it is not empty the
    // program runs on defaults and no change is written, so nothing in the
    // unreadable file is overwritten.
    static QString StorageProblem();
    bool KeyExists(const QString &key) const;
    bool DeleteKey(const QString &key);
    void CloseKey();
    QString CurrentPath() const;
    QStringList GetKeyNames() const;     // sub-keys of the open key
    QStringList GetValueNames() const;

    bool ValueExists(const QString &name) const;
    TRegistryValueType GetDataType(const QString &name) const;
    bool DeleteValue(const QString &name);

    // Reads answer std::nullopt when the value is missing or of another type.
    std::optional<QString> ReadString(const QString &name) const;
    std::optional<uint32_t> ReadDWord(const QString &name) const;
    std::optional<uint64_t> ReadQWord(const QString &name) const;
    std::optional<QByteArray> ReadBinary(const QString &name) const;

    // Writes answer false when no key is open for writing. They are kept
    // with the open key and reach the store together, in one atomic write,
    // when the key is closed, another key is opened, Flush is called or the
    // object goes away: the usual open-write-close sequence costs one write.
    bool WriteString(const QString &name, const QString &value);
    bool WriteDWord(const QString &name, uint32_t value);
    bool WriteQWord(const QString &name, uint64_t value);
    bool WriteBinary(const QString &name, const QByteArray &value);
    // Writes the kept values now; false when the store could not be written.
    bool Flush();

    // Convenience forms with a default for a missing or mistyped value.
    QString ReadStringDef(const QString &name, const QString &def) const;
    int32_t ReadIntegerDef(const QString &name, int32_t def) const;   // dword
    int64_t ReadInt64Def(const QString &name, int64_t def) const;     // qword
    bool ReadBoolDef(const QString &name, bool def) const;            // dword 0/1

    class Impl;
private:
    std::unique_ptr<Impl> d;
};

// While a batch lives, the registry writes of the calling thread that
// would each write the registry file are kept and reach it together, in one
// atomic write, when the outermost batch ends; reads on this thread see
// them meanwhile. (The Windows registry has no file to spare: no effect.)
class TRegistryBatch {
public:
    TRegistryBatch();
    ~TRegistryBatch();
    TRegistryBatch(const TRegistryBatch &) = delete;
    TRegistryBatch &operator=(const TRegistryBatch &) = delete;
};

// INI-style access over the registry: sections are sub-keys of a base key;
// integers and Booleans are stored as decimal strings ("1"/"0") and read back
// with the default when the text does not convert.
class TRegistryIniFile {
public:
    explicit TRegistryIniFile(const QString &baseKey);

    QString ReadString(const QString &section, const QString &name, const QString &def) const;
    int64_t ReadInteger(const QString &section, const QString &name, int64_t def) const;
    bool ReadBool(const QString &section, const QString &name, bool def) const;
    bool WriteString(const QString &section, const QString &name, const QString &value);
    bool WriteInteger(const QString &section, const QString &name, int64_t value);
    bool WriteBool(const QString &section, const QString &name, bool value);
    bool ValueExists(const QString &section, const QString &name) const;
    bool DeleteKey(const QString &section, const QString &name);
    bool EraseSection(const QString &section);

private:
    QString keyOf(const QString &section) const;
    QString base_;
};
