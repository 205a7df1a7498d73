#pragma once
// Stream codecs: a codec takes a source stream (a byte block) and answers a
// new stream with the compressed or decompressed bytes. The deflate codec
// makes and reads the zlib format (RFC 1950).
#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class TCustomDecoder;
using TDecoderClass = std::unique_ptr<TCustomDecoder> (*)(const QByteArray *source);

class TCustomDecoder {
public:
    explicit TCustomDecoder(const QByteArray *source) : Source(source) {}
    virtual ~TCustomDecoder();

    // The source is present and holds bytes.
    virtual bool HasData() const;
    virtual std::optional<QByteArray> Decompress() = 0;
    virtual std::optional<QByteArray> Compress() = 0;
    // The compressed source when there is data; no stream otherwise.
    std::optional<QByteArray> Run();

    static std::optional<QByteArray> ProcessStream(const QByteArray *source, TDecoderClass codecClass);
    // One byte per character in and out (the texts handled are ASCII).
    static QString ProcessText(const QString &text, TDecoderClass codecClass);

    const QByteArray *Source;
    bool OwnsSource = false;   // sources are always owned by the caller here
};

class TDeflateDecoder : public TCustomDecoder {
public:
    using TCustomDecoder::TCustomDecoder;
    static std::unique_ptr<TCustomDecoder> Create(const QByteArray *source);

    std::optional<QByteArray> Decompress() override;
    std::optional<QByteArray> Compress() override;

    // Upper bound of a decompressed stream, so hostile input cannot make an
    // unbounded allocation.
    static constexpr qsizetype MaxInflatedSize = 64 * 1024 * 1024;
};
