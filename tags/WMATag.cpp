/*
 * Reads and rewrites the texts, pictures and audio values in the header of an ASF (WMA) file. Load
 * splits the header into objects, keeps the bytes of each, and fills the public fields and the
 * picture list; ReadRecord_ holds the texts as they were read. SaveTag finds edits by comparing
 * the fields with ReadRecord_ and the pictures with their origin numbers, builds a new header and
 * copies the audio data behind it. A save therefore needs a successful read first, and a completed
 * save reads the file again. SaveWmaFromItem runs the whole sequence for one request.
 */
#include "tags/WMATag.h"
#include "tags/TrackText.h"
#include "platform/unFileReplace.h"
#include "tags/CachedFile.h"
#include "tags/TagByteIO.h"
#include "util/unPicture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// ASF object GUIDs as their 16 bytes in the file.
const QByteArray HeaderGuid = QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C");
const QByteArray FilePropertiesGuid = QByteArray::fromHex("A1DCAB8C47A9CF118EE400C00C205365");
const QByteArray ContentDescriptionGuid = QByteArray::fromHex("3326B2758E66CF11A6D900AA0062CE6C");
const QByteArray StreamPropertiesGuid = QByteArray::fromHex("9107DCB7B7A9CF118EE600C00C205365");
const QByteArray ExtendedContentGuid = QByteArray::fromHex("40A4D0D207E3D21197F000A0C95EA850");
const QByteArray HeaderExtensionGuid = QByteArray::fromHex("B503BF5F2EA9CF118EE300C00C205365");
const QByteArray MetadataGuid = QByteArray::fromHex("EACBF8C5AF5B77488467AA8C44FA4CCA");
const QByteArray MetadataLibraryGuid = QByteArray::fromHex("941C23449894D149A1411D134E457054");
const QByteArray AudioMediaGuid = QByteArray::fromHex("409E69F84D5BCF11A8FD00805F5C442B");

constexpr int ObjectHeaderSize = 24;      // GUID and 64-bit size
// The last field read from this object, the maximum bit rate at offset 100, ends at byte 104.
constexpr int FilePropertiesSize = 104;
constexpr int MaxAttributeBytes = 65535;  // 16-bit length fields
// Leaves 535 of an attribute's 65535 bytes for the picture's type, length, MIME type and
// description. A long description can still go over, so ApplyPictureEdits checks the finished
// value again.
constexpr qint64 MaxImageFileSize = 65000;

// Attribute value types of the Extended Content Description Object.
enum : uint16_t { TypeText = 0, TypeBytes = 1, TypeBool = 2, TypeDword = 3, TypeQword = 4, TypeWord = 5 };

// Reads two bytes, low one first: F0 01 gives 0x01F0. The casts to uint8_t keep a byte above 0x7F
// from being sign-extended into the upper half. Nothing is checked here or in the readers built on
// it; the caller must know that the bytes are there.
uint16_t le16(const QByteArray &d, qsizetype at)
{
    return uint16_t(uint8_t(d[at]) | (uint8_t(d[at + 1]) << 8));
}

uint32_t le32(const QByteArray &d, qsizetype at)
{
    return uint32_t(le16(d, at)) | (uint32_t(le16(d, at + 2)) << 16);
}

uint64_t le64(const QByteArray &d, qsizetype at)
{
    return uint64_t(le32(d, at)) | (uint64_t(le32(d, at + 4)) << 32);
}

// High byte first, the order ID3v2.3 uses for its frame sizes.
uint32_t be32(const QByteArray &d, qsizetype at)
{
    return (uint32_t(uint8_t(d[at])) << 24) | (uint32_t(uint8_t(d[at + 1])) << 16)
         | (uint32_t(uint8_t(d[at + 2])) << 8) | uint32_t(uint8_t(d[at + 3]));
}

uint32_t synchsafe32(const QByteArray &d, qsizetype at)
{
    return (uint32_t(uint8_t(d[at]) & 0x7F) << 21) | (uint32_t(uint8_t(d[at + 1]) & 0x7F) << 14)
         | (uint32_t(uint8_t(d[at + 2]) & 0x7F) << 7) | uint32_t(uint8_t(d[at + 3]) & 0x7F);
}

void put16(QByteArray &d, uint16_t v)
{
    d.append(char(v & 0xFF));
    d.append(char(v >> 8));
}

void put32(QByteArray &d, uint32_t v)
{
    put16(d, uint16_t(v & 0xFFFF));
    put16(d, uint16_t(v >> 16));
}

void put64(QByteArray &d, uint64_t v)
{
    put32(d, uint32_t(v));
    put32(d, uint32_t(v >> 32));
}

// Overwrites four bytes that must already be in d. BuildHeader uses it, through patch64, for sizes
// that are known only once the header is put together.
void patch32(QByteArray &d, qsizetype at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[at + i] = char((v >> (8 * i)) & 0xFF);
}

void patch64(QByteArray &d, qsizetype at, uint64_t v)
{
    patch32(d, at, uint32_t(v));
    patch32(d, at + 4, uint32_t(v >> 32));
}

// The reverse of synchsafe32: 257 becomes 00 00 02 01. Four times seven bits hold values below
// 2^28; higher bits would be lost.
void putSynchsafe32(QByteArray &d, uint32_t v)
{
    for (int shift = 21; shift >= 0; shift -= 7)
        d.append(char((v >> shift) & 0x7F));
}

// Decodes length bytes that start at from; the caller must have checked that the range lies within
// bytes. Terminating zeros stay in the result, and trimControls takes them off where a text is
// shown.
QString utf16le(const QByteArray &bytes, qsizetype from, qsizetype length)
{
    // Whole units only: an odd last byte is left out.
    const qsizetype units = length > 0 ? length / 2 : 0;
    QString text;
    text.reserve(length / 2);
    if (units == 0)
        return text;
    text.resize(units);
    // Each unit is put together from single bytes, so the source may start at an odd offset and
    // the byte order of the machine does not matter.
    const auto *in = reinterpret_cast<const uchar *>(bytes.constData()) + from;
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < units; ++i)
        out[i] = char16_t(in[2 * i] | in[2 * i + 1] << 8);
    return text;
}

// The upper case of an attribute name. Names are ASCII nearly always, and
// ASCII letters need none of Qt's Unicode case tables.
QString upperCased(const QString &text)
{
    QString upper(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // One character beyond ASCII gives up the partly filled buffer, and Qt converts the whole
        // text instead.
        if (c >= 0x80)
            return text.toUpper();
        upper[i] = QChar(c >= 'a' && c <= 'z' ? char16_t(c - 'a' + 'A') : c);
    }
    return upper;
}

// printf's "%02d".
QString twoDigits(int value)
{
    // 7 gives "07", while 123 and negative numbers pass through unpadded.
    return value >= 0 && value < 10 ? QLatin1Char('0') + QString::number(value) : QString::number(value);
}

