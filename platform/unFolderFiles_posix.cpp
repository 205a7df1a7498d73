#include "platform/unFolderFiles.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

namespace {

enum class TEntryKind { File, Folder, Other };

// What an entry is. A link counts as a file when it leads to one, and never
// as a folder: links to folders are not followed.
TEntryKind kindOf(const dirent &entry, const QByteArray &path)
{
    unsigned char type = entry.d_type;
    struct stat st;
    if (type == DT_UNKNOWN) {
        // Some file systems leave the type to a stat of the entry.
        if (lstat(path.constData(), &st) != 0)
            return TEntryKind::Other;
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    switch (type) {
    case DT_REG: return TEntryKind::File;
    case DT_DIR: return TEntryKind::Folder;
    case DT_LNK: return stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) ? TEntryKind::File : TEntryKind::Other;
    default: return TEntryKind::Other;
    }
}

void walk(const QByteArray &folder, bool recursive, const std::function<void(const QString &)> &visit)
{
    DIR *dir = opendir(folder.constData());
    if (!dir)
        return;
    QByteArray prefix = folder;
    if (!prefix.endsWith('/'))
        prefix.append('/');
    // Sub-folders are walked once this folder is closed: one descriptor open
    // at a time, however deep the tree.
    std::vector<QByteArray> subfolders;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')   // hidden, and "." and ".."
            continue;
        const QByteArray path = prefix + entry->d_name;
        switch (kindOf(*entry, path)) {
        case TEntryKind::File: {
            // A name that is not UTF-8 has no path text that leads back to
            // it: it is left out, as QDirIterator leaves it out.
            const QString decoded = QFile::decodeName(path);
            if (!decoded.contains(QChar::ReplacementCharacter) || QFile::encodeName(decoded) == path)
                visit(decoded);
            break;
        }
        case TEntryKind::Folder:
            if (recursive)
                subfolders.push_back(path);
            break;
        case TEntryKind::Other:
            break;
        }
    }
    closedir(dir);
    for (const QByteArray &sub : subfolders)
        walk(sub, recursive, visit);
}

} // namespace

void ForEachFileIn(const QString &folder, bool recursive, const std::function<void(const QString &path)> &visit)
{
    if (!folder.isEmpty())
        walk(QFile::encodeName(folder), recursive, visit);
}
