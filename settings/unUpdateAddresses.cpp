/*
 * Fills a TUpdateAddresses from the string values of one registry key, which is opened for reading
 * only.
 */
#include "settings/unUpdateAddresses.h"

#include "platform/unRegistry.h"

TUpdateAddresses TUpdateAddresses::Load(const QString &keyPath)
{
    TUpdateAddresses addresses;
    TRegistry registry;
    // The path gets a leading backslash when it has none: "Software\App" is opened as
    // "\Software\App". An empty path is refused below.
    const QString key = keyPath.startsWith(QLatin1Char('\\')) ? keyPath : QLatin1Char('\\') + keyPath;
    if (keyPath.isEmpty() || !registry.OpenKeyReadOnly(key))
        return addresses;
    auto read = [&](const char *name) { return registry.ReadStringDef(QString::fromLatin1(name), QString()).trimmed(); };
    addresses.VersionPath = read(VersionValue);
    addresses.WhatsNewPath = read(HistoryValue);
    addresses.ReasonsPath = read(ReasonsValue);
    addresses.SitePath = read(SiteValue);
    addresses.DownloadPath = read(DownloadValue);
    addresses.NewsPath = read(NewsValue);
    return addresses;
}
