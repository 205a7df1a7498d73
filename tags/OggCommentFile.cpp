#include "tags/OggCommentFile.h"

#include "platform/unFileReplace.h"
#include "tags/CachedFile.h"
#include "tags/TagByteIO.h"
#include "tags/ogg.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QString kErrNoFile = QStringLiteral("File does not exist!");
const QString kErrFormat = QStringLiteral("File does not contain an Opus or FLAC stream in Ogg or wrong file format!");
const QString kErrLayout = QStringLiteral("The Ogg header pages of this file are laid out in a way that cannot be rewritten!");
const QString kErrFile = QStringLiteral("File error!");

constexpr int kPageHeaderSize = 27;
constexpr uint8_t kContinued = 0x01;
constexpr uint8_t kEndOfStream = 0x04;
constexpr uint64_t kNoGranule = ~uint64_t(0);
// FLAC in Ogg: "\x7F" "FLAC", version 1.0, header packet count, "fLaC",
// then the STREAMINFO block (4-byte block header and 34 bytes).
constexpr int kFlacFirstPacketSize = 13 + 4 + 34;
constexpr int kFlacCommentBlock = 4;
// A comment packet (and so the pages read for it) stays below this size.
constexpr int64_t kMaxHeaderBytes = 64 * 1024 * 1024;

