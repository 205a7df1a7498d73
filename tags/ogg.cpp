/*
 * Reads the Vorbis comments, pictures and audio properties of an Ogg Vorbis file and saves edited
 * comments by rebuilding its header pages. A read gathers the header packets from the first pages,
 * fills tag_, comment_ and pictures_ from the comment packet, and takes the length from the last
 * page. Setters change tag_, the picture methods change comment_ and pictures_, in memory alone;
 * read_ holds the tag_ values as last read or saved, so a save can tell which fields were edited.
 * SaveTag needs a good read before it: it scans the file again, lays comment and setup packets out
 * on new pages, and copies the audio behind them, renumbered if the page count changed.
 */
#include "tags/ogg.h"

#include "tags/CachedFile.h"
#include "tags/ID3v1.h"
#include "tags/TagByteIO.h"
#include "platform/unFileReplace.h"
#include "util/unNumbers.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cmath>

namespace {

const QString kErrNoFile = QStringLiteral("File does not exist!");
const QString kErrFormat = QStringLiteral("File does not contain a Ogg or wrong file format!");
// Used when the identification packet is missing or too short; kErrFormat covers a start that is
// no Ogg page, an unusable comment packet and the layouts SaveTag refuses.
const QString kErrShort = QStringLiteral("File does not contain a OGG or wrong file format!");
const QString kErrFile = QStringLiteral("File error!");

// Size of the fixed part of a page header; the lacing values follow it, then the body.
constexpr int kPageHeaderSize = 27;
constexpr uint8_t kContinued = 0x01;
constexpr uint8_t kEndOfStream = 0x04;
// Granule position with all bits set, which marks a page on which no packet ends.
constexpr uint64_t kNoGranule = ~uint64_t(0);

// The caller must have checked that four bytes are there. Going through uint8_t keeps bytes from
// 0x80 up from being sign-extended: 44 AC 00 00 gives 44100.
uint32_t le32(const char *p)
{
    const auto *u = reinterpret_cast<const uint8_t *>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

uint64_t le64(const char *p)
{
    return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

// Overwrites four bytes in place, which is how a sequence number or checksum is patched in a
// finished page.
void putLe32(char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char(v >> (8 * i));
}

void appendLe32(QByteArray &out, uint32_t v)
{
    char b[4];
    putLe32(b, v);
    out.append(b, 4);
}

// One Ogg page header as found in the file.
struct PageInfo {
    int64_t offset = 0;
    uint8_t headerType = 0;
    uint64_t granule = 0;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    // One length byte per segment. A value of 255 means that the packet goes on in the next
    // segment, a smaller one ends it.
    QByteArray lacing;
    int64_t bodySize = 0;
    int64_t bodyOffset() const { return offset + kPageHeaderSize + lacing.size(); }
    int64_t end() const { return bodyOffset() + bodySize; }
};

// Truncated also stands for the plain end of the file, where fewer than four bytes remain.
enum class PageRead { Ok, NotOgg, Truncated };

// Up to n bytes at the position (fewer at the end of the file). The reader
// takes the open file of one read; the save paths walk the QFile they copy.
QByteArray bytesAt(QFile &file, int64_t position, int64_t n)
{
    // This overload moves the position of the QFile, so code that mixes it with plain reads has to
    // seek again first.
    return file.seek(position) ? file.read(n) : QByteArray();
}

QByteArray bytesAt(TCachedFile &file, int64_t position, int64_t n)
{
    return file.Read(position, n);
}

// Fills page from the header and lacing values without loading the body; the body only has to fit
// in the file. On a result other than Ok, page may be partly filled and must not be used.
template <class File>
PageRead readPage(File &file, int64_t offset, int64_t fileSize, PageInfo &page)
{
    if (fileSize - offset < 4 || offset < 0)
        return PageRead::Truncated;
    const QByteArray h = bytesAt(file, offset, kPageHeaderSize);
    if (!h.startsWith("OggS"))
        return PageRead::NotOgg;
    // The signature is there, so a short header means a cut-off file, while a version byte other
    // than 0 is treated as not being Ogg.
    if (h.size() < kPageHeaderSize || h[4] != 0)
        return h.size() < kPageHeaderSize ? PageRead::Truncated : PageRead::NotOgg;
    page.offset = offset;
    page.headerType = uint8_t(h[5]);
    page.granule = le64(h.constData() + 6);
    page.serial = le32(h.constData() + 14);
    page.sequence = le32(h.constData() + 18);
    const int segments = uint8_t(h[26]);
    page.lacing = bytesAt(file, offset + kPageHeaderSize, segments);
    if (page.lacing.size() < segments)
        return PageRead::Truncated;
    // The body size is not stored but is the sum of the lacing values: 255, 255, 90 makes 600
    // bytes.
    page.bodySize = 0;
    for (char l : page.lacing)
        page.bodySize += uint8_t(l);
    return page.end() <= fileSize ? PageRead::Ok : PageRead::Truncated;
}

// The pages at the stream start that carry the three Vorbis header packets.
struct HeaderScan {
    PageRead firstPage = PageRead::NotOgg;
    uint32_t serial = 0;
    std::vector<PageInfo> pages;        // pages of the Vorbis stream, in order
    std::vector<QByteArray> packets;    // complete packets, at most three
    bool foreignPages = false;          // pages of another stream among them
    // True when packet 0 ends with the last segment of the first page, so that this page can be
    // copied unchanged by a save.
    bool firstPageHoldsOnlyPacket0 = false;
    // True when the third packet ends with the last segment of its page, so that no audio shares a
    // page with the headers.
    bool setupEndsPage = false;
};

// Collects up to three packets of the stream whose serial number the first page has. It stops
// quietly at a bad or cut-off page, so callers must check packets.size() before using a packet.
template <class File>
HeaderScan scanHeaders(File &file, int64_t start, int64_t fileSize)
{
    HeaderScan scan;
    // Lives outside the page loop because a packet may run over several pages; it is emptied when
    // a segment under 255 ends the packet.
    QByteArray current;
    int64_t pos = start;
    for (bool first = true; scan.packets.size() < 3; first = false) {
        PageInfo page;
        const PageRead r = readPage(file, pos, fileSize, page);
        if (first)
            scan.firstPage = r;
        if (r != PageRead::Ok)
            break;
        if (first)
            scan.serial = page.serial;
        pos = page.end();
        if (page.serial != scan.serial) {
            // Pages of other streams are skipped, which is enough for reading; SaveTag refuses
            // such a file because it replaces one unbroken run of header pages.
            scan.foreignPages = true;
            continue;
        }
        const QByteArray body = bytesAt(file, page.bodyOffset(), page.bodySize);
        // A short read must stop here, since the appends below trust the lacing values to stay
        // inside the body.
        if (body.size() != page.bodySize)
            break;
        scan.pages.push_back(page);
        int64_t off = 0;
        for (int i = 0; i < page.lacing.size(); ++i) {
            const int seg = uint8_t(page.lacing[i]);
            current.append(body.constData() + off, seg);
            off += seg;
            if (seg == 255)
                continue;
            scan.packets.push_back(current);
            current.clear();
            const bool lastOnPage = i == page.lacing.size() - 1;
            if (first && scan.packets.size() == 1)
                scan.firstPageHoldsOnlyPacket0 = lastOnPage;
            if (scan.packets.size() == 3) {
                scan.setupEndsPage = lastOnPage;
                break;
            }
        }
    }
    return scan;
}

// Lays packets out on new pages of at most 255 lacing values each, as the
// header pages of a Vorbis stream: granule 0 on every page where a packet
// ends, -1 where none does.
std::vector<QByteArray> layoutPages(const std::vector<QByteArray> &packets, uint32_t serial,
                                    uint32_t firstSequence, bool endOfStream)
{
    struct Segment {
        const QByteArray *packet;
        int offset;
        int length;
        bool endsPacket;
    };
    // The segments point into packets, which must stay alive and unchanged until the pages are
    // built.
    std::vector<Segment> segments;
    for (const QByteArray &p : packets) {
        int off = 0;
        // The closing segment is always shorter than 255, if need be empty: 600 bytes give 255,
        // 255, 90, and 255 bytes give 255, 0. Without that 0 a reader would join the next packet
        // to this one.
        for (; p.size() - off >= 255; off += 255)
            segments.push_back({&p, off, 255, false});
        segments.push_back({&p, off, int(p.size() - off), true});
    }

    std::vector<QByteArray> pages;
    for (size_t first = 0; first < segments.size(); first += 255) {
        const size_t last = std::min(segments.size(), first + 255);
        bool anyEnds = false;
        QByteArray lacing;
        QByteArray body;
        for (size_t i = first; i < last; ++i) {
            const Segment &s = segments[i];
            anyEnds = anyEnds || s.endsPacket;
            lacing.append(char(s.length));
            body.append(s.packet->constData() + s.offset, s.length);
        }
        // An offset above 0 means that the packet began on the page before. With 255 full segments
        // on one page, the next page starts at offset 65025 and is marked as continued.
        uint8_t type = segments[first].offset > 0 ? kContinued : 0;
        if (endOfStream && last == segments.size())
            type |= kEndOfStream;
        QByteArray page("OggS", 4);
        page.append('\0');
        page.append(char(type));
        const uint64_t granule = anyEnds ? 0 : kNoGranule;
        appendLe32(page, uint32_t(granule));
        appendLe32(page, uint32_t(granule >> 32));
        appendLe32(page, serial);
        appendLe32(page, firstSequence + uint32_t(pages.size()));
        // The checksum is calculated with its own field set to zero, so zero is written here and
        // replaced once the page is complete.
        appendLe32(page, 0);
        page.append(char(lacing.size()));
        page += lacing;
        page += body;
        putLe32(page.data() + 22, TOgg::OggCrc(page.constData(), size_t(page.size())));
        pages.push_back(page);
    }
    return pages;
}

// Reads little-endian lengths and strings of a comment packet without ever
// reading past its end.
class LeReader {
public:
    LeReader(const QByteArray &data, qsizetype pos) : data_(data), pos_(pos) {}
    bool u32(uint32_t &v)
    {
        if (data_.size() - pos_ < 4)
            return false;
        v = le32(data_.constData() + pos_);
        pos_ += 4;
        return true;
    }
    bool bytes(uint32_t n, QByteArray &out)
    {
        // Compared in 64 bits, so that a length near 4 GB from a damaged file is refused instead
        // of turning negative where qsizetype has 32 bits.
        if (qint64(data_.size() - pos_) < qint64(n))
            return false;
        out = data_.mid(pos_, qsizetype(n));
        pos_ += qsizetype(n);
        return true;
    }
    bool byte(uint8_t &b)
    {
        if (pos_ >= data_.size())
            return false;
        b = uint8_t(data_[pos_++]);
        return true;
    }
    qsizetype pos() const { return pos_; }
private:
    // A reference, not a copy: the packet must outlive the reader.
    const QByteArray &data_;
    qsizetype pos_;
};

// Index of the list genre equal to the text (case ignored), else "Other".
uint8_t genreIdOf(const QString &genre)
{
    return FindId3Genre(genre).value_or(Id3GenreOther);
}

// Size of an ID3v2 tag in front of the Ogg data, or 0 if there is none. The size bytes carry seven
// bits each, so a set top bit rules the header out; 00 00 02 01 means 2 * 128 + 1 = 257, plus 10
// for the header makes 267.
template <class File>
int64_t leadingTagSize(File &file)
{
    const QByteArray h = bytesAt(file, 0, 10);
    if (h.size() < 10 || !h.startsWith("ID3"))
        return 0;
    const auto *u = reinterpret_cast<const uint8_t *>(h.constData());
    if (u[3] == 0xFF || u[4] == 0xFF || (u[6] | u[7] | u[8] | u[9]) & 0x80)
        return 0;
    return (int64_t(u[6]) << 21 | int64_t(u[7]) << 14 | int64_t(u[8]) << 7 | u[9]) + 10;
}

// Granule position of the last page of the stream, or 0 when none is found.
// A page is at most 65307 bytes long, so the last one starts in the final
// 64 KiB; a page wholly inside the window must also pass its checksum.
uint64_t lastGranule(TCachedFile &file, int64_t start, int64_t fileSize, uint32_t serial)
{
    // The largest page is 27 + 255 + 255 * 255 = 65307 bytes; the window adds 64 KiB to that, and
    // is cut to the stream in smaller files.
    const int64_t window = qMin<int64_t>(fileSize - start, 65307 + 65536);
    if (window < kPageHeaderSize)
        return 0;
    const QByteArray tail = bytesAt(file, fileSize - window, window);
    // Searching backwards makes the first page that passes the checks the last one of the stream.
    for (qsizetype k = tail.size() - kPageHeaderSize; k >= 0; --k) {
        const char *p = tail.constData() + k;
        if (p[0] != 'O' || p[1] != 'g' || p[2] != 'g' || p[3] != 'S' || p[4] != 0)
            continue;
        const uint64_t granule = le64(p + 6);
        // Pages of other streams, and pages on which no packet ends, tell nothing about this
        // stream's length, so the search goes on before them.
        if (le32(p + 14) != serial || granule == kNoGranule)
            continue;
        const int segments = uint8_t(p[26]);
        if (k + kPageHeaderSize + segments <= tail.size()) {
            qsizetype size = kPageHeaderSize + segments;
            for (int i = 0; i < segments; ++i)
                size += uint8_t(p[kPageHeaderSize + i]);
            if (k + size <= tail.size()) {
                // The four signature bytes can also turn up inside audio data; the checksum, taken
                // over a copy with its field zeroed, tells a real page from such a chance match.
                QByteArray page = tail.mid(k, size);
                putLe32(page.data() + 22, 0);
                if (TOgg::OggCrc(page.constData(), size_t(size)) != le32(p + 22))
                    continue;
            }
        }
        return granule;
    }
    return 0;
}

bool copyRange(QFile &from, int64_t start, int64_t end, QIODevice &to)
{
    // An empty range counts as success, as when nothing follows the header pages.
    return end <= start || tagio::copyRange(from, to, start, end - start);
}

// Copies the pages from start to the end of the file, moving the sequence
// number of every page of the stream by delta and fixing its checksum. Bytes
// that are not a page (trailing junk) are copied as they are.
bool copyRenumbered(QFile &from, int64_t start, int64_t fileSize, uint32_t serial,
                    int64_t delta, QIODevice &to)
{
    int64_t pos = start;
    // Set after the page that ends the stream, so that a later stream in the file that uses the
    // same serial number keeps its own numbering.
    bool streamEnded = false;
    while (pos < fileSize) {
        PageInfo page;
        if (readPage(from, pos, fileSize, page) != PageRead::Ok)
            return copyRange(from, pos, fileSize, to);
        // readPage has moved the file position, so it must be put back to the start of the page.
        if (!from.seek(pos))
            return false;
        QByteArray bytes = from.read(page.end() - pos);
        if (bytes.size() != page.end() - pos)
            return false;
        if (page.serial == serial && !streamEnded) {
            // The sum is taken in 64 bits and cut to 32, so a negative delta works too: sequence 7
            // with delta -1 becomes 6.
            putLe32(bytes.data() + 18, uint32_t(int64_t(page.sequence) + delta));
            putLe32(bytes.data() + 22, 0);
            putLe32(bytes.data() + 22, TOgg::OggCrc(bytes.constData(), size_t(bytes.size())));
            streamEnded = (page.headerType & kEndOfStream) != 0;
        }
        if (to.write(bytes) != bytes.size())
            return false;
        pos = page.end();
    }
    return true;
}

} // namespace

// Table-driven CRC-32 as Ogg uses it: polynomial 0x04C11DB7, highest bit first, no final
// inversion. The crc argument carries on from the bytes before, and the table is built once, on
// the first call.
uint32_t TOgg::OggCrc(const char *data, size_t size, uint32_t crc)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ uint8_t(data[i])) & 0xFF];
    return crc;
}

