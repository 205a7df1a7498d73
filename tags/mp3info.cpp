/*
 * Finds the first MPEG audio frame of a file and derives the stream's properties from it.
 * SetFileName and SetFile lead to scan, which measures the tags at both ends and looks for a
 * header that Decode accepts and that is followed by another one frame later. That header steers
 * the rest: readVbrHeader uses it to locate a variable-bit-rate header in the same buffer, and
 * searchVendor, run only when there is none, uses its frame size to limit the search. The getters
 * compute from the stored results without touching the file.
 */
#include "tags/mp3info.h"

#include "tags/CachedFile.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// kbit/s by [row][index]; rows: MPEG-1 Layer I, II, III, MPEG-2/2.5 Layer I,
// MPEG-2/2.5 Layers II and III. Index 0 (free format) and 15 are invalid.
constexpr int kBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

// Hz by [version][index]; version 1 is reserved.
constexpr int kSampleRates[4][4] = {
    {11025, 12000, 8000, 0},
    {0, 0, 0, 0},
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
};

constexpr int kMaxFrameSize = 8095;

// Indexed by the result of GetEncoderID, so the order here and the numbers there must change
// together.
const char *const kEncoderNames[] = {"Unknown", "Xing", "FhG", "LAME", "Blade", "GoGo", "Shine"};

// Takes the most significant byte first: FF FB 90 64 gives 0xFFFB9064.
uint32_t bigEndian32(const QByteArray &b, qsizetype at)
{
    // Bytes beyond the data read count as zero.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const qsizetype p = at + i;
        v = (v << 8) | (p >= 0 && p < b.size() ? uint8_t(b[p]) : 0u);
    }
    return v;
}

uint8_t byteAt(const QByteArray &b, qsizetype at)
{
    return at >= 0 && at < b.size() ? uint8_t(b[at]) : 0;
}


} // namespace

// Splits the word into its bit fields, rejects unusable values, then derives rates and sizes. For
// example 0xFFFB9064 has Version 3, Layer 1 and BitRateIndex 9: MPEG-1 Layer III at 128 kbit/s and
// 44100 Hz.
std::optional<TMpegHeader> TMpegHeader::Decode(uint32_t word)
{
    TMpegHeader h;
    h.Word = word;
    h.Version = int((word >> 19) & 3);
    h.Layer = int((word >> 17) & 3);
    h.Protection = (word >> 16) & 1;
    h.BitRateIndex = int((word >> 12) & 15);
    h.SampleRateIndex = int((word >> 10) & 3);
    h.PaddingBit = int((word >> 9) & 1);
    h.Private = (word >> 8) & 1;
    h.Mode = int((word >> 6) & 3);
    h.ModeExtension = int((word >> 4) & 3);
    h.Copyright = (word >> 3) & 1;
    h.Original = (word >> 2) & 1;
    h.Emphasis = int(word & 3);

    // The top eleven bits are the sync pattern and must all be set. The layer check also protects
    // the lookup below: Layer 0 would give LayerNumber 4 and, for MPEG-1, a row that belongs to
    // MPEG-2.
    if ((word & 0xFFE00000u) != 0xFFE00000u || h.Version == 1 || h.Layer == 0 || h.BitRateIndex == 0
        || h.BitRateIndex == 15 || h.SampleRateIndex == 3 || h.Emphasis == 2)
        return std::nullopt;

    const bool mpeg1 = h.Version == 3;
    h.LayerNumber = 4 - h.Layer;
    const int row = mpeg1 ? h.LayerNumber - 1 : (h.LayerNumber == 1 ? 3 : 4);
    h.BitRate = kBitRates[row][h.BitRateIndex];
    h.SampleRate = kSampleRates[h.Version][h.SampleRateIndex];
    if (h.BitRate == 0 || h.SampleRate == 0)
        return std::nullopt;

    h.Padding = h.LayerNumber == 1 ? h.PaddingBit * 4 : h.PaddingBit;
    // The coefficient is the number of samples in a frame divided by 8 bits: 384 / 8 = 48, 1152 /
    // 8 = 144 and, for Layer III of MPEG-2 and 2.5, 576 / 8 = 72.
    if (h.LayerNumber == 1)
        h.Coefficient = 48;
    else if (h.LayerNumber == 2 || mpeg1)
        h.Coefficient = 144;
    else
        h.Coefficient = 72;
    // The fraction is dropped: 144 * 128000 / 44100 is 417.96, so the frame takes 417 bytes, or
    // 418 with padding. scan steps to the next header by this value and would miss it if it were
    // rounded up.
    h.FrameSize = int(double(h.Coefficient) * h.BitRate * 1000 / h.SampleRate + h.Padding);
    if (h.FrameSize <= 0 || h.FrameSize > kMaxFrameSize)
        return std::nullopt;
    return h;
}