// Trims blanks and control characters at both ends (the terminating zero of
// the stored texts among them).
QString trimControls(const QString &text)
{
    // A text of nothing but blanks ends with begin equal to end and gives an empty text.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// The terminator is part of the size: "ab" takes 6 bytes and an empty text 2. Where an empty text
// must have length 0, the caller has to handle it separately.
QByteArray toUtf16leZ(const QString &text)
{
    QByteArray out;
    out.reserve((text.size() + 1) * 2);
    for (QChar c : text)
        put16(out, c.unicode());
    put16(out, 0);
    return out;
}

// A text of a zero-terminated UTF-16 string starting at pos; pos moves past
// the terminator. False when no terminator is found before the end.
bool readUtf16z(const QByteArray &d, qsizetype &pos, qsizetype end, QString &text)
{
    // Steps by whole units from pos, so two zero bytes that belong to neighbouring units are not
    // taken for the end: in 41 00 00 01 the units are 0x0041 and 0x0100. On failure both pos and
    // text keep their values.
    for (qsizetype i = pos; i + 1 < end; i += 2) {
        if (d[i] == 0 && d[i + 1] == 0) {
            text = utf16le(d, pos, i - pos);
            pos = i + 2;
            return true;
        }
    }
    return false;
}

// Attributes of the table, upper-cased as they are matched on reading.
bool isTableAttribute(const QString &upperName)
{
    // These must be the same names that MapAttribute handles. A name listed only here would be
    // decoded and then dropped; one handled only there would never reach it.
    static const QStringList names = {
        QStringLiteral("WM/ALBUMTITLE"), QStringLiteral("WM/ALBUMARTIST"), QStringLiteral("WM/GENRE"),
        QStringLiteral("WM/TRACK"), QStringLiteral("WM/TRACKNUMBER"), QStringLiteral("WM/BPM"),
        QStringLiteral("WM/PARTOFSET"), QStringLiteral("WM/COMPOSER"), QStringLiteral("WM/YEAR"),
        QStringLiteral("WM/ORIGINALARTIST"), QStringLiteral("WM/URL"), QStringLiteral("WM/USERWEBURL"),
        QStringLiteral("WM/PROMOTIONURL"), QStringLiteral("WM/ENCODEDBY"), QStringLiteral("WM/CODEDBY"),
        QStringLiteral("WM/LYRICS")};
    return names.contains(upperName);
}

// The decimal text of a numeric attribute value; false when the value is too
// short for its type or the type is not numeric.
bool numericText(uint16_t type, const QByteArray &value, QString &text)
{
    // Bytes beyond the width of the type are ignored. A TypeBool value needs four bytes, like a
    // TypeDword, and gives its number, not a word such as "true".
    switch (type) {
    case TypeBool:
    case TypeDword:
        if (value.size() < 4)
            return false;
        text = QString::number(le32(value, 0));
        return true;
    case TypeQword:
        if (value.size() < 8)
            return false;
        text = QString::number(le64(value, 0));
        return true;
    case TypeWord:
        if (value.size() < 2)
            return false;
        text = QString::number(le16(value, 0));
        return true;
    default:
        return false;
    }
}

// Goes by the last suffix alone, case ignored: "cover.old.JPG" gives "image/jpg". The content is
// not looked at, unlike in InsertPictureData, which has no file name and tests the first bytes.
QString mimeOfExtension(const QString &fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toUpper();
    if (ext == QLatin1String("JPG") || ext == QLatin1String("JPEG"))
        return QStringLiteral("image/jpg");
    if (ext == QLatin1String("GIF"))
        return QStringLiteral("image/gif");
    if (ext == QLatin1String("BMP"))
        return QStringLiteral("image/bmp");
    if (ext == QLatin1String("PNG"))
        return QStringLiteral("image/png");
    return QStringLiteral("application/octet-stream");
}

// The picture of an APIC frame (header included): encoding, MIME (Latin-1,
// zero-terminated), type, description, data. False for a frame with flags
// or one that does not parse.
bool readApicFrame(const QByteArray &frame, TWMATag::AList &picture)
{
    // Bytes 0 to 9 are the frame header, with the flags at 8 and 9. Set flags can mean a
    // compressed, encrypted or extended body, whose layout the offsets below would not fit.
    if (!frame.startsWith("APIC") || frame.size() < 12 || frame[8] != 0 || frame[9] != 0)
        return false;
    const uint8_t encoding = uint8_t(frame[10]);
    const qsizetype mimeEnd = frame.indexOf('\0', 11);
    // indexOf gives -1 when the MIME type has no end. The last test makes sure that the picture
    // type byte behind the terminator exists.
    if (encoding > 3 || mimeEnd <= 0 || mimeEnd + 1 >= frame.size())
        return false;
    picture.MIME = QString::fromLatin1(frame.mid(11, mimeEnd - 11));
    picture.PictureType = uint8_t(frame[mimeEnd + 1]);
    qsizetype p = mimeEnd + 2;
    // Encodings 0 (Latin-1) and 3 (UTF-8) end their text with one zero byte; 1 and 2 are UTF-16
    // and end it with a zero unit.
    if (encoding == 0 || encoding == 3) {
        const qsizetype end = frame.indexOf('\0', p);
        if (end < 0)
            return false;
        const QByteArray raw = frame.mid(p, end - p);
        picture.Description = encoding == 0 ? QString::fromLatin1(raw) : QString::fromUtf8(raw);
        p = end + 1;
    } else {
        QString text;
        if (!readUtf16z(frame, p, frame.size(), text))
            return false;
        // readUtf16z decodes low byte first, so big-endian text arrives with its bytes swapped and
        // the mark FE FF reads as 0xFFFE. Encoding 2 is big-endian without a mark. Swapping each
        // unit repairs both: 0x4100 becomes 0x0041, "A".
        const bool swapped = encoding == 2 || (!text.isEmpty() && text[0].unicode() == 0xFFFE);
        if (swapped) {
            for (QChar &c : text)
                c = QChar(uint16_t((c.unicode() >> 8) | (c.unicode() << 8)));
        }
        // By now the byte order mark reads 0xFEFF for either order, and it is not part of the
        // description.
        if (encoding == 1 && !text.isEmpty() && text[0].unicode() == 0xFEFF)
            text.remove(0, 1);
        picture.Description = text;
    }
    picture.Data = frame.mid(p);
    return true;
}

// The value of a "WM/Picture" attribute: type, data length, MIME, description, data.
QByteArray wmPictureValue(const TWMATag::AList &picture)
{
    // With the MIME type "image/png" and no description the picture data gains 1 + 4 + 20 + 2 = 27
    // bytes.
    QByteArray value;
    value.append(char(picture.PictureType));
    put32(value, uint32_t(picture.Data.size()));
    value.append(toUtf16leZ(picture.MIME));
    value.append(toUtf16leZ(picture.Description));
    value.append(picture.Data);
    return value;
}

// Appends one attribute; false when a length does not fit its 16-bit field.
bool appendAttribute(QByteArray &out, const QString &name, uint16_t type, const QByteArray &value)
{
    // The name's length counts its terminator. Both lengths are checked before anything is
    // appended, so a refused attribute leaves out as it was.
    const QByteArray encodedName = toUtf16leZ(name);
    if (encodedName.size() > MaxAttributeBytes || value.size() > MaxAttributeBytes)
        return false;
    put16(out, uint16_t(encodedName.size()));
    out.append(encodedName);
    put16(out, type);
    put16(out, uint16_t(value.size()));
    out.append(value);
    return true;
}

} // namespace

TWMATag::TWMATag() = default;

// Clears everything that came from a file. The file name and the event handlers are left alone;
// Load sets the name itself right afterwards.
void TWMATag::Reset()
{
    FileSize = 0;
    HeaderSize = 0;
    Channels = 0;
    ChannelText.clear();
    SampleRate = 0;
    Duration = 0.0;
    DurationText.clear();
    Bitrate = 0;
    Valid = false;
    for (QString *text : RecordTexts())
        text->clear();
    GenreID = 12;
    Error.clear();
    HeaderRead_ = false;
    Reserved_.clear();
    Objects_.clear();
    // -1 stands for an object that was not found. Otherwise these are indexes into Objects_,
    // except for the two metadata ones, which index ExtensionObjects_.
    FilePropertiesAt_ = ContentDescriptionAt_ = ExtendedContentAt_ = -1;
    HeaderExtensionAt_ = MetadataAt_ = MetadataLibraryAt_ = -1;
    ExtensionObjects_.clear();
    Metadata_.clear();
    MetadataLibrary_.clear();
    FileProperties_.clear();
    AudioStream_.clear();
    for (QByteArray &text : ContentTexts_)
        text.clear();
    Attributes_.clear();
    ReadRecord_.clear();
    Id3At_ = -1;
    Id3Header_.clear();
    Id3Frames_.clear();
    // The next origin number to hand out. Counting starts again with each read, so origin numbers
    // from an earlier read mean nothing afterwards.
    ReadPictures_ = 0;
    Pictures.clear();
}

// The pointers lead into this object, so a write through them changes the public fields.
// ReadRecord_ and FieldAttributes use positions in this list, which ties its order to the Record
// enum.
std::vector<QString *> TWMATag::RecordTexts()
{
    return {&Track, &Title, &Artist, &Album, &AlbumArtist, &Year, &Genre, &Comment,
            &Lyrics, &Composer, &OrigArtist, &Copyright, &URL, &EncodedBy, &BPM, &PartOfSet};
}

