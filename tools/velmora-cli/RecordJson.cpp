/*
 * Turns what a tag parser holds into JSON in two ways: as a QJsonObject for callers that go on
 * working with it, and as indented text appended straight to a string. Both read the same parser
 * members and Clean methods, so a field added to one belongs in the other too. The text form goes
 * through a small writer that adds indentation, escapes and commas, while the order of the fields
 * is fixed by the order of the calls. A record ends without a comma or line break, which leaves
 * joining the records to the caller.
 */
#include "RecordJson.h"

#include "parsing/unMusicFilesTagParserClasses.h"

#include <QJsonArray>

#include <charconv>
#include <string_view>

// QJsonObject keeps its keys sorted, so the order of the inserts has no effect on the output. The
// streamed form has no such help and must make its calls in sorted order.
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
    o.insert(QStringLiteral("AlbumArtist"), parser.AlbumArtist);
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

// Takes one hex digit, 0 to 15, so callers shift and mask first. Letters come out in lower case:
// 11 gives 'b'.
char hexDigit(unsigned value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

// Appends to a string through a pointer into room made beforehand: a
// record is a few hundred bytes built from two dozen short texts, and
// appending byte by byte (or through QByteArray's general insert) costs more
// than reading the file did.
class TRecordWriter {
public:
    // Keeps a reference, so the string must outlive the writer. Text already in it stays, as the
    // methods only append.
    explicit TRecordWriter(std::string &out) : out_(out) {}

    // Adds the text without escapes, so it suits punctuation and fixed keys; file data goes
    // through String.
    void Raw(std::string_view text)
    {
        out_.append(text);
    }

    void Number(qint64 value)
    {
        // The longest qint64, the lowest negative one, takes 20 characters, so the conversion
        // cannot run out of room and its error code is not looked at. No terminating zero is
        // written, hence the length from the end pointer.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out_.append(digits, size_t(end - digits));
    }

    // A JSON string: UTF-8, with the escapes of Qt's JSON writer.
    void String(const QString &text)
    {
        const size_t start = out_.size();
        // Makes room for the worst case at once, so the loop needs no bounds checks. Three units
        // reserve 2 + 18 = 20 bytes; "abc" uses 5 of them and the rest is cut off at the end.
        out_.resize(start + 2 + size_t(text.size()) * 6);   // \uXXXX is the longest form of one unit
        // Taken after the resize, which may move the buffer and leave an earlier pointer dangling.
        char *p = out_.data() + start;
        *p++ = '"';
        const char16_t *u = reinterpret_cast<const char16_t *>(text.constData());
        const char16_t *const end = u + text.size();
        while (u != end) {
            const char16_t c = *u++;
            if (c < 0x80) {
                // Plain ASCII leaves here with a single copy; what goes on below is a quote, a
                // backslash or a control character, each needing a backslash first.
                if (c >= 0x20 && c != '"' && c != '\\') {
                    *p++ = char(c);
                    continue;
                }
                *p++ = '\\';
                switch (c) {
                case '"': *p++ = '"'; break;
                case '\\': *p++ = '\\'; break;
                case '\b': *p++ = 'b'; break;
                case '\f': *p++ = 'f'; break;
                case '\n': *p++ = 'n'; break;
                case '\r': *p++ = 'r'; break;
                case '\t': *p++ = 't'; break;
                default:
                    p = escapedUnit(p, c);
                }
            } else if (c < 0x800) {
                *p++ = char(0xC0 | (c >> 6));
                *p++ = char(0x80 | (c & 0x3F));
            } else if (QChar::isHighSurrogate(c) && u != end && QChar::isLowSurrogate(*u)) {
                // Takes the second unit of the pair as well, so the loop does not meet it again as
                // a lone one. D83D DE00 joins to U+1F600 and is written as F0 9F 98 80.
                const char32_t ucs = QChar::surrogateToUcs4(c, *u++);
                *p++ = char(0xF0 | (ucs >> 18));
                *p++ = char(0x80 | ((ucs >> 12) & 0x3F));
                *p++ = char(0x80 | ((ucs >> 6) & 0x3F));
                *p++ = char(0x80 | (ucs & 0x3F));
            } else if (QChar::isSurrogate(c)) {
                // A lone surrogate has no UTF-8 form; JSON's escape keeps it.
                *p++ = '\\';
                p = escapedUnit(p, c);
            } else {
                *p++ = char(0xE0 | (c >> 12));
                *p++ = char(0x80 | ((c >> 6) & 0x3F));
                *p++ = char(0x80 | (c & 0x3F));
            }
        }
        *p++ = '"';
        // Cuts the string back to the bytes written. The difference is counted from the start of
        // the whole string, so it includes the text that was there before.
        out_.resize(size_t(p - out_.data()));
    }

    // Two levels in (the array, the object): the indentation of a field.
    void Key(std::string_view key)
    {
        Raw("        \"");
        Raw(key);
        Raw("\": ");
    }

    // Ends each field with a comma, so the last field of an object cannot be written with it.
    void Field(std::string_view key, const QString &value)
    {
        Key(key);
        String(value);
        Raw(",\n");
    }

    void Field(std::string_view key, qint64 value)
    {
        Key(key);
        Number(value);
        Raw(",\n");
    }

private:
    // "uXXXX" after the backslash the caller wrote.
    static char *escapedUnit(char *p, char16_t c)
    {
        *p++ = 'u';
        *p++ = hexDigit(c >> 12);
        *p++ = hexDigit((c >> 8) & 0xF);
        *p++ = hexDigit((c >> 4) & 0xF);
        *p++ = hexDigit(c & 0xF);
        // Hands back the moved pointer, because p is a copy here and the caller must go on behind
        // the five characters. With the caller's backslash they make the six bytes reserved per
        // unit.
        return p;
    }

    std::string &out_;
};

} // namespace

