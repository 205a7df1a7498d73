#include "platform/unFileReplace.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {


const QString kCopyMark = QStringLiteral(".velmora-");

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray nativeName(const QString &path)
{
    return QFile::encodeName(path);
}

QString copyPrefix(const QString &fileName)
{
    return QLatin1Char('.') + fileName + kCopyMark;
}

const QRegularExpression &copyPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.velmora-[A-Za-z0-9]{6}$"));
    return pattern;
}

// A copy that no running save holds a lock on was left by a killed program.
bool removeIfStale(const QString &path)
{
    const QByteArray name = nativeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool removed = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        removed = ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

// Extended attributes of the old file go onto the copy. Attributes of the
// user's namespace must come along; the others (security labels, access
// lists) are kept where the system lets this user set them.
bool copyExtendedAttributes(const QByteArray &from, int to, QString &reason)
{
    const ssize_t listSize = ::listxattr(from.constData(), nullptr, 0);
    if (listSize <= 0)
        return true;
    std::vector<char> names(size_t(listSize) + 1, '\0');
    const ssize_t got = ::listxattr(from.constData(), names.data(), names.size());
    if (got <= 0)
        return true;
    for (size_t at = 0; at < size_t(got);) {
        const char *attribute = names.data() + at;
        at += std::strlen(attribute) + 1;
        const ssize_t valueSize = ::getxattr(from.constData(), attribute, nullptr, 0);
        if (valueSize < 0)
            continue;
        std::vector<char> value(size_t(valueSize) + 1);
        const ssize_t read = ::getxattr(from.constData(), attribute, value.data(), value.size());
        if (read < 0)
            continue;
        if (::fsetxattr(to, attribute, value.data(), size_t(read), 0) != 0
            && std::strncmp(attribute, "user.", 5) == 0) {
            reason = systemReason(errno);
            return false;
        }
    }
    return true;
}

QString randomCopyName(const QString &target)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QFileInfo info(target);
    QString name = info.dir().filePath(copyPrefix(info.fileName()));
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
    return name;
}

