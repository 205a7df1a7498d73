/*
 * Turns the text form of a fingerprint into codes and back, and recognises the hashes that padding
 * produces. Decoding runs through base64, then a size-limited zlib inflation, then hexadecimal
 * digits in which all times come before all hashes. Encoding is left to the code generator.
 */
#include "service/CodeText.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace service {

namespace {

constexpr uint32_t HashSeed = 0x9ea5fa36u;

// Inflates in chunks of 16384 bytes and checks the limit before each append, so a small input that
// expands enormously can't make the output grow past MaxCodeTextBytes.
bool inflateBounded(const QByteArray &input, QByteArray &output, QString *error)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        *error = QStringLiteral("the code could not be inflated");
        return false;
    }
    output.clear();
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    char chunk[16384];
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR, zlib's answer when it can make no progress, also ends here.
        if (status != Z_OK && status != Z_STREAM_END) {
            inflateEnd(&stream);
            *error = QStringLiteral("the code is not a valid zlib stream");
            return false;
        }
        const qsizetype produced = qsizetype(sizeof chunk - stream.avail_out);
        if (output.size() + produced > MaxCodeTextBytes) {
            inflateEnd(&stream);
            *error = QStringLiteral("the code is too long");
            return false;
        }
        output.append(chunk, produced);
        // With the input used up and nothing produced, the end of the stream can no longer come.
        if (status == Z_OK && produced == 0 && stream.avail_in == 0) {
            inflateEnd(&stream);
            *error = QStringLiteral("the code's zlib stream is truncated");
            return false;
        }
    }
    inflateEnd(&stream);
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Five digits hold 20 bits, so the largest value is 0xFFFFF; "0012c" gives 300. On a bad digit the
// value is left half built and must not be used.
bool readHex5(const char *text, uint32_t &value)
{
    value = 0;
    for (int i = 0; i < 5; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            return false;
        value = (value << 4) | uint32_t(digit);
    }
    return true;
}

std::array<uint32_t, 8> paddingHashes()
{
    std::array<uint32_t, 8> hashes{};
    for (uint32_t band = 0; band < 8; ++band) {
        const THashMaterials key = TFingerPrint::HashKey(0, 0, band);
        // The mask cuts the hash to the 20 bits that five hexadecimal digits can carry, so it can
        // be compared with decoded ones.
        hashes[band] = TFingerPrint::MurmurHash2(key.data(), int(key.size()), HashSeed) & 0xFFFFFu;
    }
    return hashes;
}

} // namespace

// On each failure codes is left empty.
bool DecodeCodeText(const QByteArray &codeText, TCodes &codes, QString *error)
{
    codes.clear();
    const QByteArray trimmed = codeText.trimmed();
    if (trimmed.isEmpty()) {
        *error = QStringLiteral("the code is empty");
        return false;
    }
    // Tries the URL alphabet ("-" and "_") first, then the standard one ("+" and "/"). Aborting on
    // errors matters: otherwise foreign characters would be skipped and the second attempt never
    // made.
    auto decoded = QByteArray::fromBase64Encoding(trimmed, QByteArray::Base64UrlEncoding
                                                               | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        decoded = QByteArray::fromBase64Encoding(trimmed, QByteArray::Base64Encoding
                                                              | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        *error = QStringLiteral("the code is not base64");
        return false;
    }
    QByteArray hex;
    if (!inflateBounded(decoded.decoded, hex, error))
        return false;
    if (hex.isEmpty() || hex.size() % 10 != 0) {
        *error = QStringLiteral("the code text does not hold pairs of five-digit numbers");
        return false;
    }
    // For 30 digits count is 3: times fill positions 0 to 14 and hashes 15 to 29, so the second
    // code takes its time from 5 and its hash from 20.
    const qsizetype count = hex.size() / 10;
    codes.resize(size_t(count));
    const char *times = hex.constData();
    const char *hashes = times + count * 5;
    for (qsizetype i = 0; i < count; ++i) {
        if (!readHex5(times + i * 5, codes[size_t(i)].Time) || !readHex5(hashes + i * 5, codes[size_t(i)].Hash)) {
            codes.clear();
            *error = QStringLiteral("the code text holds a character that is not a hexadecimal digit");
            return false;
        }
    }
    return true;
}

QByteArray EncodeCodeText(const TCodes &codes)
{
    return TEchoPrintCodeGenerator::CodeString(codes).toLatin1();
}

bool IsPaddingHash(uint32_t hash)
{
    // Computed once, on the first call; C++ makes this initialisation safe with several threads.
    static const std::array<uint32_t, 8> hashes = paddingHashes();
    return std::find(hashes.begin(), hashes.end(), hash) != hashes.end();
}

} // namespace service
