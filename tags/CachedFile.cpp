#include "tags/CachedFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

TCachedFile::TCachedFile(const QString &fileName, bool buffered)
    : fileName_(fileName), buffered_(buffered)
{
    if (fileName.isEmpty())
        return;
#ifdef Q_OS_UNIX
    // Opened without waiting (a pipe or a device would block a plain open)
    // and checked on the open descriptor: one open and one stat per file.
    const QByteArray native = QFile::encodeName(fileName);
    int fd;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            fd_ = fd;
            isFile_ = open_ = true;
            size_ = int64_t(st.st_size);
        } else {
            ::close(fd);
        }
        return;
    }
    // A regular file that cannot be opened is still a file.
    isFile_ = QFileInfo(fileName).isFile();
#else
    // Checked before opening: opening a pipe or a device could block.
    isFile_ = QFileInfo(fileName).isFile();
    if (!isFile_)
        return;
    const QIODevice::OpenMode mode = buffered ? QIODevice::ReadOnly : QIODevice::ReadOnly | QIODevice::Unbuffered;
    if (file().open(mode)) {
        open_ = true;
        size_ = file().size();
    }
#endif
}

TCachedFile::TCachedFile(const QByteArray &bytes, const QString &fileName)
    : fileName_(fileName), isFile_(true), open_(true), inMemory_(true), size_(bytes.size())
{
    if (!bytes.isEmpty())
        blocks_.push_back(Block{0, bytes});
    // Not counted against MaxCachedBytes: these bytes are never read again.
}

TCachedFile::~TCachedFile()
{
    if (file_)
        file_->close();
#ifdef Q_OS_UNIX
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

QFile &TCachedFile::file()
{
    if (!file_)
        file_ = std::make_unique<QFile>(fileName_);
    return *file_;
}

QFile &TCachedFile::Device()
{
#ifdef Q_OS_UNIX
    if (fd_ >= 0 && !file().isOpen()) {
        const QIODevice::OpenMode mode = buffered_ ? QIODevice::ReadOnly : QIODevice::ReadOnly | QIODevice::Unbuffered;
        file().open(fd_, mode, QFileDevice::DontCloseHandle);
    }
#endif
    return file();
}

QByteArray TCachedFile::Read(int64_t position, int64_t n)
{
    int64_t offset = 0, length = 0;
    const Block *block = cover(position, n, offset, length);
    if (!block)
        return QByteArray();
    if (offset == 0 && length == block->bytes.size())
        return block->bytes;  // shared, not copied
    return block->bytes.mid(qsizetype(offset), qsizetype(length));
}

QByteArrayView TCachedFile::View(int64_t position, int64_t n)
{
    int64_t offset = 0, length = 0;
    const Block *block = cover(position, n, offset, length);
    if (!block)
        return QByteArrayView();
    return QByteArrayView(block->bytes).sliced(qsizetype(offset), qsizetype(length));
}

const TCachedFile::Block *TCachedFile::cover(int64_t position, int64_t n, int64_t &offset, int64_t &length)
{
    if (!open_ || position < 0 || n <= 0 || position >= size_)
        return nullptr;
    n = std::min(n, size_ - position);
    // Newest first: readers mostly go on near their last read.
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
        if (position >= it->start && position + n <= it->end()) {
            offset = position - it->start;
            length = n;
            return &*it;
        }
    }
    if (inMemory_)
        return nullptr;
    // A small file is read whole. A small read of a larger one takes the
    // block around it; at the end of the file the block reaches back, where
    // the footers of tags lie.
    int64_t from = position;
    int64_t to = position + n;
    if (size_ <= WholeFileRead) {
        from = 0;
        to = size_;
    } else if (to - from < MinRead) {
        to = std::min(size_, from + MinRead);
        from = std::max<int64_t>(0, std::min(from, to - MinRead));
    }
    QByteArray bytes = readFromFile(from, to);
    const int64_t available = std::min<int64_t>(n, from + bytes.size() - position);
    if (available <= 0)
        return nullptr;
    keep(Block{from, std::move(bytes)});
    offset = position - from;
    length = available;
    return &blocks_.back();
}

int64_t TCachedFile::readRaw(int64_t position, char *into, int64_t n)
{
#ifdef Q_OS_UNIX
    int64_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, into + done, size_t(n - done), off_t(position + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
#else
    if (file().pos() != position && !file().seek(position))
        return -1;
    return file().read(into, n);
#endif
}

QByteArray TCachedFile::readFromFile(int64_t from, int64_t to)
{
    QByteArray bytes(qsizetype(to - from), Qt::Uninitialized);
    int64_t filled = 0;
    // The part a block read before already holds is copied, not read again.
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
        const Block &block = *it;
        if (from >= block.start && from < block.end()) {
            filled = std::min(block.end(), to) - from;
            std::memcpy(bytes.data(), block.bytes.constData() + (from - block.start), size_t(filled));
            break;
        }
    }
    const int64_t at = from + filled;
    if (at < to) {
        const int64_t got = readRaw(at, bytes.data() + filled, to - at);
        if (got < 0) {
            failed_ = true;
            return QByteArray();
        }
        filled += got;
    }
    bytes.truncate(qsizetype(filled));
    return bytes;
}

void TCachedFile::keep(Block block)
{
    // A file with many atoms far apart (a fragmented movie) would otherwise
    // keep every block it was read in; the oldest go first.
    cachedBytes_ += block.bytes.size();
    blocks_.push_back(std::move(block));
    while (blocks_.size() > 1 && (blocks_.size() > MaxBlocks || cachedBytes_ > MaxCachedBytes)) {
        cachedBytes_ -= blocks_.front().bytes.size();
        blocks_.erase(blocks_.begin());
    }
}
