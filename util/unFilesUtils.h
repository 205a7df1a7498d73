#pragma once
// File-type codes, paths, temporary files, text files and folder walks.
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

// File-type codes of the extension table. 11 is never an extension's code:
// in a type set it means "every file". 33 is the WavPack type; 63 holds AIFF
// and AIFF-C alike (.aif, .aiff, .aifc), the last code a type set can hold.
namespace FileType {
enum : int {
    Unknown = 0, Mp3 = 1, Aac = 2, M4a = 3, M4p = 4, Jpg = 5, Bmp = 6, Vcf = 7, Ics = 8,
    Mp4 = 9, M4v = 10, AllFiles = 11, Lng = 12, Png = 13, Aai = 14, Mov = 15, Dll = 16,
    Wma = 17, Wav = 18, Ogg = 19, Flac = 20, Mpc = 21, Ape = 22, Fb2 = 23, Rar = 24,
    Zip = 25, Pas = 26, Doc = 27, Rtf = 28, Docx = 29, Pdf = 30, Cda = 31, Cue = 32,
    WavPack = 33, M4b = 34, Avi = 35, Wmv = 36, Mkv = 37, Mpg = 38, Mpeg = 39, Ts = 40,
    Iso = 41, Ifo = 42, M2ts = 43, Url = 44, Gif = 45, Tiff = 46, Epub = 47, Mobi = 48,
    Prc = 49, Dmo = 50, Azw = 51, Xls = 52, Raw = 53, Log = 54, Dfm = 55, Dpr = 56,
    MpPlus = 57, Mpp = 58, Fla = 59, Nfo = 60, Opus = 61, Oga = 62, Aiff = 63
};
}

// A set of file-type codes; codes above 63 are never members.
using TFileTypeSet = uint64_t;
constexpr TFileTypeSet FileTypeBit(int code) { return (code >= 0 && code < 64) ? (TFileTypeSet(1) << code) : 0; }

// Program-wide run control, set by the progress window's buttons.
struct TRunControl {
    static std::atomic<bool> StopRequested;
    static std::atomic<bool> Paused;
};

struct TSubfolder {
    QString Name;
    QString ReachableName;
};

class TFilesUtils {
public:
    TFilesUtils() = delete;

    static int FileTypeOfExtension(QStringView extensionWithoutDot);
    static int GetFileType(const QString &fileName);
    static QString ShortPathName(const QString &path);
    // A new, empty file created exclusively in the per-user data folder (the
    // given sub-folder of it); answers its full path, empty on failure.
    static QString MakeTempFileName(const QString &folderName, const QString &extension);
    static QString AddTrailingBackslash(const QString &path);
    static bool ForceFolders(const QString &path);
    static QString CleanPath(const QString &path);
    static QList<TSubfolder> ListSubfolders(const QString &folder, bool includeHidden);
    static QStringList FindFiles(const QString &folder, TFileTypeSet types, bool recursive);
    static QStringList UniqueBaseNames(const QStringList &files);
    static QString ExtensionWithoutDot(const QString &name);
    static int64_t GetFileSize64(const QString &name);
    static QString ReadTextFile(const QString &name, bool detect);
    static bool HasUtf16Bom(const QString &name);
    static bool HasUtf8Bom(const QString &name);
    static bool WriteTextFile(const QString &name, const QString &text, bool withMark);
    static QString EnsureExtension(const QString &name, const QString &extension);
};

// Special folders of the platform.
enum class TSpecialFolder { AppData, Music, Temp };

class TFile {
public:
    TFile() = delete;
    static QString GetSpecialFolder(TSpecialFolder folder, const QString &registryName = QString());
};
