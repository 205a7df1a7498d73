/*
 * Reads ID3v2 tags of versions 2.2 to 2.4 from the start of a file or from a chunk of a WAV or
 * AIFF file, and writes edits back. A read goes from readTag through readTagData and walkFrames to
 * decodeFrame, which fills tag_ while frames_ keeps the raw frames and sourceFrame_ notes which
 * frame gave each field. A save compares tag_ with readValues_, the copy made after reading,
 * rebuilds only the frames of changed fields, replaces the whole file and reads it again. A read
 * must therefore come before edits. TID3v2 is a separate, small look at the ten header bytes.
 */
#include "tags/ID3v2.h"

#include "platform/unPlatform.h"
#include "tags/CachedFile.h"
#include "tags/ID3v1.h"
#include "tags/AIFFfile.h"
#include "tags/RiffChunks.h"
#include "tags/TagByteIO.h"
#include "platform/unFileReplace.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <zlib.h>

#include <algorithm>
#include <array>

namespace {

const QString kNoFile = QStringLiteral("File does not exist!");
// RemoveTag compares error_ with this text to tell a file without a tag from a real failure, so
// other failures must not use it.
const QString kNoTag = QStringLiteral("MP3 does not contain a zentrix2 or wrong file format!");
const QString kFileError = QStringLiteral("File error!");

// Also the most slack an old tag may have for its room to be reused; see SaveTag.
constexpr int kPadding = 500;          // padding of a freshly written tag
constexpr int64_t kCopyBlock = 64 * 1024;
// Compressed frames are inflated for reading only up to this size.
constexpr uint32_t kMaxInflated = 16 * 1024 * 1024;

// The mapped frames in the order a save writes new ones. Field -1 stands
// for the pictures.
struct MappedFrame {
    // A pointer to a TTag2 member lets one loop read, compare and write all text fields. It is
    // null for "APIC", so code must test it before using it.
    const char *id;
    QString TTag2::*field;
};
// The index into this table is the slot used by sourceFrame_, fieldChanged and newFrame.
const std::array<MappedFrame, 17> kMapped = {{
    {"USLT", &TTag2::text},     {"APIC", nullptr},           {"TRCK", &TTag2::track},
    {"TIT2", &TTag2::title},    {"TPE2", &TTag2::AlbumArtist}, {"TPE1", &TTag2::artist},
    {"TALB", &TTag2::album},    {"TYER", &TTag2::year},      {"TPOS", &TTag2::disc},
    {"TCON", &TTag2::Genre},    {"TCOM", &TTag2::composer},  {"TOPE", &TTag2::OrigArtist},
    {"TCOP", &TTag2::copyright}, {"WXXX", &TTag2::URL},      {"TENC", &TTag2::EncodedBy},
    {"TBPM", &TTag2::bpm},      {"COMM", &TTag2::comment},
}};

int mappedIndex(const QByteArray &id)
{
    for (size_t i = 0; i < kMapped.size(); ++i)
        if (id == kMapped[i].id)
            return int(i);
    return -1;
}

// 2.2 frames whose 2.3 counterpart has the same body layout.
const char *const kV22Names[][2] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"},
    {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"MCI", "MCDI"}, {"MLL", "MLLT"},
    {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"}, {"STC", "SYTC"},
    {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"}, {"TCR", "TCOP"},
    {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"}, {"TIM", "TIME"},
    {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"},
    {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"}, {"TP1", "TPE1"},
    {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPO", "TPOS"},
    {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TSI", "TSIZ"},
    {"TSS", "TSSE"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TXT", "TEXT"},
    {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"}, {"WAF", "WOAF"},
    {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"},
    {"WXX", "WXXX"}, {"TCP", "TCMP"}, {"TST", "TSOT"}, {"TSP", "TSOP"}, {"TSA", "TSOA"},
    {"TS2", "TSO2"}, {"TSC", "TSOC"},
};

// An empty answer means the frame has no known counterpart; walkFrames then lists it as dropped.
QByteArray v23NameOf(const QByteArray &v22)
{
    for (const auto &pair : kV22Names)
        if (v22 == pair[0])
            return QByteArray(pair[1]);
    return QByteArray();
}

bool isIdChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool validFrameId(const QByteArray &id)
{
    if (id.isEmpty() || id[0] < 'A' || id[0] > 'Z')
        return false;
    return std::all_of(id.begin(), id.end(), isIdChar);
}

// Takes at most four bytes; the bytes 00 01 02 give 258. The uchar cast keeps bytes from 0x80 up
// from being sign-extended into the higher ones.
uint32_t bigEndian(const char *p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | uchar(p[i]);
    return v;
}

QByteArray bigEndian32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 3; i >= 0; --i, v >>= 8)
        b[i] = char(v & 0xFF);
    return b;
}

// Seven bits go into each byte, so 300 becomes 00 00 02 2C, as 2 * 128 + 44 is 300. Bits above the
// 28th are lost; SaveTag checks the tag size before it gets here.
QByteArray syncSafe32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 3; i >= 0; --i, v >>= 7)
        b[i] = char(v & 0x7F);
    return b;
}

// --- text decoding ------------------------------------------------------

// Length of the terminator of a string in the encoding.
int terminatorLength(uint8_t encoding)
{
    return (encoding == 1 || encoding == 2) ? 2 : 1;
}

// Position of the string terminator from 'from', or -1.
int findTerminator(const QByteArray &b, int from, uint8_t encoding)
{
    if (terminatorLength(encoding) == 1)
        return b.indexOf('\0', from);
    // Steps by whole UTF-16 units. In the bytes 41 00 00 01, an "A" and another letter, the two
    // zeros in the middle belong to different units and do not end the string.
    for (int i = from; i + 1 < b.size(); i += 2)
        if (b[i] == 0 && b[i + 1] == 0)
            return i;
    return -1;
}

// A byte-order mark at the start overrides the default order and is removed, so it does not show
// up as a character.
QString decodeUtf16(const QByteArray &b, bool bigEndianDefault)
{
    QByteArray bytes = b;
    bool big = bigEndianDefault;
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) {
        big = false;
        bytes.remove(0, 2);
    } else if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF) {
        big = true;
        bytes.remove(0, 2);
    }
    QStringDecoder decoder(big ? QStringConverter::Utf16BE : QStringConverter::Utf16LE,
                           QStringConverter::Flag::Stateless);
    // An odd last byte is half a unit and is left out.
    return decoder.decode(bytes.left(bytes.size() & ~1));
}

// One string (no terminator) in the encoding.
QString decodeString(const QByteArray &b, uint8_t encoding)
{
    switch (encoding) {
    case 1: return decodeUtf16(b, false);
    case 2: return decodeUtf16(b, true);
    case 3: return QString::fromUtf8(b);
    // Encoding 0 and any unknown number are read in the system code page.
    default: return platform::FromAnsi(b);
    }
}

// Splits the bytes into the strings separated by terminators.
QList<QByteArray> splitStrings(const QByteArray &b, uint8_t encoding)
{
    QList<QByteArray> parts;
    int from = 0;
    // A terminator at the very end adds no empty part, while two in a row in the middle do. An
    // empty input gives an empty list, so callers must not take the first part unchecked.
    while (from < b.size()) {
        const int end = findTerminator(b, from, encoding);
        if (end < 0) {
            parts.append(b.mid(from));
            break;
        }
        parts.append(b.mid(from, end - from));
        from = end + terminatorLength(encoding);
    }
    return parts;
}

// Text of a text frame: its strings (2.4 may hold several) joined by "/".
QString decodeTextList(const QByteArray &b, uint8_t encoding)
{
    QStringList values;
    for (const QByteArray &part : splitStrings(b, encoding))
        values.append(decodeString(part, encoding));
    // Several terminators at the end would otherwise leave empty values and so slashes after the
    // text.
    while (!values.isEmpty() && values.last().isEmpty())
        values.removeLast();
    return values.join(QLatin1Char('/'));
}

// Drops line breaks and tabs too, which suits one-line fields. Comments and lyrics use
// withoutNulAndOne in its place to keep their lines.
QString withoutControls(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (c.unicode() >= 32)
            out.append(c);
    return out;
}

QString withoutNulAndOne(const QString &s)
{
    QString out = s;
    out.remove(QChar(0));
    out.remove(QChar(1));
    return out;
}

// Splits off the string that starts the bytes; answers the rest after its
// terminator (empty when there is none).
QByteArray takeString(const QByteArray &b, uint8_t encoding, QByteArray *rest)
{
    const int end = findTerminator(b, 0, encoding);
    // An unterminated string takes all the bytes. For a comment this means that everything is
    // description and the text is empty.
    if (end < 0) {
        *rest = QByteArray();
        return b;
    }
    *rest = b.mid(end + terminatorLength(encoding));
    return b.left(end);
}

// --- encoding of new frames ------------------------------------------------

QByteArray utf16WithBom(const QString &s)
{
    // The length is given explicitly. Characters outside the basic plane are two units in a
    // QString and are written as the same two units.
    QByteArray b("\xFF\xFE", 2);
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

// A frame header and body; version 4 counts the size in 7-bit bytes.
QByteArray frameBytes(uint8_t version, const QByteArray &id, const uint8_t flags[2], const QByteArray &body)
{
    // The size counts the body only, not the ten header bytes. Version 4 splits it into 7-bit
    // bytes, so from 128 up the two forms differ.
    QByteArray b = id;
    b += version == 4 ? syncSafe32(uint32_t(body.size())) : bigEndian32(uint32_t(body.size()));
    b.append(char(flags[0]));
    b.append(char(flags[1]));
    b += body;
    return b;
}

// --- 2.4 frames to 2.3 -----------------------------------------------------

// Re-encodes the strings of a 2.4 frame that uses UTF-16BE without mark or
// UTF-8 (2.3 knows only encodings 0 and 1) as UTF-16 with mark.
QByteArray toV23Encoding(const QByteArray &id, const QByteArray &body)
{
    // Encodings 0 and 1 mean the same in 2.3 and pass through unchanged.
    if (body.isEmpty() || (body[0] != 2 && body[0] != 3))
        return body;
    const uint8_t enc = uint8_t(body[0]);
    auto convert = [enc](const QByteArray &part) { return utf16WithBom(decodeString(part, enc)); };
    // Each string gets its own mark and a two-byte terminator stands between strings, so a list of
    // values stays a list.
    auto convertAll = [&](const QByteArray &strings) {
        QByteArray out;
        const QList<QByteArray> parts = splitStrings(strings, enc);
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0)
                out += QByteArray(2, '\0');
            out += convert(parts[i]);
        }
        return out;
    };
    QByteArray out(1, '\1');
    if (id.startsWith('T')) {
        return out + convertAll(body.mid(1));
    }
    if (id == "COMM" || id == "USLT") {
        // The encoding byte and three language bytes must be there before anything can be taken
        // apart.
        if (body.size() < 4)
            return body;
        return out + body.mid(1, 3) + convertAll(body.mid(4));
    }
    if (id == "WXXX") {
        // Only the description follows the encoding byte; the address after it is copied as it
        // stands.
        QByteArray rest;
        const QByteArray desc = takeString(body.mid(1), enc, &rest);
        return out + convert(desc) + QByteArray(2, '\0') + rest;
    }
    if (id == "APIC") {
        const int mimeEnd = body.indexOf('\0', 1);
        if (mimeEnd < 0 || mimeEnd + 1 >= body.size())
            return body;
        QByteArray rest;
        const QByteArray desc = takeString(body.mid(mimeEnd + 2), enc, &rest);
        // Copies the MIME type, its terminator and the picture type in one piece. For "image/png"
        // mimeEnd is 10, and the 11 bytes from 1 to 11 are taken.
        return out + body.mid(1, mimeEnd + 1) + convert(desc) + QByteArray(2, '\0') + rest;
    }
    return body;
}

// A 2.4 frame as a 2.3 frame; false when it cannot be expressed.
bool frameFromV24(const QByteArray &id, uint8_t status, uint8_t format, QByteArray body,
                  bool tagUnsynchronised, TId3v2TagFile::Frame *out)
{
    // Undone first, because the extra header fields below are part of the unsynchronised bytes.
    if ((format & 0x02) || tagUnsynchronised)
        body = id3v2::Resync(body);
    int pos = 0;
    char group = 0, method = 0;
    int64_t dataLength = -1;
    // The optional fields are read in the order 2.4 stores them: group, encryption method, data
    // length. A body too short for a field its flags announce fails the frame.
    if (format & 0x40) {
        if (pos >= body.size())
            return false;
        group = body[pos++];
    }
    if (format & 0x04) {
        if (pos >= body.size())
            return false;
        method = body[pos++];
    }
    if (format & 0x01) {
        if (pos + 4 > body.size())
            return false;
        dataLength = id3v2::SyncSafe(reinterpret_cast<const uchar *>(body.constData() + pos));
        pos += 4;
    }
    const bool compressed = format & 0x08;
    const bool encrypted = format & 0x04;
    // A 2.3 frame must state the inflated size, so a compressed frame without a usable data length
    // cannot be converted. SyncSafe answers -1 for a damaged length and leads here as well.
    if (compressed && dataLength < 0)
        return false;

    QByteArray v3;
    // 2.3 wants the same fields in another order: inflated size, method, group. frameContent
    // relies on this order.
    if (compressed)
        v3 += bigEndian32(uint32_t(dataLength));
    if (encrypted)
        v3.append(method);
    if (format & 0x40)
        v3.append(group);
    QByteArray data = body.mid(pos);
    // Compressed or encrypted bytes are not text yet, so their strings cannot be re-encoded.
    if (!compressed && !encrypted)
        data = toV23Encoding(id, data);
    v3 += data;

    out->id = id;
    // The three status bits keep their meaning but move one place up: 0x40 becomes 0x80, 0x20
    // becomes 0x40 and 0x10 becomes 0x20. The format bits below are mapped one by one.
    out->flags[0] = uint8_t(((status & 0x40) ? 0x80 : 0) | ((status & 0x20) ? 0x40 : 0)
                            | ((status & 0x10) ? 0x20 : 0));
    out->flags[1] = uint8_t((compressed ? 0x80 : 0) | (encrypted ? 0x40 : 0)
                            | ((format & 0x40) ? 0x20 : 0));
    // Only the body used for decoding is converted. The written bytes are left alone, so an
    // unedited frame goes back to the file in its 2.4 form.
    out->body = v3;
    return true;
}

// The content of a 2.3 frame with its extra header fields removed and
// compressed data inflated; false when it cannot be read (encrypted, bad).
bool frameContent(const TId3v2TagFile::Frame &frame, QByteArray *content)
{
    const uint8_t f = frame.flags[1];
    if (f & 0x40)
        return false;
    int pos = 0;
    uint32_t inflatedSize = 0;
    if (f & 0x80) {
        if (frame.body.size() < 4)
            return false;
        inflatedSize = bigEndian(frame.body.constData(), 4);
        pos = 4;
    }
    // The group byte comes after the inflated size and is of no use for the content.
    if (f & 0x20)
        ++pos;
    if (pos > frame.body.size())
        return false;
    if (!(f & 0x80)) {
        *content = frame.body.mid(pos);
        return true;
    }
    // The size comes from the file, so it is limited before memory is allocated for it.
    if (inflatedSize == 0 || inflatedSize > kMaxInflated)
        return false;
    QByteArray out(qsizetype(inflatedSize), '\0');
    uLongf length = inflatedSize;
    const QByteArray packed = frame.body.mid(pos);
    const int rc = uncompress(reinterpret_cast<Bytef *>(out.data()), &length,
                              reinterpret_cast<const Bytef *>(packed.constData()), uLong(packed.size()));
    // Z_BUF_ERROR reports that the data did not fit the size stated. What was inflated is still
    // used, and length says how much that is.
    if (rc != Z_OK && rc != Z_BUF_ERROR)
        return false;
    out.resize(qsizetype(length));
    *content = out;
    return true;
}

int64_t fileSizeOf(const QString &name)
{
    return QFileInfo(name).size();
}

bool copyRange(QFile &from, int64_t start, int64_t end, QIODevice &to)
{
    // An empty or reversed range counts as copied, so a file that ends with its tag saves without
    // error.
    return end <= start || tagio::copyRange(from, to, start, end - start);
}

QString mimeOfPictureFile(const QString &fileName, const QByteArray &data)
{
    const QString ext = QFileInfo(fileName).suffix().toUpper();
    if (ext == QLatin1String("JPG") || ext == QLatin1String("JPEG"))
        return QStringLiteral("image/jpg");
    if (ext == QLatin1String("GIF")) {
        // A JPEG file named as a GIF is recognised by "JFIF" at byte 6. The other extensions are
        // believed without a look at the data.
        if (data.size() > 9 && data.mid(6, 4) == "JFIF")
            return QStringLiteral("image/jpg");
        return QStringLiteral("image/gif");
    }
    if (ext == QLatin1String("BMP"))
        return QStringLiteral("image/bmp");
    if (ext == QLatin1String("PNG"))
        return QStringLiteral("image/png");
    return QStringLiteral("application/octet-stream");
}

// Used when there is no file name to go by: the first bytes decide, and unknown data gets the
// general binary type.
QString mimeOfPictureData(const QByteArray &data)
{
    if (data.startsWith("\xFF\xD8"))
        return QStringLiteral("image/jpg");
    if (data.startsWith("\x89PNG"))
        return QStringLiteral("image/png");
    if (data.startsWith("GIF8"))
        return QStringLiteral("image/gif");
    if (data.startsWith("BM"))
        return QStringLiteral("image/bmp");
    return QStringLiteral("application/octet-stream");
}

} // namespace

// --- helpers shared with other readers ----------------------------------------

namespace id3v2 {

// Four 7-bit bytes, highest first: 00 00 02 01 gives 2 * 128 + 1 = 257. A set top bit is not
// allowed here and gives -1, which callers must check before using the result as a length.
int64_t SyncSafe(const uchar *p)
{
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80)
        return -1;
    return (int64_t(p[0]) << 21) | (int64_t(p[1]) << 14) | (int64_t(p[2]) << 7) | int64_t(p[3]);
}

// Removes one zero after each 0xFF: FF 00 00 becomes FF 00. The zero is skipped and not looked at
// again, so real data after it survives.
QByteArray Resync(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        out.append(data[i]);
        if (uchar(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == 0)
            ++i;
    }
    return out;
}

} // namespace id3v2

// --- TId3v2TagFile -----------------------------------------------------------

TId3v2TagFile::TId3v2TagFile() : sourceFrame_(kMapped.size(), -1) {}

// Defined out of line with the other members; it has nothing to release by hand.
TId3v2TagFile::~TId3v2TagFile() = default;

void TId3v2TagFile::SetFileName(const QString &fileName)
{
    // Set before the read, which fails when fileName_ is empty and picks the container by its
    // suffix.
    fileName_ = fileName;
    ReadTag();
    if (onFileNameChange)
        onFileNameChange(this);
}

void TId3v2TagFile::SetFile(TCachedFile &file)
{
    fileName_ = file.FileName();
    readTag(file);
    if (onFileNameChange)
        onFileNameChange(this);
}

// field must be a member of tag_, since a save looks for edits only there. onChange fires even
// when the value is the same; whether a field counts as edited is decided at save time.
void TId3v2TagFile::setField(QString &field, const QString &value)
{
    field = value;
    if (onChange)
        onChange(this);
}

namespace {
// GenreID from a genre text: the number in parentheses at its start, or 12.
int genreNumberOf(const QString &genre)
{
    const int close = genre.indexOf(QLatin1Char(')'));
    if (close < 0)
        return Id3GenreOther;
    bool ok = false;
    // "(17)Rock" gives 17. Text in the parentheses that is not a number, or no parenthesis at all,
    // gives 12.
    const int n = genre.mid(1, close - 1).toInt(&ok);
    return ok ? n : Id3GenreOther;
}
} // namespace

void TId3v2TagFile::setGenre(const QString &v)
{
    // The number follows the text only when the text changes, so setting the same text again keeps
    // a number chosen through setGenreID.
    if (v != tag_.Genre) {
        const int n = genreNumberOf(v);
        tag_.GenreID = (n >= 0 && n < Id3GenreCount) ? uint8_t(n) : Id3GenreOther;
    }
    setField(tag_.Genre, v);
}

void TId3v2TagFile::setGenreID(uint8_t id)
{
    // Numbers outside the table become 255 when there is no genre text and 12 when there is one.
    // SaveTag leaves the text alone for both.
    if (id >= Id3GenreCount)
        id = tag_.Genre.isEmpty() ? Id3GenreNone : Id3GenreOther;
    tag_.GenreID = id;
    if (onChange)
        onChange(this);
}

namespace {
// "3/12" with 4 gives "4/12"; 0 or less gives no text.
QString numberKeepingTotal(int number, const QString &stored)
{
    if (number <= 0)
        return QString();
    const qsizetype slash = stored.indexOf(QLatin1Char('/'));
    return QString::number(number) + (slash >= 0 ? stored.mid(slash) : QString());
}
} // namespace

// Goes through setTrack, so it fires onChange like an edit of the text. A number of 0 or less
// empties the field, and the next save drops its frame.
void TId3v2TagFile::setTrackNumber(int number)
{
    setTrack(numberKeepingTotal(number, tag_.track));
}

void TId3v2TagFile::setDiscNumber(int number)
{
    setDisc(numberKeepingTotal(number, tag_.disc));
}

TTag2 TId3v2TagFile::TagRecord() const
{
    TTag2 r = tag_;
    // The count is taken from pictures_ for the copy, because adding or removing a picture does
    // not update tag_.
    r.ImagesCount = int32_t(pictures_.size());
    return r;
}

void TId3v2TagFile::setTagRecord(const TTag2 &record)
{
    // Version, flags and size describe the tag in the file, not the edit.
    const TTag2 stored = tag_;
    tag_ = record;
    tag_.VersionHigh = stored.VersionHigh;
    tag_.VersionLow = stored.VersionLow;
    tag_.Flags = stored.Flags;
    tag_.TagSize = stored.TagSize;
    // The same rule as in setGenreID, applied because a record can bring in any byte.
    if (tag_.GenreID >= Id3GenreCount)
        tag_.GenreID = tag_.Genre.isEmpty() ? Id3GenreNone : Id3GenreOther;
    tag_.ImagesCount = int32_t(pictures_.size());
    if (onChange)
        onChange(this);
}

QString TId3v2TagFile::CurrentEncoding() const
{
    switch (encodingState_) {
    case 1: return QStringLiteral("ANSI");
    case 2: return QStringLiteral("Unicode");
    case 3: return QStringLiteral("Mixed");
    default: return QString();
    }
}

// Follows the encodings met while reading: 0 nothing yet, 1 ANSI, 2 Unicode, 3 both. State 4 has
// no name in CurrentEncoding and ends the changes. Strings of 2.4 frames that toV23Encoding
// converted arrive here as encoding 1.
void TId3v2TagFile::noteEncoding(uint8_t encoding)
{
    switch (encodingState_) {
    case 0:
        if (encoding == 0) encodingState_ = 1;
        else if (encoding == 1) encodingState_ = 2;
        break;
    case 1:
        if (encoding == 1) encodingState_ = 3;
        break;
    case 2:
        if (encoding == 0) encodingState_ = 3;
        break;
    case 3:
        if (encoding == 3) encodingState_ = 4;
        break;
    default:
        break;
    }
}

QStringList TId3v2TagFile::DroppedFrames() const
{
    return dropped_;
}

void TId3v2TagFile::clearFields()
{
    // The version survives clearing; readTag sets it to 0 itself. sourceFrame_ must be reset
    // together with frames_, as it holds indexes into it.
    const uint8_t high = tag_.VersionHigh, low = tag_.VersionLow;
    tag_ = TTag2();
    tag_.VersionHigh = high;
    tag_.VersionLow = low;
    pictures_.clear();
    frames_.clear();
    dropped_.clear();
    std::fill(sourceFrame_.begin(), sourceFrame_.end(), -1);
}

void TId3v2TagFile::fail(const QString &message)
{
    // Only stores the text. readTag fires onError at its end, so callers can set a message without
    // raising an event.
    error_ = message;
}

namespace {
// The container whose chunk holds the tag: RIFF for WAV, "FORM" for AIFF;
// none for a tag at the start of the file.
TId3v2TagFile::Container containerOf(const QString &fileName)
{
    // The suffix alone decides, not the content of the file.
    const QString suffix = QFileInfo(fileName).suffix().toUpper();
    if (suffix == QLatin1String("WAV"))
        return TId3v2TagFile::Container::Riff;
    if (suffix == QLatin1String("AIF") || suffix == QLatin1String("AIFF") || suffix == QLatin1String("AIFC"))
        return TId3v2TagFile::Container::Aiff;
    return TId3v2TagFile::Container::None;
}

// Where the data of the tag's chunk begins; 0 when the file has none.
int64_t id3ChunkData(TCachedFile &file, TId3v2TagFile::Container container)
{
    // 0 can stand for no chunk because chunk data lies behind the container's own header.
    if (container == TId3v2TagFile::Container::Aiff) {
        const std::vector<aiff::Chunk> chunks = aiff::ListChunks(file);
        const aiff::Chunk *id3 = aiff::FindId3Chunk(chunks);
        return id3 ? id3->dataOffset : 0;
    }
    const std::vector<riff::Chunk> chunks = riff::ListChunks(file);
    const riff::Chunk *id3 = riff::FindId3Chunk(chunks);
    return id3 ? id3->dataOffset : 0;
}

bool writeWithId3Chunk(TId3v2TagFile::Container container, QFile &source, QIODevice &out, const QByteArray *body)
{
    return container == TId3v2TagFile::Container::Aiff ? aiff::WriteWithId3Chunk(source, out, body)
                                                       : riff::WriteWithId3Chunk(source, out, body);
}
} // namespace

bool TId3v2TagFile::ReadTag()
{
    // An MP3 tag is read as a header and one block; the RIFF chunk walk of
    // a WAV file makes many small reads, which the buffer serves.
    TCachedFile file(fileName_, containerOf(fileName_) != Container::None);
    return readTag(file);
}

bool TId3v2TagFile::readTag(TCachedFile &file)
{
    // Everything from the previous file is reset before the first check, so a failed read cannot
    // leave old frames that a later save would write into another file.
    encodingState_ = 0;
    error_.clear();
    valid_ = false;
    clearFields();
    tag_.VersionHigh = tag_.VersionLow = 0;
    chunkOffset_ = 0;
    audioStart_ = 0;
    hasFooter_ = false;
    container_ = Container::None;

    if (fileName_.isEmpty() || !file.IsFile()) {
        fail(kNoFile);
    } else {
        if (!file.IsOpen()) {
            fail(kFileError);
        } else {
            const int64_t fileSize = file.Size();
            bool noChunk = false;
            container_ = containerOf(fileName_);
            if (container_ != Container::None) {
                chunkOffset_ = id3ChunkData(file, container_);
                if (chunkOffset_ == 0) {
                    // An offset past the end of the file marks a container without a tag;
                    // RemoveTag compares it with the file size and then has nothing to do.
                    chunkOffset_ = fileSize + 8;
                    noChunk = true;
                }
            }
            if (noChunk) {
                // Taken on this early exit too, so that only later edits count as changes when the
                // first tag is written.
                readValues_ = tag_;
                return false;  // no tag, no message, no event
            }
            readTagData(file, fileSize);
        }
    }

    // Must run before the copy is made. Otherwise the tidied genre would differ from readValues_
    // and an untouched genre frame would be rebuilt on every save.
    applyGenreRules();
    readValues_ = tag_;
    if (!valid_ && onError)
        onError(this, error_);
    return valid_;
}

// "(17)Rock" gives 17 and keeps its text. "(12)Other" and "(RX)Remix" give 12 and lose the
// parentheses. A plain "Rock" gives 12 and stays, and "(200)X" turns into "Other".
void TId3v2TagFile::applyGenreRules()
{
    if (!valid_)
        return;
    const int close = tag_.Genre.indexOf(QLatin1Char(')'));
    const QString s = close < 0 ? QString() : tag_.Genre.mid(1, close - 1);
    bool ok = false;
    int id = s.toInt(&ok);
    if (!ok)
        id = Id3GenreOther;
    if (id == Id3GenreOther && close >= 0)
        tag_.Genre.remove(0, close + 1);
    if (id < 0 || id >= Id3GenreCount) {
        id = Id3GenreOther;
        tag_.Genre = QStringLiteral("Other");
    }
    tag_.GenreID = uint8_t(id);
}

bool TId3v2TagFile::readTagData(TCachedFile &file, int64_t fileSize)
{
    // In a container the tag starts at the chunk's data, otherwise at byte 0; all later offsets
    // are counted from here.
    const int64_t offset = container_ != Container::None ? chunkOffset_ : 0;
    const QByteArray header = file.Read(offset, 10);
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    // The version bytes are never 0xFF and the size bytes never have their top bit set in a real
    // header, which rules out audio data that happens to contain "ID3".
    if (header.size() != 10 || !header.startsWith("ID3") || h[3] == 0xFF || h[4] == 0xFF
        || id3v2::SyncSafe(h + 6) < 0) {
        fail(kNoTag);
        return false;
    }
    const uint8_t version = h[3];
    if (version < 2 || version > 4) {
        fail(kNoTag);
        return false;
    }
    tag_.VersionHigh = version;
    tag_.VersionLow = h[4];
    tag_.Flags = h[5];
    const int64_t size = id3v2::SyncSafe(h + 6);
    tag_.TagSize = uint32_t(size);
    // The size field is checked against the file before anything is allocated.
    if (offset + 10 + size > fileSize) {
        fail(kNoTag);
        return false;
    }
    QByteArray data = file.Read(offset + 10, size);
    if (data.size() != size) {
        fail(kNoTag);
        return false;
    }
    // The 2.4 footer is ten more bytes that the size does not count. With a size of 1000 the audio
    // starts at 1010, or at 1020 with a footer.
    hasFooter_ = version == 4 && (tag_.Flags & 0x10);
    audioStart_ = offset + 10 + size + (hasFooter_ ? 10 : 0);
    // A file that ends before its announced footer would otherwise give a start beyond its end.
    if (audioStart_ > fileSize)
        audioStart_ = fileSize;

    const bool unsynchronised = tag_.Flags & 0x80;
    // Up to 2.3 the frame sizes count the restored bytes, so the whole tag is restored before the
    // walk. In 2.4 they count the bytes as stored, so each frame is restored on its own in
    // frameFromV24.
    if (unsynchronised && version < 4)
        data = id3v2::Resync(data);

    int start = 0;
    if (version == 2 && (tag_.Flags & 0x40)) {
        // A compressed 2.2 tag: no scheme was ever defined, so nothing is read.
        dropped_.append(QStringLiteral("(compressed tag)"));
        start = int(data.size());
    } else if (version >= 3 && (tag_.Flags & 0x40) && data.size() >= 4) {
        const auto *p = reinterpret_cast<const uchar *>(data.constData());
        // The 2.3 size leaves out its own four bytes and the 2.4 size includes them, so a 2.3
        // value of 6 means 10 bytes to skip.
        const int64_t extended = version == 3 ? int64_t(bigEndian(data.constData(), 4)) + 4
                                              : id3v2::SyncSafe(p);
        // With a damaged extended header no frame start can be relied on, so the frames are
        // skipped, but the tag still counts as valid.
        start = (extended < 0 || extended > data.size()) ? int(data.size()) : int(extended);
    }
    // Needs VersionHigh and Flags of tag_, which were set above. A tag without a single frame is
    // valid as well.
    walkFrames(data, start);
    valid_ = true;
    return true;
}

void TId3v2TagFile::walkFrames(const QByteArray &data, int start)
{
    const uint8_t version = tag_.VersionHigh;
    const int headerLength = version == 2 ? 6 : 10;
    const int idLength = version == 2 ? 3 : 4;
    const bool tagUnsynchronised = tag_.Flags & 0x80;
    QString tdrcYear;
    int tdrcIndex = -1;

    int64_t pos = start;
    // Every path through the loop moves pos forward, by one byte or by a whole frame, so it ends
    // on any input.
    while (pos + headerLength <= data.size()) {
        // Padding and damaged frames are stepped over one byte at a time.
        const char *p = data.constData() + pos;
        // Checked on the bytes first: padding is walked here byte by byte,
        // and an id copy for each of those bytes costs more than the tag.
        if (*p < 'A' || *p > 'Z' || !std::all_of(p, p + idLength, isIdChar)) {
            ++pos;
            continue;
        }
        const QByteArray id(p, idLength);
        int64_t size;
        if (version == 2)
            size = bigEndian(p + 3, 3);
        else if (version == 3)
            size = bigEndian(p + 4, 4);
        else
            size = id3v2::SyncSafe(reinterpret_cast<const uchar *>(p + 4));
        // The room left is computed by subtraction, so a huge size cannot overflow a sum. A frame
        // of size 0 is stepped over too and is not kept.
        if (size <= 0 || size > data.size() - pos - headerLength || !validFrameId(id)) {
            ++pos;  // not a frame: step over one byte
            continue;
        }
        const QByteArray body = data.mid(pos + headerLength, size);
        // Header and body together, for a save that puts the frame back byte for byte.
        const QByteArray whole = data.mid(pos, headerLength + size);
        // Moved on before the frame is looked at, because several branches below leave with
        // continue. p still points at the frame's header.
        pos += headerLength + size;

        Frame frame;
        if (version == 2) {
            if (id == "PIC") {
                // A picture: rebuilt as "APIC" on save.
                frame.id = "APIC";
                frame.body = body;
                // The encoding, a three-letter format and the picture type take five bytes. A
                // shorter frame holds no picture and is listed as dropped.
                if (body.size() < 5) {
                    dropped_.append(QString::fromLatin1(id));
                    continue;
                }
                // The frame only marks the place of the pictures. OriginalFrame stays empty, so
                // pictureFrames builds a new frame with the longer header.
                frame.picture = true;
                frames_.push_back(frame);
                AList picture;
                picture.MimeType = body.mid(1, 3) == "PNG" ? QStringLiteral("image/png")
                                                           : QStringLiteral("image/jpg");
                picture.PictureType = uint8_t(body[4]);
                QByteArray rest;
                const uint8_t enc = uint8_t(body[0]);
                // Descriptions are held as ANSI bytes, which is what pictureFrames writes behind
                // encoding 0.
                picture.Description = platform::ToAnsi(decodeString(takeString(body.mid(5), enc, &rest), enc));
                picture.Data = rest;
                pictures_.push_back(picture);
                continue;
            }
            frame.id = v23NameOf(id);
            if (frame.id.isEmpty()) {
                dropped_.append(QString::fromLatin1(id));
                continue;
            }
            frame.body = body;
            // The 2.2 header has six bytes and no flags, so a 2.3 header with zero flags is put in
            // front of the same body. This is the form a save writes.
            frame.written = frameBytes(3, frame.id, frame.flags, body);
        } else if (version == 3) {
            frame.id = id;
            frame.flags[0] = uchar(p[8]);
            frame.flags[1] = uchar(p[9]);
            frame.body = body;
            frame.written = whole;
        } else {
            frame.written = whole;
            // The tag is written without the tag-wide unsynchronisation
            // flag, so a frame it covered says so itself.
            if (tagUnsynchronised)
                frame.written[9] = char(uchar(frame.written[9]) | 0x02);
            if (!frameFromV24(id, uchar(p[8]), uchar(p[9]), body, tagUnsynchronised, &frame)) {
                // A frame that cannot be converted is kept as raw bytes only. readable set to
                // false keeps buildFrames from treating it as the frame of a field.
                frame.id = id;
                frame.readable = false;
                frames_.push_back(frame);
                continue;
            }
        }
        // Stored before it is decoded, since decodeFrame marks pictures and compares comments
        // through the index. Encrypted or damaged frames stay here too and are saved unchanged.
        frames_.push_back(frame);
        const int index = int(frames_.size()) - 1;

        QByteArray content;
        if (!frameContent(frame, &content))
            continue;
        // A recording time stands for the year in any version: 2.3 tags from
        // many taggers carry "TDRC" instead of "TYER".
        if (frame.id == "TDRC" && content.size() > 1) {
            // Only the year is taken: "2021-05-03" becomes "2021". The value is held back until
            // all frames are read, because a "TYER" frame goes first.
            tdrcYear = withoutControls(decodeTextList(content.mid(1), uint8_t(content[0]))).left(4);
            tdrcIndex = index;
            continue;
        }
        decodeFrame(frame.id, content, index);
    }

    const int yearSlot = mappedIndex("TYER");
    if (tag_.year.isEmpty() && sourceFrame_[size_t(yearSlot)] < 0 && tdrcIndex >= 0) {
        tag_.year = tdrcYear;
        // The year slot points at the "TDRC" frame, so an edited year replaces that frame and does
        // not add a second date.
        sourceFrame_[size_t(yearSlot)] = tdrcIndex;
    }
}

// Fills the field or picture a frame stands for and records the frame's index in sourceFrame_. Of
// several text frames with the same id, the last one wins, and a save rebuilds that one.
void TId3v2TagFile::decodeFrame(const QByteArray &id, const QByteArray &content, int frameIndex)
{
    const int slot = mappedIndex(id);
    if (content.isEmpty())
        return;
    const uint8_t enc = uint8_t(content[0]);
    // Text frames without a field of their own are counted for CurrentEncoding too, hence before
    // the slot check.
    if (id.startsWith('T') || id == "COMM" || id == "USLT")
        noteEncoding(enc);
    if (slot < 0)
        return;

    if (id == "APIC") {
        const int mimeEnd = content.indexOf('\0', 1);
        // Without a terminated MIME type and a picture type byte this is no readable picture. The
        // frame is then not marked as one and a save copies it as it is.
        if (mimeEnd < 0 || mimeEnd + 1 >= content.size())
            return;
        AList picture;
        picture.MimeType = QString::fromLatin1(content.mid(1, mimeEnd - 1));
        picture.PictureType = uint8_t(content[mimeEnd + 1]);
        // Description and picture bytes are cut straight from the content:
        // the picture is most of the tag, so it is copied once only.
        const int descStart = mimeEnd + 2;
        const int descEnd = findTerminator(content, descStart, enc);
        // Without a terminator the rest of the content is taken as description and Data stays
        // empty.
        const QByteArray desc = content.mid(descStart, descEnd < 0 ? -1 : descEnd - descStart);
        picture.Description = platform::ToAnsi(decodeString(desc, enc));
        if (descEnd >= 0)
            picture.Data = content.mid(descEnd + terminatorLength(enc));
        // The whole frame is kept so a save can write an untouched picture byte for byte.
        picture.OriginalFrame = frames_[size_t(frameIndex)].written;
        frames_[size_t(frameIndex)].picture = true;
        pictures_.push_back(picture);
        return;
    }

    QString value;
    if (id == "COMM" || id == "USLT") {
        if (content.size() < 4)
            return;
        QByteArray text;
        const QByteArray desc = takeString(content.mid(4), enc, &text);
        // Strip the terminator(s) that end the text.
        QList<QByteArray> parts = splitStrings(text, enc);
        value = parts.isEmpty() ? QString() : decodeString(parts.first(), enc);
        value = withoutNulAndOne(value);
        // The comment shown is the last one without a description; one
        // with a description only when no such frame exists. An empty
        // UTF-16 description still holds its byte-order mark.
        const int previous = sourceFrame_[size_t(slot)];
        // A described comment gives way only when the frame chosen before has an empty
        // description. If both have one, the later replaces the earlier; one without a description
        // always takes over.
        if (!decodeString(desc, enc).isEmpty() && previous >= 0 && previous != frameIndex) {
            QByteArray prevContent, prevText;
            if (frameContent(frames_[size_t(previous)], &prevContent) && prevContent.size() >= 4) {
                const uint8_t prevEnc = uint8_t(prevContent[0]);
                if (decodeString(takeString(prevContent.mid(4), prevEnc, &prevText), prevEnc).isEmpty())
                    return;
            }
        }
    } else if (id == "WXXX") {
        QByteArray url;
        takeString(content.mid(1), enc, &url);
        // The address is read in the system code page up to its first zero byte, whatever the
        // encoding of the description. value(0) gives an empty string when there is nothing.
        value = withoutControls(platform::FromAnsi(splitStrings(url, 0).value(0)));
    } else {
        value = withoutNulAndOne(withoutControls(decodeTextList(content.mid(1), enc)));
    }
    // The null pointer of the picture slot never gets here, because "APIC" returned above.
    tag_.*(kMapped[size_t(slot)].field) = value;
    sourceFrame_[size_t(slot)] = frameIndex;
}

// --- writing -------------------------------------------------------------------

uint8_t TId3v2TagFile::writeVersion() const
{
    // A new tag uses the version from the option. An existing 2.4 tag stays 2.4, and 2.2 and 2.3
    // are both written as 2.3, which matches the form their frames have in frames_.
    if (!valid_)
        return NewTagVersion == 4 ? 4 : 3;
    return tag_.VersionHigh == 4 ? 4 : 3;
}

namespace {
// The encodings a save writes: 0 (system ANSI), 1 (UTF-16 with mark) and,
// in 2.4, 3 (UTF-8).
QByteArray encodeString(const QString &s, uint8_t encoding)
{
    switch (encoding) {
    case 1: return utf16WithBom(s);
    case 3: return s.toUtf8();
    default: return platform::ToAnsi(s);
    }
}

// One zero byte for encodings 0 and 3, two for UTF-16.
QByteArray terminator(uint8_t encoding)
{
    return QByteArray(terminatorLength(encoding), '\0');
}

// Language and description of a "COMM" or "USLT" frame read, which an edit
// of its text keeps.
struct TextFrameHead {
    QByteArray language;
    QString description;
};

TextFrameHead headOf(const TId3v2TagFile::Frame &frame)
{
    TextFrameHead head;
    QByteArray content;
    // An unreadable frame leaves the language empty, and headFor then supplies one.
    if (!frameContent(frame, &content) || content.size() < 4)
        return head;
    const uint8_t enc = uint8_t(content[0]);
    QByteArray rest;
    head.language = content.mid(1, 3);
    head.description = decodeString(takeString(content.mid(4), enc, &rest), enc);
    return head;
}

// The description of a "WXXX" frame read.
QString urlDescriptionOf(const TId3v2TagFile::Frame &frame)
{
    QByteArray content;
    if (!frameContent(frame, &content) || content.isEmpty())
        return QString();
    const uint8_t enc = uint8_t(content[0]);
    QByteArray rest;
    return decodeString(takeString(content.mid(1), enc, &rest), enc);
}

// What a rebuilt frame keeps of the frame it replaces: the language and
// description of a comment or lyrics frame, the description of a URL. A
// frame without one gets the language given (or English) and no description.
TextFrameHead headFor(const QByteArray &id, const TId3v2TagFile::Frame *replaced, const QString &newLanguage)
{
    TextFrameHead head;
    if (replaced && (id == "USLT" || id == "COMM"))
        head = headOf(*replaced);
    else if (replaced && id == "WXXX")
        head.description = urlDescriptionOf(*replaced);
    // The language field takes exactly three bytes, and everything behind it would shift with any
    // other length. A setting that is not three characters long is replaced by "eng".
    if (head.language.size() != 3) {
        head.language.clear();
        for (QChar c : newLanguage.size() == 3 ? newLanguage : QStringLiteral("eng"))
            head.language.append(char(c.unicode() & 0xFF));
    }
    return head;
}

// The encoding of a rebuilt frame. Text the ANSI code page cannot hold goes
// as Unicode, whatever the option says: a save never turns letters into
// question marks.
uint8_t encodingFor(const QString &text, TCodeType type, uint8_t version)
{
    // Converts to ANSI and back: if the text comes out changed, the code page lacks some of its
    // letters.
    const bool unicode = type == ctUTF16WithBOM || platform::FromAnsi(platform::ToAnsi(text)) != text;
    if (!unicode)
        return 0;
    // UTF-8 exists only from 2.4 on; 2.3 gets UTF-16 with its mark.
    return version == 4 ? 3 : 1;
}
} // namespace

// The frame of one edited field, or nothing for an empty value. A frame it
// replaces hands over its language and description.
QByteArray TId3v2TagFile::newFrame(size_t slot, const Frame *replaced) const
{
    const QString value = tag_.*(kMapped[slot].field);
    // An empty value yields no bytes, which is how clearing a field removes its frame.
    if (value.isEmpty())
        return QByteArray();
    const uint8_t version = writeVersion();
    QByteArray id(kMapped[slot].id);
    // 2.4 stores the year as a recording time. walkFrames and buildFrames map "TDRC" back to the
    // same slot.
    if (id == "TYER" && version == 4)
        id = "TDRC";
    const bool isComment = id == "USLT" || id == "COMM";
    const bool isUrl = id == "WXXX";
    const TextFrameHead head = headFor(id, replaced, LyricsLanguage);
    // A URL is Latin text whatever the encoding of its description.
    const uint8_t enc = encodingFor(isUrl ? head.description : head.description + value, EncodeType, version);

    QByteArray body(1, char(enc));
    // Description and text share one encoding byte, so the encoding was chosen for both together.
    // The value itself needs no terminator, as the frame size ends it.
    const QByteArray description = encodeString(head.description, enc) + terminator(enc);
    if (isUrl) {
        body += description + platform::ToAnsi(value);
    } else if (isComment) {
        body += head.language + description + encodeString(value, enc);
    } else {
        body += encodeString(value, enc);
    }
    const uint8_t noFlags[2] = {0, 0};
    return frameBytes(version, id, noFlags, body);
}

QByteArray TId3v2TagFile::pictureFrames() const
{
    const uint8_t noFlags[2] = {0, 0};
    QByteArray out;
    for (const AList &picture : pictures_) {
        if (!picture.OriginalFrame.isEmpty()) {
            // Matches the version being written: 2.3 and 2.4 tags keep theirs, and 2.2 pictures
            // have no original and are built below.
            out += picture.OriginalFrame;
            continue;
        }
        // Encoding 0, because Description already holds ANSI bytes.
        QByteArray body(1, '\0');
        body += picture.MimeType.toLatin1();
        body.append('\0');
        body.append(char(picture.PictureType));
        body += picture.Description;
        body.append('\0');
        body += picture.Data;
        out += frameBytes(writeVersion(), "APIC", noFlags, body);
    }
    return out;
}

// Compares with the values read, so a field changed and then set back is not an edit. Slots
// without a field pointer must not be passed.
bool TId3v2TagFile::fieldChanged(size_t slot) const
{
    return tag_.*(kMapped[slot].field) != readValues_.*(kMapped[slot].field);
}

// The frames of the tag to write: every frame read in its place and as it
// was, but the frames of edited fields, which are rebuilt there; frames of
// fields that had none come after them.
QByteArray TId3v2TagFile::buildFrames() const
{
    QByteArray out;
    bool picturesWritten = false;
    std::vector<bool> slotWritten(kMapped.size(), false);
    for (size_t i = 0; i < frames_.size(); ++i) {
        const Frame &frame = frames_[i];
        if (frame.picture) {
            // Readable pictures are all written where the first one stood.
            if (!picturesWritten)
                out += pictureFrames();
            picturesWritten = true;
            continue;
        }
        // Unreadable frames get no slot and are copied as they are, even when their id belongs to
        // an edited field.
        const int slot = frame.readable ? mappedIndex(frame.id == "TDRC" ? QByteArray("TYER") : frame.id) : -1;
        if (slot >= 0 && kMapped[size_t(slot)].field && fieldChanged(size_t(slot))) {
            if (sourceFrame_[size_t(slot)] == int(i)) {
                out += newFrame(size_t(slot), &frame);
                // Set even when newFrame gave nothing, so that a cleared field is not treated as
                // missing in the loop below.
                slotWritten[size_t(slot)] = true;
                continue;
            }
            // Other frames of an edited text field would contradict it.
            if (frame.id.startsWith('T'))
                continue;
        }
        out += frame.written;
    }
    for (size_t slot = 0; slot < kMapped.size(); ++slot) {
        if (!kMapped[slot].field) {
            // Reached without pictures written only when the tag held no picture frame; new
            // pictures then come right after new lyrics.
            if (!picturesWritten)
                out += pictureFrames();
            picturesWritten = true;
            continue;
        }
        if (!slotWritten[slot] && fieldChanged(slot))
            out += newFrame(slot, nullptr);
    }
    return out;
}

namespace {
// The two zero bytes are the revision and the flags: no unsynchronisation, no extended header and
// no footer. readTagData reads the size back without these ten bytes.
QByteArray tagHeader(uint32_t size, uint8_t version)
{
    QByteArray h("ID3", 3);
    h.append(char(version));
    h.append(QByteArray(2, '\0'));
    h += syncSafe32(size);
    return h;
}
} // namespace

bool TId3v2TagFile::SaveTag()
{
    error_.clear();
    if (fileName_.isEmpty() || !QFileInfo(fileName_).isFile()) {
        fail(kNoFile);
        return false;
    }
    const QString refusal = TFileReplacement::CheckWritable(fileName_);
    if (!refusal.isEmpty()) {
        // Refused before anything is written; the fields show the file again.
        TFileReplacement::NoteReason(refusal);
        // Reading clears error_ and may set its own, so the failure is recorded afterwards.
        ReadTag();
        fail(kFileError);
        return false;
    }

    // A genre number set anew gets its name; an untouched genre stays as read.
    const bool genreEdited = tag_.Genre != readValues_.Genre || tag_.GenreID != readValues_.GenreID;
    // After setGenreID(17) the text becomes "(17)Rock", the form applyGenreRules reads back as 17.
    // For 12 and 255 the text is kept, so a free genre name survives.
    if (genreEdited && tag_.GenreID != Id3GenreOther && tag_.GenreID != Id3GenreNone)
        tag_.Genre = QLatin1Char('(') + QString::number(tag_.GenreID) + QLatin1Char(')')
                   + Id3GenreName(tag_.GenreID);

    const QByteArray frames = buildFrames();
    // With every field and picture gone and no other frame left, the tag is removed and no empty
    // one is written.
    if (frames.isEmpty()) {
        const bool ok = RemoveTag();
        if (ok && !valid_)
            error_.clear();
        return ok;
    }
    const uint32_t p = uint32_t(frames.size());
    // Twenty-eight bits hold the tag size; the padding added below has to fit in as well.
    if (p > 0x0FFFFFFF - kPadding) {
        fail(kFileError);
        return false;
    }

    // Every save replaces the whole file. A tag that fits the old one's
    // room keeps that room, so the audio stays where it was.
    bool ok;
    if (container_ != Container::None) {
        // A chunk gets no padding, since the container is rebuilt around it anyway.
        const QByteArray chunkBody = tagHeader(p, writeVersion()) + frames;
        ok = rewriteChunk(&chunkBody);
    } else if (valid_ && (tag_.VersionHigh == 3 || tag_.VersionHigh == 4) && !hasFooter_
               && tag_.TagSize >= p && tag_.TagSize - p <= uint32_t(kPadding)) {
        // Zero bytes fill up the old room. With an old size of 1000 and 700 bytes of frames, 300
        // zeros follow and the audio still starts at 1010. With more than 500 bytes of slack the
        // tag shrinks to the usual padding.
        QByteArray tag = tagHeader(tag_.TagSize, writeVersion()) + frames;
        tag += QByteArray(qsizetype(tag_.TagSize - p), '\0');
        ok = rewriteMp3(tag, tag.size());
    } else {
        QByteArray tag = tagHeader(p + kPadding, writeVersion()) + frames;
        tag += QByteArray(kPadding, '\0');
        // Without a valid tag nothing is cut from the front: the whole old file follows the new
        // tag.
        ok = rewriteMp3(tag, valid_ ? audioStart_ : 0);
    }
    // ReadTag clears error_, so the message of the write is put aside and restored after it.
    const QString saveError = error_;
    // A tail is good for one write only; its offset belongs to the file as it was before.
    hasTail_ = false;
    tail_.clear();
    ReadTag();
    if (!ok)
        error_ = saveError.isEmpty() ? kFileError : saveError;
    return ok;
}

bool TId3v2TagFile::rewriteMp3(const QByteArray &tag, int64_t audioStart)
{
    QFile source(fileName_);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        fail(kFileError);
        return false;
    }
    // The new file is written next to the old one and takes its place by an
    // atomic rename; the old file is never deleted first.
    const int64_t size = source.size();
    // The tail must not start inside the old tag or past the end of the file. The inner min keeps
    // the lower bound from exceeding the upper one, which std::clamp requires.
    const int64_t audioEnd = hasTail_ ? std::clamp(tailStart_, std::min(audioStart, size), size) : size;
    TFileReplacement out(fileName_);
    if (!out.open(QIODevice::WriteOnly) || out.write(tag) != tag.size()
        || !copyRange(source, audioStart, audioEnd, out)
        || (hasTail_ && out.write(tail_) != tail_.size())) {
        out.cancelWriting();
        fail(kFileError);
        return false;
    }
    if (!out.commit()) {
        error_ = QStringLiteral("Error renaming file! Path is ") + fileName_;
        if (onReport)
            onReport(error_);
        return false;
    }
    return true;
}