// onFileNameChange is called after the read and even if that failed, so a listener has to look at
// the result itself.
void TOgg::SetFileName(const QString &fileName)
{
    fileName_ = fileName;
    ReadTag();
    if (onFileNameChange)
        onFileNameChange(this);
}

void TOgg::SetFile(TCachedFile &file)
{
    fileName_ = file.FileName();
    ReadTag(file);
    if (onFileNameChange)
        onFileNameChange(this);
}

bool TOgg::ReadTag()
{
    TCachedFile file(fileName_);
    return ReadTag(file);
}

bool TOgg::ReadTag(TCachedFile &file)
{
    // Everything is reset before the file is looked at, so a failed read leaves no values of the
    // file before.
    error_.clear();
    valid_ = false;
    tag_ = TOggVorbis();
    comment_ = TVorbisComment();
    pictures_.clear();
    fileLength_ = leadingTagSize_ = 0;
    channels_ = 0;
    sampleRate_ = nominalBitrate_ = 0;
    sampleCount_ = 0;

    if (!file.IsOpen()) {
        error_ = QFileInfo::exists(fileName_) ? kErrFile : kErrNoFile;
    } else {
        fileLength_ = file.Size();
        leadingTagSize_ = leadingTagSize(file);
        const HeaderScan scan = scanHeaders(file, leadingTagSize_, fileLength_);
        if (scan.firstPage == PageRead::NotOgg) {
            error_ = kErrFormat;
        } else if (scan.packets.empty() || scan.packets[0].size() < 30
                   || !scan.packets[0].startsWith("\x01vorbis")) {
            error_ = kErrShort;
        } else {
            // The identification packet has the channel count at byte 11, the sample rate at 12
            // and the nominal bit rate at 20; the check for 30 bytes above covers these reads.
            const char *id = scan.packets[0].constData();
            channels_ = uint8_t(id[11]);
            sampleRate_ = le32(id + 12);
            nominalBitrate_ = le32(id + 20);
            // Taken before the comment packet is checked, so the audio properties are there even
            // when the comments turn out to be unusable.
            sampleCount_ = lastGranule(file, leadingTagSize_, fileLength_, scan.serial);
            if (scan.packets.size() < 2 || !scan.packets[1].startsWith("\x03vorbis")) {
                error_ = kErrFormat;
            } else {
                const QByteArray &packet = scan.packets[1];
                // Skips the type byte and the six letters "vorbis".
                qsizetype pos = 7;
                const bool complete = comment_.Parse(packet, pos);
                LeReader r(packet, pos);
                for (const TVorbisFieldNames &f : kVorbisFieldNames)
                    tag_.*f.field = comment_.FirstValue(f.ogg);
                uint8_t framing = 0;
                // After the comments comes a framing byte whose lowest bit must be set; without it
                // the packet counts as damaged and the read fails.
                if (complete && r.byte(framing) && (framing & 1)) {
                    tag_.Size = uint32_t(r.pos() - 7);
                    pictures_ = FlacPicture::OggPictures(comment_);
                    valid_ = true;
                } else {
                    error_ = kErrFormat;
                }
            }
        }
    }
    tag_.GenreID = genreIdOf(tag_.Genre);
    // Copied after GenreID is worked out; otherwise an untouched genre would look edited in
    // EditedComment.
    read_ = tag_;
    if (!valid_ && onError)
        onError(this, error_);
    return valid_;
}