// Records the message and tells the handler, if one is set. It does not end anything; the caller
// still has to return.
void TWMATag::Fail(const QString &message)
{
    Error = message;
    if (OnError)
        OnError(this, message);
}

void TWMATag::ReadFromFile(const QString &fileName)
{
    TCachedFile file(fileName);
    ReadFrom(file);
}

// The event fires whether or not the load succeeded. SaveTag calls Load directly, so the read
// after a save does not fire it.
void TWMATag::ReadFrom(TCachedFile &file)
{
    Load(file);
    if (OnFileNameSet)
        OnFileNameSet(this);
}

// Reports through the fields instead of a result: HeaderRead_ tells whether the tag can be saved,
// Valid whether the audio values are set, and Error holds a message. A file that does not exist,
// or one that does not begin with the ASF header GUID, leaves an empty tag and no error.
void TWMATag::Load(TCachedFile &file)
{
    Reset();
    FileName = file.FileName();
    if (!file.IsOpen()) {
        if (QFileInfo::exists(FileName)) {
            // Opened again only to learn the system's reason.
            QFile probe(FileName);
            probe.open(QIODevice::ReadOnly);
            Fail(probe.errorString());
        }
    } else {
        FileSize = file.Size();
        const QByteArray start = file.Read(0, 30);
        if (start.left(16) == HeaderGuid) {
            // 30 bytes are the fixed start of the header: GUID 16, size 8, object count 4 and 2
            // reserved bytes.
            const uint64_t headerSize = start.size() >= 30 ? le64(start, 16) : 0;
            // The header is read whole, but never beyond the end of the file.
            if (headerSize < 30 || headerSize > uint64_t(FileSize)) {
                Fail(QStringLiteral("Damaged WMA header"));
            } else {
                HeaderSize = int64_t(headerSize);
                const QByteArray header = file.Read(0, HeaderSize);
                if (header.size() != HeaderSize)
                    Fail(QStringLiteral("Damaged WMA header"));
                else if (ParseHeader(header))
                    ComputeAudioValues();
            }
        }
    }
    // Done on every path, failed reads included, so that ReadRecord_ has an entry for each record
    // text and can be indexed by the Record enum after any load.
    for (QString *text : RecordTexts())
        ReadRecord_.push_back(*text);
}

// Walks the chain of objects and stores each one in Objects_, known or not, since a save writes
// them all back in this order. A break in the chain stops the walk with HeaderRead_ still false.
// SaveTag then refuses, because a header built from a partial list would lose the remaining
// objects.
bool TWMATag::ParseHeader(const QByteArray &header)
{
    const uint32_t count = le32(header, 24);
    Reserved_ = header.mid(28, 2);
    qsizetype pos = 30;
    bool haveStream = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (header.size() - pos < ObjectHeaderSize) {
            Fail(QStringLiteral("Damaged WMA header"));
            return false;
        }
        const uint64_t size = le64(header, pos + 16);
        // Compared with the bytes that are left, not as pos + size, so a huge 64-bit size cannot
        // overflow the sum. The lower limit also keeps the walk moving: a size of 0 would repeat
        // the same object.
        if (size < uint64_t(ObjectHeaderSize) || size > uint64_t(header.size() - pos)) {
            Fail(QStringLiteral("Damaged WMA header"));
            return false;
        }
        const QByteArray object = header.mid(pos, qsizetype(size));
        const QByteArray guid = object.left(16);
        const int index = int(Objects_.size());
        Objects_.push_back(object);
        if (guid == FilePropertiesGuid) {
            if (object.size() < FilePropertiesSize) {
                Fail(QStringLiteral("Damaged WMA file properties"));
                return false;
            }
            FileProperties_ = object;
            FilePropertiesAt_ = index;
        } else if (guid == StreamPropertiesGuid) {
            haveStream = true;
            ParseStreamProperties(object);
        } else if (guid == ContentDescriptionGuid && ContentDescriptionAt_ < 0) {
            // Only the first of each is read and edited; a second one
            // (no writer makes one) is kept as it stands.
            ContentDescriptionAt_ = index;
            ParseContentDescription(object.mid(ObjectHeaderSize));
        } else if (guid == ExtendedContentGuid && ExtendedContentAt_ < 0) {
            ExtendedContentAt_ = index;
            ParseExtendedContent(object.mid(ObjectHeaderSize));
        } else if (guid == HeaderExtensionGuid && HeaderExtensionAt_ < 0) {
            // ExtensionObjects_ stays empty when the object did not parse or holds nothing. The
            // index then stays -1 and a save writes the object back from Objects_ unchanged.
            ParseHeaderExtension(object);
            if (!ExtensionObjects_.empty())
                HeaderExtensionAt_ = index;
        }
        // "WMA Picture" only notes a picture attribute that could not be read. The attribute
        // itself is kept and the rest of the header is still used; any other error ends the read.
        if (!Error.isEmpty() && Error != QLatin1String("WMA Picture"))
            return false;
        pos += qsizetype(size);
    }
    // The Header Extension's records are further values: read after the
    // attributes wherever the object stands, as other readers list them.
    for (TAttribute &record : Metadata_)
        MapRecord(record);
    // MapRecord leaves a filled field alone, so the Metadata Object, taken first, wins over the
    // Metadata Library. The order also sets the order of their pictures in the list.
    for (TAttribute &record : MetadataLibrary_)
        MapRecord(record);
    // Any stream will do here, audio or not. Without an audio stream the tag is still read and can
    // be saved, and only the audio values are missing.
    if (FileProperties_.isEmpty() || !haveStream) {
        Fail(QStringLiteral("Damaged WMA header"));
        return false;
    }
    HeaderRead_ = true;
    return true;
}

// 90 is where the average byte rate at offset 86 ends, the last field ComputeAudioValues reads, so
// that method needs no length checks of its own. Any other stream leaves AudioStream_ as it is.
void TWMATag::ParseStreamProperties(const QByteArray &object)
{
    // Stream type GUID at 24; the audio format (WAVEFORMATEX) starts at 78.
    if (object.size() >= 90 && object.mid(24, 16) == AudioMediaGuid)
        AudioStream_ = object;
}

void TWMATag::ParseContentDescription(const QByteArray &body)
{
    if (body.size() < 10) {
        Fail(QStringLiteral("Damaged WMA content description"));
        return;
    }
    // The rating has no field in the record. It is decoded only to fill the fifth place, and its
    // bytes in ContentTexts_ carry it through a save.
    QString rating;
    QString *targets[5] = {&Title, &Artist, &Copyright, &Comment, &rating};
    qsizetype pos = 10;
    for (int i = 0; i < 5; ++i) {
        const qsizetype length = le16(body, 2 * i);
        if (length > body.size() - pos) {
            Fail(QStringLiteral("Damaged WMA content description"));
            return;
        }
        *targets[i] = trimControls(utf16le(body, pos, length));
        // The raw bytes are kept beside the trimmed text, so that editing one text lets
        // BuildContentDescription write the other four back exactly as they were.
        ContentTexts_[i] = body.mid(pos, length);
        pos += length;
    }
}

// Overwrites the field without looking at its old value, so among repeated attributes the later
// one shows. MapRecord, which must not replace anything, saves the fields around its call.
void TWMATag::MapAttribute(const QString &upperName, const QString &value)
{
    if (upperName == QLatin1String("WM/ALBUMTITLE"))
        Album = value;
    else if (upperName == QLatin1String("WM/ALBUMARTIST"))
        AlbumArtist = value;
    else if (upperName == QLatin1String("WM/GENRE"))
        Genre = value;
    else if (upperName == QLatin1String("WM/TRACK"))
        Track = value;
    else if (upperName == QLatin1String("WM/TRACKNUMBER")) {
        // An empty WM/TrackNumber does not wipe a number that WM/Track gave before it.
        if (!value.isEmpty())
            Track = value;
    } else if (upperName == QLatin1String("WM/BPM"))
        BPM = value;
    else if (upperName == QLatin1String("WM/PARTOFSET"))
        PartOfSet = value;
    else if (upperName == QLatin1String("WM/COMPOSER"))
        Composer = value;
    else if (upperName == QLatin1String("WM/YEAR"))
        Year = value;
    else if (upperName == QLatin1String("WM/ORIGINALARTIST"))
        OrigArtist = value;
    else if (upperName == QLatin1String("WM/URL") || upperName == QLatin1String("WM/USERWEBURL")
             || upperName == QLatin1String("WM/PROMOTIONURL"))
        URL = value;
    else if (upperName == QLatin1String("WM/ENCODEDBY") || upperName == QLatin1String("WM/CODEDBY"))
        EncodedBy = value;
    else if (upperName == QLatin1String("WM/LYRICS"))
        Lyrics = value;
}