void Tmp3Info::SetFileName(const QString &fileName)
{
    TCachedFile file(fileName);
    SetFile(file);
}

void Tmp3Info::SetFile(TCachedFile &file)
{
    fileName_ = file.FileName();
    scan(file);
    // Fires after failed scans too, so a handler has to look at Valid.
    if (onFileNameChange)
        onFileNameChange(this);
}

void Tmp3Info::scan(TCachedFile &file)
{
    // Everything is reset before the first early return, so a failed scan can't show values of the
    // previous file.
    error_.clear();
    valid_ = false;
    header_ = TMpegHeader();
    id3v2Size_ = 0;
    tailSize_ = 0;
    fileSize_ = 0;
    firstFramePosition_ = 0;
    bitRate_ = 0;
    frameCount_ = 0;
    xingMark_ = false;
    vbr_ = TVBRData();
    vendor_.clear();

    if (!file.IsFile()) {
        error_ = QStringLiteral("File does not exist!");
        if (onError)
            onError(this, error_);
        return;
    }
    if (!file.IsOpen()) {
        error_ = QStringLiteral("Can't open the file");
        return;
    }
    fileSize_ = file.Size();
    if (fileSize_ == 0) {
        error_ = QStringLiteral("File size is 0");
        return;
    }

    // ID3v1 tag and the Lyrics3 v2 block in front of it.
    if (file.Read(fileSize_ - 128, 3) == "TAG") {
        tailSize_ = 128;
        const QByteArray footer = file.Read(fileSize_ - 143, 15);
        // The footer, six digits of size and the mark, is 15 bytes right before the 128-byte ID3v1
        // tag, hence 143. The size counts neither, so 000200 makes the tail 343 bytes. Unless
        // LYRICSBEGIN stands at the computed start, the tail stays at 128.
        if (footer.size() == 15 && footer.mid(6, 9) == "LYRICS200") {
            bool numeric = true;
            qint64 size = 0;
            for (char c : footer.left(6)) {
                numeric = numeric && c >= '0' && c <= '9';
                size = size * 10 + (c - '0');
            }
            if (numeric && file.Read(fileSize_ - size - 143, 11) == "LYRICSBEGIN")
                tailSize_ = size + 143;
        }
    }

    // ID3v2 tag at the start.
    const QByteArray head = file.Read(0, 10);
    // Size bytes carry seven bits each, so a set top bit means this is no ID3v2 header. The size
    // leaves out the ten header bytes: 00 00 02 01 gives 2 * 128 + 1 + 10 = 267.
    if (head.size() == 10 && head.startsWith("ID3") && uint8_t(head[3]) != 255 && uint8_t(head[4]) != 255
        && uint8_t(head[6]) < 128 && uint8_t(head[7]) < 128 && uint8_t(head[8]) < 128 && uint8_t(head[9]) < 128) {
        id3v2Size_ = (int64_t(uint8_t(head[6])) << 21) + (int64_t(uint8_t(head[7])) << 14)
                     + (int64_t(uint8_t(head[8])) << 7) + uint8_t(head[9]) + 10;
    }

    const QByteArray buffer = id3v2Size_ < fileSize_ ? file.Read(id3v2Size_, SearchSize) : QByteArray();
    if (file.Failed()) {
        error_ = QStringLiteral("Can't open the file");
        return;
    }

    // First frame: a valid header followed, one frame later, by another.
    const qsizetype n = buffer.size();
    int framePos = -1;
    for (qsizetype p = 0; p + 4 <= n; ++p) {
        const auto first = TMpegHeader::Decode(bigEndian32(buffer, p));
        if (!first)
            continue;
        const qsizetype next = p + first->FrameSize;
        // A candidate whose successor lies past the buffer can't be confirmed; the search ends
        // there and the file counts as not valid.
        if (next + 4 > n)
            break;
        if (TMpegHeader::Decode(bigEndian32(buffer, next))) {
            header_ = *first;
            framePos = int(p);
            break;
        }
    }
    if (framePos < 0) {
        if (onError)
            onError(this, error_);
        return;
    }

    valid_ = true;
    firstFramePosition_ = id3v2Size_ + framePos;
    bitRate_ = header_.BitRate;
    // Takes the first frame's size for all frames; a partial last frame is not counted.
    frameCount_ = (fileSize_ - firstFramePosition_ - tailSize_) / header_.FrameSize;
    xingMark_ = framePos + 10 <= n;
    for (int i = 4; xingMark_ && i < 10; ++i)
        xingMark_ = buffer[framePos + i] == '\0';

    readVbrHeader(buffer, framePos);
    if (vbr_.Found) {
        vendor_ = vbr_.VendorID;
        if (vbr_.Frames > 0) {
            // Solves Decode's frame size formula for the bit rate, using the average frame.
            // 4180000 bytes in 10000 frames, without padding, at 44100 Hz and coefficient 144 give
            // 418 * 44100 / 144 / 1000 = 128.01, so 128.
            const double average = (double(vbr_.Bytes) / vbr_.Frames - header_.Padding) * header_.SampleRate
                                   / header_.Coefficient / 1000;
            const double rounded = std::nearbyint(average);   // ties to even
            // A header with nonsense counts keeps the frame's own bit rate.
            if (rounded >= 1 && rounded <= INT_MAX)
                bitRate_ = int(rounded);
        }
    } else if (SearchVendor && fileSize_ - tailSize_ >= SearchSize + 1) {
        const QByteArray end = file.Read(fileSize_ - tailSize_ - SearchSize, SearchSize);
        if (end.size() == SearchSize)
            searchVendor(end);
    }
}

