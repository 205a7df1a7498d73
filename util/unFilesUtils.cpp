/*
 * Classifies files by extension, walks folders, cleans paths, and reads and writes text files with
 * or without byte order marks. A search runs from FindFiles into the recursive findFilesIn, which
 * takes type codes from GetFileType and subfolders from ListSubfolders. It is steered by two
 * shared atomic flags: continueRun waits on Paused and consumes StopRequested. Failures come back
 * as empty strings, empty lists, zero or false, so a caller cannot always tell a failure from an
 * empty file or folder.
 */
#include "util/unFilesUtils.h"

#include "platform/unPlatform.h"
#include "platform/unRegistry.h"
#include "util/unStringUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Can be set from any thread while a search runs. continueRun clears both when it acts on a stop,
// so the next run starts unpaused.
std::atomic<bool> TRunControl::StopRequested{false};
std::atomic<bool> TRunControl::Paused{false};

namespace {

struct TExtensionRow {
    std::string_view ext;
    int code;
};

// The file types by extension, in lower case (all ASCII).
constexpr TExtensionRow kExtensionRows[] = {
    {"mp3", 1}, {"aac", 2}, {"m4a", 3}, {"m4p", 4}, {"jpg", 5}, {"jpeg", 5},
    {"bmp", 6}, {"vcf", 7}, {"ics", 8}, {"mp4", 9}, {"m4v", 10}, {"lng", 12},
    {"png", 13}, {"aai", 14}, {"mov", 15}, {"dll", 16}, {"wma", 17}, {"wav", 18},
    {"ogg", 19}, {"flac", 20}, {"mpc", 21}, {"ape", 22}, {"fb2", 23}, {"rar", 24},
    {"zip", 25}, {"pas", 26}, {"doc", 27}, {"rtf", 28}, {"docx", 29}, {"pdf", 30},
    {"cda", 31}, {"cue", 32}, {"m4b", 34}, {"avi", 35}, {"wmv", 36}, {"mkv", 37},
    {"mpg", 38}, {"mpeg", 39}, {"ts", 40}, {"iso", 41}, {"ifo", 42}, {"m2ts", 43},
    {"url", 44}, {"gif", 45}, {"tiff", 46}, {"epub", 47}, {"mobi", 48}, {"prc", 49},
    {"dmo", 50}, {"azw", 51}, {"xls", 52}, {"xlsx", 52}, {"raw", 53}, {"log", 54},
    {"dfm", 55}, {"dpr", 56}, {"mp+", 57}, {"mpp", 58}, {"fla", 59}, {"nfo", 60},
    {"wv", 33}, {"opus", 61}, {"oga", 62}, {"aif", 63}, {"aiff", 63}, {"aifc", 63},
};

// An extension of up to four ASCII characters as one number, so that a
// lookup compares numbers (and lengths: a leading NUL adds nothing).
constexpr uint32_t packedExtension(std::string_view text)
{
    // "mp3" becomes 0x6D7033. A fifth character would push the first out of the 32 bits, hence the
    // limit of four.
    uint32_t value = 0;
    for (char c : text)
        value = value << 8 | uint8_t(c);
    return value;
}

// Computed at compile time. Entry i belongs to row i of kExtensionRows, which is how
// FileTypeOfExtension gets from a key to its code.
constexpr auto kPackedExtensions = [] {
    std::array<uint32_t, std::size(kExtensionRows)> keys{};
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = packedExtension(kExtensionRows[i].ext);
    return keys;
}();
static_assert(std::all_of(std::begin(kExtensionRows), std::end(kExtensionRows),
                          [](const TExtensionRow &row) { return row.ext.size() <= 4; }),
              "a listed extension must fit a packed key");

// The extension of a name: the text after the last dot of its last part;
// empty when that part has no dot.
QStringView extensionOf(const QString &name)
{
#ifdef Q_OS_WIN
    // lastIndexOf gives -1 for a missing mark, so a bare name starts at 0. For "C:song.mp3" the
    // colon at 1 makes the name start at 2.
    const qsizetype nameStart = std::max({name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')),
                                          name.lastIndexOf(QLatin1Char(':'))}) + 1;
#else
    const qsizetype nameStart = name.lastIndexOf(QLatin1Char('/')) + 1;
#endif
    // The dot may lie in a folder name: in "a.b/readme" it is at 1 and the name starts at 4, so
    // there is no extension. A name without a dot gives -1 and ends the same way.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < nameStart)
        return QStringView();
    return QStringView(name).mid(dot + 1);
}

QChar separator()
{
#ifdef Q_OS_WIN
    return QLatin1Char('\\');
#else
    return QLatin1Char('/');
#endif
}

// Waits while the run is paused, keeping the window alive; answers false
// when a stop was requested (and clears both flags).
bool continueRun()
{
    for (;;) {
        // Tested before the pause, so a stop also ends a paused wait.
        if (TRunControl::StopRequested.load()) {
            TRunControl::StopRequested = false;
            TRunControl::Paused = false;
            return false;
        }
        if (!TRunControl::Paused.load())
            return true;
        // Only the application's own thread pumps events. The sleep below keeps the loop from
        // spinning when no events are waiting.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void processMessages()
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents();
}

// Adds the matching files of one folder, then goes into its subfolders. stopped has to travel by
// reference through the levels: continueRun clears the request once it is seen, so without this
// variable the parent would go on with the next subfolder.
void findFilesIn(const QString &folder, TFileTypeSet types, bool recursive, QStringList &out, bool &stopped)
{
    if (stopped || !continueRun()) {
        stopped = true;
        return;
    }
    const bool everyFile = (types & FileTypeBit(FileType::AllFiles)) != 0;
    QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &fi : files) {
        if (everyFile || (types & FileTypeBit(TFilesUtils::GetFileType(fi.fileName()))))
            out.append(fi.absoluteFilePath());
        processMessages();
    }
    if (!recursive)
        return;
    for (const TSubfolder &sub : TFilesUtils::ListSubfolders(folder, everyFile)) {
        findFilesIn(dir.filePath(sub.ReachableName), types, recursive, out, stopped);
        if (stopped)
            return;
    }
}

} // namespace

