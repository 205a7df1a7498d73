/*
 * Replaces an existing file by way of a temporary copy in the same folder, so the target keeps its
 * old content until one final rename. open() checks the target and creates the copy under a random
 * name, data is written through the QFile base, and commit() flushes, asks the current witness if
 * there is one, and renames the copy over the target. A failed flush, a refusal or a failed rename
 * deletes the copy. The clean-up functions recognise leftover copies by the same name pattern that
 * open() builds.
 */
#include "platform/unFileReplace.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <io.h>
#include <windows.h>

namespace {


const QString kCopyMark = QStringLiteral(".velmora-");

QString copyPrefix(const QString &fileName)
{
    return QLatin1Char('.') + fileName + kCopyMark;
}

const QRegularExpression &copyPattern()
{
    // The suffix length and letters must agree with the loop and kLetters in open(), or leftover
    // copies are no longer recognised. ".a.mp3.velmora-aB3xY9" matches.
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.velmora-[A-Za-z0-9]{6}$"));
    return pattern;
}

const wchar_t *wide(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

QString systemReason(DWORD code)
{
    wchar_t *text = nullptr;
    // With ALLOCATE_BUFFER the system stores its own buffer's address in text, hence the cast, and
    // LocalFree() gives it back. A code without a message leaves text null, and the number is used
    // instead.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString reason = text ? QString::fromWCharArray(text).trimmed() : QString::number(code);
    LocalFree(text);
    return reason;
}

} // namespace

void TFileReplacement::removeCopy()
{
    if (QFile::isOpen())
        QFile::close();
    if (!copyName_.isEmpty())
        QFile::remove(copyName_);
    copyName_.clear();
}

bool TFileReplacement::open(OpenMode mode)
{
    // A missing target is refused too, since its attributes cannot be read: this class replaces
    // files and does not create new ones.
    const QString refusal = CheckWritable(target_);
    if (!refusal.isEmpty())
        return fail(refusal);
    SweepBeforeSave(target_);
    const QFileInfo info(target_);
    // The copy sits beside the target so that the rename stays on one volume; MoveFileExW is not
    // given the flag for moves across volumes.
    const QString prefix = info.dir().filePath(copyPrefix(info.fileName()));
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = prefix;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
        if (QFileInfo::exists(name))
            continue;
        setFileName(name);
        // NewOnly makes the open fail if another process took the name after the check above, and
        // the loop tries another one. copyName_ is set only on success, so removeCopy() is not
        // pointed at someone else's file.
        if (QFile::open(mode | QIODevice::WriteOnly | QIODevice::NewOnly)) {
            copyName_ = name;
            return true;
        }
    }
    return fail(QStringLiteral("Cannot create a temporary copy"));
}

bool TFileReplacement::commit()
{
    if (!QFile::isOpen())
        return fail(QStringLiteral("Not open"));
    if (!QFile::flush()) {
        // Taken before removeCopy(), whose close and delete can change the error text.
        const QString reason = QFile::errorString();
        removeCopy();
        return fail(reason);
    }
    // flush() only hands Qt's buffer to the system; this asks Windows to write it to the disk. It
    // needs the handle, so it comes before close().
    FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(handle())));
    QFile::close();
    // The copy is complete and closed here, so the witness can open it. Any text it answers stops
    // the save with the target untouched.
    if (TReplaceWitnessScope::Current()) {
        const QString refusal = TReplaceWitnessScope::Current()(target_, copyName_);
        if (!refusal.isEmpty()) {
            removeCopy();
            return fail(refusal);
        }
    }
    if (!MoveFileExW(wide(QDir::toNativeSeparators(copyName_)), wide(QDir::toNativeSeparators(target_)),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Read at once, because the calls inside removeCopy() can overwrite the thread's last
        // error.
        const QString reason = systemReason(GetLastError());
        removeCopy();
        return fail(reason);
    }
    // The copy now bears the target's name; forgetting the old one keeps a later removeCopy() from
    // deleting anything.
    copyName_.clear();
    committed_ = true;
    return true;
}

bool TFileReplacement::AppendFrom(QFile &source, qint64 from, qint64 count)
{
    if (!source.seek(from))
        return false;
    while (count > 0) {
        // Copies at most 1 MiB at a time: 2.5 MiB takes reads of 1, 1 and 0.5 MiB. An empty read
        // before count reaches zero is a failure, so a source that ends early is not taken as
        // complete.
        const QByteArray chunk = source.read(qMin<qint64>(count, 1 << 20));
        if (chunk.isEmpty() || write(chunk) != chunk.size())
            return false;
        count -= chunk.size();
    }
    return true;
}

qint64 TFileReplacement::writeData(const char *data, qint64 length)
{
    const qint64 written = QFile::writeData(data, length);
    if (written != length)
        NoteReason(QFile::errorString());
    return written;
}

void TFileReplacement::cancelWriting()
{
    if (QFile::isOpen() && QFile::error() != QFileDevice::NoError)
        NoteReason(QFile::errorString());
    removeCopy();
}

QString TFileReplacement::CheckWritable(const QString &target)
{
    const DWORD attributes = GetFileAttributesW(wide(QDir::toNativeSeparators(target)));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return systemReason(GetLastError());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return systemReason(ERROR_DIRECTORY);
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return systemReason(ERROR_ACCESS_DENIED);
    return QString();
}

int TFileReplacement::RemoveStaleCopies(const QString &target)
{
    const QFileInfo info(target);
    // For "a.mp3" the prefix has 15 characters, so only names of 21 pass. The length test keeps
    // out copies of other files whose names merely begin with the same prefix.
    const QString prefix = copyPrefix(info.fileName());
    QDir folder = info.dir();
    int removed = 0;
    // A copy in use by a running save cannot be deleted on Windows.
    for (const QString &name : folder.entryList({QStringLiteral(".*.velmora-??????")}, QDir::Files | QDir::Hidden))
        if (name.size() == prefix.size() + 6 && name.startsWith(prefix) && IsCopyName(name) && folder.remove(name))
            ++removed;
    return removed;
}

int TFileReplacement::RemoveStaleCopiesInFolder(const QString &folderPath)
{
    QDir folder(folderPath);
    int removed = 0;
    for (const QString &name : folder.entryList({QStringLiteral(".*.velmora-??????")}, QDir::Files | QDir::Hidden))
        if (IsCopyName(name) && folder.remove(name))
            ++removed;
    return removed;
}

bool TFileReplacement::IsCopyName(const QString &fileName)
{
    return copyPattern().match(fileName).hasMatch();
}

