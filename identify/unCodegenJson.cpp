/*
 * Builds the JSON answer by joining text pieces; the file name is escaped by JsonQuoted, while the
 * code text is inserted as it is.
 */
#include "identify/unCodegenJson.h"

#include <cstdio>

QByteArray JsonQuoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += QLatin1String(escaped);
            } else {
                out += ch;
            }
        }
    }
    out += QLatin1Char('"');
    return out.toUtf8();
}

QByteArray CodegenJsonLine(const QString &fileName, double durationSeconds, double codegenSeconds,
                           int codeCount, const QString &code)
{
    // The code text must hold nothing that JSON needs escaped, which the Base64 alphabets satisfy.
    // QByteArray::number ignores the locale, so the decimal separator stays a point.
    return "[{\"metadata\":{\"filename\":" + JsonQuoted(fileName)
        + ",\"duration\":" + QByteArray::number(durationSeconds, 'f', 2)
        + ",\"version\":4.11,\"codegen_time\":" + QByteArray::number(codegenSeconds, 'f', 6)
        + "},\"code_count\":" + QByteArray::number(codeCount)
        + ",\"code\":\"" + code.toLatin1() + "\",\"tag\":0}]\n";
}
