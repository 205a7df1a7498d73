// The resampler module: the decoding stream of headerless 16-bit PCM files.
// Such a file needs no demuxer and no codec, only FFmpeg's resampler, so this
// module loads libswresample and libavutil and nothing of libavformat and
// libavcodec with their dozens of dependencies. It follows the codec
// module's FFmpeg stream step by step (the same resampler settings, the same
// flush at the end, the same position rule after a seek), so both give the
// same samples.
#include "audio/unAudioCodecModule.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

namespace {

class TRawPcmDecoder final : public TAudioDecoderEngine {
public:
    ~TRawPcmDecoder() override { Close(); }

    bool Open(const QString &fileName, int, int) override
    {
        Close();
        error_ = QStringLiteral("Not a raw audio stream: %1").arg(fileName);
        return false;
    }

    bool OpenRaw(const QString &fileName, int rawSampleRate, int rawChannels, int sampleRate,
                 int channels) override;

    void Close() override
    {
        swr_free(&swr_);
        file_.close();
        pending_.clear();
        positionBytes_ = 0;
        lengthSeconds_ = 0;
        finished_ = false;
        flushedResampler_ = false;
        skipBytes_ = 0;
    }

    bool IsOpen() const override { return swr_ != nullptr; }
    QString Error() const override { return error_; }
    int SampleRate() const override { return outRate_; }
    int Channels() const override { return outChannels_; }
    double LengthSeconds() const override { return lengthSeconds_; }
    int64_t PositionBytes() const override { return positionBytes_; }
    bool IsActive() const override { return IsOpen() && !finished_; }
    bool SeekBytes(int64_t bytes) override;
    int Read(char *buffer, int maxBytes) override;

private:
    int64_t secondsToBytes(double seconds) const
    {
        if (seconds <= 0 || outRate_ <= 0)
            return 0;
        return int64_t(std::floor(seconds * outRate_ + 1e-9)) * outChannels_ * 2;
    }
    bool decodeSome();
    void appendConverted(const uint8_t *const *data, int samples);

    static constexpr int PieceFrames = 4096;

    QFile file_;
    SwrContext *swr_ = nullptr;
    QString error_;
    int inRate_ = 0;
    int inChannels_ = 0;
    int outRate_ = 0;
    int outChannels_ = 0;
    double lengthSeconds_ = 0;
    int64_t positionBytes_ = 0;
    bool finished_ = false;
    bool flushedResampler_ = false;
    QByteArray pending_;
    QByteArray input_;
    int64_t skipBytes_ = 0;
};

bool TRawPcmDecoder::OpenRaw(const QString &fileName, int rawSampleRate, int rawChannels, int sampleRate,
                             int channels)
{
    Close();
    error_.clear();
    if (rawSampleRate <= 0 || rawChannels < 1 || rawChannels > 2) {
        error_ = QStringLiteral("Unsupported raw audio format");
        return false;
    }
    if (!QFileInfo(fileName).isFile()) {
        error_ = QStringLiteral("File not found: %1").arg(fileName);
        return false;
    }
    file_.setFileName(fileName);
    if (!file_.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("Cannot open %1: %2").arg(fileName, file_.errorString());
        return false;
    }
    inRate_ = rawSampleRate;
    inChannels_ = rawChannels;
    outRate_ = sampleRate > 0 ? sampleRate : rawSampleRate;
    outChannels_ = channels > 0 ? std::min(channels, 2) : rawChannels;

    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, inChannels_);
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels_);
    const int rc = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, outRate_, &inLayout, AV_SAMPLE_FMT_S16,
                                       inRate_, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || swr_init(swr_) < 0) {
        swr_free(&swr_);
        file_.close();
        error_ = QStringLiteral("Cannot convert the audio of %1").arg(fileName);
        return false;
    }
    lengthSeconds_ = double(file_.size() / (2 * inChannels_)) / inRate_;
    return true;
}

