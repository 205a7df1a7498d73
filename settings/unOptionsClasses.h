#pragma once
// The program's settings: one TProgramOptionsTags object, created at start
// for the program key and read by everything that needs a setting. Values
// are typed registry values named after the option; changes reach the
// registry only through Store().
#include "settings/unCustomRegistryOptionsClasses.h"
#include "settings/unEasyListViewColumnManager.h"

#include <QRgb>
#include <QString>

#include <cstdint>
#include <memory>

// The program key below the current user's registry root.
inline const QString ProgramRegistryKey = QStringLiteral("Software\\Orvanta\\Velmora");

// What the progress window's minimise button does.
namespace MinimizationKind {
enum : uint8_t { Tray = 0, Taskbar = 1, TrayAndTaskbar = 2 };
}
// The player used for playing a file.
namespace AudioPlayerKind {
enum : uint8_t { Internal = 0, Winamp = 1, SystemPlayer = 2, UserProgram = 3 };
}
// The Echoprint code generator: the program's own or the external program.
namespace GeneratorKind {
enum : uint8_t { Internal = 0, External = 1 };
}
// The ID3v2 version of a tag written into a file that has none; a file's
// own tag keeps its version.
namespace Id3v2VersionKind {
enum : uint8_t { V23 = 3, V24 = 4 };
}
// Text encoding of written ID3v2 tags.
namespace TagEncodingKind {
enum : uint8_t { Ansi = 0, Unicode = 1 };
}

struct TProxyOptions {
    bool UseProxy = false;
    QString Server;
    int32_t Port = 3128;
    QString Login;
    QString Password;   // never logged or shown; stored protected
};

// What an HTTP client needs from the options.
struct TNetworkOptions {
    int32_t Timeout = 10000;   // read time-out, milliseconds
    TProxyOptions Proxy;
};

// The music list's column set (names, widths, visibility, menu flags).
class TGridEasyListViewColumns : public TCustomEasyColumnManager {
public:
    explicit TGridEasyListViewColumns(const QString &registryPath);
protected:
    void AddColumns() override;
};

class TProgramOptions : public TCustomRegistryOptions {
public:
    // Colours are stored as the platform keeps them: red in the low byte,
    // then green, then blue.
    static constexpr int32_t DefaultWithTagsColor = 0xD7FFD7;     // light green
    static constexpr int32_t DefaultWithoutTagsColor = 0xD9D9FF;  // light red

    // Defaults, then the key opened (created when missing) and loaded, then
    // the column set created for the "Grid columns" sub-key. An empty key
    // path gives the defaults only.
    explicit TProgramOptions(const QString &keyPath = ProgramRegistryKey);
    ~TProgramOptions() override;

    void SetDefaults() override;
    void Load() override;
    bool Save() override;

    uint8_t MinimizationType = MinimizationKind::Tray;
    QString CurrentLanguage;
    QString SavedFolderPath;
    uint8_t UsedAudioPlayer = AudioPlayerKind::Internal;
    QString WinampFolderPath;
    QString UserPlayerPath;
    bool NeedShowHints = true;
    uint8_t GeneratorType = GeneratorKind::External;
    TProxyOptions Proxy;
    int32_t Timeout = 10000;
    int32_t WithTagsColor = DefaultWithTagsColor;
    int32_t WithoutTagsColor = DefaultWithoutTagsColor;
    uint8_t TagEncoding = TagEncodingKind::Unicode;
    uint8_t Id3v2Version = Id3v2VersionKind::V23;
    bool FilterByTags = false;
    bool DownloadImagesFromEchoPrint = true;
    // Added and downloaded JPEG/PNG pictures are stored as they are instead
    // of being converted to BMP.
    bool KeepPictureFormat = true;
    // The undo journal's size on disk, in MiB; the oldest batches go first.
    static constexpr int32_t DefaultUndoJournalLimitMB = 50;
    static constexpr int32_t MinUndoJournalLimitMB = 1;
    static constexpr int32_t MaxUndoJournalLimitMB = 100000;
    int32_t UndoJournalLimitMB = DefaultUndoJournalLimitMB;
    static int32_t ClampUndoJournalLimitMB(int32_t megabytes);
    // The limit in force: the program's options, else the stored value.
    static qint64 UndoJournalLimitBytes();

    TGridEasyListViewColumns &Columns() { return *columns_; }
    TNetworkOptions NetworkOptions() const { return {Timeout, Proxy}; }

    // The folder of the running program, with a trailing separator.
    QString ProgramFolder() const;
    // mp3, aac, m4a, mp4, wma, wav, ogg, flac, mpc, ape and WavPack, by the
    // file-type code of the name's extension (any case).
    static bool IsSupportedMusicFile(const QString &fileName);

    // Run-time defaults.
    static QString DefaultMusicFolder();
    // Winamp's install folder from its registry key; empty without Winamp.
    static QString WinampInstallFolder();

    static QRgb ColorToRgb(int32_t color);
    static int32_t RgbToColor(QRgb rgb);

protected:
    // The proxy password in its protected form; a plain text value left by
    // an older store is still accepted.
    bool ReadProxyPassword(QString &value) const;
    bool WriteProxyPassword(const QString &value);

private:
    std::unique_ptr<TGridEasyListViewColumns> columns_;
    mutable QString programFolder_;
};

// Adds the tag-search settings (generator, filter switch, cover download)
// to what is saved.
class TProgramOptionsTags : public TProgramOptions {
public:
    explicit TProgramOptionsTags(const QString &keyPath = ProgramRegistryKey);
    bool Save() override;
};

// The program-wide options object, owned by the main window; none before it
// exists. Set by the owner, read by everyone else.
TProgramOptionsTags *ProgramOptions();
void SetProgramOptions(TProgramOptionsTags *options);
