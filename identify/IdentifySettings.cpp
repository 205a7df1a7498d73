/*
 * Moves the service address and key between the registry and the settings object, and copies the
 * generator, time-out and proxy choices from the program options. FromOptions fills the option
 * fields first and then calls LoadInstallation, which changes just ServiceHost and ApiKey.
 * StoreInstallation writes the values that LoadInstallation reads back, so the two must stay in
 * step on names and formats.
 */
#include "identify/IdentifySettings.h"

#include "platform/unPlatform.h"
#include "platform/unRegistry.h"
#include "settings/unOptionsClasses.h"

void TIdentifySettings::LoadInstallation()
{
    TRegistry registry;
    // When the key cannot be opened, both fields keep what they held before.
    if (!registry.OpenKeyReadOnly(QString::fromLatin1(RegistryKey)))
        return;
    ServiceHost = registry.ReadStringDef(QString::fromLatin1(HostValue), QString()).trimmed();
    ApiKey.clear();
    // An absent value, a failed unprotect or a blank text leaves ApiKey empty, and the plain
    // string below then takes over.
    if (const auto stored = registry.ReadBinary(QString::fromLatin1(ProtectedApiKeyValue))) {
        if (const auto plain = platform::UnprotectData(*stored))
            ApiKey = QString::fromUtf8(*plain).trimmed();
    }
    if (ApiKey.isEmpty())
        ApiKey = registry.ReadStringDef(QString::fromLatin1(ApiKeyValue), QString()).trimmed();
}

bool TIdentifySettings::StoreInstallation(const QString &host, const QString &apiKey)
{
    TRegistry registry;
    if (!registry.OpenKey(QString::fromLatin1(RegistryKey), true))
        return false;
    bool ok = registry.WriteString(QString::fromLatin1(HostValue), host.trimmed());
    const QString key = apiKey.trimmed();
    const QByteArray sealed = key.isEmpty() ? QByteArray() : platform::ProtectData(key.toUtf8());
    // An empty result covers a blank key as well as failed protection. Deleting the old value
    // keeps a former key from being loaded again.
    if (sealed.isEmpty())
        registry.DeleteValue(QString::fromLatin1(ProtectedApiKeyValue));
    else
        ok = registry.WriteBinary(QString::fromLatin1(ProtectedApiKeyValue), sealed) && ok;
    if (registry.ValueExists(QString::fromLatin1(ApiKeyValue)))
        registry.DeleteValue(QString::fromLatin1(ApiKeyValue));
    // Flush stands first so that it runs even after a failed write.
    return registry.Flush() && ok;
}

TIdentifySettings TIdentifySettings::FromOptions(const TProgramOptions &options)
{
    TIdentifySettings settings;
    settings.GeneratorType = options.GeneratorType;
    settings.Timeout = options.Timeout;
    settings.UseProxy = options.Proxy.UseProxy;
    settings.ProxyServer = options.Proxy.Server;
    settings.ProxyPort = options.Proxy.Port;
    settings.ProxyLogin = options.Proxy.Login;
    settings.ProxyPassword = options.Proxy.Password;
    settings.LoadInstallation();
    return settings;
}