uint32_t le32(const char *p)
{
    const auto *u = reinterpret_cast<const uint8_t *>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

uint64_t le64(const char *p)
{
    return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

void putLe32(char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char(v >> (8 * i));
}

uint32_t be(const QByteArray &b, qsizetype at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | uint8_t(b[at + i]);
    return v;
}

void setPageChecksum(QByteArray &page)
{
    putLe32(page.data() + 22, 0);
    putLe32(page.data() + 22, TOgg::OggCrc(page.constData(), size_t(page.size())));
}

struct Page {
    int64_t offset = 0;
    uint8_t type = 0;
    uint64_t granule = 0;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    QByteArray lacing;
    int64_t bodySize = 0;
    int64_t bodyOffset() const { return offset + kPageHeaderSize + lacing.size(); }
    int64_t end() const { return bodyOffset() + bodySize; }
};

bool readPage(TCachedFile &file, int64_t offset, Page &page)
{
    const QByteArray h = file.Read(offset, kPageHeaderSize);
    if (h.size() < kPageHeaderSize || !h.startsWith("OggS") || h[4] != 0)
        return false;
    page.offset = offset;
    page.type = uint8_t(h[5]);
    page.granule = le64(h.constData() + 6);
    page.serial = le32(h.constData() + 14);
    page.sequence = le32(h.constData() + 18);
    const int segments = uint8_t(h[26]);
    page.lacing = file.Read(offset + kPageHeaderSize, segments);
    if (page.lacing.size() < segments)
        return false;
    page.bodySize = 0;
    for (char l : page.lacing)
        page.bodySize += uint8_t(l);
    return page.end() <= file.Size();
}

TOggCodec codecOf(const QByteArray &packet)
{
    if (packet.startsWith("\x01vorbis"))
        return TOggCodec::Vorbis;
    if (packet.startsWith("OpusHead"))
        return TOggCodec::Opus;
    if (packet.startsWith("\x7F" "FLAC"))
        return TOggCodec::Flac;
    return TOggCodec::Unknown;
}

// The header packets at the start of the first logical stream and the
// pages that carry them.
struct HeaderScan {
    uint32_t serial = 0;
    std::vector<Page> pages;
    std::vector<QByteArray> packets;
    bool foreignPages = false;        // pages of another stream among them
    bool firstPageHoldsOnlyFirst = false;
    bool lastEndsPage = false;
};

// How many header packets the codec has, judged from those read so far;
// 0 while that is not known yet.
size_t headerPacketCount(const std::vector<QByteArray> &packets)
{
    if (packets.empty())
        return 0;
    switch (codecOf(packets.front())) {
    case TOggCodec::Opus:
        return 2;
    case TOggCodec::Flac: {
        const QByteArray &first = packets.front();
        const uint32_t listed = first.size() >= 9 ? be(first, 7, 2) : 0;
        if (listed > 0)
            return std::min<size_t>(1 + listed, 1 + 128);
        // No count given: the block with the last-block flag ends the list.
        const QByteArray &last = packets.back();
        if (packets.size() > 1 && !last.isEmpty() && (uint8_t(last[0]) & 0x80))
            return packets.size();
        return packets.size() >= 129 ? packets.size() : 0;
    }
    default:
        return 1;
    }
}

HeaderScan scanHeaders(TCachedFile &file)
{
    HeaderScan scan;
    QByteArray current;
    int64_t pos = 0;
    int64_t bytesRead = 0;
    for (bool first = true;; first = false) {
        const size_t wanted = headerPacketCount(scan.packets);
        if (wanted != 0 && scan.packets.size() >= wanted)
            break;
        Page page;
        if (!readPage(file, pos, page))
            break;
        pos = page.end();
        if (first)
            scan.serial = page.serial;
        if (page.serial != scan.serial) {
            scan.foreignPages = true;
            continue;
        }
        bytesRead += page.bodySize;
        if (bytesRead > kMaxHeaderBytes)
            break;
        const QByteArray body = file.Read(page.bodyOffset(), page.bodySize);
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
                scan.firstPageHoldsOnlyFirst = lastOnPage;
            const size_t count = headerPacketCount(scan.packets);
            if (count != 0 && scan.packets.size() >= count) {
                scan.lastEndsPage = lastOnPage;
                break;
            }
        }
    }
    const size_t wanted = headerPacketCount(scan.packets);
    if (wanted == 0 || scan.packets.size() < wanted)
        scan.packets.clear();
    return scan;
}

// The granule of the last page of the stream whose checksum holds, or 0.
// A page is at most 65307 bytes long, so the last one starts in the final
// 64 KiB and a bit.
uint64_t lastGranule(TCachedFile &file, uint32_t serial)
{
    const int64_t window = std::min<int64_t>(file.Size(), 65307 + 65536);
    const QByteArray tail = file.Read(file.Size() - window, window);
    for (qsizetype k = tail.size() - kPageHeaderSize; k >= 0; --k) {
        const char *p = tail.constData() + k;
        if (p[0] != 'O' || p[1] != 'g' || p[2] != 'g' || p[3] != 'S' || p[4] != 0)
            continue;
        const uint64_t granule = le64(p + 6);
        if (le32(p + 14) != serial || granule == kNoGranule)
            continue;
        const int segments = uint8_t(p[26]);
        if (k + kPageHeaderSize + segments > tail.size())
            continue;
        qsizetype size = kPageHeaderSize + segments;
        for (int i = 0; i < segments; ++i)
            size += uint8_t(p[kPageHeaderSize + i]);
        if (k + size > tail.size())
            continue;
        QByteArray page = tail.mid(k, size);
        setPageChecksum(page);
        if (page.mid(22, 4) != tail.mid(k + 22, 4))
            continue;
        return granule;
    }
    return 0;
}

// New header pages for the packets, every one starting on a fresh page, of
// at most 255 lacing values each; granule 0 where a packet ends, -1 where
// none does.
std::vector<QByteArray> layoutPages(const std::vector<QByteArray> &packets, uint32_t serial,
                                    uint32_t firstSequence)
{
    std::vector<QByteArray> pages;
    for (const QByteArray &packet : packets) {
        qsizetype off = 0;
        bool more = true;
        while (more) {
            QByteArray lacing;
            QByteArray body;
            bool ends = false;
            const uint8_t type = off > 0 ? kContinued : 0;
            while (lacing.size() < 255) {
                const qsizetype seg = std::min<qsizetype>(255, packet.size() - off);
                lacing.append(char(seg));
                body.append(packet.constData() + off, seg);
                off += seg;
                if (seg < 255) {
                    ends = true;
                    break;
                }
            }
            more = !ends;
            QByteArray page("OggS\0", 5);
            page.append(char(type));
            const uint64_t granule = ends ? 0 : kNoGranule;
            page.append(QByteArray(8, '\0'));
            putLe32(page.data() + 6, uint32_t(granule));
            putLe32(page.data() + 10, uint32_t(granule >> 32));
            page.append(QByteArray(12, '\0'));
            putLe32(page.data() + 14, serial);
            putLe32(page.data() + 18, firstSequence + uint32_t(pages.size()));
            page.append(char(lacing.size()));
            page += lacing;
            page += body;
            setPageChecksum(page);
            pages.push_back(page);
        }
    }
    return pages;
}

// Copies the pages from start to the end, moving the sequence numbers of
// the stream's pages by delta; bytes that are no page are copied as they are.
bool copyRenumbered(TCachedFile &file, int64_t start, uint32_t serial, int64_t delta, QIODevice &to)
{
    int64_t pos = start;
    while (pos < file.Size()) {
        Page page;
        if (!readPage(file, pos, page))
            return tagio::copyRange(file.Device(), to, pos, file.Size() - pos);
        QByteArray bytes = file.Read(pos, page.end() - pos);
        if (bytes.size() != page.end() - pos)
            return false;
        if (page.serial == serial && delta != 0) {
            putLe32(bytes.data() + 18, uint32_t(int64_t(page.sequence) + delta));
            setPageChecksum(bytes);
        }
        if (to.write(bytes) != bytes.size())
            return false;
        pos = page.end();
    }
    return true;
}

} // namespace

