/*
 * Reads the link settings from the registry-style store into a plain structure and writes back the
 * one value the user can change. A missing text becomes an empty string, which callers take as not
 * set.
 */
#include "app/unMakerLinks.h"

#include "platform/unRegistry.h"

namespace {

const QString kSection = QStringLiteral("Links");

} // namespace

TMakerLinks TMakerLinks::Read(const QString &keyPath)
{
    const TRegistryIniFile ini(keyPath);
    TMakerLinks links;
    links.WebAddress = ini.ReadString(kSection, QStringLiteral("WebAddress"), QString()).trimmed();
    links.TagEditorPath = ini.ReadString(kSection, QStringLiteral("TagEditorPath"), QString()).trimmed();
    links.TagEditorDownloadAddress =
        ini.ReadString(kSection, QStringLiteral("TagEditorDownloadAddress"), QString()).trimmed();
    // The keys count from 1 and the array from 0, so PromoAddress[0] comes from "PromoAddress1".
    for (int i = 0; i < 5; ++i)
        links.PromoAddress[i] = ini.ReadString(kSection, QStringLiteral("PromoAddress%1").arg(i + 1), QString()).trimmed();
    links.PromoWindowText = ini.ReadString(kSection, QStringLiteral("PromoWindowText"), QString()).trimmed();
    links.PromoWindowAddress = ini.ReadString(kSection, QStringLiteral("PromoWindowAddress"), QString()).trimmed();
    // Without a stored value the window may be shown; just a stored refusal turns it off.
    links.PromoWindowShowAgain = ini.ReadBool(kSection, QStringLiteral("PromoWindowShowAgain"), true);
    return links;
}

bool TMakerLinks::WriteShowAgain(const QString &keyPath, bool showAgain)
{
    return TRegistryIniFile(keyPath).WriteBool(kSection, QStringLiteral("PromoWindowShowAgain"), showAgain);
}