// For callers that want one record as a value; the bytes are copied once more than when appending
// directly.
QByteArray ParserRecordText(TCustomAudioParser &parser)
{
    std::string out;
    AppendParserRecordText(parser, out);
    return QByteArray(out.data(), qsizetype(out.size()));
}

// Does not clear the string, so a caller reusing one buffer empties it first and puts its own
// separators between records.
void AppendParserRecordText(TCustomAudioParser &parser, std::string &out)
{
    TRecordWriter w(out);
    w.Raw("    {\n");
    // From here the calls must stay in the sorted order of their keys, as nothing sorts them
    // later: "Album" comes before "AlbumArtist", and "URL" before "Valid".
    w.Field("Album", parser.CleanAlbum());
    w.Field("AlbumArtist", parser.AlbumArtist);
    w.Field("Artist", parser.CleanArtist());
    w.Field("AudioSize", qint64(parser.GetAudioSize()));
    w.Field("BaseName", parser.BaseName);
    w.Field("Bitrate", parser.Bitrate);
    w.Field("ChannelMode", parser.ChannelMode);
    w.Field("Comment", parser.Comment);
    w.Field("Composer", parser.Composer);
    w.Field("Disc", parser.Disc);
    w.Field("DiscText", parser.DiscText);
    w.Field("DurationInSeconds", parser.DurationInSeconds);
    w.Field("FileName", parser.FileName);
    w.Field("FileSize", qint64(parser.FileSize));
    w.Field("Frequency", parser.Frequency);
    w.Field("Genre", parser.CleanGenre());
    w.Key("Genres");
    w.Raw("[\n");
    // Kept in a local list, so the genres are built once and the loop can tell the last one by its
    // index. An empty list leaves just the two brackets on their own lines.
    const QStringList genres = parser.CleanGenres().ToStringList();
    for (qsizetype i = 0; i < genres.size(); ++i) {
        w.Raw("            ");
        w.String(genres[i]);
        // JSON allows no comma after the last element, so that one gets only the line break.
        w.Raw(i + 1 < genres.size() ? ",\n" : "\n");
    }
    w.Raw("        ],\n");
    w.Field("ImagesCount", parser.ImagesCount);
    w.Field("Lyrics", parser.Lyrics);
    w.Field("Title", parser.CleanTitle());
    w.Field("Track", parser.Track);
    w.Field("TrackText", parser.TrackText);
    w.Field("URL", parser.CleanURL());
    w.Key("Valid");
    w.Raw(parser.Valid ? "true,\n" : "false,\n");
    w.Key("Year");
    // The last key in sorted order, written by hand because Field would add a comma before the
    // closing brace. A new key that sorts after it must take over this place.
    w.String(parser.CleanYear());
    w.Raw("\n    }");
}
