/*
 * Defines the program's options, the music list's concrete column set and the pointer through
 * which other code reaches the options. Construction sets defaults, loads the stored values over
 * them and only then creates the columns, which load themselves from their own sub-key. Saving
 * runs the other way: TProgramOptionsTags::Save first has the base write its values and the
 * columns, then adds its own four. Reads and writes are chained with &&, so the first failure
 * skips the rest. Loading of all options sits in TProgramOptions::Load, so a new option needs a
 * default, a read there and a write in one of the two Save methods.
 */
#include "settings/unOptionsClasses.h"

#include "platform/unPlatform.h"
#include "platform/unRegistry.h"
#include "util/unFilesUtils.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// Appended directly to the program's key path, so the leading separator is what makes it a
// sub-key.
const QString kGridColumnsKey = QStringLiteral("\\Grid columns");
const QString kWinampKey = QStringLiteral("Software\\Winamp");
const QString kMusicFolderValue = QStringLiteral("My Music");

const QString kMinimizationType = QStringLiteral("MinimizationType");
const QString kCurrentLanguage = QStringLiteral("CurrentLanguage");
const QString kSavedFolderPath = QStringLiteral("SavedFolderPath");
const QString kUsedAudioPlayer = QStringLiteral("UsedAudioPlayer");
const QString kWinampFolderPath = QStringLiteral("WinampFolderPath");
const QString kUserPlayerPath = QStringLiteral("UserPlayerPath");
const QString kNeedShowHints = QStringLiteral("NeedShowHints");
const QString kGeneratorType = QStringLiteral("GeneratorType");
const QString kUseProxy = QStringLiteral("UseProxy");
const QString kProxyServer = QStringLiteral("ProxyServer");
const QString kProxyPort = QStringLiteral("ProxyPort");
const QString kProxyLogin = QStringLiteral("ProxyLogin");
const QString kProxyPassword = QStringLiteral("ProxyPassword");
const QString kTimeout = QStringLiteral("Timeout");
const QString kWithTagsColor = QStringLiteral("WithTagsColor");
const QString kWithoutTagsColor = QStringLiteral("WithoutTagsColor");
const QString kTagEncoding = QStringLiteral("TagEncoding");
const QString kId3v2Version = QStringLiteral("ID3v2Version");
const QString kFilterByTags = QStringLiteral("FilterByTags");
const QString kDownloadImages = QStringLiteral("DownloadImagesFromEchoPrint");
const QString kKeepPictureFormat = QStringLiteral("KeepPictureFormat");
const QString kUndoJournalLimitMB = QStringLiteral("UndoJournalLimitMB");

// One bit per accepted file type, so that IsSupportedMusicFile needs a single mask test.
constexpr TFileTypeSet kSupportedMusicTypes =
    FileTypeBit(FileType::Mp3) | FileTypeBit(FileType::Aac) | FileTypeBit(FileType::M4a)
    | FileTypeBit(FileType::Mp4) | FileTypeBit(FileType::Wma) | FileTypeBit(FileType::Wav)
    | FileTypeBit(FileType::Ogg) | FileTypeBit(FileType::Flac) | FileTypeBit(FileType::Mpc)
    | FileTypeBit(FileType::Ape) | FileTypeBit(FileType::WavPack) | FileTypeBit(FileType::M4b)
    | FileTypeBit(FileType::Opus) | FileTypeBit(FileType::Oga) | FileTypeBit(FileType::Aiff);

// Not owned here: SetProgramOptions only stores the pointer, and it is null until then.
TProgramOptionsTags *g_programOptions = nullptr;

} // namespace

// --- TGridEasyListViewColumns ------------------------------------------------

TGridEasyListViewColumns::TGridEasyListViewColumns(const QString &registryPath)
    : TCustomEasyColumnManager(registryPath)
{
    // Called here rather than in the base constructor, where the pure virtual AddColumns could not
    // yet reach this class.
    Initialize();
}

