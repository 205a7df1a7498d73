/*
 * Packs and unpacks byte blocks in zlib format behind a common codec interface. ProcessStream
 * creates a codec through a factory function such as TDeflateDecoder::Create and calls Run, which
 * compresses; decompression has to be called on a codec directly. Failures come back as an empty
 * optional.
 */
#include "identify/unPDFDecoderClasses.h"

#include <zlib.h>

TCustomDecoder::~TCustomDecoder() = default;

bool TCustomDecoder::HasData() const
{
    return Source && !Source->isEmpty();
}

std::optional<QByteArray> TCustomDecoder::Run()
{
    if (!HasData())
        return std::nullopt;
    return Compress();
}

// The codec keeps only the pointer, so the source must stay alive during the call; the result is a
// separate block.
std::optional<QByteArray> TCustomDecoder::ProcessStream(const QByteArray *source, TDecoderClass codecClass)
{
    if (!source || !codecClass)
        return std::nullopt;
    std::unique_ptr<TCustomDecoder> codec = codecClass(source);
    return codec->Run();
}

QString TCustomDecoder::ProcessText(const QString &text, TDecoderClass codecClass)
{
    const QByteArray bytes = text.toLatin1();
    const std::optional<QByteArray> result = ProcessStream(&bytes, codecClass);
    if (!result)
        return QString();
    return QString::fromLatin1(*result);
}

std::unique_ptr<TCustomDecoder> TDeflateDecoder::Create(const QByteArray *source)
{
    return std::make_unique<TDeflateDecoder>(source);
}

std::optional<QByteArray> TDeflateDecoder::Compress()
{
    if (!Source)
        return std::nullopt;
    // compressBound gives the worst case, so the output cannot run out of room. compress2 then
    // replaces size with the length really written, to which the block is cut.
    uLongf size = compressBound(uLong(Source->size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(Source->constData()), uLong(Source->size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        return std::nullopt;
    out.resize(qsizetype(size));
    return out;
}

std::optional<QByteArray> TDeflateDecoder::Decompress()
{
    if (!Source)
        return std::nullopt;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Source->constData()));
    z.avail_in = uInt(Source->size());
    QByteArray out;
    char chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof chunk - z.avail_out);
        // Checked before appending, so out never grows past the limit. Leaving by break instead of
        // returning lets inflateEnd free zlib's state.
        if (out.size() + produced > MaxInflatedSize) {
            rc = Z_MEM_ERROR;
            break;
        }
        out.append(chunk, produced);
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    // Only a stream read to its end mark counts. A truncated one yields nothing, even if some
    // bytes were already unpacked.
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}