int TFilesUtils::FileTypeOfExtension(QStringView extensionWithoutDot)
{
    // Looked up twice for every file of a folder. A short ASCII extension is
    // put in lower case here; any other goes through Qt's Unicode lower case,
    // which can turn a letter outside ASCII into a listed one.
    const qsizetype size = extensionWithoutDot.size();
    bool ascii = true;
    uint32_t key = 0;
    for (qsizetype i = 0; ascii && i < size; ++i) {
        const char16_t c = extensionWithoutDot[i].unicode();
        ascii = c < 0x80;
        // "MP3" and "mp3" both give 0x6D7033. More than four characters overflow the key, which
        // does no harm because such a length is rejected below before the key is compared.
        key = key << 8 | uint8_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (ascii) {
        if (size == 0 || size > 4)
            return 0;
        for (size_t i = 0; i < kPackedExtensions.size(); ++i)
            if (kPackedExtensions[i] == key && kExtensionRows[i].ext.size() == size_t(size))
                return kExtensionRows[i].code;
        return 0;
    }
    // With the Kelvin sign U+212A in place of its k, "mkv" is still found, as the lower case of
    // that sign is k.
    const QString unicodeLower = extensionWithoutDot.toString().toLower();
    for (const TExtensionRow &row : kExtensionRows)
        if (unicodeLower == QLatin1String(row.ext.data(), qsizetype(row.ext.size())))
            return row.code;
    return 0;
}

int TFilesUtils::GetFileType(const QString &fileName)
{
    return FileTypeOfExtension(extensionOf(fileName));
}

QString TFilesUtils::ShortPathName(const QString &path)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path);
    const auto wide = reinterpret_cast<LPCWSTR>(native.utf16());
    const DWORD needed = GetShortPathNameW(wide, nullptr, 0);
    if (needed == 0)
        return QString();
    // The first call counts the closing NUL, the second does not: a result of 12 characters gives
    // needed 13 and written 12, and the truncation removes the NUL.
    QString shortName(int(needed), QChar(0));
    const DWORD written = GetShortPathNameW(wide, reinterpret_cast<LPWSTR>(shortName.data()), needed);
    shortName.truncate(int(written));
    return shortName;
