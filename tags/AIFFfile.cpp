/*
 * Walks the chunk list of an AIFF or AIFF-C container, takes the audio properties from its "COMM"
 * chunk and copies the container with a new or removed ID3 chunk. QFile and TCachedFile share one
 * implementation through the ReadAt function type, and a short or empty result is how a failed
 * read shows. The walk starts at offset 12 without looking at the form header, so ReadFrom and
 * WriteWithId3Chunk call IsAiff first. The rewrite works from the chunk offsets of the source and
 * sets the container size last.
 */
#include "tags/AIFFfile.h"

#include "tags/CachedFile.h"
#include "tags/TagByteIO.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <functional>

namespace aiff {

namespace {

using ReadAt = std::function<QByteArray(int64_t pos, int n)>;

// The caller must have checked that four bytes stand at this offset.
uint32_t be32(const QByteArray &b, int at)
{
    return uint32_t(uchar(b[at])) << 24 | uint32_t(uchar(b[at + 1])) << 16 | uint32_t(uchar(b[at + 2])) << 8
        | uint32_t(uchar(b[at + 3]));
}

QByteArray be32Bytes(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 3; i >= 0; --i, v >>= 8)
        b[i] = char(v & 0xFF);
    return b;
}

bool isAiff(const ReadAt &readAt)
{
    const QByteArray head = readAt(0, 12);
    return head.size() == 12 && head.startsWith("FORM") && (head.mid(8, 4) == "AIFF" || head.mid(8, 4) == "AIFC");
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
        // The size is stored without the pad byte. A chunk at 12 with size 5 has its body at 20
        // and the next header at 26. The position is 64 bits wide and grows by at least 8 each
        // round, so a huge size just ends the walk.
        chunk.size = be32(header, 4);
        chunks.push_back(chunk);
        pos = chunk.dataOffset + chunk.size + (chunk.size & 1);
    }
    return chunks;
}

ReadAt readerOf(QFile &file)
{
    // The function keeps a reference to the file and must not outlive it. A failed seek gives an
    // empty array, which the callers see as a short read.
    return [&file](int64_t pos, int n) { return file.seek(pos) ? file.read(n) : QByteArray(); };
}

ReadAt readerOf(TCachedFile &file)
{
    return [&file](int64_t pos, int n) { return file.Read(pos, n); };
}

bool isId3(const QByteArray &id)
{
    return id.toUpper() == "ID3 ";
}

} // namespace

bool IsAiff(QFile &file) { return isAiff(readerOf(file)); }
bool IsAiff(TCachedFile &file) { return isAiff(readerOf(file)); }
std::vector<Chunk> ListChunks(QFile &file) { return listChunks(file.size(), readerOf(file)); }
std::vector<Chunk> ListChunks(TCachedFile &file) { return listChunks(file.Size(), readerOf(file)); }

// The pointer leads into the caller's vector and is good only while that vector lives unchanged.
const Chunk *FindId3Chunk(const std::vector<Chunk> &chunks)
{
    for (const Chunk &chunk : chunks)
        if (isId3(chunk.id))
            return &chunk;
    return nullptr;
}

bool WriteWithId3Chunk(QFile &source, QIODevice &out, const QByteArray *id3Body)
{
    if (!IsAiff(source))
        return false;
    const int64_t fileSize = source.size();
    const std::vector<Chunk> chunks = ListChunks(source);
    // A file without a whole "COMM" chunk is no AIFF to put a tag into.
    const bool hasComm = std::any_of(chunks.begin(), chunks.end(), [&](const Chunk &c) {
        return c.id == "COMM" && c.size >= 18 && c.dataOffset + c.size <= fileSize;
    });
    if (!hasComm || !source.seek(8))
        return false;
    // The form type is carried over, so an AIFF-C file stays AIFF-C.
    const QByteArray formType = source.read(4);

    auto writeId3 = [&]() {
        // The stored size leaves out the pad byte: a body of 5 bytes is written as 14 bytes with
        // size 5.
        QByteArray chunk("ID3 ");
        chunk += be32Bytes(uint32_t(id3Body->size()));
        chunk += *id3Body;
        if (id3Body->size() & 1)
            chunk.append('\0');
        return out.write(chunk) == chunk.size();
    };

    // The container size is zero here and is filled in at the end, so the output must be seekable
    // and start at position 0.
    if (out.write(QByteArray("FORM\0\0\0\0", 8) + formType) != 12)
        return false;
    // Without a body the tag counts as placed already, so old ID3 chunks are dropped and no new
    // one is written.
    bool placed = id3Body == nullptr;
    for (const Chunk &chunk : chunks) {
        if (isId3(chunk.id)) {
            if (!placed && !writeId3())
                return false;
            // Further ID3 chunks are dropped too, which leaves one at most.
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
        // Header and body are copied as they stand, cut at the end of the source; a missing pad
        // byte there is no error.
        const int64_t length = 8 + std::min<int64_t>(chunk.size, available);
        if (!tagio::copyRange(source, out, chunk.headerOffset, length))
            return false;
        // Every chunk ends on an even offset; the pad byte is written anew.
        if ((chunk.size & 1) && !truncated && out.write(QByteArray(1, '\0')) != 1)
            return false;
    }
    if (!placed && !writeId3())
        return false;
    const int64_t total = out.pos();
    // The size counts what follows the first 8 bytes and is capped at the largest 32-bit value.
    if (!out.seek(4) || out.write(be32Bytes(uint32_t(std::min<int64_t>(total - 8, 0xFFFFFFFF)))) != 4)
        return false;
    return out.seek(total);
}

} // namespace aiff