// The counterpart of rewriteMp3 for WAV and AIFF. A tail set by SetTail is not used here.
bool TId3v2TagFile::rewriteChunk(const QByteArray *chunkBody)
{
    QFile source(fileName_);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        fail(kFileError);
        return false;
    }
    TFileReplacement out(fileName_);
    if (!out.open(QIODevice::WriteOnly) || !writeWithId3Chunk(container_, source, out, chunkBody)) {
        out.cancelWriting();
        fail(kFileError);
        return false;
    }
    if (!out.commit()) {
        error_ = QStringLiteral("Error renaming file! Path is ") + fileName_;
        if (onReport)
            onReport(error_);
        return false;
    }
    return true;
}

bool TId3v2TagFile::RemoveTag()
{
    // For a container the offset must lie inside the file, as readTag puts it beyond the end when
    // no chunk exists. A pending tail counts as work too: it must be written even when there is no
    // ID3v2 tag.
    const bool hasTag = container_ != Container::None ? chunkOffset_ > 0 && chunkOffset_ <= fileSizeOf(fileName_)
                               : (valid_ && audioStart_ > 0) || hasTail_;
    if (!hasTag)
        return true;
    if (!QFileInfo(fileName_).isFile()) {
        fail(kNoFile);
        return false;
    }
    const QString refusal = TFileReplacement::CheckWritable(fileName_);
    if (!refusal.isEmpty()) {
        TFileReplacement::NoteReason(refusal);
        fail(QStringLiteral("Error removing tag!"));
        return false;
    }
    const bool removed = removeTagBytes();
    hasTail_ = false;
    tail_.clear();
    if (!removed)
        return false;
    clearFields();
    // Brings the members in line with the file after the change.
    ReadTag();
    // A file without a tag is the goal here, not an error.
    if (error_ == kNoTag)
        error_.clear();
    return true;
}

