/*
 * Converts between image bytes, FLAC picture records and the Ogg comment entries that carry such
 * records in base64. Parse takes a stored body apart, while FromPictureData works out the fields
 * from the image's own header and lays out a body in the same field order. The Ogg functions edit
 * the comment's entry list, and one shared test decides which entries are pictures, so an index
 * into the result of OggPictures also fits insertion and removal. Image details that cannot be
 * read stay 0 and do not make a record fail.
 */
#include "tags/FlacPicture.h"

#include "tags/VorbisComment.h"
#include "util/unPicture.h"
#include "util/unStringUtils.h"

namespace {

uint32_t be32(const char *p)
{
    const auto *u = reinterpret_cast<const uint8_t *>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3];
}

void appendBe32(QByteArray &out, uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

// Reads the big-endian fields of a record without reading past its end.
class BeReader {
public:
    // Only a reference is kept, so the byte array must outlive the reader.
    explicit BeReader(const QByteArray &data) : data_(data) {}
    bool u32(uint32_t &v)
    {
        // A failed read leaves both the position and the output untouched.
        if (data_.size() - pos_ < 4)
            return false;
        v = be32(data_.constData() + pos_);
        pos_ += 4;
        return true;
    }
    bool bytes(uint32_t n, QByteArray &out)
    {
        // The length comes from the file and may be as high as 4294967295; comparing in 64 bits
        // keeps it from turning negative.
        if (qint64(data_.size() - pos_) < qint64(n))
            return false;
        out = data_.mid(pos_, qsizetype(n));
        pos_ += qsizetype(n);
        return true;
    }
private:
    const QByteArray &data_;
    qsizetype pos_ = 0;
};

// Bits per pixel as a PNG header declares them (bit depth times the
// samples of the colour type); 0 when the header is not there.
uint32_t pngColourDepth(const QByteArray &data)
{
    // Signature (8), IHDR length and name (8), width, height, then the
    // bit depth and colour type bytes.
    if (data.size() < 26 || data.mid(12, 4) != "IHDR")
        return 0;
    // A bit depth of 8 with colour type 6 gives 32.
    const uint32_t bitDepth = uint8_t(data[24]);
    switch (uint8_t(data[25])) {
    case 0: return bitDepth;          // grey
    case 2: return bitDepth * 3;      // RGB
    case 3: return bitDepth;          // palette index
    case 4: return bitDepth * 2;      // grey with alpha
    case 6: return bitDepth * 4;      // RGBA
    default: return 0;
    }
}

// Bits per pixel of a JPEG: 8 per component of its first frame header.
uint32_t jpegColourDepth(const QByteArray &data)
{
    // Starts behind the two-byte start marker and hops from segment to segment. A segment length
    // includes its own two bytes but not the marker, so a 16-byte segment at 2 leads to 20.
    qsizetype pos = 2;
    while (pos + 4 <= data.size() && uint8_t(data[pos]) == 0xFF) {
        const uint8_t marker = uint8_t(data[pos + 1]);
        const qsizetype length = uint8_t(data[pos + 2]) << 8 | uint8_t(data[pos + 3]);
        // C4, C8 and CC lie in the same range but do not start a frame.
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
                                 && marker != 0xCC;
        // Byte 9 of the segment is the component count, behind marker, length, precision, height
        // and width; 3 components give 24.
        if (frameHeader)
            return pos + 9 < data.size() ? uint32_t(uint8_t(data[pos + 9])) * 8 : 0;
        if (length < 2)
            return 0;
        pos += 2 + length;
    }
    return 0;
}

constexpr char kOggEntryName[] = "METADATA_BLOCK_PICTURE";

bool isPictureEntry(const QByteArray &entry)
{
    // Requiring '=' also means that OggPictures finds a separator to cut the value at.
    return entry.contains('=') && TVorbisComment::UpperName(entry) == kOggEntryName;
}

// The place in the entry list of the index-th picture entry; the list's
// size when there are not that many.
size_t pictureEntryPlace(const std::vector<QByteArray> &entries, int index)
{
    int seen = 0;
    // The counter moves only on picture entries, because && skips it for the others. With title,
    // picture, artist, picture, index 1 gives place 3.
    for (size_t i = 0; i < entries.size(); ++i)
        if (isPictureEntry(entries[i]) && seen++ == index)
            return i;
    return entries.size();
}

} // namespace

