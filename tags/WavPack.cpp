#include "tags/WavPack.h"

#include "tags/CachedFile.h"
#include "tags/TagByteIO.h"

#include <cmath>

namespace {

constexpr int kBlockHeaderSize = 32;
constexpr uint32_t kMono = 1u << 2;
constexpr uint32_t kFinalBlock = 1u << 12;
constexpr uint32_t kRateShift = 23;
constexpr uint32_t kRateMask = 0x0Fu << kRateShift;
constexpr uint32_t kUnknownSamples = 0xFFFFFFFFu;
constexpr int kSampleRateSubBlock = 0x27;
// A frame of a multichannel stream is one block per channel pair; more
// blocks than this are not walked.
constexpr int kMaxBlocksPerFrame = 64;

constexpr int kSampleRates[] = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                32000, 44100, 48000, 64000, 88200, 96000, 192000};

// The rate a block's sub-blocks give when its flags name none.
int subBlockSampleRate(const QByteArray &block)
{
    qsizetype pos = kBlockHeaderSize;
    while (pos + 2 <= block.size()) {
        const uint8_t id = uint8_t(block[pos]);
        qsizetype size = qsizetype(uint8_t(block[pos + 1])) * 2;
        qsizetype data = pos + 2;
        if (id & 0x80) {
            if (pos + 4 > block.size())
                return 0;
            size = (qsizetype(uint8_t(block[pos + 1])) | qsizetype(uint8_t(block[pos + 2])) << 8
                    | qsizetype(uint8_t(block[pos + 3])) << 16) * 2;
            data = pos + 4;
        }
        const qsizetype length = size - ((id & 0x40) ? 1 : 0);
        if ((id & 0x3F) == kSampleRateSubBlock && length >= 3 && data + 3 <= block.size())
            return int(uint8_t(block[data]) | uint8_t(block[data + 1]) << 8 | uint8_t(block[data + 2]) << 16);
        pos = data + size;
    }
    return 0;
}

} // namespace

void TWavPack::resetStream()
{
    valid_ = false;
    version_ = 0;
    sampleRate_ = channels_ = bitsPerSample_ = 0;
    sampleCount_ = 0;
}

void TWavPack::ReadFrom(TCachedFile &file)
{
    resetStream();
    TApeTagBlock::ReadFrom(file);
    if (file.IsOpen())
        readBlocks(file);
}

int64_t TWavPack::audioEnd() const
{
    // The blocks end where the tags at the end of the file begin.
    const TApeTagInfo &info = TagInfo();
    int64_t end = fileLength_ - info.Id3v1Size;
    if (info.ID == "APETAGEX")
        end -= int64_t(info.Size) + ((info.Flags & 0x80000000u) ? 32 : 0);
    return end;
}

void TWavPack::readBlocks(TCachedFile &file)
{
    // A block is read only when it lies wholly before the tags: what a save
    // rewrites never changes what the blocks say.
    const int64_t end = audioEnd();
    int64_t pos = LeadingId3v2Size(file);
    for (int n = 0; n < kMaxBlocksPerFrame; ++n) {
        const std::optional<QByteArray> h = tagio::readAt(file, pos, kBlockHeaderSize);
        if (!h || !h->startsWith("wvpk"))
            return;
        const QByteArray &b = *h;
        const uint32_t blockSize = tagio::le32(b, 4);
        const uint32_t flags = tagio::le32(b, 24);
        if (blockSize < kBlockHeaderSize - 8 || pos + int64_t(blockSize) + 8 > end)
            return;
        channels_ += (flags & kMono) ? 1 : 2;
        if (n == 0) {
            version_ = uint16_t(tagio::le16(b, 8));
            bitsPerSample_ = int((flags & 3) + 1) * 8;
            const uint32_t total = tagio::le32(b, 12);
            if (total != kUnknownSamples)
                sampleCount_ = int64_t(uint8_t(b[11])) << 32 | total;
            const uint32_t rateIndex = (flags & kRateMask) >> kRateShift;
            if (rateIndex < std::size(kSampleRates)) {
                sampleRate_ = kSampleRates[rateIndex];
            } else {
                sampleRate_ = subBlockSampleRate(file.Read(pos, int64_t(blockSize) + 8));
            }
            valid_ = true;
        }
        if (flags & kFinalBlock)
            return;
        pos += int64_t(blockSize) + 8;
    }
}

QString TWavPack::ChannelMode() const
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

double TWavPack::Duration() const
{
    return sampleRate_ > 0 ? double(sampleCount_) / sampleRate_ : 0.0;
}

int TWavPack::Bitrate() const
{
    const double seconds = Duration();
    if (seconds <= 0)
        return 0;
    return int(std::lround(std::min(double(fileLength_) * 8.0 / seconds / 1000.0, 1e6)));
}

TTagWriteResult SaveWavPackFromItem(const TTagWriteRequest &request)
{
    TWavPack tag;
    tag.SetFilename(request.FileName);
    // The tag goes only onto a file whose blocks were found: a save never
    // turns some other file into one with an APE tag.
    if (!tag.Valid())
        return TTagWriteResult::Failure(QStringLiteral("File does not contain WavPack audio or wrong file format!"));
    return ApplyItemEdits(tag, request);
}
