#include "tags/WMATag.h"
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
const QByteArray AudioMediaGuid = QByteArray::fromHex("409E69F84D5BCF11A8FD00805F5C442B");

constexpr int ObjectHeaderSize = 24;      // GUID and 64-bit size
constexpr int FilePropertiesSize = 104;
constexpr int MaxAttributeBytes = 65535;  // 16-bit length fields
constexpr qint64 MaxImageFileSize = 65000;

// Attribute value types of the Extended Content Description Object.
enum : uint16_t { TypeText = 0, TypeBytes = 1, TypeBool = 2, TypeDword = 3, TypeQword = 4, TypeWord = 5 };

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

void putBe32(QByteArray &d, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        d.append(char((v >> shift) & 0xFF));
}

void putSynchsafe32(QByteArray &d, uint32_t v)
{
    for (int shift = 21; shift >= 0; shift -= 7)
        d.append(char((v >> shift) & 0x7F));
}

QString utf16le(const QByteArray &bytes, qsizetype from, qsizetype length)
{
    // Whole units only: an odd last byte is left out.
    const qsizetype units = length > 0 ? length / 2 : 0;
    QString text;
    text.reserve(length / 2);
    if (units == 0)
        return text;
    text.resize(units);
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
        if (c >= 0x80)
            return text.toUpper();
        upper[i] = QChar(c >= 'a' && c <= 'z' ? char16_t(c - 'a' + 'A') : c);
    }
    return upper;
}

// printf's "%02d".
QString twoDigits(int value)
{
    return value >= 0 && value < 10 ? QLatin1Char('0') + QString::number(value) : QString::number(value);
}

// Trims blanks and control characters at both ends (the terminating zero of
// the stored texts among them).
QString trimControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QByteArray toUtf16leZ(const QString &text)
{
    QByteArray out;
    out.reserve((text.size() + 1) * 2);
    for (QChar c : text)
        put16(out, c.unicode());
    put16(out, 0);
    return out;
}

bool isLatin1(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 256; });
}

// A text of a zero-terminated UTF-16 string starting at pos; pos moves past
// the terminator. False when no terminator is found before the end.
bool readUtf16z(const QByteArray &d, qsizetype &pos, qsizetype end, QString &text)
{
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

// An ID3v2 APIC frame of the picture for a tag of the given major version.
QByteArray apicFrame(const TWMATag::AList &picture, uint8_t version)
{
    const bool latin = isLatin1(picture.Description);
    QByteArray body;
    body.append(char(latin ? 0 : 1));
    body.append(picture.MIME.toLatin1());
    body.append('\0');
    body.append(char(picture.PictureType));
    if (latin) {
        body.append(picture.Description.toLatin1());
        body.append('\0');
    } else {
        put16(body, 0xFEFF);
        body.append(toUtf16leZ(picture.Description));
    }
    body.append(picture.Data);

    QByteArray frame("APIC");
    if (version == 4)
        putSynchsafe32(frame, uint32_t(body.size()));
    else
        putBe32(frame, uint32_t(body.size()));
    frame.append(2, '\0');
    frame.append(body);
    return frame;
}

// The value of a "WM/Picture" attribute: type, data length, MIME, description, data.
QByteArray wmPictureValue(const TWMATag::AList &picture)
{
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
    for (QString *text : {&Track, &Title, &Artist, &Album, &AlbumArtist, &Year, &Genre, &Comment,
                          &Lyrics, &Composer, &OrigArtist, &Copyright, &URL, &EncodedBy, &BPM, &PartOfSet})
        text->clear();
    GenreID = 12;
    Error.clear();
    HeaderRead_ = false;
    Reserved_.clear();
    Unknown_.clear();
    FileProperties_.clear();
    StreamProperties_.clear();
    AudioStream_.clear();
    Rating_.clear();
    KeptAttributes_.clear();
    Id3Version_ = 3;
    Id3OtherFrames_.clear();
    Id3Usable_ = true;
    Pictures.clear();
}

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

void TWMATag::ReadFrom(TCachedFile &file)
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
    if (OnFileNameSet)
        OnFileNameSet(this);
}