// The body is a 16-bit count, then for each attribute the name length, name, type, value length
// and value. Every attribute goes into Attributes_ in file order, unknown ones too, because a
// changed list is written back from there.
void TWMATag::ParseExtendedContent(const QByteArray &body)
{
    const QString damaged = QStringLiteral("Damaged WMA extended content description");
    if (body.size() < 2) {
        Fail(damaged);
        return;
    }
    const int count = le16(body, 0);
    qsizetype pos = 2;
    for (int i = 0; i < count; ++i) {
        if (body.size() - pos < 2) {
            Fail(damaged);
            return;
        }
        const qsizetype nameLength = le16(body, pos);
        pos += 2;
        // The 4 extra bytes are the type and the value length that stand behind the name.
        if (body.size() - pos < nameLength + 4) {
            Fail(damaged);
            return;
        }
        TAttribute attribute;
        attribute.Name = trimControls(utf16le(body, pos, nameLength));
        pos += nameLength;
        attribute.Type = le16(body, pos);
        const qsizetype valueLength = le16(body, pos + 2);
        pos += 4;
        if (body.size() - pos < valueLength) {
            Fail(damaged);
            return;
        }
        attribute.Value = body.mid(pos, valueLength);
        pos += valueLength;

        const QString upper = upperCased(attribute.Name);
        if (upper == QLatin1String("ID3") && attribute.Type != TypeText) {
            // Only the first usable ID3 attribute is taken apart. ReadId3Pictures sets Id3At_ when
            // it accepts the value, and the Id3 mark tells ApplyPictureEdits which attribute to
            // rebuild from the frames. Others are carried along as plain bytes.
            if (Id3At_ < 0) {
                ReadId3Pictures(attribute.Value);
                attribute.Id3 = Id3At_ >= 0;
            }
        } else if (upper == QLatin1String("WM/PICTURE") && attribute.Type != TypeText) {
            // ReadWmPicture puts the new picture at the end of the list, so back() is the one that
            // belongs to this attribute.
            if (ReadWmPicture(attribute.Value))
                attribute.Picture = Pictures.back().Origin;
            else
                Error = QStringLiteral("WMA Picture");
        } else if (isTableAttribute(upper)) {
            QString text;
            if (attribute.Type == TypeText)
                MapAttribute(upper, trimControls(utf16le(attribute.Value, 0, attribute.Value.size())));
            else if (numericText(attribute.Type, attribute.Value, text))
                MapAttribute(upper, text);
        }
        Attributes_.push_back(attribute);
    }
}

void TWMATag::ParseHeaderExtension(const QByteArray &object)
{
    // GUID and size, a reserved GUID and word, the 32-bit size of the data,
    // then objects. One that does not parse is kept whole and never edited.
    constexpr qsizetype DataAt = ObjectHeaderSize + 16 + 2 + 4;
    // DataAt is 24 + 16 + 2 + 4 = 46, with the data size in the four bytes before it. Everything
    // below is gathered in local variables and handed to the members only at the end, so each
    // early return leaves them as Reset set them.
    if (object.size() < DataAt)
        return;
    const qsizetype end = std::min<qsizetype>(object.size(), DataAt + qsizetype(le32(object, DataAt - 4)));
    std::vector<QByteArray> objects;
    std::vector<TAttribute> metadata, library;
    int metadataAt = -1, libraryAt = -1;
    for (qsizetype pos = DataAt; pos < end;) {
        if (end - pos < ObjectHeaderSize)
            return;
        const uint64_t size = le64(object, pos + 16);
        if (size < uint64_t(ObjectHeaderSize) || size > uint64_t(end - pos))
            return;
        const QByteArray sub = object.mid(pos, qsizetype(size));
        if (sub.startsWith(MetadataGuid) && metadataAt < 0) {
            metadataAt = int(objects.size());
            ParseMetadataRecords(sub, metadata);
        } else if (sub.startsWith(MetadataLibraryGuid) && libraryAt < 0) {
            libraryAt = int(objects.size());
            ParseMetadataRecords(sub, library);
        }
        objects.push_back(sub);
        pos += qsizetype(size);
    }
    // ParseMetadataRecords gives no records when one of them breaks off, so an empty list beside a
    // non-zero count (offset 24, behind the object header) means failure. Rebuilding the object
    // from such a list would delete its records.
    const bool damaged = (metadataAt >= 0 && metadata.empty() && le16(objects[size_t(metadataAt)], 24) != 0)
        || (libraryAt >= 0 && library.empty() && le16(objects[size_t(libraryAt)], 24) != 0);
    if (damaged || objects.empty())
        return;
    ExtensionObjects_ = objects;
    MetadataAt_ = metadataAt;
    MetadataLibraryAt_ = libraryAt;
    Metadata_ = metadata;
    MetadataLibrary_ = library;
}

// All or nothing: the records are collected in a local list and handed over only after the last
// one was read, so a break leaves records as the caller passed it.
void TWMATag::ParseMetadataRecords(const QByteArray &object, std::vector<TAttribute> &records)
{
    // A count, then records: language (reserved in the Metadata Object),
    // stream, name length, type, 32-bit data length, name, data.
    if (object.size() < ObjectHeaderSize + 2)
        return;
    const int count = le16(object, ObjectHeaderSize);
    qsizetype pos = ObjectHeaderSize + 2;
    std::vector<TAttribute> read;
    for (int i = 0; i < count; ++i) {
        // The fixed part of a record is four 16-bit fields and one 32-bit length, 12 bytes.
        if (object.size() - pos < 12)
            return;
        TAttribute record;
        record.Language = le16(object, pos);
        record.Stream = le16(object, pos + 2);
        const qsizetype nameLength = le16(object, pos + 4);
        record.Type = le16(object, pos + 6);
        const uint32_t dataLength = le32(object, pos + 8);
        pos += 12;
        // The name is checked first, so that the subtraction in the second test cannot go below
        // zero before the cast to unsigned.
        if (object.size() - pos < nameLength || uint64_t(object.size() - pos - nameLength) < dataLength)
            return;
        record.Name = trimControls(utf16le(object, pos, nameLength));
        record.Value = object.mid(pos + nameLength, qsizetype(dataLength));
        pos += nameLength + qsizetype(dataLength);
        read.push_back(record);
    }
    records = read;
}

void TWMATag::MapRecord(TAttribute &record)
{
    // Only records for the whole file; a value here never replaces one of
    // the Extended Content Description, it is a further value.
    if (record.Language != 0 || record.Stream != 0)
        return;
    const QString upper = upperCased(record.Name);
    if (upper == QLatin1String("WM/PICTURE") && record.Type == TypeBytes) {
        // The origin number ties the record to its picture, so that removing the picture later
        // removes the record. A picture that cannot be read here sets no error, and its record is
        // kept.
        if (ReadWmPicture(record.Value))
            record.Picture = Pictures.back().Origin;
        return;
    }
    if (!isTableAttribute(upper))
        return;
    QString text;
    if (record.Type == TypeText)
        text = trimControls(utf16le(record.Value, 0, record.Value.size()));
    else if (!numericText(record.Type, record.Value, text))
        return;
    // MapAttribute overwrites, so the texts are noted before the call and every one that was not
    // empty is put back after it. With Album "A" already read, a record "B" changes nothing; with
    // Album empty it becomes "B".
    const std::vector<QString *> fields = RecordTexts();
    std::vector<QString> was;
    for (const QString *field : fields)
        was.push_back(*field);
    MapAttribute(upper, text);
    for (size_t i = 0; i < fields.size(); ++i)
        if (!was[i].isEmpty())
            *fields[i] = was[i];
}

