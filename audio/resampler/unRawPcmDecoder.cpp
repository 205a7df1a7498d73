// The resampler module: the decoding stream of headerless 16-bit PCM files
// and of plain 16-bit PCM WAV files. Such a file needs no demuxer and no
// codec, only FFmpeg's resampler, so this module loads libswresample and
// libavutil and nothing of libavformat and libavcodec with their dozens of
// dependencies. It follows the codec module's FFmpeg stream step by step (the
// same resampler settings, the same flush at the end, the same length, the
// same position rule after a seek), so both give the same samples. A WAV
// file with anything unusual is refused and left to the codec module.
#include "audio/resampler/unResampledOutput.h"
#include "audio/resampler/unResamplerDecoders.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace {

// Where the samples of a plain PCM WAV file are.
struct TWaveLayout {
    int SampleRate = 0;
    int Channels = 0;
    int64_t DataStart = 0;
    int64_t DataBytes = 0;
};

uint32_t le32(const char *p)
{
    const auto *u = reinterpret_cast<const uint8_t *>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

uint16_t le16(const char *p)
{
    const auto *u = reinterpret_cast<const uint8_t *>(p);
    return uint16_t(u[0] | u[1] << 8);
}

// A RIFF WAVE file whose "fmt " chunk says integer PCM (format 1), 16 bits,
// one or two channels, followed by one "data" chunk that lies wholly inside
// the file and holds whole sample frames. Everything else (other sample
// formats, extensible headers, unknown or oversized lengths) answers false.
bool readWaveLayout(QFile &file, TWaveLayout &layout)
{
    char header[12];
    if (file.read(header, 12) != 12 || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return false;
    const int64_t fileSize = file.size();
    bool haveFormat = false;
    int64_t offset = 12;
    char chunk[8];
    while (offset + 8 <= fileSize && file.seek(offset) && file.read(chunk, 8) == 8) {
        const int64_t size = le32(chunk + 4);
        const int64_t body = offset + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            char fmt[16];
            if (haveFormat || size < 16 || file.read(fmt, 16) != 16)
                return false;
            const int format = le16(fmt), channels = le16(fmt + 2), bits = le16(fmt + 14);
            const int rate = int(le32(fmt + 4) & 0x7fffffff);
            if (format != 1 || bits != 16 || channels < 1 || channels > 2 || rate <= 0
                || le16(fmt + 12) != 2 * channels || le32(fmt + 8) != uint32_t(rate) * 2 * uint32_t(channels))
                return false;
            layout.SampleRate = rate;
            layout.Channels = channels;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat || size == 0 || size == 0xFFFFFFFF || body + size > fileSize
                || size % (2 * layout.Channels) != 0)
                return false;
            layout.DataStart = body;
            layout.DataBytes = size;
            return true;
        }
        offset = body + size + (size & 1);
    }
    return false;
}

class TRawPcmDecoder final : public TAudioDecoderEngine {
public:
    ~TRawPcmDecoder() override { Close(); }

    bool Open(const QString &fileName, int sampleRate, int channels) override;

    bool OpenRaw(const QString &fileName, int rawSampleRate, int rawChannels, int sampleRate,
                 int channels) override;

    void Close() override
    {
        output_.Close();
        file_.close();
        positionBytes_ = 0;
        lengthSeconds_ = 0;
        finished_ = false;
    }

    bool IsOpen() const override { return output_.IsOpen(); }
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
    bool openPcm(const QString &fileName, const TWaveLayout *wave, int rawSampleRate, int rawChannels,
                 int sampleRate, int channels);
    bool decodeSome();

    static constexpr int PieceFrames = 4096;

    QFile file_;
    TResampledOutput output_;
    QString error_;
    int inRate_ = 0;
    int inChannels_ = 0;
    int outRate_ = 0;
    int outChannels_ = 0;
    double lengthSeconds_ = 0;
    int64_t positionBytes_ = 0;
    bool finished_ = false;
    QByteArray input_;
    int64_t dataStart_ = 0;   // the samples' place in the file: all of a raw file, a WAV file's "data" chunk
    int64_t dataEnd_ = 0;
};

bool TRawPcmDecoder::Open(const QString &fileName, int sampleRate, int channels)
{
    Close();
    error_.clear();
    QFile file(fileName);
    TWaveLayout wave;
    if (!file.open(QIODevice::ReadOnly) || !readWaveLayout(file, wave)) {
        error_ = QStringLiteral("Not a plain PCM WAV file: %1").arg(fileName);
        return false;
    }
    file.close();
    return openPcm(fileName, &wave, wave.SampleRate, wave.Channels, sampleRate, channels);
}

bool TRawPcmDecoder::OpenRaw(const QString &fileName, int rawSampleRate, int rawChannels, int sampleRate,
                             int channels)
{
    return openPcm(fileName, nullptr, rawSampleRate, rawChannels, sampleRate, channels);
}

bool TRawPcmDecoder::openPcm(const QString &fileName, const TWaveLayout *wave, int rawSampleRate, int rawChannels,
                             int sampleRate, int channels)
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

    if (!output_.Open(inRate_, inChannels_, AV_SAMPLE_FMT_S16, outRate_, outChannels_)) {
        file_.close();
        error_ = QStringLiteral("Cannot convert the audio of %1").arg(fileName);
        return false;
    }
    if (wave) {
        dataStart_ = wave->DataStart;
        dataEnd_ = wave->DataStart + wave->DataBytes;
        // FFmpeg's WAV stream: the frame count in a time base of one sample.
        lengthSeconds_ = double(wave->DataBytes / (2 * inChannels_)) * (1.0 / double(inRate_));
    } else {
        dataStart_ = 0;
        dataEnd_ = file_.size();
        lengthSeconds_ = double(file_.size() / (2 * inChannels_)) / inRate_;
    }
    if (!file_.seek(dataStart_)) {
        Close();
        error_ = QStringLiteral("Cannot read %1").arg(fileName);
        return false;
    }
    return true;
}

// Converts at least one more piece; false at the end of the file (the
// resampler's tail is flushed once before that).
bool TRawPcmDecoder::decodeSome()
{
    const qsizetype before = output_.PendingBytes();
    const int blockAlign = 2 * inChannels_;
    while (output_.PendingBytes() == before) {
        const int64_t left = std::max<int64_t>(0, dataEnd_ - file_.pos());
        input_.resize(qsizetype(std::min<int64_t>(PieceFrames * blockAlign, left)));
        const qint64 got = input_.isEmpty() ? 0 : file_.read(input_.data(), input_.size());
        // A trailing part of a sample frame is no sample.
        const int frames = got > 0 ? int(got / blockAlign) : 0;
        if (frames > 0) {
            output_.Append(input_.constData(), frames);
            continue;
        }
        // FFmpeg's raw stream fails on a file that ends in part of a sample
        // frame and stops without draining its resampler; so does this one.
        if ((dataEnd_ - dataStart_) % blockAlign == 0 && output_.DrainOnce())
            return true;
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
    while (output_.PendingBytes() < maxBytes && !finished_) {
        if (!decodeSome())
            break;
    }
    const int n = output_.Take(buffer, maxBytes);
    positionBytes_ += n;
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
    if (frame < 0 || !file_.seek(dataStart_ + frame * 2 * inChannels_))
        return false;
    output_.Restart(std::max<int64_t>(0, bytes - secondsToBytes(double(frame) / inRate_)));
    finished_ = false;
    positionBytes_ = bytes;
    return true;
}

} // namespace

TAudioDecoderEngine *NewRawPcmDecoder()
{
    return new TRawPcmDecoder;
}
