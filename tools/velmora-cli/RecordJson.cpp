#include "RecordJson.h"

#include "parsing/unMusicFilesTagParserClasses.h"

#include <QJsonArray>

#include <cstdio>

QJsonObject ParserRecordToJson(TCustomAudioParser &parser)
{
    QJsonArray genres;
    for (const QString &genre : parser.CleanGenres().ToStringList())
        genres.append(genre);

    QJsonObject o;
    o.insert(QStringLiteral("Valid"), parser.Valid);
    o.insert(QStringLiteral("FileName"), parser.FileName);
    o.insert(QStringLiteral("BaseName"), parser.BaseName);
    o.insert(QStringLiteral("FileSize"), qint64(parser.FileSize));
    o.insert(QStringLiteral("AudioSize"), qint64(parser.GetAudioSize()));
    o.insert(QStringLiteral("Bitrate"), parser.Bitrate);
    o.insert(QStringLiteral("DurationInSeconds"), parser.DurationInSeconds);
    o.insert(QStringLiteral("Frequency"), parser.Frequency);
    o.insert(QStringLiteral("ChannelMode"), parser.ChannelMode);
    o.insert(QStringLiteral("Track"), parser.Track);
    o.insert(QStringLiteral("TrackText"), parser.TrackText);
    o.insert(QStringLiteral("Disc"), parser.Disc);
    o.insert(QStringLiteral("DiscText"), parser.DiscText);
    o.insert(QStringLiteral("Title"), parser.CleanTitle());
    o.insert(QStringLiteral("Artist"), parser.CleanArtist());
    o.insert(QStringLiteral("Album"), parser.CleanAlbum());
    o.insert(QStringLiteral("Year"), parser.CleanYear());
    o.insert(QStringLiteral("Comment"), parser.Comment);
    o.insert(QStringLiteral("Composer"), parser.Composer);
    o.insert(QStringLiteral("Genre"), parser.CleanGenre());
    o.insert(QStringLiteral("Genres"), genres);
    o.insert(QStringLiteral("URL"), parser.CleanURL());
    o.insert(QStringLiteral("Lyrics"), parser.Lyrics);
    o.insert(QStringLiteral("ImagesCount"), parser.ImagesCount);
    return o;
}

// ---------------------------------------------------------------------------
// The streamed form. It writes the bytes QJsonDocument's indented form gives
// for an array of the objects above (keys in sorted order, four spaces per
// level, the same escapes), without building the document.

namespace {

char hexDigit(unsigned value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

void appendEscapedUnit(QByteArray &out, char16_t unit)
{
    const char escaped[] = {'\\', 'u', hexDigit(unit >> 12), hexDigit((unit >> 8) & 0xF),
                            hexDigit((unit >> 4) & 0xF), hexDigit(unit & 0xF)};
    out.append(escaped, sizeof escaped);
}

void appendString(QByteArray &out, const QString &text)
{
    out += '"';
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = p + text.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                out += char(u);
                continue;
            }
            out += '\\';
            switch (u) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '\b': out += 'b'; break;
            case '\f': out += 'f'; break;
            case '\n': out += 'n'; break;
            case '\r': out += 'r'; break;
            case '\t': out += 't'; break;
            default:
                out += "u00";
                out += hexDigit(u >> 4);
                out += hexDigit(u & 0xF);
            }
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            const char32_t c = QChar::surrogateToUcs4(u, *p++);
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            // A lone surrogate has no UTF-8 form; JSON's escape keeps it.
            appendEscapedUnit(out, u);
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    out += '"';
}

constexpr char kField[] = "        \"";   // two levels in: array, object

void appendKey(QByteArray &out, const char *key)
{
    out += kField;
    out += key;
    out += "\": ";
}

void appendField(QByteArray &out, const char *key, const QString &value)
{
    appendKey(out, key);
    appendString(out, value);
    out += ",\n";
}

void appendField(QByteArray &out, const char *key, qint64 value)
{
    appendKey(out, key);
    out += QByteArray::number(value);
    out += ",\n";
}

} // namespace

QByteArray ParserRecordText(TCustomAudioParser &parser)
{
    QByteArray out;
    out.reserve(1024);
    out += "    {\n";
    appendField(out, "Album", parser.CleanAlbum());
    appendField(out, "Artist", parser.CleanArtist());
    appendField(out, "AudioSize", qint64(parser.GetAudioSize()));
    appendField(out, "BaseName", parser.BaseName);
    appendField(out, "Bitrate", parser.Bitrate);
    appendField(out, "ChannelMode", parser.ChannelMode);
    appendField(out, "Comment", parser.Comment);
    appendField(out, "Composer", parser.Composer);
    appendField(out, "Disc", parser.Disc);
    appendField(out, "DiscText", parser.DiscText);
    appendField(out, "DurationInSeconds", parser.DurationInSeconds);
    appendField(out, "FileName", parser.FileName);
    appendField(out, "FileSize", qint64(parser.FileSize));
    appendField(out, "Frequency", parser.Frequency);
    appendField(out, "Genre", parser.CleanGenre());
    appendKey(out, "Genres");
    out += "[\n";
    const QStringList genres = parser.CleanGenres().ToStringList();
    for (qsizetype i = 0; i < genres.size(); ++i) {
        out += "            ";
        appendString(out, genres[i]);
        out += i + 1 < genres.size() ? ",\n" : "\n";
    }
    out += "        ],\n";
    appendField(out, "ImagesCount", parser.ImagesCount);
    appendField(out, "Lyrics", parser.Lyrics);
    appendField(out, "Title", parser.CleanTitle());
    appendField(out, "Track", parser.Track);
    appendField(out, "TrackText", parser.TrackText);
    appendField(out, "URL", parser.CleanURL());
    appendKey(out, "Valid");
    out += parser.Valid ? "true" : "false";
    out += ",\n";
    appendField(out, "Year", parser.CleanYear());
    out.chop(2);   // the last field's comma
    out += "\n    }";
    return out;
}