#else
    // No 8.3 names exist here: an existing path is its own short form.
    return QFileInfo::exists(path) ? path : QString();
#endif
}

// Creates an empty file and returns its name, so the name is taken from then on; removing the file
// is left to the caller. An empty result means that the folder could not be made or that all 100
// draws failed.
QString TFilesUtils::MakeTempFileName(const QString &folderName, const QString &extension)
{
    QString folder = AddTrailingBackslash(TFile::GetSpecialFolder(TSpecialFolder::AppData));
    if (!folderName.isEmpty())
        folder = AddTrailingBackslash(folder + folderName);
    if (!QDir().mkpath(folder))
        return QString();
    // The folder is the user's own; keep it that way when we made it.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString ext = extension;
    if (!ext.isEmpty() && !ext.startsWith(QLatin1Char('.')))
        ext.prepend(QLatin1Char('.'));
    // Created exclusively (O_EXCL): a name that exists, or a planted link,
    // makes the open fail and another name is drawn.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = folder + TUserStringUtils::RandomText(7) + ext;
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            return name;
        }
    }
    return QString();
}

QString TFilesUtils::AddTrailingBackslash(const QString &path)
{
    // An empty path stays empty, as a lone separator would mean the root.
    if (path.isEmpty() || path.endsWith(separator()))
        return path;
    return path + separator();
}

bool TFilesUtils::ForceFolders(const QString &path)
{
    const QString clean = CleanPath(path);
    if (clean.isEmpty())
        return false;
    return QDir().mkpath(clean);
}

// Drops unwanted characters first and trims afterwards, so blanks and dots uncovered by the first
// step are trimmed too. Where the separator is a slash, "a?b /c. " loses the question mark, the
// last blank, the dot and then the blank before the slash, giving "ab/c".
QString TFilesUtils::CleanPath(const QString &path)
{
    QString result;
    result.reserve(path.size());
    for (int i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('*') || c == QLatin1Char('<') ||
            c == QLatin1Char('>') || c == QLatin1Char('?') || c == QLatin1Char('|'))
            continue;
        // The path separator of this platform stays; the other slash goes.
        if ((c == QLatin1Char('/') || c == QLatin1Char('\\')) && c != separator())
            continue;
        // i counts in the input, so only a colon in second place, as after a drive letter, is
        // kept.
        if (c == QLatin1Char(':') && i != 1)
            continue;
        result.append(c);
    }
    while (result.endsWith(QLatin1Char(' ')))
        result.chop(1);
    while (result.endsWith(QLatin1Char('.')))
        result.chop(1);
    const QString blankSep = QStringLiteral(" ") + separator();
    // One replacement can leave another match: two blanks before a separator become one, so this
    // repeats until none is left.
    while (result.contains(blankSep))
        result.replace(blankSep, QString(separator()));
    return result;
}

QList<TSubfolder> TFilesUtils::ListSubfolders(const QString &folder, bool includeHidden)
{
    QList<TSubfolder> result;
    QDir::Filters filters = QDir::Dirs | QDir::NoDotAndDotDot;
    if (includeHidden)
        filters |= QDir::Hidden;
    const QFileInfoList entries = QDir(folder).entryInfoList(filters, QDir::Name);
    for (const QFileInfo &fi : entries) {
        TSubfolder sub;
        sub.Name = fi.fileName();
        sub.ReachableName = sub.Name;   // no alternate short names here
        result.append(sub);
    }
    return result;
}

// Returns absolute paths, a folder's own files before those of its subfolders, with the entries of
// each folder sorted by name. After a stop the list holds what was found so far.
QStringList TFilesUtils::FindFiles(const QString &folder, TFileTypeSet types, bool recursive)
{
    QStringList result;
    bool stopped = false;
    findFilesIn(folder, types, recursive, result, stopped);
    return result;
}

QStringList TFilesUtils::UniqueBaseNames(const QStringList &files)
{
    TUniqueStringList names;
    for (const QString &file : files) {
        // Only the last suffix goes: "song.live.mp3" gives "Song.live". A name such as ".mp3" has
        // nothing before the dot and is skipped, because base[0] needs a character.
        QString base = QFileInfo(file).completeBaseName();
        if (base.isEmpty())
            continue;
        base[0] = base[0].toUpper();
        names.Add(base);
    }
    return names.ToStringList();
}