namespace {

// The 80-bit IEEE 754 extended number of the COMM chunk's sample rate.
double extendedToDouble(const QByteArray &b, int at)
{
    // 44100 Hz is stored as 40 0E AC 44 and six zero bytes: the exponent is 16398 - 16383 = 15,
    // and the mantissa 0xAC44 << 48 scaled by 2^(15 - 63) gives 44100.
    const int exponent = ((uchar(b[at]) & 0x7F) << 8 | uchar(b[at + 1])) - 16383;
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = mantissa << 8 | uchar(b[at + 2 + i]);
    // Infinities and NaNs have exponent 16384 here and come out as 0 too.
    if (mantissa == 0 || exponent < -1000 || exponent > 1000)
        return 0;
    const double value = std::ldexp(double(mantissa), exponent - 63);
    return (uchar(b[at]) & 0x80) ? -value : value;
}

// Compression types of AIFF-C that store plain samples.
bool isPcm(const QByteArray &type)
{
    return type == "NONE" || type == "sowt" || type == "twos" || type == "raw " || type == "in24"
        || type == "in32" || type == "fl32" || type == "fl64" || type == "FL32" || type == "FL64";
}

} // namespace

bool TAIFFfile::ReadFrom(TCachedFile &file)
{
    *this = TAIFFfile();
    if (!file.IsOpen() || !aiff::IsAiff(file))
        return false;
    fileSize_ = file.Size();
    aifc_ = file.Read(8, 4) == "AIFC";
    compression_ = "NONE";
    for (const aiff::Chunk &chunk : aiff::ListChunks(file)) {
        // A "COMM" chunk too short for the fixed fields is passed over; the first long enough one
        // decides the result.
        if (chunk.id != "COMM" || chunk.size < 18)
            continue;
        // 18 bytes hold the fixed fields; the next four are the compression type of AIFF-C.
        const QByteArray comm = file.Read(chunk.dataOffset, std::min<uint32_t>(chunk.size, 22));
        if (comm.size() < 18)
            return false;
        channels_ = int(uint32_t(uchar(comm[0])) << 8 | uchar(comm[1]));
        sampleFrames_ = uint32_t(uchar(comm[2])) << 24 | uint32_t(uchar(comm[3])) << 16
            | uint32_t(uchar(comm[4])) << 8 | uchar(comm[5]);
        sampleSize_ = int(uint32_t(uchar(comm[6])) << 8 | uchar(comm[7]));
        const double rate = extendedToDouble(comm, 8);
        // A rate outside this range becomes 0, which makes Duration answer 0 instead of dividing
        // by it.
        sampleRate_ = rate > 0 && rate < 1e7 ? rate : 0;
        if (aifc_ && comm.size() >= 22)
            compression_ = comm.mid(18, 4);
        valid_ = channels_ > 0;
        return valid_;
    }
    return false;
}

double TAIFFfile::Duration() const
{
    return sampleRate_ > 0 ? double(sampleFrames_) / sampleRate_ : 0.0;
}

int TAIFFfile::Bitrate() const
{
    // 44100 Hz, 2 channels and 16 bits give 1411.2, rounded to 1411.
    if (isPcm(compression_))
        return int(std::lround(sampleRate_ * channels_ * sampleSize_ / 1000.0));
    const double seconds = Duration();
    // The cap is applied before rounding, so a very short duration cannot overflow the int.
    return seconds > 0 ? int(std::lround(std::min(double(fileSize_) * 8.0 / seconds / 1000.0, 1e6))) : 0;
}

QString TAIFFfile::ChannelMode() const
{
    switch (channels_) {
    case 1:
        return QStringLiteral("Mono");
    case 2:
        return QStringLiteral("Stereo");
    default:
        return QStringLiteral("unknown");
    }
}
