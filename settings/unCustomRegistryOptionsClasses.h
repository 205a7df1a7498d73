#pragma once
// A small framework for settings kept as typed values under one registry
// key: a subclass defines its defaults, how it loads and how it saves.
#include "platform/unRegistry.h"

#include <QString>

#include <cstdint>
#include <memory>

class TCustomRegistryOptions {
public:
    // Only keeps the key path and creates the registry access. A subclass
    // constructor calls OpenAndLoad() once its own members exist, because
    // the virtual steps cannot run from this constructor.
    explicit TCustomRegistryOptions(const QString &keyPath);
    virtual ~TCustomRegistryOptions();

    TCustomRegistryOptions(const TCustomRegistryOptions &) = delete;
    TCustomRegistryOptions &operator=(const TCustomRegistryOptions &) = delete;

    virtual void SetDefaults() {}
    // Reads every value; a value of the wrong type ends the load and the
    // values not read yet keep their defaults.
    virtual void Load() = 0;
    // Writes every value; answers false when a write failed (the save ends
    // there, values written before it stay written).
    virtual bool Save() = 0;

    // Reopens the key (creating it when missing), saves, and puts the
    // written values into the store.
    bool Store();

    const QString &KeyPath() const { return keyPath_; }
    TRegistry &Registry() { return *registry_; }
    const TRegistry &Registry() const { return *registry_; }

protected:
    // Defaults, then the key opened (created when missing), then Load.
    void OpenAndLoad();

    // The out value becomes the default, then the stored value when one of
    // that name exists. A value of another registry type answers false and
    // leaves the default in place.
    bool ReadBoolValue(const QString &name, bool &value, bool def) const;
    bool ReadIntegerValue(const QString &name, int32_t &value, int32_t def) const;
    bool ReadStringValue(const QString &name, QString &value, const QString &def) const;

    bool WriteBoolValue(const QString &name, bool value);
    bool WriteIntegerValue(const QString &name, int32_t value);
    bool WriteStringValue(const QString &name, const QString &value);

private:
    QString keyPath_;
    std::unique_ptr<TRegistry> registry_;
};