void TWMATag::ReadId3Pictures(const QByteArray &value)
{
    // A tag of another version than 2.3/2.4, or one with unsynchronisation
    // or an extended header, is kept as it stands and gives no pictures.
    const bool usable = value.size() >= 10 && value.startsWith("ID3")
        && (uint8_t(value[3]) == 3 || uint8_t(value[3]) == 4) && uint8_t(value[4]) != 255
        && (uint8_t(value[5]) & 0xC0) == 0
        && ((uint8_t(value[6]) | uint8_t(value[7]) | uint8_t(value[8]) | uint8_t(value[9])) & 0x80) == 0;
    if (!usable)
        return;
    // The caller appends the attribute only after this method returns, so the current size is the
    // index it will get. From here on Id3At_ marks the tag as accepted, even when it turns out to
    // hold no picture.
    Id3At_ = int(Attributes_.size());
    Id3Header_ = value.left(10);
    const uint8_t version = uint8_t(value[3]);
    // The stored size leaves out the 10-byte header, and it is cut to the bytes the value really
    // has.
    const qsizetype tagSize = std::min<qsizetype>(synchsafe32(value, 6), value.size() - 10);
    const QByteArray tag = value.mid(10, tagSize);
    qsizetype pos = 0;
    while (pos + 10 <= tag.size()) {
        if (tag[pos] == 0)
            break;  // padding
        // The same four bytes mean different sizes in the two versions: 00 00 01 00 is 128 in 2.4
        // and 256 in 2.3.
        const qsizetype frameSize = version == 4 ? qsizetype(synchsafe32(tag, pos + 4)) : qsizetype(be32(tag, pos + 4));
        if (frameSize <= 0 || frameSize > tag.size() - pos - 10)
            break;
        const QByteArray frame = tag.mid(pos, frameSize + 10);
        // Frames without a picture are listed too, with -1, since a removal rebuilds the tag from
        // this list.
        TId3Frame kept{frame, -1};
        AList picture;
        if (readApicFrame(frame, picture)) {
            // The number is taken only when the frame parsed, so origin numbers run without gaps
            // in the order the pictures join the list.
            picture.Origin = ReadPictures_++;
            kept.Picture = picture.Origin;
            Pictures.push_back(picture);
        }
        Id3Frames_.push_back(kept);
        pos += frameSize + 10;
    }
}

bool TWMATag::ReadWmPicture(const QByteArray &value)
{
    // picture type, 32-bit data length, MIME and description as zero-terminated
    // UTF-16, then the data
    if (value.size() < 5)
        return false;
    AList picture;
    picture.PictureType = uint8_t(value[0]);
    const uint32_t dataLength = le32(value, 1);
    qsizetype pos = 5;
    if (!readUtf16z(value, pos, value.size(), picture.MIME)
        || !readUtf16z(value, pos, value.size(), picture.Description))
        return false;
    // Bytes left over behind the stated length are not taken into the picture.
    if (dataLength > uint64_t(value.size() - pos))
        return false;
    picture.Data = value.mid(pos, qsizetype(dataLength));
    picture.Origin = ReadPictures_++;
    Pictures.push_back(picture);
    return true;
}

// Runs only after ParseHeader succeeded, which guarantees the 104 bytes of File Properties read
// here. Without an audio stream, or with a value outside the accepted ranges, Valid is false and
// the audio fields keep the zeros from Reset.
void TWMATag::ComputeAudioValues()
{
    const uint32_t maxBitrate = le32(FileProperties_, 100);
    if (AudioStream_.isEmpty())
        return;
    const int channels = le16(AudioStream_, 80);
    const uint32_t sampleRate = le32(AudioStream_, 82);
    const uint32_t averageBytes = le32(AudioStream_, 86);
    Valid = maxBitrate >= 1 && maxBitrate <= 379999 && (channels == 1 || channels == 2)
         && sampleRate >= 8000 && sampleRate <= 96000 && averageBytes >= 1 && averageBytes <= 79999;
    if (!Valid)
        return;
    Channels = channels;
    ChannelText = channels == 1 ? QStringLiteral("Mono") : QStringLiteral("Stereo");
    SampleRate = int(sampleRate);
    // The play duration (100 ns units) less the preroll (ms) is the exact
    // length; the data size over the maximum bit rate only estimates it and
    // is the fallback for files that leave the duration at 0 (broadcasts).
    const uint64_t playDuration = le64(FileProperties_, 64);
    const uint64_t preroll = le64(FileProperties_, 80);
    // Both sides are in milliseconds. The test also keeps the unsigned subtraction from wrapping,
    // and a play duration of 0 always fails it. A duration of 1,830,000,000 with a preroll of 3000
    // leaves 1,800,000,000 units, which is 180 seconds and shows as "00:03:00".
    if (preroll < playDuration / 10000)
        Duration = double(playDuration - preroll * 10000) / 1e7;
    else
        Duration = double(FileSize - HeaderSize) * 8.0 / double(maxBitrate);
    const int64_t whole = int64_t(Duration);
    DurationText = twoDigits(int(whole / 3600)) + QLatin1Char(':') + twoDigits(int(whole / 60 % 60))
        + QLatin1Char(':') + twoDigits(int(whole % 60));
    // Bytes per second to kbit/s: 16000 gives 128.
    Bitrate = int(averageBytes * 8 / 1000);
}

// ---------------------------------------------------------------------------
// Writing: the header goes back object by object as it was read; only the
// Content Description and the Extended Content Description change, and in
// them only what was edited since the read.

namespace {

// Where each field of the tag record stands in the Extended Content
// Description: the names it is read from (upper case) and the name a new
// attribute gets. Title, artist, copyright and comment live in the Content
// Description; attributes that repeat them under their own name (ffmpeg
// writes a lowercase "title") follow an edit, but none is ever added.
struct TFieldAttributes {
    int Record;                       // index in RecordTexts()
    const char *NewName;              // nullptr: never added here
    std::initializer_list<const char *> Names;
};

// Positions in RecordTexts() and ReadRecord_. The order must follow RecordTexts(); a name moved in
// one place only would write a field's text into another field's attribute.
enum Record { rTrack, rTitle, rArtist, rAlbum, rAlbumArtist, rYear, rGenre, rComment, rLyrics,
              rComposer, rOrigArtist, rCopyright, rURL, rEncodedBy, rBPM, rPartOfSet };

const TFieldAttributes FieldAttributes[] = {
    {rTrack, "WM/TrackNumber", {"WM/TRACKNUMBER", "WM/TRACK"}},
    {rTitle, nullptr, {"TITLE"}},
    {rArtist, nullptr, {"AUTHOR", "ARTIST"}},
    {rAlbum, "WM/AlbumTitle", {"WM/ALBUMTITLE"}},
    {rAlbumArtist, "WM/AlbumArtist", {"WM/ALBUMARTIST"}},
    {rYear, "WM/Year", {"WM/YEAR"}},
    {rGenre, "WM/Genre", {"WM/GENRE"}},
    {rComment, nullptr, {"DESCRIPTION", "COMMENT"}},
    {rLyrics, "WM/Lyrics", {"WM/LYRICS"}},
    {rComposer, "WM/Composer", {"WM/COMPOSER"}},
    {rOrigArtist, "WM/OriginalArtist", {"WM/ORIGINALARTIST"}},
    {rCopyright, nullptr, {"COPYRIGHT"}},
    {rURL, "WM/UserWebURL", {"WM/URL", "WM/USERWEBURL", "WM/PROMOTIONURL"}},
    {rEncodedBy, "WM/EncodedBy", {"WM/ENCODEDBY", "WM/CODEDBY"}},
    {rBPM, "WM/BPM", {"WM/BPM"}},
    {rPartOfSet, "WM/PartOfSet", {"WM/PARTOFSET"}},
};

// The comparison is exact, so upper must already be upper-cased, as the table's names are.
bool namedIn(const QString &upper, std::initializer_list<const char *> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char *name) { return upper == QLatin1String(name); });
}