QString TFilesUtils::ExtensionWithoutDot(const QString &name)
{
    // Looked up for every file of a folder: the name's last part is found
    // without a QFileInfo of the whole path.
    return extensionOf(name).toString();
}

// 0 stands for a missing file or a folder as well as for an empty file.
int64_t TFilesUtils::GetFileSize64(const QString &name)
{
    const QFileInfo fi(name);
    return fi.isFile() ? fi.size() : 0;
}

static QByteArray readHead(const QString &name, int n)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(n);
}

bool TFilesUtils::HasUtf16Bom(const QString &name)
{
    const QByteArray head = readHead(name, 2);
    return head.size() == 2 && ((uchar(head[0]) == 0xFF && uchar(head[1]) == 0xFE) ||
                                (uchar(head[0]) == 0xFE && uchar(head[1]) == 0xFF));
}

bool TFilesUtils::HasUtf8Bom(const QString &name)
{
    return readHead(name, 3) == QByteArray("\xEF\xBB\xBF", 3);
}

// With detect, a byte order mark selects UTF-16 in either order or UTF-8. Data without a mark, and
// all data when detect is false, goes to platform::FromAnsi as it is.
QString TFilesUtils::ReadTextFile(const QString &name, bool detect)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray data = f.readAll();
    if (detect && data.size() >= 2) {
        const uchar b0 = uchar(data[0]), b1 = uchar(data[1]);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
            const bool bigEndian = b0 == 0xFE;
            QString text;
            text.reserve((data.size() - 2) / 2);
            // FE FF 00 41 and FF FE 41 00 both give "A". A single byte left over at the end is
            // dropped.
            for (qsizetype i = 2; i + 1 < data.size(); i += 2) {
                const uchar lo = uchar(data[bigEndian ? i + 1 : i]);
                const uchar hi = uchar(data[bigEndian ? i : i + 1]);
                text.append(QChar(char16_t(lo | (hi << 8))));
            }
            return text;
        }
        if (data.startsWith("\xEF\xBB\xBF"))
            return QString::fromUtf8(data.mid(3));
    }
    return platform::FromAnsi(data);
}

// Writes UTF-16 with the low byte first. QSaveFile replaces the old file only in commit, so an
// early return leaves that file untouched. Without the mark ReadTextFile cannot recognise the
// encoding.
bool TFilesUtils::WriteTextFile(const QString &name, const QString &text, bool withMark)
{
    const QString folder = QFileInfo(name).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (withMark && f.write("\xFF\xFE", 2) != 2)
        return false;
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    // 65534 is even, so no piece splits the two bytes of a code unit. 100000 units make 200000
    // bytes: three full pieces and one of 3398.
    for (qsizetype pos = 0; pos < bytes.size(); pos += 65534) {
        const QByteArray piece = bytes.mid(pos, 65534);
        if (f.write(piece) != piece.size())
            return false;
    }
    return f.commit();
}

QString TFilesUtils::EnsureExtension(const QString &name, const QString &extension)
{
    if (name.endsWith(extension, Qt::CaseInsensitive))
        return name;
    return name + QLatin1Char('.') + extension;
}

QString TFile::GetSpecialFolder(TSpecialFolder folder, const QString &registryName)
{
    QString path;
    switch (folder) {
    case TSpecialFolder::AppData:
        path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        break;
    case TSpecialFolder::Music:
        path = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        break;
    case TSpecialFolder::Temp:
        path = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        break;
    }
    // Qt's answer wins; the registry is asked only when Qt has none and a value name was given.
    if (!path.isEmpty() || registryName.isEmpty())
        return path;
    const QString key = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
    // The current user's entry takes precedence over the machine's.
    for (TRegistryRoot root : {TRegistryRoot::CurrentUser, TRegistryRoot::LocalMachine}) {
        TRegistry reg(root);
        if (reg.OpenKeyReadOnly(key)) {
            const QString value = reg.ReadStringDef(registryName, QString());
            if (!value.isEmpty())
                return value;
        }
    }
    return QString();
}
