/*
 * Turns command-line paths into one flat list holding both the files to add and the paths to skip
 * with a reason. One walker serves the whole call: named paths go straight to the folder or file
 * step, while names found inside folders pass a filter first, and subfolders are walked as they
 * are met. What was already seen is shared by all paths, so overlapping arguments do not add a
 * file twice.
 */
#include "AddFiles.h"

#include <QFile>
#include <QStringDecoder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

using FileKey = std::pair<dev_t, ino_t>;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a file or folder");
}

// Qt keeps file names as UTF-8 text; a name that is not valid UTF-8
// cannot be opened through it.
bool isUtf8Name(const QByteArray &name)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result becomes a QString, so this assignment has to come
    // before hasError(). Stateless makes a sequence cut off at the end of the name an error too.
    const QString decoded = decoder.decode(name);
    return !decoder.hasError();
}

class Walker {
public:
    Walker(TAddList &list, bool (*isMusicFile)(const QString &)) : list_(list), isMusicFile_(isMusicFile) {}

    void Named(const QString &path)
    {
        const QByteArray native = QFile::encodeName(path);
        struct stat info {};
        if (::stat(native.constData(), &info) != 0) {
            // Saved first, because a failing lstat() would overwrite errno. If lstat() succeeds,
            // the name itself exists and only its target is out of reach.
            const int error = errno;
            struct stat link {};
            skip(path, ::lstat(native.constData(), &link) == 0 ? QStringLiteral("a link to nothing")
                                                               : systemReason(error), true);
            return;
        }
        if (S_ISDIR(info.st_mode))
            folder(native, info, true);
        else
            file(native, info, true);
    }

private:
    void skip(const QString &path, const QString &reason, bool named)
    {
        list_.Items.push_back(TAddItem{path, reason, named});
        if (named)
            list_.NamedPathFailed = true;
    }

    void folder(const QByteArray &native, const struct stat &info, bool named)
    {
        const QString shown = QFile::decodeName(native);
        // Recorded before the walk goes deeper, so a link inside the folder that leads back to it
        // ends here. A repeat is passed on as not named, so it never counts as a failed argument.
        if (!folders_.insert({info.st_dev, info.st_ino}).second) {
            skip(shown + QLatin1Char('/'), QStringLiteral("a folder already walked (reached again through a link)"),
                 false);
            return;
        }
        DIR *dir = ::opendir(native.constData());
        if (!dir) {
            skip(shown + QLatin1Char('/'), QStringLiteral("the folder cannot be read: %1").arg(systemReason(errno)),
                 named);
            return;
        }
        // The names are gathered and the handle is closed before any recursion, so even a deep
        // tree keeps only one folder open at a time.
        std::vector<QByteArray> names;
        while (const dirent *entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        ::closedir(dir);
        // Byte order, so "B.mp3" comes before "a.mp3"; readdir() itself promises no order.
        std::sort(names.begin(), names.end());
        for (const QByteArray &name : names)
            entry(native + '/' + name, name);
    }

    void entry(const QByteArray &native, const QByteArray &name)
    {
        if (!isUtf8Name(name)) {
            skip(QString::fromUtf8(native), QStringLiteral("the name is not valid UTF-8"), false);
            return;
        }
        const QString shown = QFile::decodeName(native);
        struct stat info {};
        if (::stat(native.constData(), &info) != 0) {
            const int error = errno;
            // Other names that cannot be examined are left out silently, like any file that is not
            // music.
            if (isMusicFile_(shown))
                skip(shown, error == ENOENT ? QStringLiteral("a link to nothing") : systemReason(error), false);
            return;
        }
        if (S_ISDIR(info.st_mode))
            folder(native, info, false);
        else if (isMusicFile_(shown))
            file(native, info, false);
    }

    void file(const QByteArray &native, const struct stat &info, bool named)
    {
        const QString shown = QFile::decodeName(native);
        if (!S_ISREG(info.st_mode))
            return skip(shown, QStringLiteral("not a regular file (%1)").arg(kindOf(info.st_mode)), named);
        // Device and inode together identify a file, so hard links count as repeats as well as
        // symbolic ones.
        const auto [seen, isNew] = files_.emplace(FileKey{info.st_dev, info.st_ino}, shown);
        if (!isNew)
            return skip(shown, QStringLiteral("the same file as %1, already listed").arg(seen->second), false);
        if (info.st_size == 0)
            return skip(shown, QStringLiteral("an empty file"), named);
        // Opened only to learn whether it can be read. O_NONBLOCK keeps the call from waiting if
        // the path has become a FIFO since stat().
        const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return skip(shown, QStringLiteral("the file cannot be read: %1").arg(systemReason(errno)), named);
        ::close(fd);
        list_.Items.push_back(TAddItem{shown, QString(), named});
    }

    TAddList &list_;
    bool (*isMusicFile_)(const QString &);
    std::set<FileKey> folders_;
    std::map<FileKey, QString> files_;
};

} // namespace

TAddList CollectAddFiles(const QStringList &paths, bool (*isMusicFile)(const QString &path))
{
    TAddList list;
    Walker walker(list, isMusicFile);
    for (const QString &path : paths)
        walker.Named(path);
    return list;
}