// The new value in the attribute's own type: a number stays a number of
// its width when it fits, anything else becomes text.
void storeValue(TWMATag::TAttribute &attribute, const QString &text)
{
    // For a TypeDword attribute "7" is stored as 07 00 00 00, while "3/12" is no number and turns
    // the attribute into text. In a TypeWord attribute 70000 does not fit and becomes text as
    // well, instead of being cut.
    bool ok = false;
    const qulonglong number = text.toULongLong(&ok);
    switch (attribute.Type) {
    case TypeDword:
        if (ok && number <= 0xFFFFFFFFu) {
            attribute.Value.clear();
            put32(attribute.Value, uint32_t(number));
            return;
        }
        break;
    case TypeQword:
        if (ok) {
            attribute.Value.clear();
            put64(attribute.Value, number);
            return;
        }
        break;
    case TypeWord:
        if (ok && number <= 0xFFFF) {
            attribute.Value.clear();
            put16(attribute.Value, uint16_t(number));
            return;
        }
        break;
    default:
        break;
    }
    attribute.Type = TypeText;
    attribute.Value = toUtf16leZ(text);
}

// Byte and bool attributes are left out, so one that shares a field's name but holds such a value
// is neither overwritten nor removed by an edit of that field.
bool isTextOrNumber(uint16_t type)
{
    return type == TypeText || type == TypeDword || type == TypeQword || type == TypeWord;
}

// The attributes as the object's body holds them.
QByteArray serialized(const std::vector<TWMATag::TAttribute> &attributes, bool &fits)
{
    QByteArray body;
    // False for more than 65535 attributes, and below for any attribute too long for its length
    // fields. The body is incomplete then, so the caller must look at fits before using it.
    fits = attributes.size() <= 0xFFFF;
    put16(body, uint16_t(attributes.size()));
    for (const TWMATag::TAttribute &attribute : attributes)
        fits = appendAttribute(body, attribute.Name, attribute.Type, attribute.Value) && fits;
    return body;
}

// The size covers the GUID and the size field too: a body of 10 bytes gives 34.
QByteArray objectOf(const QByteArray &guid, const QByteArray &body)
{
    QByteArray object = guid;
    put64(object, uint64_t(ObjectHeaderSize + body.size()));
    object.append(body);
    return object;
}

} // namespace

// Whether a picture from the last read is still in the list. Removing one only takes it out of
// Pictures; the save notices through this test that its origin number is gone.
bool TWMATag::PicturePresent(int origin) const
{
    return std::any_of(Pictures.begin(), Pictures.end(), [&](const AList &p) { return p.Origin == origin; });
}

// Works on copies that BuildHeader passes in, so a refused save leaves the lists from the read
// intact. Error is only set here; SaveTag reports it.
bool TWMATag::ApplyFieldEdits(std::vector<TAttribute> &attributes, const TRecordLists &records)
{
    const std::vector<QString *> record = RecordTexts();
    for (const TFieldAttributes &field : FieldAttributes) {
        const QString &value = *record[size_t(field.Record)];
        // A field that still has its text from the read is passed over, so its attributes keep
        // their type, their bytes and their repeats.
        if (size_t(field.Record) < ReadRecord_.size() && value == ReadRecord_[size_t(field.Record)])
            continue;
        // The limit includes the terminator, which leaves room for 32766 UTF-16 units.
        if (toUtf16leZ(value).size() > MaxAttributeBytes) {
            Error = QStringLiteral("Text too long for a WMA header");
            return false;
        }
        // The first attribute of each name takes the new value; further
        // values under that name go, as the edit replaces the field.
        QStringList taken;
        bool stored = false;
        for (auto it = attributes.begin(); it != attributes.end();) {
            const QString upper = upperCased(it->Name);
            if (!namedIn(upper, field.Names) || !isTextOrNumber(it->Type)) {
                ++it;
                continue;
            }
            // With WM/URL twice and WM/UserWebURL once, a new link goes into the first WM/URL and
            // into WM/UserWebURL, and the second WM/URL is erased. An empty value erases all
            // three. As erase returns the next position, the loop does not advance here.
            if (value.isEmpty() || taken.contains(upper)) {
                it = attributes.erase(it);
                continue;
            }
            taken << upper;
            storeValue(*it, value);
            stored = true;
            ++it;
        }
        if (!stored && !value.isEmpty() && field.NewName) {
            TAttribute added;
            added.Name = QString::fromLatin1(field.NewName);
            storeValue(added, value);
            attributes.push_back(added);
        }
        // Further values of the file in the Header Extension go too; values
        // for one stream or language are not the field's.
        for (std::vector<TAttribute> *list : records) {
            // If these records stayed, clearing a field would not last: MapRecord would fill the
            // empty field from them at the next read.
            list->erase(std::remove_if(list->begin(), list->end(), [&](const TAttribute &r) {
                            return r.Language == 0 && r.Stream == 0 && isTextOrNumber(r.Type)
                                && namedIn(upperCased(r.Name), field.Names);
                        }),
                        list->end());
        }
    }
    return true;
}

bool TWMATag::ApplyPictureEdits(std::vector<TAttribute> &attributes, const TRecordLists &records)
{
    // Removed pictures: their WM/Picture attributes and records go, their
    // APIC frames leave the ID3 attribute (its other frames stay).
    const auto removed = [&](const TAttribute &a) { return a.Picture >= 0 && !PicturePresent(a.Picture); };
    attributes.erase(std::remove_if(attributes.begin(), attributes.end(), removed), attributes.end());
    for (std::vector<TAttribute> *list : records)
        list->erase(std::remove_if(list->begin(), list->end(), removed), list->end());
    // When no picture left the ID3 tag, the attribute keeps its value byte for byte.
    const bool id3Changed = std::any_of(Id3Frames_.begin(), Id3Frames_.end(), [&](const TId3Frame &f) {
        return f.Picture >= 0 && !PicturePresent(f.Picture);
    });
    for (TAttribute &attribute : attributes) {
        if (!attribute.Id3 || !id3Changed)
            continue;
        QByteArray frames;
        for (const TId3Frame &frame : Id3Frames_)
            if (frame.Picture < 0 || PicturePresent(frame.Picture))
                frames.append(frame.Bytes);
        // The first 6 bytes are "ID3", the version and the flags. The size behind them is counted
        // anew from the remaining frames: 800 bytes give 00 00 06 20.
        attribute.Value = Id3Header_.left(6);
        putSynchsafe32(attribute.Value, uint32_t(frames.size()));
        attribute.Value.append(frames);
    }

    // Added pictures become WM/Picture attributes, where players look for
    // them, placed so that reading gives the pictures in list order: before
    // the attribute of the next picture that was there, else after the last
    // picture.
    const auto holds = [&](const TAttribute &a, int origin) {
        // A picture's place is either its own attribute or the one ID3 attribute that holds its
        // frame.
        return a.Picture == origin
            || (a.Id3 && std::any_of(Id3Frames_.begin(), Id3Frames_.end(),
                                     [&](const TId3Frame &f) { return f.Picture == origin; }));
    };
    // The position just behind the last attribute that is a picture or the ID3 tag; -1 when there
    // is none, and the first added picture then goes to the end.
    qsizetype afterLast = -1;
    for (qsizetype i = 0; i < qsizetype(attributes.size()); ++i)
        if (attributes[size_t(i)].Picture >= 0 || attributes[size_t(i)].Id3)
            afterLast = i + 1;
    for (size_t i = 0; i < Pictures.size(); ++i) {
        // An origin of 0 or more means the picture came from the file and is stored already; one
        // below 0 marks an added picture.
        if (Pictures[i].Origin >= 0)
            continue;
        TAttribute added;
        added.Name = QStringLiteral("WM/Picture");
        added.Type = TypeBytes;
        added.Value = wmPictureValue(Pictures[i]);
        if (added.Value.size() > MaxAttributeBytes) {
            Error = QStringLiteral("Picture too big for a WMA header");
            return false;
        }
        qsizetype at = afterLast >= 0 ? afterLast : qsizetype(attributes.size());
        // Looks for the nearest following picture that came from the file. With the list A, new, B
        // and the attributes A, year, B, the new one goes in at 2, before B. Two new pictures in a
        // row keep their order, since the second finds B moved up by one and lands between the
        // first and B.
        for (size_t next = i + 1; next < Pictures.size(); ++next) {
            if (Pictures[next].Origin < 0)
                continue;
            const auto found = std::find_if(attributes.begin(), attributes.end(),
                                            [&](const TAttribute &a) { return holds(a, Pictures[next].Origin); });
            // The next picture may stand in a Header Extension record, which this list does not
            // contain; the position set above then holds.
            if (found != attributes.end())
                at = found - attributes.begin();
            break;
        }
        attributes.insert(attributes.begin() + at, added);
        // An insertion before afterLast moves it up by one: inserted at 2, 4 becomes 5. Otherwise
        // the added attribute is now the last picture.
        afterLast = afterLast >= 0 && at < afterLast ? afterLast + 1 : at + 1;
    }
    return true;
}