TOggCodec OggStreamCodec(TCachedFile &file)
{
    Page page;
    if (!readPage(file, 0, page) || page.lacing.isEmpty())
        return TOggCodec::Unknown;
    return codecOf(file.Read(page.bodyOffset(), std::min<int64_t>(page.bodySize, 16)));
}

void TOggCommentFile::reset()
{
    error_.clear();
    valid_ = false;
    codec_ = TOggCodec::Unknown;
    tag_ = read_ = TVorbisFields();
    comment_ = TVorbisComment();
    commentPrefix_.clear();
    commentSuffix_.clear();
    commentPacket_ = 1;
    fileSize_ = 0;
    sampleRate_ = 0;
    channels_ = preSkip_ = 0;
    totalSamples_ = lastGranule_ = 0;
}

const TVorbisNames &TOggCommentFile::namesOf(const TVorbisFieldNames &field) const
{
    // FLAC in Ogg carries FLAC's comment, so it takes FLAC's names.
    return codec_ == TOggCodec::Flac ? field.flac : field.ogg;
}

bool TOggCommentFile::ReadFile(const QString &fileName)
{
    TCachedFile file(fileName);
    return ReadFrom(file);
}

bool TOggCommentFile::readIdentification(const QByteArray &packet)
{
    codec_ = codecOf(packet);
    if (codec_ == TOggCodec::Opus) {
        if (packet.size() < 19)
            return false;
        channels_ = uint8_t(packet[9]);
        preSkip_ = int(tagio::le16(packet, 10));
        sampleRate_ = 48000;
        return channels_ > 0;
    }
    if (codec_ == TOggCodec::Flac) {
        if (packet.size() < kFlacFirstPacketSize || packet.mid(9, 4) != "fLaC")
            return false;
        const qsizetype info = 17;   // STREAMINFO's body
        sampleRate_ = be(packet, info + 10, 3) >> 4;
        channels_ = int((uint8_t(packet[info + 12]) >> 1) & 0x07) + 1;
        totalSamples_ = uint64_t(uint8_t(packet[info + 13]) & 0x0F) << 32 | be(packet, info + 14, 4);
        return sampleRate_ > 0;
    }
    return false;
}

bool TOggCommentFile::ReadFrom(TCachedFile &file)
{
    reset();
    fileName_ = file.FileName();
    if (!file.IsOpen()) {
        error_ = QFileInfo::exists(fileName_) ? kErrFile : kErrNoFile;
        return false;
    }
    fileSize_ = file.Size();
    const HeaderScan scan = scanHeaders(file);
    if (scan.packets.size() < 2 || !readIdentification(scan.packets.front())) {
        codec_ = scan.packets.empty() ? TOggCodec::Unknown : codecOf(scan.packets.front());
        error_ = kErrFormat;
        return false;
    }
    lastGranule_ = lastGranule(file, scan.serial);

    // Where the comment stands in its packet.
    qsizetype start = 0;
    if (codec_ == TOggCodec::Opus) {
        if (!scan.packets[1].startsWith("OpusTags")) {
            error_ = kErrFormat;
            return false;
        }
        start = 8;
    } else {
        commentPacket_ = -1;
        for (size_t i = 1; i < scan.packets.size() && commentPacket_ < 0; ++i)
            if (scan.packets[i].size() >= 4 && (uint8_t(scan.packets[i][0]) & 0x7F) == kFlacCommentBlock)
                commentPacket_ = int(i);
        if (commentPacket_ < 0) {
            error_ = kErrFormat;
            return false;
        }
        start = 4;
    }
    const QByteArray &packet = scan.packets[size_t(commentPacket_)];
    qsizetype pos = start;
    if (!comment_.Parse(packet, pos)) {
        error_ = kErrFormat;
        return false;
    }
    commentPrefix_ = packet.left(start);
    commentSuffix_ = packet.mid(pos);
    for (const TVorbisFieldNames &f : kVorbisFieldNames)
        tag_.*f.field = comment_.FirstValue(namesOf(f));
    read_ = tag_;
    valid_ = true;
    return true;
}

