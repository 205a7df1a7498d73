#include "identify/IdentifySettings.h"

#include "platform/unPlatform.h"
#include "platform/unRegistry.h"

void TIdentifySettings::LoadInstallation()
{
    TRegistry registry;
    if (!registry.OpenKeyReadOnly(QString::fromLatin1(RegistryKey)))
        return;
    ServiceHost = registry.ReadStringDef(QString::fromLatin1(HostValue), QString()).trimmed();
    ApiKey.clear();
    if (const auto stored = registry.ReadBinary(QString::fromLatin1(ProtectedApiKeyValue))) {
        if (const auto plain = platform::UnprotectData(*stored))
            ApiKey = QString::fromUtf8(*plain).trimmed();
    }
    if (ApiKey.isEmpty())
        ApiKey = registry.ReadStringDef(QString::fromLatin1(ApiKeyValue), QString()).trimmed();
}
