/*
 * Turns the bytes of a language file into numbered texts and hands them to the windows.
 * LoadLanguage looks the file up, LoadFile reads it, Parse decodes and filters its lines, and Set
 * stores each entry in the table that Instance returns. LangString and ApplyLanguageText read that
 * same table, so a window shows new texts only once they are applied again after a load.
 * LanguageNames and LanguageFilePath both work on the listing of LanguageFiles, so a name offered
 * by the first can be found by the second.
 */
#include "app/unLanguage.h"

#include "platform/unPlatform.h"
#include "platform/unRegistry.h"
#include "settings/unOptionsClasses.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

const QString kEnglish = QStringLiteral("English");
const QString kLanguageValue = QStringLiteral("Language");
const QString kExtension = QStringLiteral("lng");

enum class TFileEncoding { Ansi, Utf16LE, Utf16BE };

// Fewer than two bytes count as ANSI, so a UTF-16 result guarantees the two mark bytes that
// DecodeUtf16 skips.
TFileEncoding DetectEncoding(const QByteArray &bytes)
{
    if (bytes.size() >= 2) {
        const auto b0 = uchar(bytes[0]);
        const auto b1 = uchar(bytes[1]);
        if (b0 == 0xFF && b1 == 0xFE)
            return TFileEncoding::Utf16LE;
        if (b0 == 0xFE && b1 == 0xFF)
            return TFileEncoding::Utf16BE;
    }
    return TFileEncoding::Ansi;
}

// Needs at least two bytes, or the unit count would go wrong. Seven bytes give (7 - 2) / 2 = 2
// units, and the last byte is left out.
QString DecodeUtf16(const QByteArray &bytes, bool bigEndian)
{
    // Text after the byte-order mark; a dangling odd byte is dropped.
    const qsizetype units = (bytes.size() - 2) / 2;
    QString text(units, Qt::Uninitialized);
    // Read as unsigned: a plain char of 0x80 or more could turn negative and spoil the upper half
    // when the two bytes are joined.
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + 2;
    for (qsizetype i = 0; i < units; ++i, p += 2)
        text[i] = QChar(bigEndian ? char16_t((p[0] << 8) | p[1]) : char16_t((p[1] << 8) | p[0]));
    return text;
}

// Lines end with CR LF; a bare LF or CR ends a line as well.
QStringList SplitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        // Steps over the LF of a CR LF pair, which would otherwise add an empty line. In "a\r\nb"
        // the CR at 1 ends "a", i moves to 2 and the next line starts at 3.
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Keeps a last line that has no line end; text that closes with one adds no empty line here.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// Removes characters up to and including blank (U+0020) at both ends.
QString TrimControlAndBlank(const QString &line)
{
    qsizetype first = 0;
    qsizetype last = line.size();
    while (first < last && line[first].unicode() <= 0x20)
        ++first;
    while (last > first && line[last - 1].unicode() <= 0x20)
        --last;
    return line.mid(first, last - first);
}

// The integer conversion of index texts: leading blanks, an optional sign,
// then decimal digits or "$" and hexadecimal digits, and nothing else.
std::optional<int> ParseIndex(const QString &text)
{
    // Only U+0020 is skipped, so a tab fails as a digit. A blank after the digits fails too: "12
    // =x" yields no entry, even in a UTF-16 file, since trimming reaches only the ends of the
    // whole line.
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    }
    // An empty text, a lone sign or a lone "$" has no digits and is no number.
    if (i >= n)
        return std::nullopt;
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        // Checked after each digit, so value stays far inside 64 bits however long the text is.
        // The negative side reaches one further, to -2147483648. "$1F" runs 1, then 1 * 16 + 15 =
        // 31.
        if (value > 0x7FFFFFFFLL + (negative ? 1 : 0))
            return std::nullopt;
    }
    return int(negative ? -value : value);
}

} // namespace

// --- TLanguageTable ----------------------------------------------------------

TLanguageTable::TLanguageTable()
    : entries_(LanguageTableSize)
{
}

TLanguageTable &TLanguageTable::Instance()
{
    // Built at the first call, so code in other units can use the table without depending on the
    // order of static initialisation.
    static TLanguageTable table;
    return table;
}

QString TLanguageTable::Get(int index) const
{
    // An index out of range and an entry without text look the same to the caller;
    // ApplyLanguageText takes both as "leave the present text".
    if (index < 0 || index >= LanguageTableSize)
        return QString();
    return entries_[size_t(index)];
}

void TLanguageTable::Set(int index, const QString &text)
{
    if (index < 0 || index >= LanguageTableSize)
        return;
    entries_[size_t(index)] = text;
}

void TLanguageTable::Clear()
{
    // Empties the texts but keeps the vector's length, on which the range checks in Get and Set
    // rely.
    for (QString &entry : entries_)
        entry.clear();
}

