#pragma once
// Small helpers for reading fixed-layout tag and header bytes from a file.
#include <QByteArray>

#include <cstdint>
#include <optional>

class QFile;
class QIODevice;
class TCachedFile;

namespace tagio {

// Exactly n bytes at the position, or nullopt (also when they would reach
// past the end of the file).
std::optional<QByteArray> readAt(QFile &file, int64_t position, int64_t n);
std::optional<QByteArray> readAt(TCachedFile &file, int64_t position, int64_t n);

// Copies the bytes [from, from + count) of the file to the output in chunks;
// answers false on any short read or write.
bool copyRange(QFile &in, QIODevice &out, int64_t from, int64_t count);

// Little-endian numbers at an offset of a buffer the caller has sized.
inline uint32_t le16(const QByteArray &b, qsizetype at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}
inline uint32_t le32(const QByteArray &b, qsizetype at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}

} // namespace tagio
