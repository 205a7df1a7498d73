#pragma once
// What the identification client needs from the options and from the
// installation. The options object fills the first group; the service's
// address and key are installation values of the program's registry key.
#include <QString>

class TProgramOptions;

struct TIdentifySettings {
    // Options.
    int GeneratorType = 1;          // 0 own generator, 1 external program
    int Timeout = 10000;            // HTTP read time-out, milliseconds
    bool UseProxy = false;
    QString ProxyServer;
    int ProxyPort = 3128;
    QString ProxyLogin;
    QString ProxyPassword;          // never logged or shown

    // Installation: "http://host", "https://host:port/prefix" or a bare host
    // (then http). Empty: no request is ever sent.
    QString ServiceHost;
    QString ApiKey;                 // never logged, shown or put in an error text

    // Registry key and value names of the installation values. The key may
    // also be stored protected for the user (binary value, platform data
    // protection), which is preferred over the plain string.
    static constexpr const char *RegistryKey = "Software\\Orvanta\\Velmora";
    static constexpr const char *HostValue = "IdentifyServiceHost";
    static constexpr const char *ApiKeyValue = "IdentifyApiKey";
    static constexpr const char *ProtectedApiKeyValue = "IdentifyApiKeyProtected";

    // Reads ServiceHost and ApiKey from the registry; the options keep their
    // current values.
    void LoadInstallation();
    // Writes the service address and key (the key protected; a plain copy
    // left by an older store is removed). Without the protection the key is
    // not kept at all. False when the registry could not be written.
    static bool StoreInstallation(const QString &host, const QString &apiKey);

    // The options' generator, time-out and proxy, plus the installation values.
    static TIdentifySettings FromOptions(const TProgramOptions &options);
};