// The offset skips the four header bytes and the Layer III side information: 32 bytes for MPEG-1
// stereo, 17 for MPEG-1 mono or MPEG-2 stereo, 9 for MPEG-2 mono.
void Tmp3Info::readVbrHeader(const QByteArray &buffer, int framePos)
{
    const bool mono = header_.Mode == 3;
    int offset;
    if (header_.Version == 3)
        offset = mono ? 21 : 36;
    else
        offset = mono ? 13 : 21;
    const qsizetype at = framePos + offset;
    const QByteArray id = buffer.mid(at, 4);
    if (id == "Xing") {
        vbr_.Found = true;
        vbr_.ID = id;
        vbr_.Frames = bigEndian32(buffer, at + 8);
        vbr_.Bytes = bigEndian32(buffer, at + 12);
        vbr_.Quality = byteAt(buffer, at + 119);
        // byteAt gives zeros past the buffer, so VendorID gets eight bytes even from a short read.
        for (int i = 120; i < 128; ++i)
            vbr_.VendorID.append(char(byteAt(buffer, at + i)));
    } else if (id == "VBRI") {
        vbr_.Found = true;
        vbr_.ID = id;
        vbr_.Quality = byteAt(buffer, at + 9);
        vbr_.Bytes = bigEndian32(buffer, at + 10);
        vbr_.Frames = bigEndian32(buffer, at + 14);
    }
}

// Walks back from the last place with room for eight bytes, so the match nearest the end wins.
// Frames of 417 bytes limit the walk to 2085 bytes; without a match vendor_ stays empty.
void Tmp3Info::searchVendor(const QByteArray &buffer)
{
    const int length = std::min(5 * header_.FrameSize, SearchSize - 8);
    for (int i = 0; i <= length; ++i) {
        const qsizetype at = buffer.size() - 8 - i;
        if (at < 0)
            break;
        // A view, not a copy: this runs once per byte of up to five frames.
        const QByteArrayView word = QByteArrayView(buffer).sliced(at, std::min<qsizetype>(4, buffer.size() - at));
        if (word == "LAME") {
            vendor_ = buffer.mid(at, 8);
            return;
        }
        if (word == "GOGO") {
            vendor_ = word.toByteArray();
            return;
        }
    }
}