bool TId3v2TagFile::removeTagBytes()
{
    QFile source(fileName_);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        fail(QStringLiteral("File error (remove)!"));
        return false;
    }
    const int64_t size = source.size();
    // An invalid tag has no known length, so the file is then copied from its first byte.
    const int64_t audioStart = valid_ ? audioStart_ : 0;
    const int64_t audioEnd = hasTail_ ? std::clamp(tailStart_, std::min(audioStart, size), size) : size;
    TFileReplacement out(fileName_);
    // A null body asks for the container without its tag chunk. For other files the copy skips the
    // tag and ends where the tail begins.
    const bool written = out.open(QIODevice::WriteOnly)
        && (container_ != Container::None ? writeWithId3Chunk(container_, source, out, nullptr)
                   : copyRange(source, audioStart, audioEnd, out)
                         && (!hasTail_ || out.write(tail_) == tail_.size()));
    if (!written) {
        out.cancelWriting();
        fail(QStringLiteral("File error (remove)!"));
        return false;
    }
    if (!out.commit()) {
        fail(QStringLiteral("Error renaming file (remove)!"));
        if (onReport)
            onReport(error_);
        return false;
    }
    return true;
}

bool TId3v2TagFile::CanWriteFile(const QString &fileName)
{
    // An empty text from CheckWritable means no objection.
    return TFileReplacement::CheckWritable(fileName).isEmpty();
}

