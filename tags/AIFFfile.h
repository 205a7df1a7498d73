#pragma once
// AIFF and AIFF-C files: the chunk list of the "FORM" container (sizes big
// endian, every chunk padded to an even length), the audio properties of the
// "COMM" chunk, and the rewrite that puts an ID3v2 tag into an "ID3 " chunk.
// The tag itself is read and written by TId3v2TagFile (tags/ID3v2).
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class QFile;
class QIODevice;
class TCachedFile;

namespace aiff {

struct Chunk {
    QByteArray id;           // 4 bytes as stored
    int64_t headerOffset = 0;
    int64_t dataOffset = 0;  // headerOffset + 8
    uint32_t size = 0;       // as stored; the body may run past the end of the file
};

// True when the file begins with "FORM" and has "AIFF" or "AIFC" at offset 8.
bool IsAiff(QFile &file);
bool IsAiff(TCachedFile &file);
// The chunks from offset 12 up to the end of the file.
std::vector<Chunk> ListChunks(QFile &file);
std::vector<Chunk> ListChunks(TCachedFile &file);
// The first "ID3 " chunk (any case), or nullptr.
const Chunk *FindId3Chunk(const std::vector<Chunk> &chunks);

// Writes a new AIFF file to 'out' from 'source': every chunk but the "ID3 "
// ones is copied in order; when 'id3Body' is given, an "ID3 " chunk holding
// it stands where the first old one stood, or at the end. The "FORM" size
// is set to the new length. False on any read or write failure, and for a
// file without a whole "COMM" chunk.
bool WriteWithId3Chunk(QFile &source, QIODevice &out, const QByteArray *id3Body);

} // namespace aiff

// The audio properties from the "COMM" chunk.
class TAIFFfile {
public:
    bool ReadFrom(TCachedFile &file);

    // A "COMM" chunk was found in an AIFF or AIFF-C file.
    bool Valid() const { return valid_; }
    bool IsAifc() const { return aifc_; }
    int Channels() const { return channels_; }
    uint32_t SampleFrames() const { return sampleFrames_; }
    int SampleSize() const { return sampleSize_; }
    double SampleRate() const { return sampleRate_; }
    // "NONE" for plain AIFF; the AIFF-C compression type otherwise.
    QByteArray Compression() const { return compression_; }
    double Duration() const;
    // Kilobits per second: of the samples for uncompressed audio, of the
    // whole file otherwise.
    int Bitrate() const;
    QString ChannelMode() const;

private:
    bool valid_ = false;
    bool aifc_ = false;
    int channels_ = 0;
    uint32_t sampleFrames_ = 0;
    int sampleSize_ = 0;
    double sampleRate_ = 0;
    QByteArray compression_;
    int64_t fileSize_ = 0;
};
