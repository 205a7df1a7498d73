/*
 * Builds the reads with defaults, the INI-style access and the batch object on top of TRegistry
 * and TRegistryStore. Each TRegistryIniFile access opens a TRegistry of its own on the section's
 * key, so no key stays open between calls. Its writes are text, while ReadInteger() also accepts
 * dword and qword values.
 */
#include "platform/unRegistry.h"
#include "platform/unRegistryStore.h"

// Parts of the registry access that are the same on every platform.

QString TRegistry::ReadStringDef(const QString &name, const QString &def) const
{
    return ReadString(name).value_or(def);
}

int32_t TRegistry::ReadIntegerDef(const QString &name, int32_t def) const
{
    const auto v = ReadDWord(name);
    // The bits are kept and read as signed: 0xFFFFFFFF gives -1.
    return v ? int32_t(*v) : def;
}

int64_t TRegistry::ReadInt64Def(const QString &name, int64_t def) const
{
    const auto v = ReadQWord(name);
    return v ? int64_t(*v) : def;
}

bool TRegistry::ReadBoolDef(const QString &name, bool def) const
{
    const auto v = ReadDWord(name);
    return v ? *v != 0 : def;
}

TRegistryIniFile::TRegistryIniFile(const QString &baseKey) : base_(baseKey)
{
}

QString TRegistryIniFile::keyOf(const QString &section) const
{
    QString key = base_;
    // The leading backslash is added only when missing: base "Software\Demo" with section "Main"
    // gives "\Software\Demo\Main". An empty section means the base key itself, in EraseSection()
    // too.
    if (!key.startsWith(QLatin1Char('\\')))
        key.prepend(QLatin1Char('\\'));
    if (!section.isEmpty())
        key += QLatin1Char('\\') + section;
    return key;
}

QString TRegistryIniFile::ReadString(const QString &section, const QString &name, const QString &def) const
{
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(keyOf(section)))
        return def;
    return reg.ReadStringDef(name, def);
}

int64_t TRegistryIniFile::ReadInteger(const QString &section, const QString &name, int64_t def) const
{
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(keyOf(section)))
        return def;
    switch (reg.GetDataType(name)) {
    case TRegistryValueType::String: {
        bool ok = false;
        // Spaces around the number are allowed: " 42 " gives 42, but "12x" gives the default.
        const qlonglong v = reg.ReadStringDef(name, QString()).trimmed().toLongLong(&ok);
        return ok ? v : def;
    }
    case TRegistryValueType::DWord:
        // Going through int32_t keeps the sign: 0xFFFFFFFE gives -2, not 4294967294.
        return int32_t(*reg.ReadDWord(name));
    case TRegistryValueType::QWord:
        return int64_t(*reg.ReadQWord(name));
    default:
        return def;
    }
}

bool TRegistryIniFile::ReadBool(const QString &section, const QString &name, bool def) const
{
    // Any number but zero counts as true. Text such as "true" does not convert and gives the
    // default.
    return ReadInteger(section, name, def ? 1 : 0) != 0;
}

bool TRegistryIniFile::WriteString(const QString &section, const QString &name, const QString &value)
{
    TRegistry reg;
    return reg.OpenKey(keyOf(section), true) && reg.WriteString(name, value);
}

bool TRegistryIniFile::WriteInteger(const QString &section, const QString &name, int64_t value)
{
    return WriteString(section, name, QString::number(value));
}

bool TRegistryIniFile::WriteBool(const QString &section, const QString &name, bool value)
{
    return WriteString(section, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TRegistryIniFile::ValueExists(const QString &section, const QString &name) const
{
    TRegistry reg;
    return reg.OpenKeyReadOnly(keyOf(section)) && reg.ValueExists(name);
}

bool TRegistryIniFile::DeleteKey(const QString &section, const QString &name)
{
    TRegistry reg;
    // Opened without creating, so deleting from a missing section does not leave an empty key
    // behind.
    return reg.OpenKey(keyOf(section), false) && reg.DeleteValue(name);
}

bool TRegistryIniFile::EraseSection(const QString &section)
{
    TRegistry reg;
    return reg.DeleteKey(keyOf(section));
}

TRegistryBatch::TRegistryBatch()
{
    TRegistryStore::instance().beginBatch();
}

TRegistryBatch::~TRegistryBatch()
{
    TRegistryStore::instance().endBatch();
}