// Hands over a new end for the file, such as the one from TId3v1TagFile::BuildTail, so that both
// ends change in one rewrite. keepUntil is an offset in the old file. The next write by SaveTag or
// RemoveTag uses it up.
void TId3v2TagFile::SetTail(int64_t keepUntil, const QByteArray &tail)
{
    hasTail_ = true;
    tailStart_ = keepUntil;
    tail_ = tail;
}

// --- pictures -----------------------------------------------------------------

bool TId3v2TagFile::addPicture(int index, AList picture)
{
    // An index equal to the number of pictures appends.
    if (index < 0 || index > ImagesCount()) {
        fail(QStringLiteral("Error Addind image"));
        return false;
    }
    pictures_.insert(pictures_.begin() + index, std::move(picture));
    // Saves at once together with all other pending edits; the read after the save then fills
    // pictures_ from the file again.
    return SaveTag();
}

bool TId3v2TagFile::AddPicture(int index, const QString &pictureFileName, const QByteArray &description)
{
    // Checked before the picture file is opened, so a bad index costs no read.
    if (index < 0 || index > ImagesCount()) {
        fail(QStringLiteral("Error Addind image"));
        return false;
    }
    QFile file(pictureFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Error Addind image"));
        return false;
    }
    AList picture;
    picture.Data = file.readAll();
    picture.MimeType = mimeOfPictureFile(pictureFileName, picture.Data);
    picture.Description = description;
    return addPicture(index, std::move(picture));
}

