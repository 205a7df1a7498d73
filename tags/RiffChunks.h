#pragma once
// The chunk list of a RIFF WAVE file, shared by the WAV header reader and the
// ID3v2 class that keeps its tag in an "id3 " chunk.
#include <QByteArray>

#include <cstdint>
#include <vector>

class QFile;
class QIODevice;
class TCachedFile;

namespace riff {

struct Chunk {
    QByteArray id;           // 4 bytes as stored
    int64_t headerOffset = 0;
    int64_t dataOffset = 0;  // headerOffset + 8
    uint32_t size = 0;       // as stored; the body may run past the end of the file
    bool padded = false;     // an odd-sized chunk followed by its pad byte
};

// True when the file begins with "RIFF" and has "WAVE" at offset 8.
bool IsRiffWave(QFile &file);
bool IsRiffWave(TCachedFile &file);
// The chunks from offset 12 up to the end of the file. Odd-sized chunks are
// followed by a pad byte; a writer that left it out is recognised when only
// the unpadded position holds a plausible chunk id.
std::vector<Chunk> ListChunks(QFile &file);
std::vector<Chunk> ListChunks(TCachedFile &file);
// The first "id3 " chunk (any case), or nullptr.
const Chunk *FindId3Chunk(const std::vector<Chunk> &chunks);

// Writes a new RIFF WAVE file to 'out' from 'source': every chunk but the
// "id3 " ones is copied in order; when 'id3Body' is given, an "id3 " chunk
// holding it stands where the first old one stood, or at the end. The RIFF
// size is set to the new length. Answers false on any read or write failure.
bool WriteWithId3Chunk(QFile &source, QIODevice &out, const QByteArray *id3Body);

} // namespace riff
