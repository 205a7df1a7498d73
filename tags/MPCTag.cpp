/*
 * Reads a Musepack stream header into the fields behind the getters. ReadFrom clears old values,
 * lets the base class read, then looks just past a leading ID3v2 tag: "MPCK" leads to the packet
 * walk of readSV8, other data is decoded from its first 12 bytes as versions 4 to 7.1. A header
 * that fails a check leaves valid_ false, and the duration is then 0. Bit rates not taken from the
 * header are averaged from bytes and duration.
 */
#include "tags/MPCTag.h"

#include "tags/CachedFile.h"
#include "tags/TagByteIO.h"
#include "util/unNumbers.h"

#include <cmath>

namespace {

using tagio::le32;
using tagio::readAt;

constexpr double kSamplesPerFrame = 1152;
const int kSampleRates[4] = {44100, 48000, 37800, 32000};
// SV8 packets are looked for in the first part of the stream only.
constexpr int kMaxPacketsBeforeHeader = 64;

// The high nibble alone decides: 0x80 to 0xF0 give 1 to 8, but 0x50 to 0x70 give 9 to 11.
uint8_t sv7Profile(uint8_t byte10)
{
    switch (byte10 & 0xF0) {
    case 0x80: return 1;
    case 0x90: return 2;
    case 0xA0: return 3;
    case 0xB0: return 4;
    case 0xC0: return 5;
    case 0xD0: return 6;
    case 0xE0: return 7;
    case 0xF0: return 8;
    case 0x50: return 9;
    case 0x60: return 10;
    case 0x70: return 11;
    default: return 0;
    }
}

// SV8 variable-length number: 7 bits per byte, high bit set while more
// bytes follow. Answers false when it runs past the data or grows too long.
bool readVarSize(const QByteArray &data, qsizetype &pos, uint64_t &value)
{
    value = 0;
    // Nine bytes carry at most 63 bits, so the value also fits a signed 64-bit integer. The bytes
    // 0x81 0x00 give 128.
    for (int n = 0; n < 9; ++n) {
        if (pos >= data.size())
            return false;
        const uint8_t b = uint8_t(data[pos++]);
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

} // namespace

void TMPCTag::resetStream()
{
    valid_ = false;
    streamVersion_ = 0;
    channelModeId_ = 0;
    channels_ = 0;
    frameCount_ = 0;
    sampleCount_ = 0;
    sampleRate_ = 0;
    bitRate_ = 0;
    profile_ = 0;
    leadingTagSize_ = 0;
}

void TMPCTag::ReadFrom(TCachedFile &file)
{
    resetStream();
    // The base class goes first: the header code uses its fileLength_ and TagInfo().
    TApeTagBlock::ReadFrom(file);
    if (file.IsOpen())
        readStreamHeader(file);
}

void TMPCTag::readStreamHeader(TCachedFile &file)
{
    leadingTagSize_ = LeadingId3v2Size(file);
    const std::optional<QByteArray> h = readAt(file, leadingTagSize_, 12);
    if (!h)
        return;
    if (h->startsWith("MPCK")) {
        readSV8(file);
        return;
    }
    const QByteArray &b = *h;
    const uint32_t w0 = le32(b, 0);
    const uint32_t w1 = le32(b, 4);
    const uint32_t w2 = le32(b, 8);
    // Read as little-endian, these words are the bytes "MP+" followed by 0x07 or 0x17.
    if (w0 == 0x072B504D) {
        streamVersion_ = 7;
    } else if (w0 == 0x172B504D) {
        streamVersion_ = 71;
    } else {
        // SV4 to SV6 keep the version in bits 11 to 20 of the first word.
        const uint32_t version = (w0 >> 11) & 0x3FF;
        if (version >= 4 && version <= 6)
            streamVersion_ = uint8_t(version);
    }
    if (streamVersion_ == 0)
        return;

    valid_ = true;
    channels_ = 2;
    sampleRate_ = 44100;
    if (streamVersion_ >= 7) {
        channelModeId_ = (uint8_t(b[11]) & 0x40) ? 2 : 1;
        frameCount_ = w1;
        // Byte 10 is bits 16 to 23 of w2, so it holds both profile and sample rate: 0xA1 gives
        // profile 3 and 48000 Hz.
        profile_ = sv7Profile(uint8_t(b[10]));
        // SV7 streams name their sample rate in bits 16 and 17 of the third word.
        sampleRate_ = kSampleRates[(w2 >> 16) & 3];
    } else {
        // A version of 4 to 6 leaves bits 16 to 20 of the first word zero, so the mask in effect
        // tests bits 21 and 22.
        channelModeId_ = (uint8_t(b[2]) & 0x7F) ? 2 : 1;
        frameCount_ = streamVersion_ == 4 ? (w1 >> 16) : w1;
    }
    sampleCount_ = int64_t(frameCount_) * int64_t(kSamplesPerFrame);
    // Up to SV5 the top nine bits of the first word hold the bit rate. Later versions get an
    // average: 1000 frames at 44100 Hz last about 26.12 s, so 653061 bytes give 200 kbit/s.
    if (streamVersion_ <= 5) {
        bitRate_ = int(w0 >> 23);
    } else if (frameCount_ > 0) {
        const double seconds = double(sampleCount_) / sampleRate_;
        bitRate_ = RoundedInt(double(fileLength_ - leadingTagSize_) * 8 / seconds / 1000);
    }
}

void TMPCTag::readSV8(TCachedFile &file)
{
    // Packets: two key letters, a size that counts the key and the size
    // bytes, then the payload. The stream header "SH" comes before the
    // first audio packet.
    int64_t pos = leadingTagSize_ + 4;
    for (int n = 0; n < kMaxPacketsBeforeHeader; ++n) {
        const std::optional<QByteArray> head =
            readAt(file, pos, std::min<int64_t>(11, fileLength_ - pos));
        if (!head || head->size() < 3)
            return;
        const QByteArray key = head->left(2);
        qsizetype at = 2;
        uint64_t size = 0;
        // A size smaller than its own key and size bytes is refused, so pos moves forward with
        // every skipped packet.
        if (!readVarSize(*head, at, size) || size < uint64_t(at)
            || int64_t(size) > fileLength_ - pos)
            return;
        if (key == "AP" || key == "SE")
            return;
        if (key != "SH") {
            pos += int64_t(size);
            continue;
        }
        const std::optional<QByteArray> packet = readAt(file, pos + at, int64_t(size) - at);
        if (!packet)
            return;
        const QByteArray &p = *packet;
        qsizetype q = 5;  // CRC and stream version
        uint64_t samples = 0;
        uint64_t silence = 0;
        if (p.size() < 5 || uint8_t(p[4]) != 8 || !readVarSize(p, q, samples)
            || !readVarSize(p, q, silence) || q + 2 > p.size())
            return;
        const uint8_t b0 = uint8_t(p[q]);
        const uint8_t b1 = uint8_t(p[q + 1]);
        const int rateIndex = b0 >> 5;
        if (rateIndex > 3)
            return;
        valid_ = true;
        streamVersion_ = 8;
        sampleRate_ = kSampleRates[rateIndex];
        // A b1 of 0x18 means two channels (high nibble 1, plus one) with bit 3 set: joint stereo.
        channels_ = (b1 >> 4) + 1;
        channelModeId_ = (channels_ == 2 && (b1 & 0x08)) ? 2 : 1;
        // The cap leaves room for the 1151 added below to round up: 1153 samples count as 2
        // frames.
        sampleCount_ = samples > silence ? int64_t(std::min<uint64_t>(samples - silence, INT64_MAX / 2)) : 0;
        frameCount_ = uint32_t(std::min<int64_t>((sampleCount_ + 1151) / 1152, UINT32_MAX));
        // DurationInSeconds needs valid_, sampleRate_ and sampleCount_, so this has to follow
        // their assignment.
        const double seconds = DurationInSeconds();
        if (seconds > 0) {
            // Audio bytes: the stream without the tags around it.
            const int64_t tags = leadingTagSize_ + TagInfo().Id3v1Size
                + (TagInfo().ID.isEmpty() ? 0 : int64_t(TagInfo().Size));
            const int64_t audio = std::max<int64_t>(fileLength_ - tags, 0);
            bitRate_ = RoundedInt(double(audio) * 8 / seconds / 1000);
        }
        return;
    }
}

QString TMPCTag::ChannelMode() const
{
    // One channel leaves the mode id at 1, which would otherwise read as stereo.
    if (streamVersion_ == 8 && channels_ == 1)
        return QStringLiteral("Mono");
    switch (channelModeId_) {
    case 1: return QStringLiteral("Stereo");
    case 2: return QStringLiteral("Joint Stereo");
    default: return QStringLiteral("Unknown");
    }
}

double TMPCTag::DurationInSeconds() const
{
    if (!valid_ || sampleRate_ <= 0)
        return 0;
    return double(sampleCount_) / sampleRate_;
}

QString TMPCTag::Duration() const
{
    return ApeDurationText(DurationInSeconds());
}

TTagWriteResult SaveMpcFromItem(const TTagWriteRequest &request)
{
    TMPCTag tag;
    return ApplyItemEdits(tag, request);
}
