/*
 * Bounds-checked exact reads and a range copy for the tag code. A read gives all the bytes asked
 * for or nullopt, so callers can index the result without checking its length again.
 */
#include "tags/TagByteIO.h"

#include "platform/unFileReplace.h"
#include "tags/CachedFile.h"

#include <QFile>

namespace tagio {

std::optional<QByteArray> readAt(QFile &file, int64_t position, int64_t n)
{
    // Subtracting n from the size, rather than adding it to the position, keeps a huge position
    // from overflowing.
    if (position < 0 || n < 0 || position > file.size() - n || !file.seek(position))
        return std::nullopt;
    QByteArray bytes = file.read(n);
    if (bytes.size() != n)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> readAt(TCachedFile &file, int64_t position, int64_t n)
{
    if (position < 0 || n < 0 || position > file.Size() - n)
        return std::nullopt;
    if (n == 0)
        return QByteArray();
    QByteArray bytes = file.Read(position, n);
    if (bytes.size() != n)
        return std::nullopt;
    return bytes;
}

bool copyRange(QFile &in, QIODevice &out, int64_t from, int64_t count)
{
    // A TFileReplacement does the append itself; other devices get pieces of at most 1 MiB at
    // their current position.
    if (auto *replacement = dynamic_cast<TFileReplacement *>(&out))
        return replacement->AppendFrom(in, from, count);
    constexpr int64_t kChunk = 1 << 20;
    if (!in.seek(from))
        return false;
    while (count > 0) {
        const QByteArray chunk = in.read(std::min(count, kChunk));
        // An empty read also ends the copy, or a range past the end would loop forever.
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            return false;
        count -= chunk.size();
    }
    return true;
}

} // namespace tagio