bool TWMATag::ParseHeader(const QByteArray &header)
{
    const uint32_t count = le32(header, 24);
    Reserved_ = header.mid(28, 2);
    qsizetype pos = 30;
    for (uint32_t i = 0; i < count; ++i) {
        if (header.size() - pos < ObjectHeaderSize) {
            Fail(QStringLiteral("Damaged WMA header"));
            return false;
        }
        const uint64_t size = le64(header, pos + 16);
        if (size < uint64_t(ObjectHeaderSize) || size > uint64_t(header.size() - pos)) {
            Fail(QStringLiteral("Damaged WMA header"));
            return false;
        }
        const QByteArray object = header.mid(pos, qsizetype(size));
        const QByteArray guid = object.left(16);
        if (guid == FilePropertiesGuid) {
            if (object.size() < FilePropertiesSize) {
                Fail(QStringLiteral("Damaged WMA file properties"));
                return false;
            }
            FileProperties_ = object;
        } else if (guid == StreamPropertiesGuid) {
            StreamProperties_.push_back(object);
            ParseStreamProperties(object);
        } else if (guid == ContentDescriptionGuid) {
            ParseContentDescription(object.mid(ObjectHeaderSize));
        } else if (guid == ExtendedContentGuid) {
            ParseExtendedContent(object.mid(ObjectHeaderSize));
        } else {
            Unknown_.push_back({int(i), object});
        }
        if (!Error.isEmpty() && Error != QLatin1String("WMA Picture"))
            return false;
        pos += qsizetype(size);
    }
    if (FileProperties_.isEmpty() || StreamProperties_.empty()) {
        Fail(QStringLiteral("Damaged WMA header"));
        return false;
    }
    HeaderRead_ = true;
    return true;
}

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
    QString *targets[5] = {&Title, &Artist, &Copyright, &Comment, &Rating_};
    qsizetype pos = 10;
    for (int i = 0; i < 5; ++i) {
        const qsizetype length = le16(body, 2 * i);
        if (length > body.size() - pos) {
            Fail(QStringLiteral("Damaged WMA content description"));
            return;
        }
        *targets[i] = trimControls(utf16le(body, pos, length));
        pos += length;
    }
}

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
        if (body.size() - pos < nameLength + 4) {
            Fail(damaged);
            return;
        }
        const QString name = trimControls(utf16le(body, pos, nameLength));
        pos += nameLength;
        const uint16_t type = le16(body, pos);
        const qsizetype valueLength = le16(body, pos + 2);
        pos += 4;
        if (body.size() - pos < valueLength) {
            Fail(damaged);
            return;
        }
        const QByteArray value = body.mid(pos, valueLength);
        pos += valueLength;

        const QString upper = upperCased(name);
        bool kept = false;
        if (upper == QLatin1String("ID3") && type != TypeText) {
            ReadId3Pictures(value);
            kept = !Id3Usable_;
        } else if (upper == QLatin1String("WM/PICTURE") && type != TypeText) {
            if (!ReadWmPicture(value)) {
                Error = QStringLiteral("WMA Picture");
                kept = true;
            }
        } else if (isTableAttribute(upper)) {
            QString text;
            if (type == TypeText)
                MapAttribute(upper, trimControls(utf16le(value, 0, value.size())));
            else if (numericText(type, value, text))
                MapAttribute(upper, text);
            else
                kept = true;   // a binary value under a known name: not ours to reinterpret
        } else {
            kept = true;
        }
        if (kept)
            KeptAttributes_.push_back({name, type, value});
    }
}

