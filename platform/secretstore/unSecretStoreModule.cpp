// The secret store module over libsecret (see platform/unSecretStoreModule.h).
#include "platform/unSecretStoreModule.h"

#include <QtGlobal>

// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

// Lookup and store must use the same schema, since items are matched by its "purpose" attribute.
const SecretSchema *keySchema()
{
    static const SecretSchema schema = {
        "org.orvanta.Velmora.Key", SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// False means the call failed and leaves both outputs untouched. True with found false means
// nothing is stored for the purpose, and secret keeps its old value.
bool lookup(const char *purpose, QByteArray *secret, bool *found)
{
    GError *error = nullptr;
    gchar *stored = secret_password_lookup_sync(keySchema(), nullptr, &error, "purpose", purpose, nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    *found = stored != nullptr;
    if (stored) {
        *secret = QByteArray(stored);
        // The byte array holds its own copy by now; libsecret's buffer must go back through
        // libsecret's own free function.
        secret_password_free(stored);
    }
    return true;
}

// The secret passes as a zero-terminated string, so it must not contain zero bytes. Storing again
// under the same purpose replaces the earlier item.
bool store(const char *purpose, const char *label, const QByteArray &secret)
{
    GError *error = nullptr;
    if (!secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, label, secret.constData(), nullptr,
                                    &error, "purpose", purpose, nullptr)) {
        if (error)
            g_error_free(error);
        return false;
    }
    return true;
}

const TSecretStoreModule kModule = {lookup, store};

} // namespace

// C linkage keeps the exported name unmangled, so it can be looked up by that name. The table is
// static and the caller must not free it.
extern "C" Q_DECL_EXPORT const TSecretStoreModule *VelmoraSecretStoreV1()
{
    return &kModule;
}