// Gives a copy of comment_ with the edited fields set; comment_ itself stays as it is until the
// save has succeeded. It may also change tag_.Genre, and does so before the comparison below so
// that the new name is written.
TVorbisComment TOgg::EditedComment()
{
    // A genre set since the read (as text or as a list number) is written
    // as the list's name when it is one; an untouched genre stays as stored.
    if (tag_.GenreID != read_.GenreID || tag_.Genre != read_.Genre) {
        if (tag_.GenreID != Id3GenreOther)
            tag_.Genre = Id3GenreName(tag_.GenreID);
    }
    TVorbisComment edited = comment_;
    // tag_ holds just the first value of a field, so setting an unchanged one could lose further
    // values; those fields are left alone.
    for (const TVorbisFieldNames &f : kVorbisFieldNames)
        if (tag_.*f.field != read_.*f.field)
            edited.Set(f.ogg, tag_.*f.field);
    return edited;
}

// Counterpart of the parsing in ReadTag: seven header bytes, the comments, then the framing byte
// with its bit set.
QByteArray TOgg::BuildCommentPacket(const TVorbisComment &comment)
{
    QByteArray packet("\x03vorbis", 7);
    packet += comment.Serialize();
    packet.append('\x01');
    return packet;
}

bool TOgg::SaveTag()
{
    error_.clear();
    if (!QFileInfo::exists(fileName_)) {
        error_ = kErrNoFile;
        return false;
    }
    if (!valid_) {
        // Without a good read there is no page layout to work from.
        error_ = kErrFormat;
        return false;
    }

    QFile source(fileName_);
    if (!source.open(QIODevice::ReadOnly)) {
        error_ = kErrFile;
        return false;
    }
    const int64_t fileSize = source.size();
    // The page layout is taken afresh from the file on disk, while the comments to write come from
    // memory.
    const int64_t start = leadingTagSize(source);
    const HeaderScan scan = scanHeaders(source, start, fileSize);
    // The first page must hold the identification header alone and the
    // setup header must end its page, as Vorbis streams have them; other
    // layouts are not rewritten.
    if (scan.packets.size() < 3 || scan.foreignPages || !scan.firstPageHoldsOnlyPacket0
        || !scan.setupEndsPage || scan.pages.size() < 2 || !scan.packets[1].startsWith("\x03vorbis")) {
        error_ = kErrFormat;
        return false;
    }
    // The first page is copied as it is, along with a leading tag; the new pages replace the
    // header pages after it and number on from it.
    const PageInfo &first = scan.pages.front();
    const PageInfo &lastHeader = scan.pages.back();
    TVorbisComment edited = EditedComment();
    const std::vector<QByteArray> pages = layoutPages(
        {BuildCommentPacket(edited), scan.packets[2]}, scan.serial, first.sequence + 1,
        (lastHeader.headerType & kEndOfStream) != 0);
    // Change in the number of pages after the first. With three old header pages and five new ones
    // it is 5 - 2 = 3, and the later pages of the stream move up by 3.
    const int64_t delta = int64_t(pages.size()) - int64_t(scan.pages.size() - 1);

    TFileReplacement out(fileName_);
    bool ok = out.open(QIODevice::WriteOnly) && copyRange(source, 0, first.end(), out);
    for (const QByteArray &page : pages)
        ok = ok && out.write(page) == page.size();
    if (ok) {
        // With an equal page count the old sequence numbers and checksums still hold, so the rest
        // can be copied in one go.
        ok = delta == 0 ? copyRange(source, lastHeader.end(), fileSize, out)
                        : copyRenumbered(source, lastHeader.end(), fileSize, scan.serial, delta, out);
    }
    // Closed before the commit, since Windows can refuse to replace a file that is still open.
    source.close();
    if (!ok) {
        out.cancelWriting();
        error_ = kErrFile;
        return false;
    }
    if (!out.commit()) {
        error_ = kErrFile;
        return false;
    }
    // Done after the commit, so a failed save keeps the edits pending and can be tried again; from
    // here on the saved values are what later edits are compared with.
    comment_ = std::move(edited);
    read_ = tag_;
    return true;
}