void TWMATag::ReadId3Pictures(const QByteArray &value)
{
    // Only one ID3 tag is interpreted; a second one, one of another version
    // than 2.3/2.4, or one with unsynchronisation or an extended header is
    // kept as it stands.
    const bool usable = Id3Usable_ && Id3OtherFrames_.isEmpty()
        && std::none_of(Pictures.begin(), Pictures.end(), [](const TWMATag::AList &p) { return !p.FromWmPicture; })
        && value.size() >= 10 && value.startsWith("ID3")
        && (uint8_t(value[3]) == 3 || uint8_t(value[3]) == 4) && uint8_t(value[4]) != 255
        && (uint8_t(value[5]) & 0xC0) == 0
        && ((uint8_t(value[6]) | uint8_t(value[7]) | uint8_t(value[8]) | uint8_t(value[9])) & 0x80) == 0;
    if (!usable) {
        Id3Usable_ = false;
        return;
    }
    Id3Version_ = uint8_t(value[3]);
    const qsizetype tagSize = std::min<qsizetype>(synchsafe32(value, 6), value.size() - 10);
    const QByteArray tag = value.mid(10, tagSize);
    qsizetype pos = 0;
    while (pos + 10 <= tag.size()) {
        if (tag[pos] == 0)
            break;  // padding
        const qsizetype frameSize = Id3Version_ == 4 ? qsizetype(synchsafe32(tag, pos + 4)) : qsizetype(be32(tag, pos + 4));
        if (frameSize <= 0 || frameSize > tag.size() - pos - 10)
            break;
        const QByteArray frame = tag.mid(pos, frameSize + 10);
        const bool plainFlags = frame[8] == 0 && frame[9] == 0;
        bool isPicture = false;
        if (frame.startsWith("APIC") && plainFlags) {
            // encoding, MIME (Latin-1, zero-terminated), type, description, data
            const uint8_t encoding = uint8_t(frame[10]);
            const qsizetype mimeEnd = frame.indexOf('\0', 11);
            if (encoding <= 3 && mimeEnd > 0 && mimeEnd + 1 < frame.size()) {
                AList picture;
                picture.MIME = QString::fromLatin1(frame.mid(11, mimeEnd - 11));
                picture.PictureType = uint8_t(frame[mimeEnd + 1]);
                qsizetype p = mimeEnd + 2;
                bool ok = false;
                if (encoding == 0 || encoding == 3) {
                    const qsizetype end = frame.indexOf('\0', p);
                    if (end >= 0) {
                        const QByteArray raw = frame.mid(p, end - p);
                        picture.Description = encoding == 0 ? QString::fromLatin1(raw) : QString::fromUtf8(raw);
                        p = end + 1;
                        ok = true;
                    }
                } else {
                    QString text;
                    if (readUtf16z(frame, p, frame.size(), text)) {
                        if (encoding == 1 && !text.isEmpty() && text[0].unicode() == 0xFEFF)
                            text.remove(0, 1);
                        else if (encoding == 1 && !text.isEmpty() && text[0].unicode() == 0xFFFE) {
                            for (QChar &c : text)
                                c = QChar(uint16_t((c.unicode() >> 8) | (c.unicode() << 8)));
                            text.remove(0, 1);
                        } else if (encoding == 2) {
                            for (QChar &c : text)
                                c = QChar(uint16_t((c.unicode() >> 8) | (c.unicode() << 8)));
                        }
                        picture.Description = text;
                        ok = true;
                    }
                }
                if (ok) {
                    picture.Data = frame.mid(p);
                    Pictures.push_back(picture);
                    isPicture = true;
                }
            }
        }
        if (!isPicture)
            Id3OtherFrames_.append(frame);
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
    if (dataLength > uint64_t(value.size() - pos))
        return false;
    picture.Data = value.mid(pos, qsizetype(dataLength));
    picture.FromWmPicture = true;
    Pictures.push_back(picture);
    return true;
}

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
    if (preroll < playDuration / 10000)
        Duration = double(playDuration - preroll * 10000) / 1e7;
    else
        Duration = double(FileSize - HeaderSize) * 8.0 / double(maxBitrate);
    const int64_t whole = int64_t(Duration);
    DurationText = twoDigits(int(whole / 3600)) + QLatin1Char(':') + twoDigits(int(whole / 60 % 60))
        + QLatin1Char(':') + twoDigits(int(whole % 60));
    Bitrate = int(averageBytes * 8 / 1000);
}