// The descriptor still stands for the file of that name.
bool sameFile(int fd, const QByteArray &name)
{
    struct stat byHandle {}, byName {};
    return ::fstat(fd, &byHandle) == 0 && ::stat(name.constData(), &byName) == 0
           && byHandle.st_ino == byName.st_ino && byHandle.st_dev == byName.st_dev;
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(nativeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void TFileReplacement::removeCopy()
{
    if (QFile::isOpen())
        QFile::close();
    if (!copyName_.isEmpty())
        ::unlink(nativeName(copyName_).constData());
    copyName_.clear();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool TFileReplacement::open(OpenMode mode)
{
    if (fd_ >= 0)
        return fail(QStringLiteral("Already open"));
    const QString refusal = CheckWritable(target_);
    if (!refusal.isEmpty())
        return fail(refusal);
    SweepBeforeSave(target_);

    const int unnamed = openUnnamedCopy(QFileInfo(target_).absolutePath());
    const int fd = unnamed >= 0 ? unnamed : openNamedCopy();
    if (fd < 0)
        return false;
    fd_ = fd;
    if (!QFile::open(fd_, mode | QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)) {
        const QString reason = QFile::errorString();
        removeCopy();
        return fail(reason);
    }
    return true;
}

// An unnamed file in the target's folder: a kill before the commit names it
// leaves nothing behind. Answers -1 where the file system has no unnamed
// files or the name could not be given later (no /proc); the caller then
// makes a named copy.
int TFileReplacement::openUnnamedCopy(const QString &folder)
{
#ifdef O_TMPFILE
    if (::access("/proc/self/fd", X_OK) != 0)
        return -1;
    const int fd = ::open(nativeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // Locked like a named copy, so that a cleaner never takes the copy in the
    // moment between its naming and its rename.
    if (::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
#else
    (void)folder;
    return -1;
#endif
}

// A hidden copy ".NAME.velmora-XXXXXX", created exclusively and locked.
int TFileReplacement::openNamedCopy()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = randomCopyName(target_);
        const QByteArray native = nativeName(name);
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            fail(systemReason(errno));
            return -1;
        }
        // The lock tells a later cleaner that this copy is in use. A cleaner
        // that got in between creation and lock has removed the name: start
        // again with another one.
        if (::flock(fd, LOCK_EX) != 0 || !sameFile(fd, native)) {
            ::close(fd);
            continue;
        }
        copyName_ = name;
        return fd;
    }
    fail(QStringLiteral("Cannot create a temporary copy"));
    return -1;
}

// Gives the unnamed copy a hidden copy name, the last step before the
// rename. AT_EMPTY_PATH needs a privilege most users lack; the link through
// /proc does the same for everyone.
bool TFileReplacement::nameUnnamedCopy(QString &reason)
{
    const QByteArray byHandle = QByteArray("/proc/self/fd/") + QByteArray::number(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = randomCopyName(target_);
        const QByteArray native = nativeName(name);
        int linked = ::linkat(fd_, "", AT_FDCWD, native.constData(), AT_EMPTY_PATH);
        if (linked != 0 && errno != EEXIST)
            linked = ::linkat(AT_FDCWD, byHandle.constData(), AT_FDCWD, native.constData(), AT_SYMLINK_FOLLOW);
        if (linked == 0) {
            copyName_ = name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    reason = systemReason(errno);
    return false;
}

bool TFileReplacement::commit()
{
    if (fd_ < 0 || !QFile::isOpen())
        return fail(QStringLiteral("Not open"));
    if (!QFile::flush() || QFile::error() != QFileDevice::NoError) {
        const QString reason = QFile::errorString();
        removeCopy();
        return fail(reason);
    }
    QFile::close();

    const QByteArray target = nativeName(target_);
    struct stat old {};
    QString reason;
    if (::fsync(fd_) != 0 || ::stat(target.constData(), &old) != 0) {
        reason = systemReason(errno);
    } else {
        struct stat mine {};
        ::fstat(fd_, &mine);
        // Owner and group first: changing them clears set-id bits, which the
        // mode then restores.
        if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid)
            && ::fchown(fd_, old.st_uid, old.st_gid) != 0)
            reason = systemReason(errno);
        else if (::fchmod(fd_, old.st_mode & 07777) != 0)
            reason = systemReason(errno);
        else
            copyExtendedAttributes(target, fd_, reason);
    }
    // The witness is told while the copy has no name yet (it reads it
    // through the descriptor), so a kill while it records leaves nothing.
    if (reason.isEmpty() && TReplaceWitnessScope::Current()) {
        const QString copy = copyName_.isEmpty() ? QStringLiteral("/proc/self/fd/%1").arg(fd_) : copyName_;
        reason = TReplaceWitnessScope::Current()(target_, copy);
    }
    if (reason.isEmpty() && copyName_.isEmpty())
        nameUnnamedCopy(reason);
    if (reason.isEmpty() && ::rename(nativeName(copyName_).constData(), target.constData()) != 0)
        reason = systemReason(errno);
    if (!reason.isEmpty()) {
        removeCopy();
        return fail(reason);
    }
    copyName_.clear();
    ::close(fd_);
    fd_ = -1;
    committed_ = true;
    syncFolder(QFileInfo(target_).absolutePath());
    return true;
}

bool TFileReplacement::AppendFrom(QFile &source, qint64 from, qint64 count)
{
    if (fd_ < 0 || from < 0 || count < 0 || !QFile::flush())
        return false;
    const int in = source.handle();
    if (in < 0)
        return false;
    off_t offset = off_t(from);
    qint64 left = count;
    bool kernelCopy = true;
    while (left > 0 && kernelCopy) {
        const ssize_t n = ::copy_file_range(in, &offset, fd_, nullptr, size_t(std::min<qint64>(left, 1 << 30)), 0);
        if (n > 0) {
            left -= n;
        } else if (n == 0) {
            return fail(QStringLiteral("Unexpected end of file"));
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP
                   || errno == EBADF || errno == EPERM) {
            kernelCopy = false;
        } else {
            return fail(systemReason(errno));
        }
    }
    std::vector<char> block(left > 0 ? size_t(1) << 20 : 0);
    while (left > 0) {
        const ssize_t n = ::pread(in, block.data(), size_t(std::min<qint64>(left, qint64(block.size()))), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n == 0 ? QStringLiteral("Unexpected end of file") : systemReason(errno));
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(fd_, block.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return fail(systemReason(w < 0 ? errno : ENOSPC));
            done += w;
        }
        offset += n;
        left -= n;
    }
    // Tell the device where the file now ends so that later writes and
    // pos() agree with the descriptor.
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    return end >= 0 && QFile::seek(qint64(end));
}

qint64 TFileReplacement::writeData(const char *data, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd_, data + done, size_t(std::min<qint64>(length - done, qint64(1) << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(systemReason(n < 0 ? errno : ENOSPC));
            return done > 0 ? done : -1;
        }
        done += n;
    }
    return done;
}

void TFileReplacement::cancelWriting()
{
    if (QFile::isOpen() && QFile::error() != QFileDevice::NoError)
        NoteReason(QFile::errorString());
    removeCopy();
}

QString TFileReplacement::CheckWritable(const QString &target)
{
    const QByteArray name = nativeName(target);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return systemReason(errno);
    if (!S_ISREG(st.st_mode))
        return systemReason(EISDIR);
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return systemReason(EACCES);
    if (::access(name.constData(), W_OK) != 0)
        return systemReason(errno);
    const QByteArray folder = nativeName(QFileInfo(target).absolutePath());
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return systemReason(errno);
    return QString();
}

int TFileReplacement::RemoveStaleCopies(const QString &target)
{
    const QFileInfo info(target);
    const QString prefix = copyPrefix(info.fileName());
    const QDir folder = info.dir();
    int removed = 0;
    // The file's own name may hold wildcard characters: match the general
    // pattern, then the prefix.
    const QStringList names = folder.entryList({QStringLiteral(".*.velmora-??????")},
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.size() == prefix.size() + 6 && name.startsWith(prefix) && IsCopyName(name)
            && removeIfStale(folder.filePath(name)))
            ++removed;
    }
    return removed;
}

int TFileReplacement::RemoveStaleCopiesInFolder(const QString &folderPath)
{
    const QDir folder(folderPath);
    int removed = 0;
    const QStringList names = folder.entryList({QStringLiteral(".*.velmora-??????")},
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (IsCopyName(name) && removeIfStale(folder.filePath(name)))
            ++removed;
    }
    return removed;
}

bool TFileReplacement::IsCopyName(const QString &fileName)
{
    return copyPattern().match(fileName).hasMatch();
}