// Changes memory alone; SaveTag writes it. comment_ and pictures_ must keep the same pictures in
// the same order, so pictures_ is touched only after the insert into comment_ has accepted the
// index.
bool TOgg::AddPicture(int index, const QByteArray &data)
{
    error_.clear();
    const std::optional<TFlacPicture> picture = FlacPicture::FromPictureData(data);
    if (!picture || !FlacPicture::InsertOggPicture(comment_, index, *picture)) {
        error_ = picture ? QStringLiteral("No picture place %1").arg(index) : QStringLiteral("Not a picture");
        return false;
    }
    pictures_.insert(pictures_.begin() + index, *picture);
    if (onChange)
        onChange(this);
    return true;
}

bool TOgg::DeletePicture(int index)
{
    error_.clear();
    // This check also guards the erase below, which must not get an index out of range.
    if (!FlacPicture::RemoveOggPicture(comment_, index)) {
        error_ = QStringLiteral("The file has no picture %1").arg(index);
        return false;
    }
    pictures_.erase(pictures_.begin() + index);
    if (onChange)
        onChange(this);
    return true;
}

int TOgg::frequency() const
{
    // Vorbis allows any rate; reject only values no real stream has.
    return (sampleRate_ >= 1 && sampleRate_ <= 768000) ? int(sampleRate_) : 0;
}