bool TWMATag::BuildHeader(int64_t dataSize, QByteArray &out)
{
    out.clear();
    out.append(HeaderGuid);
    put64(out, 0);   // header size, filled in at the end
    put32(out, 0);   // object count, filled in at the end
    out.append(Reserved_.leftJustified(2, '\0', true));

    for (const TUnknowObj &object : Unknown_)
        out.append(object.Bytes);

    const qsizetype filePropertiesAt = out.size();
    out.append(FileProperties_);

    // Content Description
    {
        const QString texts[5] = {Title, Artist, Copyright, Comment, Rating_};
        QByteArray body;
        QByteArray strings;
        for (const QString &text : texts) {
            const QByteArray encoded = toUtf16leZ(text);
            if (encoded.size() > MaxAttributeBytes) {
                Error = QStringLiteral("Text too long for a WMA header");
                return false;
            }
            put16(body, uint16_t(encoded.size()));
            strings.append(encoded);
        }
        body.append(strings);
        out.append(ContentDescriptionGuid);
        put64(out, uint64_t(ObjectHeaderSize + body.size()));
        out.append(body);
    }

    for (const QByteArray &stream : StreamProperties_)
        out.append(stream);

    // Extended Content Description
    {
        QByteArray attributes;
        int count = 0;
        auto add = [&](const QString &name, uint16_t type, const QByteArray &value) {
            if (!appendAttribute(attributes, name, type, value))
                return false;
            ++count;
            return true;
        };

        // Pictures go into the "ID3" attribute while they fit in its 16-bit
        // length; pictures read from "WM/Picture", and those that do not fit,
        // become "WM/Picture" attributes of their own.
        QByteArray id3Frames = Id3OtherFrames_;
        std::vector<const TWMATag::AList *> wmPictures;
        for (const TWMATag::AList &picture : Pictures) {
            if (Id3Usable_ && !picture.FromWmPicture) {
                const QByteArray frame = apicFrame(picture, Id3Version_);
                if (10 + id3Frames.size() + frame.size() <= MaxAttributeBytes) {
                    id3Frames.append(frame);
                    continue;
                }
            }
            wmPictures.push_back(&picture);
        }
        if (Id3Usable_) {
            QByteArray id3("ID3");
            id3.append(char(Id3Version_));
            id3.append('\0');
            id3.append('\0');
            putSynchsafe32(id3, uint32_t(id3Frames.size()));
            id3.append(id3Frames);
            if (!add(QStringLiteral("ID3"), TypeBytes, id3)) {
                Error = QStringLiteral("Pictures too big for a WMA header");
                return false;
            }
        }

        const std::pair<QString, const QString *> fields[] = {
            {QStringLiteral("WM/AlbumTitle"), &Album},
            {QStringLiteral("WM/AlbumArtist"), &AlbumArtist},
            {QStringLiteral("WM/Genre"), &Genre},
            {QStringLiteral("WM/Track"), &Track},
            {QStringLiteral("WM/TrackNumber"), &Track},
            {QStringLiteral("WM/BPM"), &BPM},
            {QStringLiteral("WM/PartOfSet"), &PartOfSet},
            {QStringLiteral("WM/Composer"), &Composer},
            {QStringLiteral("WM/Year"), &Year},
            {QStringLiteral("WM/ORIGINALARTIST"), &OrigArtist},
            {QStringLiteral("WM/URL"), &URL},
            {QStringLiteral("WM/USERWEBURL"), &URL},
            {QStringLiteral("WM/PROMOTIONURL"), &URL},
            {QStringLiteral("WM/ENCODEDBY"), &EncodedBy},
            {QStringLiteral("WM/CODEDBY"), &EncodedBy},
            {QStringLiteral("WM/LYRICS"), &Lyrics},
        };
        for (const auto &[name, value] : fields) {
            if (value->isEmpty())
                continue;
            if (!add(name, TypeText, toUtf16leZ(*value))) {
                Error = QStringLiteral("Text too long for a WMA header");
                return false;
            }
        }
        for (const TWMATag::AList *picture : wmPictures) {
            if (!add(QStringLiteral("WM/Picture"), TypeBytes, wmPictureValue(*picture))) {
                Error = QStringLiteral("Picture too big for a WMA header");
                return false;
            }
        }
        // Attributes that repeat a field of the Content Description under
        // its own name in another spelling (ffmpeg writes a lowercase
        // "title", a second "Author") carry the field's new value, or go
        // when it is empty; other programs would show the old one.
        const std::pair<QString, const QString *> repeated[] = {
            {QStringLiteral("TITLE"), &Title},         {QStringLiteral("AUTHOR"), &Artist},
            {QStringLiteral("ARTIST"), &Artist},       {QStringLiteral("COPYRIGHT"), &Copyright},
            {QStringLiteral("DESCRIPTION"), &Comment}, {QStringLiteral("COMMENT"), &Comment},
        };
        for (const TKeptAttribute &attribute : KeptAttributes_) {
            const QString upper = attribute.Name.toUpper();
            const QString *field = nullptr;
            for (const auto &[name, value] : repeated)
                if (upper == name)
                    field = value;
            if (field && attribute.Type == TypeText) {
                if (!field->isEmpty() && !add(attribute.Name, TypeText, toUtf16leZ(*field))) {
                    Error = QStringLiteral("Text too long for a WMA header");
                    return false;
                }
                continue;
            }
            if (!add(attribute.Name, attribute.Type, attribute.Value)) {
                Error = QStringLiteral("Damaged WMA extended content description");
                return false;
            }
        }
        if (count > 0xFFFF) {
            Error = QStringLiteral("Too many WMA attributes");
            return false;
        }
        out.append(ExtendedContentGuid);
        put64(out, uint64_t(ObjectHeaderSize + 2 + attributes.size()));
        put16(out, uint16_t(count));
        out.append(attributes);
    }

    const uint32_t objectCount = uint32_t(Unknown_.size() + StreamProperties_.size() + 3);
    patch64(out, 16, uint64_t(out.size()));
    patch32(out, 24, objectCount);
    // The file size in the File Properties Object follows the new header.
    patch64(out, filePropertiesAt + 40, uint64_t(out.size() + dataSize));
    return true;
}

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
    const int64_t sourceSize = source.size();
    const QByteArray start = source.read(30);
    const uint64_t sourceHeader = start.size() == 30 ? le64(start, 16) : 0;
    if (start.left(16) != HeaderGuid || sourceHeader < 30 || sourceHeader > uint64_t(sourceSize)) {
        Fail(QStringLiteral("Damaged WMA header"));
        return false;
    }
    QByteArray header;
    if (!BuildHeader(sourceSize - int64_t(sourceHeader), header)) {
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
    bool ok = target.write(header) == header.size()
              && tagio::copyRange(source, target, int64_t(sourceHeader), copied);
    const QString readError = source.error() != QFileDevice::NoError ? source.errorString() : QString();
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
    HeaderSize = header.size();
    FileSize = header.size() + copied;
    patch64(FileProperties_, 40, uint64_t(FileSize));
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
    if (file.write(data) != data.size())
        return int(file.error() != QFileDevice::NoError ? file.error() : QFileDevice::WriteError);
    return 0;
}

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
    if (image.size() > MaxImageFileSize) {
        Error = QStringLiteral("Filesize of image file is too big. WMA format understands less than ~64KB of data");
        return false;
    }
    AList picture;
    picture.MIME = mimeOfExtension(imageFileName);
    picture.PictureType = 3;
    picture.Description = description;
    picture.Data = image.readAll();
    Pictures.insert(Pictures.begin() + index, picture);
    return SaveTag();
}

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
    if (picture.size() <= MaxImageFileSize)
        return picture;
    TPicture image;
    if (!image.LoadFromData(picture))
        return picture;
    const TPicture rgb = image.Converted(TPicture::TPixels::Rgb32);
    const std::pair<const char *, int> tries[] = {{"PNG", -1}, {"JPEG", 90}, {"JPEG", 75}, {"JPEG", 60}, {"JPEG", 40}};
    for (const auto &[format, quality] : tries) {
        const TPicture &source = qstrcmp(format, "JPEG") == 0 ? rgb : image;
        const QByteArray encoded = source.Save(format, quality);
        if (!encoded.isEmpty() && encoded.size() <= MaxImageFileSize)
            return encoded;
    }
    return picture;
}

} // namespace

TTagWriteResult SaveWmaFromItem(const TTagWriteRequest &request)
{
    TWMATag tag;
    tag.ReadFromFile(request.FileName);
    tag.Title = request.Title;
    tag.Artist = request.Artist;
    tag.Album = request.Album;
    tag.Genre = request.Genre;
    tag.Track = request.TrackText;
    tag.Year = request.Year;
    tag.Lyrics = request.Lyrics;
    tag.URL = request.URL;

    // Every edit is checked before the file is written: a picture that
    // does not fit refuses the whole save.
    if (!request.NewPicture.isEmpty() && !tag.InsertPictureData(0, fittingPicture(request.NewPicture)))
        return TTagWriteResult::Failure(tag.Error);
    if (request.DeletePictureIndex >= 0 && !tag.RemovePicture(request.DeletePictureIndex))
        return TTagWriteResult::Failure(tag.Error);
    if (!tag.SaveTag())
        return TTagWriteResult::Failure(tag.Error);
    return {};
}