// Gives the object to write, or an empty one when the file has none and needs none. The rating is
// not compared; its bytes pass through as the fifth text.
bool TWMATag::BuildContentDescription(QByteArray &object)
{
    const int records[4] = {rTitle, rArtist, rCopyright, rComment};
    const std::vector<QString *> record = RecordTexts();
    bool edited = false;
    QByteArray texts[5];
    for (int i = 0; i < 5; ++i)
        texts[i] = ContentTexts_[i];
    for (int i = 0; i < 4; ++i) {
        const QString &value = *record[size_t(records[i])];
        if (value == ReadRecord_[size_t(records[i])])
            continue;
        edited = true;
        // An empty text is stored with length 0, which readers take as no
        // text at all.
        texts[i] = value.isEmpty() ? QByteArray() : toUtf16leZ(value);
    }
    object = ContentDescriptionAt_ >= 0 ? Objects_[size_t(ContentDescriptionAt_)] : QByteArray();
    // Without an edit the bytes from the read are handed back, whatever their exact layout.
    if (!edited)
        return true;
    QByteArray lengths;
    QByteArray strings;
    for (const QByteArray &text : texts) {
        if (text.size() > MaxAttributeBytes) {
            Error = QStringLiteral("Text too long for a WMA header");
            return false;
        }
        put16(lengths, uint16_t(text.size()));
        strings.append(text);
    }
    // A file without this object does not gain one for five empty texts. An object that exists
    // stays even when all its texts were cleared, as 24 + 10 = 34 bytes.
    object = strings.isEmpty() && ContentDescriptionAt_ < 0 ? QByteArray() : objectOf(ContentDescriptionGuid, lengths + strings);
    return true;
}

// HeaderExtensionAt_ must not be -1 here; BuildHeader tests it before the call. The two metadata
// objects are written anew from the lists, and the other objects inside go back with their own
// bytes in their old places.
QByteArray TWMATag::BuildHeaderExtension(const std::vector<TAttribute> &metadata,
                                         const std::vector<TAttribute> &library) const
{
    const QByteArray &old = Objects_[size_t(HeaderExtensionAt_)];
    std::vector<QByteArray> objects = ExtensionObjects_;
    const auto rebuild = [&](int at, const QByteArray &guid, const std::vector<TAttribute> &records) {
        // The file has no such object, and none is added.
        if (at < 0)
            return;
        QByteArray body;
        put16(body, uint16_t(records.size()));
        for (const TAttribute &record : records) {
            const QByteArray name = toUtf16leZ(record.Name);
            put16(body, record.Language);
            put16(body, record.Stream);
            put16(body, uint16_t(name.size()));
            put16(body, record.Type);
            put32(body, uint32_t(record.Value.size()));
            body.append(name);
            body.append(record.Value);
        }
        objects[size_t(at)] = objectOf(guid, body);
    };
    rebuild(MetadataAt_, MetadataGuid, metadata);
    rebuild(MetadataLibraryAt_, MetadataLibraryGuid, library);
    QByteArray data;
    for (const QByteArray &object : objects)
        data.append(object);
    QByteArray body = old.mid(ObjectHeaderSize, 18);   // the reserved GUID and word
    put32(body, uint32_t(data.size()));
    body.append(data);
    return objectOf(HeaderExtensionGuid, body);
}

// Puts the complete new header into out without changing the tag itself. dataSize is the number of
// bytes that will follow the header in the file; it is needed only for the file size field.
bool TWMATag::BuildHeader(int64_t dataSize, QByteArray &out)
{
    QByteArray contentDescription;
    if (!BuildContentDescription(contentDescription))
        return false;
    // The edits are made on copies, so after a failure the members still describe the file as it
    // was read and the save can be tried again.
    std::vector<TAttribute> attributes = Attributes_;
    std::vector<TAttribute> metadata = Metadata_;
    std::vector<TAttribute> library = MetadataLibrary_;
    const TRecordLists records = {&metadata, &library};
    if (!ApplyFieldEdits(attributes, records) || !ApplyPictureEdits(attributes, records))
        return false;
    QByteArray extendedContent;
    bool fits = true;
    const QByteArray body = serialized(attributes, fits);
    if (!fits) {
        Error = QStringLiteral("Damaged WMA extended content description");
        return false;
    }
    bool readFits = true;
    // The edited list is compared with the list from the read, both serialized the same way. Names
    // were trimmed on reading, so a comparison with the object's own bytes could show a difference
    // where nothing was edited.
    if (ExtendedContentAt_ >= 0 && body == serialized(Attributes_, readFits))
        extendedContent = Objects_[size_t(ExtendedContentAt_)];   // unchanged: as it was
    else if (!attributes.empty() || ExtendedContentAt_ >= 0)
        extendedContent = objectOf(ExtendedContentGuid, body);

    std::vector<QByteArray> objects = Objects_;
    // Edits only take records out and never change one, so equal counts mean equal lists and the
    // old object can stay.
    if (HeaderExtensionAt_ >= 0 && (metadata.size() != Metadata_.size() || library.size() != MetadataLibrary_.size()))
        objects[size_t(HeaderExtensionAt_)] = BuildHeaderExtension(metadata, library);
    // An object the file had is replaced in its place, which keeps the order and the other indexes
    // true. A new one goes to the end.
    const auto place = [&](int at, const QByteArray &object) {
        if (at >= 0)
            objects[size_t(at)] = object;
        else if (!object.isEmpty())
            objects.push_back(object);
    };
    place(ContentDescriptionAt_, contentDescription);
    place(ExtendedContentAt_, extendedContent);

    out.clear();
    out.append(HeaderGuid);
    put64(out, 0);   // header size, filled in at the end
    put32(out, uint32_t(objects.size()));
    out.append(Reserved_.leftJustified(2, '\0', true));
    qsizetype filePropertiesAt = -1;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is noted before the object is appended, since objects before it may have
        // changed their size.
        if (int(i) == FilePropertiesAt_)
            filePropertiesAt = out.size();
        out.append(objects[i]);
    }
    // Offset 16 is the size field behind the GUID, written as 0 above.
    patch64(out, 16, uint64_t(out.size()));
    // The file size in the File Properties Object follows the new header.
    if (filePropertiesAt >= 0)
        patch64(out, filePropertiesAt + 40, uint64_t(out.size() + dataSize));
    return true;
}

// Checks and the new header come first, then the copy, and the original is replaced last. Every
// failure up to the commit therefore leaves the file as it was, and the edits stay in the fields.
bool TWMATag::SaveTag()
{
    Error.clear();
    if (!HeaderRead_) {
        Fail(QStringLiteral("Not a valid WMA file"));
        return false;
    }
    const QString refusal = TFileReplacement::CheckWritable(FileName);
    if (!refusal.isEmpty()) {
        TFileReplacement::NoteReason(refusal);
        Fail(refusal);
        return false;
    }
    QFile source(FileName);
    if (!source.open(QIODevice::ReadOnly)) {
        Fail(source.errorString());
        return false;
    }
    // The header size comes from the file as it is now, not from HeaderSize, because it decides
    // where the audio data to copy begins.
    const int64_t sourceSize = source.size();
    const QByteArray start = source.read(30);
    const uint64_t sourceHeader = start.size() == 30 ? le64(start, 16) : 0;
    if (start.left(16) != HeaderGuid || sourceHeader < 30 || sourceHeader > uint64_t(sourceSize)) {
        Fail(QStringLiteral("Damaged WMA header"));
        return false;
    }
    QByteArray header;
    if (!BuildHeader(sourceSize - int64_t(sourceHeader), header)) {
        // The builders set Error without calling the handler; passing it to Fail reports it once.
        Fail(Error);
        return false;
    }

    // The new file is written beside the original and renamed over it only
    // when it is complete.
    TFileReplacement target(FileName);
    if (!target.open(QIODevice::WriteOnly)) {
        Fail(target.errorString());
        return false;
    }
    const int64_t copied = sourceSize - int64_t(sourceHeader);
    // When the header was not written in full, the data is not copied at all.
    bool ok = target.write(header) == header.size()
              && tagio::copyRange(source, target, int64_t(sourceHeader), copied);
    // The message is taken before close(), which can clear the error state of the file.
    const QString readError = source.error() != QFileDevice::NoError ? source.errorString() : QString();
    // The source has to be closed before the commit, since on Windows a file that is still open
    // can block its own replacement.
    source.close();
    if (!ok) {
        target.cancelWriting();
        Fail(!readError.isEmpty() ? readError
             : target.error() != QFileDevice::NoError ? target.errorString()
                                                     : QStringLiteral("Writing error"));
        return false;
    }
    if (!target.commit()) {
        Fail(target.errorString());
        return false;
    }
    // What the file now holds is the base of the next edit.
    TCachedFile written(FileName);
    // The fresh read also gives the added pictures their origin numbers. Without it the next save
    // would take them for new and store them a second time.
    Load(written);
    return true;
}