QByteArray TOggCommentFile::EditedPacket() const
{
    TVorbisComment edited = comment_;
    for (const TVorbisFieldNames &f : kVorbisFieldNames)
        if (tag_.*f.field != read_.*f.field)
            edited.Set(namesOf(f), tag_.*f.field);
    QByteArray packet = commentPrefix_ + edited.Serialize() + commentSuffix_;
    if (codec_ == TOggCodec::Flac) {
        // The block header keeps its last-block flag and type; the length is new.
        const uint32_t length = uint32_t(packet.size() - 4);
        packet[1] = char(length >> 16);
        packet[2] = char(length >> 8);
        packet[3] = char(length);
    }
    return packet;
}

bool TOggCommentFile::writeEdited(TCachedFile &source, TFileReplacement &out, QByteArray &packet)
{
    if (!source.IsOpen()) {
        error_ = kErrFile;
        return false;
    }
    const HeaderScan scan = scanHeaders(source);
    if (scan.packets.size() <= size_t(commentPacket_) || codecOf(scan.packets.front()) != codec_) {
        error_ = kErrFormat;
        return false;
    }
    // The first page holds the identification packet alone and the last
    // header packet ends its page, as both mappings require; the audio pages
    // after them are then copied as they are.
    if (scan.foreignPages || !scan.firstPageHoldsOnlyFirst || !scan.lastEndsPage || scan.pages.size() < 2) {
        error_ = kErrLayout;
        return false;
    }
    packet = EditedPacket();
    if (codec_ == TOggCodec::Flac && packet.size() - 4 > 0xFFFFFF) {
        error_ = QStringLiteral("The comment is too large for a FLAC metadata block!");
        return false;
    }
    std::vector<QByteArray> packets(scan.packets.begin() + 1, scan.packets.end());
    packets[size_t(commentPacket_ - 1)] = packet;
    const Page &first = scan.pages.front();
    const Page &lastHeader = scan.pages.back();
    const std::vector<QByteArray> pages = layoutPages(packets, scan.serial, first.sequence + 1);
    const int64_t delta = int64_t(pages.size()) - int64_t(scan.pages.size() - 1);

    bool ok = out.open(QIODevice::WriteOnly) && tagio::copyRange(source.Device(), out, 0, first.end());
    for (const QByteArray &page : pages)
        ok = ok && out.write(page) == page.size();
    ok = ok && copyRenumbered(source, lastHeader.end(), scan.serial, delta, out);
    if (!ok)
        error_ = kErrFile;
    return ok;
}

bool TOggCommentFile::SaveTag()
{
    error_.clear();
    if (!QFileInfo::exists(fileName_)) {
        error_ = kErrNoFile;
        return false;
    }
    if (!valid_) {
        error_ = kErrFormat;
        return false;
    }
    TFileReplacement out(fileName_);
    QByteArray packet;
    {
        TCachedFile source(fileName_);
        if (!writeEdited(source, out, packet)) {
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit()) {
        error_ = kErrFile;
        return false;
    }
    qsizetype pos = commentPrefix_.size();
    comment_.Parse(packet, pos);
    read_ = tag_;
    return true;
}

QString TOggCommentFile::ChannelMode() const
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

double TOggCommentFile::Duration() const
{
    if (sampleRate_ == 0)
        return 0;
    uint64_t samples = codec_ == TOggCodec::Flac && totalSamples_ > 0 ? totalSamples_ : lastGranule_;
    if (codec_ == TOggCodec::Opus)
        samples = samples > uint64_t(preSkip_) ? samples - uint64_t(preSkip_) : 0;
    return double(samples) / double(sampleRate_);
}

int TOggCommentFile::DurationInSeconds() const
{
    // Whole seconds, as Ogg Vorbis files show them.
    return int(std::min(Duration(), 2147483647.0));
}

int TOggCommentFile::Bitrate() const
{
    const double seconds = Duration();
    if (seconds <= 0)
        return 0;
    return int(std::lround(std::min(double(fileSize_) * 8.0 / seconds / 1000.0, 1e6)));
}

TTagWriteResult SaveOggStreamFromItem(const TTagWriteRequest &request)
{
    TOggCommentFile tag;
    {
        TCachedFile file(request.FileName);
        const TOggCodec codec = OggStreamCodec(file);
        if (codec == TOggCodec::Vorbis || codec == TOggCodec::Unknown)
            return SaveOggFromItem(request);
        tag.ReadFrom(file);
    }
    SetVorbisItemFields(tag, request);
    if (!tag.SaveTag())
        return TTagWriteResult::Failure(tag.Error());
    return {};
}
