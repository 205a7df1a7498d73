#include "tags/CachedFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <utility>

TCachedFile::TCachedFile(const QString &fileName, bool buffered)
    : fileName_(fileName), file_(fileName)
{
    // Checked before opening: opening a pipe or a device could block.
    isFile_ = !fileName.isEmpty() && QFileInfo(fileName).isFile();
    if (!isFile_)
        return;
    const QIODevice::OpenMode mode = buffered ? QIODevice::ReadOnly : QIODevice::ReadOnly | QIODevice::Unbuffered;
    if (file_.open(mode))
        size_ = file_.size();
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
    if (!file_.isOpen() || position < 0 || n <= 0 || position >= size_)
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
    // A small read takes the block around it; at the end of the file the
    // block reaches back, where the footers of tags lie.
    int64_t from = position;
    int64_t to = position + n;
    if (to - from < MinRead) {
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
        if (file_.pos() != at && !file_.seek(at)) {
            failed_ = true;
            return QByteArray();
        }
        const qint64 got = file_.read(bytes.data() + filled, to - at);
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