// Whole kbit/s, or 0 when unusable: 128000 gives 128, while 999 gives 0, as does an unset rate
// stored as -1.
int TOgg::BitrateNominal() const
{
    const uint32_t kbps = nominalBitrate_ / 1000;
    return (kbps >= 1 && kbps <= 2000) ? int(kbps) : 0;
}

QString TOgg::ChannelMode() const
{
    switch (channels_) {
    case 1:
        return QStringLiteral("Mono");
    case 2:
        return QStringLiteral("Stereo");
    default:
        return QStringLiteral("unknown");
    }
}

// The sample count wins when there is one: 441000 samples at 44100 Hz are 10 seconds, fractions
// dropped. If the rate is unusable the result is then 0, without trying the bit rate.
int TOgg::DurationInSeconds() const
{
    if (sampleCount_ > 0)
        return frequency() > 0 ? int(sampleCount_ / uint64_t(frequency())) : 0;
    const int kbps = BitrateNominal();
    // One kbit/s is 125 bytes a second, so 1600000 bytes at 128 kbit/s make 100 seconds. A leading
    // tag holds no audio and is taken off first.
    if (kbps > 0 && channels_ > 0) {
        // The nominal bit rate covers all channels together.
        const double seconds = double(fileLength_ - leadingTagSize_) / kbps / 125.0;
        return RoundedInt(seconds);
    }
    return 0;
}