void TGridEasyListViewColumns::AddColumns()
{
    // The order fixes each column's index and its position until one is stored. FileName alone is
    // kept out of the menu, so the menu offers no way to hide it. Stored values are found by name,
    // so a renamed column loses them.
    AddColumn(QStringLiteral("FileName"), 300, true, false);
    AddColumn(QStringLiteral("Title"), 150, true, true);
    AddColumn(QStringLiteral("Author"), 150, true, true);
    AddColumn(QStringLiteral("Album"), 150, false, true);
    AddColumn(QStringLiteral("Number"), 75, false, true);
    AddColumn(QStringLiteral("Genre"), 100, false, true);
    AddColumn(QStringLiteral("Year"), 75, false, true);
    AddColumn(QStringLiteral("Duration"), 100, true, true);
    AddColumn(QStringLiteral("FileSize"), 100, true, true);
    AddColumn(QStringLiteral("Bitrate"), 75, true, true);
    AddColumn(QStringLiteral("Frequency"), 75, true, true);
    AddColumn(QStringLiteral("AlbumArtist"), 150, false, true);
    AddColumn(QStringLiteral("Disc"), 75, false, true);
    AddColumn(QStringLiteral("Composer"), 150, false, true);
    AddColumn(QStringLiteral("Comment"), 200, false, true);
}

// --- TProgramOptions ---------------------------------------------------------

TProgramOptions::TProgramOptions(const QString &keyPath)
    : TCustomRegistryOptions(keyPath)
{
    // The virtual calls made from here reach this class's SetDefaults and Load, not overrides in a
    // subclass. The columns do not exist yet, so Load must not touch them.
    OpenAndLoad();
    // Save uses this object without a check, so it has to exist before the first Store.
    columns_ = std::make_unique<TGridEasyListViewColumns>(keyPath + kGridColumnsKey);
}

TProgramOptions::~TProgramOptions() = default;

void TProgramOptions::SetDefaults()
{
    TCustomRegistryOptions::SetDefaults();
    MinimizationType = MinimizationKind::Tray;
    CurrentLanguage.clear();
    // This default and the Winamp folder below are looked up on each call rather than being
    // constants, so they follow the current system.
    SavedFolderPath = DefaultMusicFolder();
    UsedAudioPlayer = AudioPlayerKind::Internal;
    WinampFolderPath = WinampInstallFolder();
    UserPlayerPath.clear();
    NeedShowHints = true;
    GeneratorType = GeneratorKind::External;
    Proxy = TProxyOptions();
    Timeout = 10000;
    WithTagsColor = DefaultWithTagsColor;
    WithoutTagsColor = DefaultWithoutTagsColor;
    TagEncoding = TagEncodingKind::Unicode;
    Id3v2Version = Id3v2VersionKind::V23;
    FilterByTags = false;
    DownloadImagesFromEchoPrint = true;
    KeepPictureFormat = true;
    UndoJournalLimitMB = DefaultUndoJournalLimitMB;
}

void TProgramOptions::Load()
{
    // Scratch shared by the byte reads; each one overwrites it before use.
    int32_t number = 0;
    // Options kept in one byte take the low byte of the stored number.
    auto readByte = [&](const QString &name, uint8_t &target) {
        // The current value serves as the default, so a missing entry changes nothing. With a
        // wrong type the target is left alone and the false result ends the chain.
        if (!ReadIntegerValue(name, number, target))
            return false;
        // For example, a stored 259 (0x103) becomes 3.
        target = uint8_t(uint32_t(number) & 0xFFu);
        return true;
    };

    // The first value of the wrong type ends the load; the rest keep their
    // defaults.
    readByte(kMinimizationType, MinimizationType)
        && ReadStringValue(kCurrentLanguage, CurrentLanguage, CurrentLanguage)
        && ReadStringValue(kSavedFolderPath, SavedFolderPath, SavedFolderPath)
        && readByte(kUsedAudioPlayer, UsedAudioPlayer)
        && ReadStringValue(kWinampFolderPath, WinampFolderPath, WinampInstallFolder())
        && ReadStringValue(kUserPlayerPath, UserPlayerPath, UserPlayerPath)
        && ReadBoolValue(kNeedShowHints, NeedShowHints, true)
        && readByte(kGeneratorType, GeneratorType)
        && ReadBoolValue(kUseProxy, Proxy.UseProxy, false)
        && ReadStringValue(kProxyServer, Proxy.Server, Proxy.Server)
        && ReadIntegerValue(kProxyPort, Proxy.Port, 3128)
        && ReadStringValue(kProxyLogin, Proxy.Login, Proxy.Login)
        && ReadProxyPassword(Proxy.Password)
        && ReadIntegerValue(kTimeout, Timeout, 10000)
        && ReadIntegerValue(kWithTagsColor, WithTagsColor, WithTagsColor)
        && ReadIntegerValue(kWithoutTagsColor, WithoutTagsColor, WithoutTagsColor)
        && readByte(kTagEncoding, TagEncoding)
        && ReadBoolValue(kFilterByTags, FilterByTags, false)
        && ReadBoolValue(kDownloadImages, DownloadImagesFromEchoPrint, true)
        && ReadBoolValue(kKeepPictureFormat, KeepPictureFormat, true)
        && readByte(kId3v2Version, Id3v2Version)
        && ReadIntegerValue(kUndoJournalLimitMB, UndoJournalLimitMB, DefaultUndoJournalLimitMB);
    // Stands after the chain so that it runs even when the load ended early. A stored 0 becomes 1,
    // and 200000 becomes 100000.
    UndoJournalLimitMB = ClampUndoJournalLimitMB(UndoJournalLimitMB);
    // Only the two versions a tag is written in count.
    if (Id3v2Version != Id3v2VersionKind::V24)
        Id3v2Version = Id3v2VersionKind::V23;
}

