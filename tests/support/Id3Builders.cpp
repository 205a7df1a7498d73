/*
 * Assembles ID3v2 tags byte by byte and reads them back in two ways. The frame builders put a
 * header in front of a body; their results are joined and passed to tag, which adds the ten-byte
 * tag header and the padding. tagLength and framesOf23 parse such bytes directly, while
 * mutagenRead hands a file on disk to a Python script and returns its JSON. The builders check
 * nothing, so malformed tags can be built too.
 */
#include "support/Id3Builders.h"

#include "support/Oracles.h"
#include "support/TestSupport.h"

#include <QJsonDocument>

namespace id3test {

namespace {
// translate=False keeps the ID3 frames as stored instead of letting mutagen convert them to their
// 2.4 forms. A WAV without a tag yields an empty version and no frames.
const char *const kDumpScript = R"PY(
import sys, json
from mutagen.id3 import ID3
from mutagen.wave import WAVE
p = sys.argv[1]
t = WAVE(p).tags if p.lower().endswith('.wav') else ID3(p, translate=False)
out = {'version': '', 'frames': {}}
if t is not None:
    out['version'] = '%d.%d' % (t.version[1], t.version[2])
    for k, f in t.items():
        d = {'id': f.FrameID}
        if hasattr(f, 'text'): d['text'] = f.text if isinstance(f.text, str) else '/'.join(str(x) for x in f.text)
        if hasattr(f, 'url'): d['url'] = f.url
        if hasattr(f, 'data'): d['data'] = f.data.hex()
        if hasattr(f, 'mime'): d['mime'] = f.mime
        if hasattr(f, 'desc'): d['desc'] = f.desc
        if hasattr(f, 'type'): d['type'] = int(f.type)
        if hasattr(f, 'owner'): d['owner'] = f.owner
        out['frames'][k] = d
print(json.dumps(out))
)PY";
} // namespace

QByteArray be32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 3; i >= 0; --i, v >>= 8)
        b[i] = char(v & 0xFF);
    return b;
}

// Packs the low 28 bits in groups of seven with each top bit clear; higher bits are lost. 300
// becomes 00 00 02 2C, where be32 gives 00 00 01 2C.
QByteArray syncSafe(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 3; i >= 0; --i, v >>= 7)
        b[i] = char(v & 0x7F);
    return b;
}

QByteArray frame22(const char *id, const QByteArray &body)
{
    QByteArray f(id, 3);
    // A 2.2 frame has a three-byte size, so the leading byte of be32 is cut off.
    f += be32(uint32_t(body.size())).mid(1);
    return f + body;
}

QByteArray frame23(const char *id, const QByteArray &body, uint8_t f0, uint8_t f1)
{
    QByteArray f(id, 4);
    f += be32(uint32_t(body.size()));
    f.append(char(f0));
    f.append(char(f1));
    return f + body;
}

QByteArray frame24(const char *id, const QByteArray &body, uint8_t f0, uint8_t f1)
{
    QByteArray f(id, 4);
    f += syncSafe(uint32_t(body.size()));
    f.append(char(f0));
    f.append(char(f1));
    return f + body;
}

QByteArray tag(int version, const QByteArray &frames, int padding, uint8_t flags)
{
    QByteArray t("ID3");
    t.append(char(version));
    t.append('\0');
    t.append(char(flags));
    // The size covers frames and padding but not the ten header bytes, which tagLength adds back.
    t += syncSafe(uint32_t(frames.size() + padding));
    return t + frames + QByteArray(padding, '\0');
}

QByteArray unsynchronise(const QByteArray &data)
{
    QByteArray out;
    for (char c : data) {
        out.append(c);
        if (uchar(c) == 0xFF)
            out.append('\0');
    }
    return out;
}

QByteArray latin1Body(const char *text)
{
    return QByteArray(1, '\0') + QByteArray(text);
}

int tagLength(const QByteArray &file)
{
    if (file.size() < 10 || !file.startsWith("ID3"))
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(file.constData());
    return 10 + ((p[6] << 21) | (p[7] << 14) | (p[8] << 7) | p[9]);
}

std::vector<std::pair<QByteArray, QByteArray>> framesOf23(const QByteArray &file)
{
    std::vector<std::pair<QByteArray, QByteArray>> frames;
    // Without a tag this is 0 and the loop never starts; in a truncated file the walk ends at the
    // real size.
    const int end = std::min<int>(tagLength(file), int(file.size()));
    int pos = 10;
    while (pos + 10 <= end && file[pos] != 0) {
        const auto *p = reinterpret_cast<const uchar *>(file.constData() + pos);
        const int size = (p[4] << 24) | (p[5] << 16) | (p[6] << 8) | p[7];
        // A size with its top bit set turns negative in an int. That, or a frame reaching past the
        // end, stops the walk and keeps the frames found so far.
        if (size < 0 || pos + 10 + size > end)
            break;
        frames.emplace_back(file.mid(pos, 4), file.mid(pos, 10 + size));
        pos += 10 + size;
    }
    return frames;
}

QJsonObject mutagenRead(const QString &path)
{
    const testsupport::ProcessResult r =
        oracle::runPython(QString::fromUtf8(kDumpScript), {path});
    if (r.exitCode != 0)
        return QJsonObject();
    return QJsonDocument::fromJson(r.out).object();
}

} // namespace id3test
