/*
 * Encodes a byte block as padded Base64 text, three bytes to four characters, with one of two
 * alphabets that differ in their last two characters.
 */
#include "identify/unBase64.h"

QString EncodeBase64(const QByteArray &bytes, bool UrlSafe)
{
    static const char standard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const char urlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const char *alphabet = UrlSafe ? urlSafe : standard;

    QByteArray out;
    // Rounds up to whole groups: 4 bytes reserve 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; i += 3) {
        const qsizetype left = n - i;
        const unsigned b0 = p[i];
        const unsigned b1 = left > 1 ? p[i + 1] : 0;
        const unsigned b2 = left > 2 ? p[i + 2] : 0;
        out += alphabet[b0 >> 2];
        out += alphabet[((b0 << 4) | (b1 >> 4)) & 63];
        // Missing bytes count as zero above, and their characters become padding: the single byte
        // 0x4D gives "TQ==".
        out += left > 1 ? alphabet[((b1 << 2) | (b2 >> 6)) & 63] : '=';
        out += left > 2 ? alphabet[b2 & 63] : '=';
    }
    return QString::fromLatin1(out);
}