// GeneratorType and the three tag-search switches are missing from this chain because
// TProgramOptionsTags::Save writes them. The columns come last, so a failed option write leaves
// their sub-keys untouched.
bool TProgramOptions::Save()
{
    // The first failing write ends the save; what was written stays.
    return WriteIntegerValue(kMinimizationType, MinimizationType)
        && WriteStringValue(kCurrentLanguage, CurrentLanguage)
        && WriteStringValue(kSavedFolderPath, SavedFolderPath)
        && WriteIntegerValue(kUsedAudioPlayer, UsedAudioPlayer)
        && WriteStringValue(kWinampFolderPath, WinampFolderPath)
        && WriteStringValue(kUserPlayerPath, UserPlayerPath)
        && WriteBoolValue(kNeedShowHints, NeedShowHints)
        && WriteBoolValue(kUseProxy, Proxy.UseProxy)
        && WriteStringValue(kProxyServer, Proxy.Server)
        && WriteIntegerValue(kProxyPort, Proxy.Port)
        && WriteStringValue(kProxyLogin, Proxy.Login)
        && WriteProxyPassword(Proxy.Password)
        && WriteIntegerValue(kTimeout, Timeout)
        && WriteIntegerValue(kWithTagsColor, WithTagsColor)
        && WriteIntegerValue(kWithoutTagsColor, WithoutTagsColor)
        && WriteIntegerValue(kTagEncoding, TagEncoding)
        && WriteIntegerValue(kUndoJournalLimitMB, UndoJournalLimitMB)
        && WriteIntegerValue(kId3v2Version, Id3v2Version)
        && columns_->SaveColumns();
}

// Answers false only for a value that is neither text nor binary. That stops Load at this point,
// and the time-out, the colours and everything after them keep their defaults.
bool TProgramOptions::ReadProxyPassword(QString &value) const
{
    value.clear();
    const TRegistry &reg = Registry();
    // The type decides the path because two stored forms are accepted: older plain text and
    // protected bytes.
    switch (reg.GetDataType(kProxyPassword)) {
    case TRegistryValueType::None:
        return true;
    case TRegistryValueType::String:
        // Plain text from before the password was protected.
        value = reg.ReadString(kProxyPassword).value_or(QString());
        return true;
    case TRegistryValueType::Binary: {
        // Empty bytes are what WriteProxyPassword stores for an empty password, so they count as a
        // successful read.
        const QByteArray stored = reg.ReadBinary(kProxyPassword).value_or(QByteArray());
        if (stored.isEmpty())
            return true;
        // Bytes this user cannot unprotect (another account, a lost key)
        // give an empty password; the other options still load.
        if (const std::optional<QByteArray> plain = platform::UnprotectData(stored))
            value = QString::fromUtf8(*plain);
        return true;
    }
    default:
        return false;
    }
}

// Stores the password as protected UTF-8 bytes, the form ReadProxyPassword turns back into text.
// An older plain text value is thereby replaced at the next save.
bool TProgramOptions::WriteProxyPassword(const QString &value)
{
    TRegistry &reg = Registry();
    // Handled apart so that an empty result from ProtectData further down can only mean that
    // protection failed.
    if (value.isEmpty())
        return reg.WriteBinary(kProxyPassword, QByteArray());
    const QByteArray sealed = platform::ProtectData(value.toUtf8());
    if (sealed.isEmpty()) {
        // Without the protection the password is not kept at all: it never
        // goes to the registry in clear, and no older copy is left behind.
        reg.DeleteValue(kProxyPassword);
        // Reported as success so that Save goes on to the time-out, the colours and the columns; a
        // false here would skip them all.
        return true;
    }
    return reg.WriteBinary(kProxyPassword, sealed);
}

