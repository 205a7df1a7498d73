#pragma once
// The web addresses of the version check, kept as string values of the
// program key. They belong to the installation: every one is empty until a
// deployment sets it, and an empty address means that nothing is fetched
// from there (no version file address: no check is ever sent).
#include <QString>

struct TUpdateAddresses {
    QString VersionPath;    // "UpdateVersionURL": the version file
    QString WhatsNewPath;   // "UpdateHistoryURL": the program's history text
    QString ReasonsPath;    // "UpdateReasonsURL": the reasons-to-update text
    QString SitePath;       // "UpdateSiteURL": the web site
    QString DownloadPath;   // "UpdateDownloadURL": the download page
    QString NewsPath;       // "UpdateNewsURL": news list when the version file names none

    static constexpr const char *VersionValue = "UpdateVersionURL";
    static constexpr const char *HistoryValue = "UpdateHistoryURL";
    static constexpr const char *ReasonsValue = "UpdateReasonsURL";
    static constexpr const char *SiteValue = "UpdateSiteURL";
    static constexpr const char *DownloadValue = "UpdateDownloadURL";
    static constexpr const char *NewsValue = "UpdateNewsURL";

    // The values under the key (the program key by default); missing ones
    // stay empty.
    static TUpdateAddresses Load(const QString &keyPath);
};