// Hours, minutes and seconds: 3725 gives 01:02:05.
QString TOgg::Duration() const
{
    const int s = DurationInSeconds();
    return QString::asprintf("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
}

// Number and text are both updated before onChange is called. Setting the same text again keeps
// the present number.
void TOgg::setGenre(const QString &v)
{
    if (v != tag_.Genre)
        tag_.GenreID = genreIdOf(v);
    set(tag_.Genre, v);
}

// Numbers above 147 are stored as 12. The genre text stays as it was until EditedComment puts in
// the list name during a save.
void TOgg::setGenreID(uint8_t id)
{
    tag_.GenreID = id > 147 ? 12 : id;
    if (onChange)
        onChange(this);
}

void TOgg::set(QString &field, const QString &value)
{
    field = value;
    if (onChange)
        onChange(this);
}

// Reads the file, applies the request in memory and writes once at the end, so a picture that
// fails leaves the file untouched. A failed read is not checked here, because SaveTag refuses to
// write after one.
TTagWriteResult SaveOggFromItem(const TTagWriteRequest &request)
{
    TOgg ogg;
    ogg.SetFileName(request.FileName);
    SetVorbisItemFields(ogg, request);
    // The pending picture goes in front of the stored ones; the index of a
    // removal counts it.
    if (!request.NewPicture.isEmpty() && !ogg.AddPicture(0, request.NewPicture))
        return TTagWriteResult::Failure(ogg.Error());
    // With a new picture in place 0, index 1 removes the picture that was first in the file.
    if (request.DeletePictureIndex >= 0 && !ogg.DeletePicture(request.DeletePictureIndex))
        return TTagWriteResult::Failure(ogg.Error());
    if (!ogg.SaveTag())
        return TTagWriteResult::Failure(ogg.Error());
    return {};
}