namespace FlacPicture {

TFlacPicture Parse(const QByteArray &body)
{
    TFlacPicture p;
    p.BodyLength = uint32_t(body.size());
    p.Body = body;
    BeReader r(body);
    uint32_t n = 0;
    // The chain stops at the first field that does not fit. Each length is read into n just before
    // the bytes it measures, so the order of the terms is the record's layout.
    if (!r.u32(p.PictureType) || !r.u32(n) || !r.bytes(n, p.Mime) || !r.u32(n)
        || !r.bytes(n, p.Description) || !r.u32(p.Width) || !r.u32(p.Height)
        || !r.u32(p.ColourDepth) || !r.u32(p.Colours) || !r.u32(n))
        return p;
    r.bytes(n, p.Data);
    return p;
}

QByteArray MimeOf(const QByteArray &data)
{
    const QString extension = TUserStringUtils::PictureExtension(data);
    // The registered MIME name is image/jpeg, so the extension cannot simply be appended here.
    if (extension == QLatin1String("jpg"))
        return "image/jpeg";
    if (extension.isEmpty())
        return "application/octet-stream";
    return "image/" + extension.toLatin1();
}

std::optional<TFlacPicture> FromPictureData(const QByteArray &data)
{
    // The upper bound keeps the data length within the record's 32-bit length field.
    if (data.isEmpty() || data.size() > INT32_MAX)
        return std::nullopt;
    TFlacPicture p;
    p.PictureType = kFrontCover;
    p.Mime = MimeOf(data);
    const QSize size = TPicture::DeclaredSize(data);
    if (size.isValid()) {
        p.Width = uint32_t(size.width());
        p.Height = uint32_t(size.height());
    }
    if (p.Mime == "image/png")
        p.ColourDepth = pngColourDepth(data);
    else if (p.Mime == "image/jpeg")
        p.ColourDepth = jpegColourDepth(data);
    else if (p.Mime == "image/bmp" && data.size() >= 30)
        p.ColourDepth = uint8_t(data[28]) | uint8_t(data[29]) << 8;
    p.Data = data;

    // The order must match Parse. Eight 4-byte fields plus the strings make the size: a 1000-byte
    // PNG gives 32 + 9 + 1000 = 1041.
    appendBe32(p.Body, p.PictureType);
    appendBe32(p.Body, uint32_t(p.Mime.size()));
    p.Body += p.Mime;
    appendBe32(p.Body, 0);  // description
    appendBe32(p.Body, p.Width);
    appendBe32(p.Body, p.Height);
    appendBe32(p.Body, p.ColourDepth);
    appendBe32(p.Body, 0);  // colours: only indexed pictures count them
    appendBe32(p.Body, uint32_t(data.size()));
    p.Body += data;
    p.BodyLength = uint32_t(p.Body.size());
    return p;
}

} // namespace FlacPicture

namespace FlacPicture {

std::vector<TFlacPicture> OggPictures(const TVorbisComment &comment)
{
    std::vector<TFlacPicture> pictures;
    for (const QByteArray &entry : comment.Entries) {
        if (!isPictureEntry(entry))
            continue;
        const auto decoded = QByteArray::fromBase64Encoding(entry.mid(entry.indexOf('=') + 1));
        pictures.push_back(decoded ? Parse(*decoded) : TFlacPicture());
    }
    return pictures;
}

bool InsertOggPicture(TVorbisComment &comment, int index, const TFlacPicture &picture)
{
    const int count = int(OggPictures(comment).size());
    if (index < 0 || index > count || picture.Body.isEmpty())
        return false;
    // With title, picture, artist, picture, index 1 inserts at place 3 and index 2 at place 4,
    // right after the last picture.
    size_t place = comment.Entries.size();
    if (index < count)
        place = pictureEntryPlace(comment.Entries, index);
    else if (count > 0)
        place = pictureEntryPlace(comment.Entries, count - 1) + 1;
    const QByteArray entry = QByteArray(kOggEntryName) + '=' + picture.Body.toBase64();
    comment.Entries.insert(comment.Entries.begin() + qsizetype(place), entry);
    return true;
}

bool RemoveOggPicture(TVorbisComment &comment, int index)
{
    if (index < 0)
        return false;
    const size_t place = pictureEntryPlace(comment.Entries, index);
    if (place >= comment.Entries.size())
        return false;
    comment.Entries.erase(comment.Entries.begin() + qsizetype(place));
    return true;
}

} // namespace FlacPicture
