/*
 * Reads the audio properties of a RIFF WAVE file from its first "fmt " and first "data" chunk and
 * derives the sample count and play time from them. Both ways of reading end in ReadFrom, which
 * clears the old values, checks the RIFF head, picks the two chunks and fills the fields. Duration
 * then works from those fields alone and does not touch the file.
 */
#include "tags/WAVfile.h"

#include "tags/CachedFile.h"
#include "tags/RiffChunks.h"

#include <algorithm>

namespace {

uint16_t le16(const QByteArray &b, int at)
{
    return uint16_t(uchar(b[at]) | (uchar(b[at + 1]) << 8));
}

uint32_t le32(const QByteArray &b, int at)
{
    return uint32_t(uchar(b[at])) | (uint32_t(uchar(b[at + 1])) << 8) | (uint32_t(uchar(b[at + 2])) << 16)
        | (uint32_t(uchar(b[at + 3])) << 24);
}

} // namespace

void TWAVfile::reset()
{
    *this = TWAVfile();
}

bool TWAVfile::ReadFromFile(const QString &fileName)
{
    TCachedFile file(fileName);
    return ReadFrom(file);
}

bool TWAVfile::ReadFrom(TCachedFile &file)
{
    reset();
    fileName_ = file.FileName();
    if (!file.IsOpen())
        return false;
    const QByteArray head = file.Read(0, 12);
    if (head.size() != 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return false;
    const int64_t realSize = file.Size();

    const std::vector<riff::Chunk> chunks = riff::ListChunks(file);
    const riff::Chunk *fmt = nullptr;
    const riff::Chunk *data = nullptr;
    for (const riff::Chunk &chunk : chunks) {
        if (!fmt && chunk.id == "fmt ")
            fmt = &chunk;
        else if (!data && chunk.id == "data")
            data = &chunk;
    }
    // The file is still a WAVE, so the result is true, but valid_ stays false and only the file
    // name is set.
    if (!fmt || fmt->size < 16 || fmt->dataOffset > realSize)
        return true;
    const QByteArray body = file.Read(fmt->dataOffset, 16);
    if (body.size() != 16 || le16(body, 2) == 0)
        return true;

    valid_ = true;
    formatSize_ = fmt->size;
    formatId_ = le16(body, 0);
    channels_ = le16(body, 2);
    sampleRate_ = le32(body, 4);
    bytesPerSecond_ = le32(body, 8);
    blockAlign_ = le16(body, 12);
    bitsPerSample_ = le16(body, 14);
    fileSize_ = int64_t(le32(head, 4)) + 8;

    // The audio is the "data" chunk wherever it stands (after a "LIST" chunk,
    // say), counted only as far as the file really holds it.
    uint32_t dataSize = 0;
    if (data) {
        dataOffset_ = data->dataOffset;
        // A chunk that claims 1000 bytes with 600 left in the file counts as 600.
        dataSize = uint32_t(std::clamp<int64_t>(realSize - data->dataOffset, 0, data->size));
    } else {
        // 28 is the 12-byte RIFF head plus two 8-byte chunk headers, so a 16-byte format gives the
        // usual 44.
        dataOffset_ = int64_t(formatSize_) + 28;
    }
    if (dataOffset_ > fileSize_)
        dataOffset_ = fileSize_;
    sampleNumber_ = blockAlign_ > 0 ? dataSize / blockAlign_ : 0;
    return true;
}

double TWAVfile::Duration() const
{
    if (!valid_)
        return 0;
    if (sampleNumber_ > 0 && sampleRate_ > 0)
        return double(sampleNumber_) / sampleRate_;
    // Without a sample count, the bytes behind dataOffset_ over the byte rate give the time.
    if (sampleNumber_ == 0 && bytesPerSecond_ > 0)
        return double(std::max<int64_t>(fileSize_ - dataOffset_, 0)) / bytesPerSecond_;
    return 0;
}