// Touches no table. Duplicate indexes stay in the list in file order, which is what lets the later
// one win when LoadBytes sets them in turn.
QList<TLanguageEntry> TLanguageTable::Parse(const QByteArray &bytes)
{
    const TFileEncoding encoding = DetectEncoding(bytes);
    const bool utf16 = encoding != TFileEncoding::Ansi;
    const QString text = utf16 ? DecodeUtf16(bytes, encoding == TFileEncoding::Utf16BE)
                               : platform::FromAnsi(bytes);

    QList<TLanguageEntry> entries;
    for (QString line : SplitLines(text)) {
        // Trimming the whole line also cuts blanks at the end of the text, while blanks right
        // after "=" survive.
        if (utf16)
            line = TrimControlAndBlank(line);
        // Must come before "\/" is replaced: "5=a\/\/b" passes here and becomes "a//b" below, but
        // replaced earlier it would be dropped as a comment.
        if (line.contains(QLatin1String("//")))
            continue;
        // The first "=" divides the line, so "12=a=b" gives index 12 and the text "a=b".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const std::optional<int> index = ParseIndex(line.left(equals));
        if (!index || *index < 0 || *index >= LanguageTableSize)
            continue;
        QString value = line.mid(equals + 1);
        if (utf16)
            value.replace(QLatin1String("\\/"), QLatin1String("/"));
        entries.append({*index, value});
    }
    return entries;
}

void TLanguageTable::LoadBytes(const QByteArray &bytes)
{
    for (const TLanguageEntry &entry : Parse(bytes))
        Set(entry.Index, entry.Text);
}

bool TLanguageTable::LoadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileSize)
        return false;
    // Asks for one byte more than allowed, so a file that grew after the size check is still
    // noticed. The table is touched only after these checks.
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (bytes.size() > MaxFileSize)
        return false;
    LoadBytes(bytes);
    return true;
}

QString LangString(int index)
{
    return TLanguageTable::Instance().Get(index);
}

void ApplyLanguageText(QAction *action, int captionEntry, int hintEntry)
{
    if (!action)
        return;
    const QString caption = LangString(captionEntry);
    if (!caption.isEmpty())
        action->setText(caption);
    // Without a hint entry the tips the action already has stay as they are.
    if (hintEntry < 0)
        return;
    const QString hint = LangString(hintEntry);
    if (!hint.isEmpty()) {
        action->setToolTip(hint);
        action->setStatusTip(hint);
    }
}

// --- Language files ----------------------------------------------------------

QString LanguageFolder()
{
    // VELMORA_LANGUAGE_DIR points tests at the shipped files.
    const QString folder = qEnvironmentVariable("VELMORA_LANGUAGE_DIR");
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

namespace {

// An empty folder is refused because QDir would take it as the current directory. Only the last
// suffix counts: "a.b.lng" has the base name "a.b". A file named just ".lng" is left out, so each
// base name has a first character.
QList<QFileInfo> LanguageFiles(const QString &folder)
{
    QList<QFileInfo> result;
    if (folder.isEmpty())
        return result;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &info : files)
        if (info.suffix().compare(kExtension, Qt::CaseInsensitive) == 0 && !info.completeBaseName().isEmpty())
            result.append(info);
    return result;
}

} // namespace

QStringList LanguageNames(const QString &folder)
{
    QStringList names;
    for (const QFileInfo &info : LanguageFiles(folder)) {
        QString name = info.completeBaseName();
        // Relies on LanguageFiles giving no empty base name.
        name[0] = name[0].toUpper();
        bool known = false;
        for (const QString &existing : names)
            known = known || existing.compare(name, Qt::CaseInsensitive) == 0;
        // Of names differing only in case, the first in the folder listing keeps its spelling.
        if (!known)
            names.append(name);
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

QString LanguageFilePath(const QString &folder, const QString &name)
{
    // The name is only compared with listed files and never joined to a path, so a result always
    // lies in the folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QString();
    const QList<QFileInfo> files = LanguageFiles(folder);
    // The exact spelling first, then any case (names come from the menu
    // with their first letter upper-cased, files may be spelled otherwise).
    for (const QFileInfo &info : files)
        if (info.completeBaseName() == name)
            return info.filePath();
    for (const QFileInfo &info : files)
        if (info.completeBaseName().compare(name, Qt::CaseInsensitive) == 0)
            return info.filePath();
    return QString();
}

TLoadLanguageResult LoadLanguage(const QString &name, const QString &folder, TProgramOptions *options,
                                 const std::function<void(const QString &name)> &applyTexts)
{
    TLoadLanguageResult result;
    result.Name = name.isEmpty() ? kEnglish : name;

    {
        // The choice is recorded before the file is looked for, so it is kept even if the load
        // fails. The block ends reg's life before the file is read and applyTexts runs.
        TRegistry reg;
        if (reg.OpenKey(ProgramRegistryKey, true))
            reg.WriteString(kLanguageValue, result.Name);
    }

    const QString path = LanguageFilePath(folder, result.Name);
    // This early return leaves FileLoaded false and the options untouched.
    if (path.isEmpty() || !TLanguageTable::Instance().LoadFile(path))
        return result;
    result.FileLoaded = true;

    try {
        // Runs after the table is filled, so LangString already gives the new texts inside the
        // callback.
        if (applyTexts)
            applyTexts(result.Name);
    } catch (...) {
        // The texts are partly applied; the language still becomes current.
    }
    // A null options loads and applies the language without storing it there.
    if (options) {
        options->CurrentLanguage = result.Name;
        options->Store();
    }
    return result;
}
