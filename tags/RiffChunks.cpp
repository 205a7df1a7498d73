/*
 * Walks the chunks of a RIFF WAVE file and rewrites such a file with its ID3 chunk replaced, added
 * or dropped. The walk is written once against a small read callback; the QFile and TCachedFile
 * overloads only supply that callback and the file size. The writer lists the source's chunks
 * first, then streams them to the output and goes back to fill in the RIFF size, so the output
 * must be seekable and start empty at position 0.
 */
#include "tags/RiffChunks.h"

#include "tags/CachedFile.h"
#include "tags/TagByteIO.h"

#include <QFile>

#include <algorithm>
#include <functional>

namespace riff {

namespace {

// Printable ASCII only: "fmt " with its space passes, an id read one byte off at a zero pad fails,
// and bytes from 0x80 up fail whether char is signed or not.
bool plausibleId(const QByteArray &id)
{
    return id.size() == 4 && std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

QByteArray readAt(QFile &file, int64_t pos, int n)
{
    if (!file.seek(pos))
        return QByteArray();
    return file.read(n);
}

uint32_t le32(const QByteArray &b, int at)
{
    return uint32_t(uchar(b[at])) | (uint32_t(uchar(b[at + 1])) << 8) | (uint32_t(uchar(b[at + 2])) << 16)
        | (uint32_t(uchar(b[at + 3])) << 24);
}

QByteArray le32Bytes(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i, v >>= 8)
        b[i] = char(v & 0xFF);
    return b;
}

bool copyRange(QFile &from, int64_t start, int64_t length, QIODevice &to)
{
    return tagio::copyRange(from, to, start, length);
}

} // namespace

namespace {

// Up to n bytes at a position of the file (fewer at its end).
using ReadAt = std::function<QByteArray(int64_t pos, int n)>;

bool isRiffWave(const ReadAt &readAt)
{
    const QByteArray head = readAt(0, 12);
    return head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
}

std::vector<Chunk> listChunks(int64_t fileSize, const ReadAt &readAt)
{
    std::vector<Chunk> chunks;
    int64_t pos = 12;
    while (pos + 8 <= fileSize) {
        const QByteArray header = readAt(pos, 8);
        if (header.size() != 8)
            break;
        Chunk chunk;
        chunk.id = header.left(4);
        chunk.headerOffset = pos;
        chunk.dataOffset = pos + 8;
        chunk.size = le32(header, 4);
        // Summed in 64 bits, so a stored size near 4 GiB cannot wrap; a position past the end of
        // the file ends the loop once this chunk is listed.
        int64_t next = chunk.dataOffset + chunk.size;
        if ((chunk.size & 1) && next < fileSize) {
            chunk.padded = true;
            // Five data bytes at 20 put the next header at 26. The pad counts as left out only
            // when 26 holds no plausible id and 25 does; with no room for another header it is
            // assumed present.
            if (next + 1 + 8 <= fileSize && !plausibleId(readAt(next + 1, 4))
                && plausibleId(readAt(next, 4)))
                chunk.padded = false;
            if (chunk.padded)
                ++next;
        }
        chunks.push_back(chunk);
        pos = next;
    }
    return chunks;
}

// The callback holds the file by reference, so the file must outlive it.
ReadAt readerOf(QFile &file)
{
    return [&file](int64_t pos, int n) { return readAt(file, pos, n); };
}

ReadAt readerOf(TCachedFile &file)
{
    return [&file](int64_t pos, int n) { return file.Read(pos, n); };
}

} // namespace

bool IsRiffWave(QFile &file)
{
    return isRiffWave(readerOf(file));
}

bool IsRiffWave(TCachedFile &file)
{
    return isRiffWave(readerOf(file));
}

std::vector<Chunk> ListChunks(QFile &file)
{
    return listChunks(file.size(), readerOf(file));
}

std::vector<Chunk> ListChunks(TCachedFile &file)
{
    return listChunks(file.Size(), readerOf(file));
}

const Chunk *FindId3Chunk(const std::vector<Chunk> &chunks)
{
    for (const Chunk &chunk : chunks)
        if (chunk.id.toLower() == "id3 ")
            return &chunk;
    return nullptr;
}

bool WriteWithId3Chunk(QFile &source, QIODevice &out, const QByteArray *id3Body)
{
    if (!IsRiffWave(source))
        return false;
    const int64_t fileSize = source.size();
    const std::vector<Chunk> chunks = ListChunks(source);

    auto writeId3 = [&]() {
        QByteArray chunk("id3 ");
        chunk += le32Bytes(uint32_t(id3Body->size()));
        chunk += *id3Body;
        if (id3Body->size() & 1)
            chunk.append('\0');
        return out.write(chunk) == chunk.size();
    };

    if (out.write(QByteArray("RIFF\0\0\0\0WAVE", 12)) != 12)
        return false;
    // Without a body the tag counts as placed from the start, so old ID3 chunks are skipped and
    // none is written.
    bool placed = id3Body == nullptr;
    for (const Chunk &chunk : chunks) {
        if (chunk.id.toLower() == "id3 ") {
            if (!placed && !writeId3())
                return false;
            placed = true;
            continue;
        }
        const int64_t available = fileSize - chunk.dataOffset;
        const bool truncated = int64_t(chunk.size) > available;
        // A chunk that runs past the end of the file must stay last, or
        // readers would take the new tag for part of it.
        if (truncated && !placed) {
            if (!writeId3())
                return false;
            placed = true;
        }
        // Header plus the body bytes that exist, without the pad: a size of 5 copies 13 bytes, and
        // the pad is written separately below.
        const int64_t length = 8 + std::min<int64_t>(chunk.size, available);
        if (!copyRange(source, chunk.headerOffset, length, out))
            return false;
        if ((chunk.size & 1) && !truncated) {
            // Keep the pad byte (and add it where a writer left it out).
            if (out.write(QByteArray(1, '\0')) != 1)
                return false;
        }
    }
    if (!placed && !writeId3())
        return false;
    const int64_t total = out.pos();
    // The RIFF size leaves out the first 8 bytes, so an output of 1000 bytes stores 992; a size
    // too large for the field is capped at its maximum.
    if (!out.seek(4) || out.write(le32Bytes(uint32_t(std::min<int64_t>(total - 8, 0xFFFFFFFF)))) != 4)
        return false;
    return out.seek(total);
}

} // namespace riff
