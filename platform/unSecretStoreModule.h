#pragma once
// The contract between the program and its secret store module.
//
// The desktop secret store is reached through libsecret, which brings GLib's
// object system and D-Bus client with it. It lives in the module
// "secretstore" (platform/secretstore/), loaded only when a secret is read or
// written (platform/unModules.h).
#include <QByteArray>

struct TSecretStoreModule {
    // The program's secret stored under the given purpose. Answers false when
    // the store cannot be asked; found tells whether a secret was there.
    bool (*Lookup)(const char *purpose, QByteArray *secret, bool *found);
    // Stores the secret under the purpose with a label shown by the store's
    // own tools; false on a failure.
    bool (*Store)(const char *purpose, const char *label, const QByteArray &secret);
};

// The one exported symbol of the module; its number changes with the record.
#define VELMORA_SECRET_STORE_ENTRY "VelmoraSecretStoreV1"
extern "C" const TSecretStoreModule *VelmoraSecretStoreV1();