bool TId3v2TagFile::AddPictureData(int index, const QByteArray &data, const QString &mimeType,
                                   const QByteArray &description)
{
    AList picture;
    picture.Data = data;
    // An empty type asks for detection from the first bytes of the data.
    picture.MimeType = mimeType.isEmpty() ? mimeOfPictureData(data) : mimeType;
    picture.Description = description;
    return addPicture(index, std::move(picture));
}

bool TId3v2TagFile::InsertPicture(int index, const QByteArray &data, const QString &mimeType,
                                  const QByteArray &description)
{
    // Unlike AddPictureData this changes only pictures_ and waits for SaveTag, so several picture
    // edits can share one rewrite. Empty data is refused.
    if (index < 0 || index > ImagesCount() || data.isEmpty()) {
        fail(QStringLiteral("Error Addind image"));
        return false;
    }
    AList picture;
    picture.Data = data;
    picture.MimeType = mimeType.isEmpty() ? mimeOfPictureData(data) : mimeType;
    picture.Description = description;
    pictures_.insert(pictures_.begin() + index, std::move(picture));
    return true;
}

bool TId3v2TagFile::RemovePicture(int index)
{
    if (index < 0 || index >= ImagesCount()) {
        fail(QStringLiteral("Delete image"));
        return false;
    }
    // Memory only, like InsertPicture; the indexes of the pictures behind it move down by one.
    pictures_.erase(pictures_.begin() + index);
    return true;
}