QString Tmp3Info::EmphasisText() const
{
    static const char *const texts[] = {"None", "50/15 ms", "Unknown", "CCIT J.17"};
    return QString::fromLatin1(texts[header_.Emphasis & 3]);
}

// 4000000 bytes at 128 kbit/s give 4000 / 128 * 8 = 250 seconds; fractions are cut off.
int Tmp3Info::GetLengthInSeconds() const
{
    if (bitRate_ <= 0)
        return 0;
    const double seconds = double(fileSize_ - firstFramePosition_ + 1) / 1000 / bitRate_ * 8;
    return seconds > 0 && seconds < INT_MAX ? int(seconds) : 0;
}

// Without a valid frame the header holds its defaults, so this returns Stereo and GetVersion 2.5;
// ask Valid first.
QString Tmp3Info::GetChannelMode() const
{
    switch (header_.Mode) {
    case 3:
        return QStringLiteral("Mono");
    case 2:
        return QStringLiteral("Dual channel");
    case 1:
        return QStringLiteral("Joint stereo");
    default:
        return QStringLiteral("Stereo");
    }
}

double Tmp3Info::GetVersion() const
{
    switch (header_.Version) {
    case 3:
        return 1;
    case 2:
        return 2;
    case 0:
        return 2.5;
    default:
        return 0;
    }
}

QString Tmp3Info::GetVer() const
{
    return QString::asprintf("%g Layer %s", GetVersion(),
                             QByteArray(header_.LayerNumber, 'I').constData());
}

int64_t Tmp3Info::GetNumberOfFrames() const
{
    return vbr_.Found ? int64_t(vbr_.Frames) : frameCount_;
}

QString Tmp3Info::GetLength() const
{
    const int seconds = GetLengthInSeconds();
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

int Tmp3Info::GetEncoderID() const
{
    const bool crc = !header_.Protection;
    int id = 0;
    // A VBRI header brings no vendor text and ends at 2; a Xing header with an unknown vendor ends
    // at 1.
    if (vbr_.Found) {
        if (vendor_.startsWith("GOGO") || vendor_.startsWith("MPGE"))
            id = 5;
        else if (vendor_.startsWith("LAME"))
            id = 3;
        if (vbr_.ID == "Xing" && !vendor_.startsWith("GOGO") && !vendor_.startsWith("MPGE")
            && !vendor_.startsWith("LAME"))
            id = 1;
        if (vbr_.ID == "VBRI")
            id = 2;
        return id;
    }
    // Without a VBR header the frame's flags decide. Later tests override earlier ones, and a
    // vendor text overrides them all, so their order matters. An original without CRC in plain
    // stereo at 128 kbit/s gets 2, then 4, and then 1 if xingMark_ is set.
    id = (header_.Original && crc) ? 3 : 2;
    if (bitRate_ <= 160 && header_.Mode == 0)
        id = 4;
    if (header_.Copyright && header_.Original && !crc)
        id = 1;
    if (xingMark_ && header_.Original)
        id = 1;
    if (header_.Mode == 2 && crc)
        id = 6;
    if (vendor_.startsWith("GOGO"))
        id = 5;
    else if (vendor_.startsWith("LAME"))
        id = 3;
    return id;
}

QString Tmp3Info::GetEncoder() const
{
    const int id = GetEncoderID();
    QString name = QString::fromLatin1(kEncoderNames[id]);
    // The ID can be 3 from flags alone, with vendor_ empty, so the size is checked before the
    // version characters are read. LAME3.93 becomes "LAME 3.93"; another pattern leaves the bare
    // name.
    if (id == 3 && vendor_.size() > 7) {
        const QByteArray v = vendor_.mid(4, 4);
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (digit(v[0]) && v[1] == '.' && digit(v[2]) && digit(v[3]))
            name += QLatin1Char(' ') + QString::fromLatin1(v);
    }
    return name;
}