void TRawPcmDecoder::appendConverted(const uint8_t *const *data, int samples)
{
    const int frameBytes = outChannels_ * 2;
    const int room = swr_get_out_samples(swr_, samples);
    if (room <= 0)
        return;
    const qsizetype before = pending_.size();
    pending_.resize(before + qsizetype(room) * frameBytes);
    uint8_t *out = reinterpret_cast<uint8_t *>(pending_.data() + before);
    const int got = swr_convert(swr_, &out, room, const_cast<const uint8_t **>(data), samples);
    pending_.resize(before + qsizetype(std::max(got, 0)) * frameBytes);
    if (skipBytes_ > 0 && !pending_.isEmpty()) {
        const qsizetype drop = qsizetype(std::min<int64_t>(skipBytes_, pending_.size()));
        pending_.remove(0, drop);
        skipBytes_ -= drop;
    }
}

// Converts at least one more piece; false at the end of the file (the
// resampler's tail is flushed once before that).
bool TRawPcmDecoder::decodeSome()
{
    const qsizetype before = pending_.size();
    const int blockAlign = 2 * inChannels_;
    while (pending_.size() == before) {
        input_.resize(PieceFrames * blockAlign);
        const qint64 got = file_.read(input_.data(), input_.size());
        // A trailing part of a sample frame is no sample.
        const int frames = got > 0 ? int(got / blockAlign) : 0;
        if (frames > 0) {
            const uint8_t *planes[1] = {reinterpret_cast<const uint8_t *>(input_.constData())};
            appendConverted(planes, frames);
            continue;
        }
        // FFmpeg's raw stream fails on a file that ends in part of a sample
        // frame and stops without draining its resampler; so does this one.
        if (!flushedResampler_ && file_.size() % blockAlign == 0) {
            flushedResampler_ = true;
            appendConverted(nullptr, 0);
            if (pending_.size() != before)
                return true;
        }
        finished_ = true;
        return false;
    }
    return true;
}

int TRawPcmDecoder::Read(char *buffer, int maxBytes)
{
    if (!IsOpen() || maxBytes <= 0)
        return IsOpen() ? 0 : -1;
    const int frameBytes = outChannels_ * 2;
    maxBytes -= maxBytes % frameBytes;
    if (maxBytes <= 0)
        return 0;
    while (pending_.size() < maxBytes && !finished_) {
        if (!decodeSome())
            break;
    }
    const int n = int(std::min<qsizetype>(pending_.size(), maxBytes));
    if (n > 0) {
        std::memcpy(buffer, pending_.constData(), size_t(n));
        pending_.remove(0, n);
        positionBytes_ += n;
    }
    return n;
}

bool TRawPcmDecoder::SeekBytes(int64_t bytes)
{
    if (!IsOpen())
        return false;
    const int frameBytes = outChannels_ * 2;
    bytes = std::max<int64_t>(0, bytes - bytes % frameBytes);
    // The input frame a raw demuxer lands on for this time, in its time base
    // of one input sample; decoding restarts there with a fresh resampler
    // and drops the output before the wanted position.
    const double seconds = double(bytes) / (outRate_ * frameBytes);
    const int64_t frame = av_rescale_q(int64_t(std::llround(seconds * AV_TIME_BASE)), AVRational{1, AV_TIME_BASE},
                                       AVRational{1, inRate_});
    if (frame < 0 || !file_.seek(frame * 2 * inChannels_))
        return false;
    swr_close(swr_);
    swr_init(swr_);
    pending_.clear();
    finished_ = false;
    flushedResampler_ = false;
    skipBytes_ = std::max<int64_t>(0, bytes - secondsToBytes(double(frame) / inRate_));
    positionBytes_ = bytes;
    return true;
}

TAudioDecoderEngine *newRawDecoder()
{
    return new TRawPcmDecoder;
}

TMp3EncoderEngine *noEncoder()
{
    return nullptr;
}

const TAudioCodecModule kModule = {newRawDecoder, noEncoder};

} // namespace

extern "C" Q_DECL_EXPORT const TAudioCodecModule *VelmoraResamplerV1()
{
    return &kModule;
}