// Removes the picture and saves at once. The answer is 0 for any valid index; how the save went is
// seen in the error text.
int TId3v2TagFile::DeletePicture(int index)
{
    if (index < 0 || index >= ImagesCount()) {
        fail(QStringLiteral("Delete image"));
        return -1;
    }
    pictures_.erase(pictures_.begin() + index);
    SaveTag();
    return 0;
}

bool TId3v2TagFile::SavePictureToFile(int index, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(QStringLiteral("Demo picture! ") + file.errorString());
        return false;
    }
    if (index < 0 || index >= ImagesCount())
        return false;
    const QByteArray &data = pictures_[size_t(index)].Data;
    if (file.write(data) != data.size()) {
        fail(QStringLiteral("Demo picture! ") + file.errorString());
        return false;
    }
    return true;
}

// --- TID3v2 -------------------------------------------------------------------

bool TID3v2::Read(const QString &fileName)
{
    TCachedFile file(fileName);
    return Read(file);
}

bool TID3v2::Read(TCachedFile &file)
{
    // Cleared first, so a failed read does not show the values of an earlier file.
    exists_ = false;
    version_ = 0;
    size_ = 0;
    if (!file.IsOpen())
        return false;
    const QByteArray h = file.Read(0, 10);
    if (h.size() < 10)
        return false;
    // True with exists_ false means the file was read and has no tag. False means that ten bytes
    // could not be read.
    if (!h.startsWith("ID3"))
        return true;
    exists_ = true;
    version_ = uint8_t(h[3]);
    const auto *p = reinterpret_cast<const uchar *>(h.constData());
    // Top bits are masked off here, while the full reader rejects such a header.
    const int64_t body = (int64_t(p[6] & 0x7F) << 21) | (int64_t(p[7] & 0x7F) << 14)
        | (int64_t(p[8] & 0x7F) << 7) | int64_t(p[9] & 0x7F);
    // The size in the header leaves out the header itself and the footer, so 1000 gives 1010, or
    // 1020 with the footer flag.
    int64_t total = body + 10 + ((p[5] & 0x10) ? 10 : 0);
    // A size that reaches past the end of the file is reported as 0, while exists_ and version_
    // stay set.
    if (total > file.Size())
        total = 0;
    size_ = uint32_t(total);
    return true;
}