QString TProgramOptions::ProgramFolder() const
{
    // Worked out on the first call and kept. An empty answer is not kept as final, so the next
    // call asks again.
    if (programFolder_.isEmpty()) {
        QString folder = QCoreApplication::applicationDirPath();
        // The test keeps a root folder, which already ends in a separator, from getting a second
        // one.
        if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        programFolder_ = folder;
    }
    return programFolder_;
}

bool TProgramOptions::IsSupportedMusicFile(const QString &fileName)
{
    return (FileTypeBit(TFilesUtils::GetFileType(fileName)) & kSupportedMusicTypes) != 0;
}

QString TProgramOptions::DefaultMusicFolder()
{
    return TFile::GetSpecialFolder(TSpecialFolder::Music, kMusicFolderValue);
}

QString TProgramOptions::WinampInstallFolder()
{
    // Uses its own registry object, so looking up Winamp does not disturb the key the options have
    // open. Read-only opening also avoids creating a key for a player that is not installed; a
    // missing key or value gives an empty path.
    TRegistry reg(TRegistryRoot::CurrentUser);
    if (!reg.OpenKeyReadOnly(kWinampKey))
        return QString();
    return reg.ReadString(QString()).value_or(QString());
}

// Reverses the byte order, since QRgb holds red above green above blue. 0xD9D9FF has FF in its low
// byte and gives red 255, green 217, blue 217. The top byte is ignored and the result is fully
// opaque.
QRgb TProgramOptions::ColorToRgb(int32_t color)
{
    const uint32_t c = uint32_t(color);
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The inverse of ColorToRgb: red 255, green 217, blue 217 gives 0xD9D9FF again. Alpha is dropped,
// so the top byte is always zero.
int32_t TProgramOptions::RgbToColor(QRgb rgb)
{
    return int32_t(uint32_t(qRed(rgb)) | (uint32_t(qGreen(rgb)) << 8) | (uint32_t(qBlue(rgb)) << 16));
}

// --- TProgramOptionsTags -----------------------------------------------------

TProgramOptionsTags::TProgramOptionsTags(const QString &keyPath)
    : TProgramOptions(keyPath)
{
}

// These four values are read back by TProgramOptions::Load under the same names, so a change to a
// name or type concerns both. They are written only when everything in the base save succeeded,
// the columns included.
bool TProgramOptionsTags::Save()
{
    return TProgramOptions::Save()
        && WriteIntegerValue(kGeneratorType, GeneratorType)
        && WriteBoolValue(kFilterByTags, FilterByTags)
        && WriteBoolValue(kDownloadImages, DownloadImagesFromEchoPrint)
        && WriteBoolValue(kKeepPictureFormat, KeepPictureFormat);
}

int32_t TProgramOptions::ClampUndoJournalLimitMB(int32_t megabytes)
{
    return std::clamp<int32_t>(megabytes, MinUndoJournalLimitMB, MaxUndoJournalLimitMB);
}

// Works with or without an options object. When one is set, its value in memory counts, including
// a change not yet stored.
qint64 TProgramOptions::UndoJournalLimitBytes()
{
    int32_t megabytes = DefaultUndoJournalLimitMB;
    if (const TProgramOptions *program = ProgramOptions()) {
        megabytes = program->UndoJournalLimitMB;
    } else {
        // Programs without the window's options read the one value.
        TRegistry registry;
        // Opened read-only, so asking for the limit does not create the program key; if it cannot
        // be opened, the default of 50 stays.
        if (registry.OpenKeyReadOnly(ProgramRegistryKey))
            megabytes = registry.ReadIntegerDef(kUndoJournalLimitMB, DefaultUndoJournalLimitMB);
    }
    // Clamped here again because neither source guarantees the range: the member is public and the
    // registry value is raw. Widening before multiplying matters, as the largest limit, 100000
    // MiB, is 104857600000 bytes and would overflow 32 bits. The default 50 gives 52428800.
    return qint64(ClampUndoJournalLimitMB(megabytes)) * 1024 * 1024;
}

// Callers must allow for null, as UndoJournalLimitBytes does.
TProgramOptionsTags *ProgramOptions()
{
    return g_programOptions;
}

// Replaces the pointer without deleting the previous object. The owner has to pass null before
// destroying its options, or later callers would get a dangling pointer.
void SetProgramOptions(TProgramOptionsTags *options)
{
    g_programOptions = options;
}
