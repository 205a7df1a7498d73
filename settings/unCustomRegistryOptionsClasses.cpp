/*
 * Keeps a set of typed options under one current-user registry key. OpenAndLoad brings an object
 * from its defaults to the stored values, and Store takes the current values back. Both open the
 * key and then call the subclass's Load or Save, which move single values through the Read and
 * Write helpers here. All of them share one registry object, so the helpers work on whichever key
 * was opened last.
 */
#include "settings/unCustomRegistryOptionsClasses.h"

TCustomRegistryOptions::TCustomRegistryOptions(const QString &keyPath)
    : keyPath_(keyPath), registry_(std::make_unique<TRegistry>(TRegistryRoot::CurrentUser))
{
}

TCustomRegistryOptions::~TCustomRegistryOptions() = default;

void TCustomRegistryOptions::OpenAndLoad()
{
    // Defaults come first, so an empty path or a key that cannot be opened still leaves usable
    // values.
    SetDefaults();
    if (keyPath_.isEmpty())
        return;
    // The key is created at once, so it exists from the first start on.
    if (registry_->OpenKey(keyPath_, true) && registry_->Flush())
        Load();
}

bool TCustomRegistryOptions::Store()
{
    // Closing first makes Store open its own path again, whatever key was left open.
    registry_->CloseKey();
    if (keyPath_.isEmpty() || !registry_->OpenKey(keyPath_, true))
        return false;
    // Writes are kept with the open key until flushed: the save counts as
    // done only once they are in the store.
    const bool saved = Save();
    // Flush stands first so that it runs even after a failed save and keeps the values written
    // before the failure.
    return registry_->Flush() && saved;
}

bool TCustomRegistryOptions::ReadBoolValue(const QString &name, bool &value, bool def) const
{
    value = def;
    if (!registry_->ValueExists(name))
        return true;
    const std::optional<uint32_t> stored = registry_->ReadDWord(name);
    if (!stored)
        return false;
    value = *stored != 0;
    return true;
}

bool TCustomRegistryOptions::ReadIntegerValue(const QString &name, int32_t &value, int32_t def) const
{
    value = def;
    if (!registry_->ValueExists(name))
        return true;
    const std::optional<uint32_t> stored = registry_->ReadDWord(name);
    if (!stored)
        return false;
    // The bits are reinterpreted: a stored 0xFFFFFFFF reads back as -1, matching
    // WriteIntegerValue.
    value = int32_t(*stored);
    return true;
}

bool TCustomRegistryOptions::ReadStringValue(const QString &name, QString &value, const QString &def) const
{
    value = def;
    if (!registry_->ValueExists(name))
        return true;
    const std::optional<QString> stored = registry_->ReadString(name);
    if (!stored)
        return false;
    value = *stored;
    return true;
}

bool TCustomRegistryOptions::WriteBoolValue(const QString &name, bool value)
{
    return registry_->WriteDWord(name, value ? 1u : 0u);
}

bool TCustomRegistryOptions::WriteIntegerValue(const QString &name, int32_t value)
{
    return registry_->WriteDWord(name, uint32_t(value));
}

bool TCustomRegistryOptions::WriteStringValue(const QString &name, const QString &value)
{
    return registry_->WriteString(name, value);
}