int TWMATag::SavePictureToFile(int index, const QString &fileName)
{
    if (index < 0 || index >= PicturesCount())
        return 0;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return int(file.error());
    const QByteArray &data = Pictures[size_t(index)].Data;
    // A short write that sets no error is reported as WriteError, so that it does not look like
    // success.
    if (file.write(data) != data.size())
        return int(file.error() != QFileDevice::NoError ? file.error() : QFileDevice::WriteError);
    return 0;
}

// Puts an image file into the list and saves at once, which also writes any other edit still
// waiting in the fields. An index equal to the picture count appends.
bool TWMATag::AddPicture(int index, const QString &imageFileName, const QString &description)
{
    Error.clear();
    if (index < 0 || index > PicturesCount()) {
        Error = QStringLiteral("Error Addind image");
        return false;
    }
    QFile image(imageFileName);
    if (!image.open(QIODevice::ReadOnly)) {
        Error = image.errorString();
        return false;
    }
    // Tested before the read, so a huge file is not loaded only to be refused.
    if (image.size() > MaxImageFileSize) {
        Error = QStringLiteral("Filesize of image file is too big. WMA format understands less than ~64KB of data");
        return false;
    }
    AList picture;
    picture.MIME = mimeOfExtension(imageFileName);
    // 3 is the front cover in the picture types that ID3 and WM/Picture share.
    picture.PictureType = 3;
    picture.Description = description;
    picture.Data = image.readAll();
    Pictures.insert(Pictures.begin() + index, picture);
    return SaveTag();
}

// Changes only the list in memory; the caller has to call SaveTag. The new picture gets no origin
// number here, which is how the save recognises it as added.
bool TWMATag::InsertPictureData(int index, const QByteArray &data)
{
    Error.clear();
    if (index < 0 || index > PicturesCount() || data.isEmpty()) {
        Error = QStringLiteral("Error Addind image");
        return false;
    }
    if (data.size() > MaxImageFileSize) {
        Error = QStringLiteral("Filesize of image file is too big. WMA format understands less than ~64KB of data");
        return false;
    }
    AList picture;
    // The type is taken from the first bytes, such as FF D8 for a JPEG, as there is no file name
    // to go by.
    picture.MIME = data.startsWith("\xFF\xD8") ? QStringLiteral("image/jpg")
                 : data.startsWith("\x89PNG")  ? QStringLiteral("image/png")
                 : data.startsWith("GIF8")      ? QStringLiteral("image/gif")
                 : data.startsWith("BM")        ? QStringLiteral("image/bmp")
                                                : QStringLiteral("application/octet-stream");
    picture.PictureType = 3;
    picture.Data = data;
    Pictures.insert(Pictures.begin() + index, picture);
    return true;
}

// Takes the picture out of the list in memory only. The next save finds its origin number missing
// and drops the attribute, record or ID3 frame behind it.
bool TWMATag::RemovePicture(int index)
{
    Error.clear();
    if (index < 0 || index >= PicturesCount()) {
        Error = QStringLiteral("Delete image");
        return false;
    }
    Pictures.erase(Pictures.begin() + index);
    return true;
}

// Like RemovePicture, but saves at once, together with any other waiting edit; 0 for success and
// -1 for failure, with the reason in Error.
int TWMATag::DeletePicture(int index)
{
    Error.clear();
    if (index < 0 || index >= PicturesCount()) {
        Error = QStringLiteral("Delete image");
        return -1;
    }
    Pictures.erase(Pictures.begin() + index);
    return SaveTag() ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Saving from the item model

namespace {

// The pending picture arrives as a BMP stream (or as the JPEG/PNG it came
// in); a cover of any size is far above what one WMA attribute holds, so a
// picture that is too big is stored as PNG, or as JPEG at falling quality,
// when that makes it fit. All in memory.
QByteArray fittingPicture(const QByteArray &picture)
{
    // A picture within the limit is stored in the format it came in and is not encoded again.
    if (picture.size() <= MaxImageFileSize)
        return picture;
    TPicture image;
    if (!image.LoadFromData(picture))
        return picture;
    // JPEG has no alpha channel, so it gets a plain RGB copy; PNG is made from the image as
    // loaded.
    const TPicture rgb = image.Converted(TPicture::TPixels::Rgb32);
    // The first result that fits is used, so the lossless PNG comes first and the JPEG qualities
    // fall step by step from 90 to 40.
    const std::pair<const char *, int> tries[] = {{"PNG", -1}, {"JPEG", 90}, {"JPEG", 75}, {"JPEG", 60}, {"JPEG", 40}};
    for (const auto &[format, quality] : tries) {
        const TPicture &source = qstrcmp(format, "JPEG") == 0 ? rgb : image;
        const QByteArray encoded = source.Save(format, quality);
        if (!encoded.isEmpty() && encoded.size() <= MaxImageFileSize)
            return encoded;
    }
    // Nothing fitted. The picture goes back as it came, and InsertPictureData refuses it with its
    // message about the size.
    return picture;
}

} // namespace

// Reads the file, puts the requested values over the fields and saves once. Fields that are not in
// the request keep the text just read, so the save does not touch their attributes. A failed read
// is not tested here; it shows in SaveTag, which refuses when no header was read.
TTagWriteResult SaveWmaFromItem(const TTagWriteRequest &request)
{
    TWMATag tag;
    tag.ReadFromFile(request.FileName);
    if (request.Has(TagField::Title)) tag.Title = request.Title;
    if (request.Has(TagField::Artist)) tag.Artist = request.Artist;
    if (request.Has(TagField::Album)) tag.Album = request.Album;
    if (request.Has(TagField::Genre)) tag.Genre = request.Genre;
    if (request.Has(TagField::Track)) tag.Track = TrackKeepingTotal(request.TrackText, tag.Track);
    if (request.Has(TagField::Year)) tag.Year = request.Year;
    if (request.Has(TagField::Lyrics)) tag.Lyrics = request.Lyrics;
    if (request.Has(TagField::URL)) tag.URL = request.URL;
    if (request.Has(TagField::AlbumArtist)) tag.AlbumArtist = request.AlbumArtist;
    if (request.Has(TagField::Disc)) tag.PartOfSet = TrackKeepingTotal(request.DiscText, tag.PartOfSet);
    if (request.Has(TagField::Composer)) tag.Composer = request.Composer;
    if (request.Has(TagField::Comment)) tag.Comment = request.Comment;

    // Every edit is checked before the file is written: a picture that
    // does not fit refuses the whole save.
    if (!request.NewPicture.isEmpty() && !tag.InsertPictureData(0, fittingPicture(request.NewPicture)))
        return TTagWriteResult::Failure(tag.Error);
    // The new picture is already in the list at this point, so an index in the same request counts
    // it as 0, and 1 is the picture that stood first before.
    if (request.DeletePictureIndex >= 0 && !tag.RemovePicture(request.DeletePictureIndex))
        return TTagWriteResult::Failure(tag.Error);
    if (!tag.SaveTag())
        return TTagWriteResult::Failure(tag.Error);
    return {};
}
