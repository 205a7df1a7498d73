// FLAC of 4 to 24 bits through libFLAC, resampled like FFmpeg's stream in the
// codec module: FLAC is lossless, so both decoders give the same integer
// samples, and handed to the resampler as FFmpeg's decoder hands them (16-bit
// words up to 16 bits, else 32-bit words, the sample in the top bits), with
// the same resampler settings, flush and length, the output is the same byte
// for byte. What FFmpeg does differently is left to it: this stream
// refuses to seek, and a damaged frame (or one whose format differs from the
// stream's) fails the Read, after which TAudioDecoder goes on with FFmpeg
// from the same position.
#include "audio/resampler/unResampledOutput.h"
#include "audio/resampler/unResamplerDecoders.h"

#include <QFile>

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

class TFlacDecoder final : public TAudioDecoderEngine {
public:
    ~TFlacDecoder() override { Close(); }

    bool Open(const QString &fileName, int sampleRate, int channels) override;
    bool OpenRaw(const QString &, int, int, int, int) override
    {
        error_ = QStringLiteral("Not a FLAC stream");
        return false;
    }
    void Close() override;
    bool IsOpen() const override { return output_.IsOpen(); }
    QString Error() const override { return error_; }
    int SampleRate() const override { return outRate_; }
    int Channels() const override { return outChannels_; }
    double LengthSeconds() const override { return lengthSeconds_; }
    int64_t PositionBytes() const override { return positionBytes_; }
    bool SeekBytes(int64_t) override { return false; }
    int Read(char *buffer, int maxBytes) override;
    bool IsActive() const override { return IsOpen() && !finished_; }

private:
    static FLAC__StreamDecoderWriteStatus onFrame(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                                  const FLAC__int32 *const buffer[], void *self);
    static void onMetadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *metadata, void *self);
    static void onError(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *self);
    bool decodeSome();

    FLAC__StreamDecoder *decoder_ = nullptr;
    TResampledOutput output_;
    QString error_;
    int inRate_ = 0;
    int inChannels_ = 0;
    int inBits_ = 0;
    FLAC__uint64 totalSamples_ = 0;
    int outRate_ = 0;
    int outChannels_ = 0;
    double lengthSeconds_ = 0;
    int64_t positionBytes_ = 0;
    bool finished_ = false;
    bool damaged_ = false;
    int shift_ = 0;                // the sample's place in its word
    bool wide_ = false;            // 32-bit words
    std::vector<int32_t> frame_;   // the last decoded frame, interleaved words (16-bit ones packed)
    int frameSamples_ = 0;          // per channel, in frame_
};

FLAC__StreamDecoderWriteStatus TFlacDecoder::onFrame(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                                      const FLAC__int32 *const buffer[], void *self)
{
    auto *d = static_cast<TFlacDecoder *>(self);
    const FLAC__FrameHeader &h = frame->header;
    if (int(h.channels) != d->inChannels_ || int(h.bits_per_sample) != d->inBits_ || int(h.sample_rate) != d->inRate_) {
        d->damaged_ = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    const size_t samples = size_t(h.blocksize) * h.channels;
    d->frame_.resize(d->wide_ ? samples : (samples + 1) / 2);
    if (d->wide_) {
        int32_t *out = d->frame_.data();
        for (unsigned i = 0; i < h.blocksize; ++i) {
            for (unsigned c = 0; c < h.channels; ++c)
                *out++ = int32_t(uint32_t(buffer[c][i]) << d->shift_);
        }
    } else {
        auto *out = reinterpret_cast<int16_t *>(d->frame_.data());
        for (unsigned i = 0; i < h.blocksize; ++i) {
            for (unsigned c = 0; c < h.channels; ++c)
                *out++ = int16_t(uint32_t(buffer[c][i]) << d->shift_);
        }
    }
    d->frameSamples_ = int(h.blocksize);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void TFlacDecoder::onMetadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *metadata, void *self)
{
    auto *d = static_cast<TFlacDecoder *>(self);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    const FLAC__StreamMetadata_StreamInfo &info = metadata->data.stream_info;
    d->inRate_ = int(info.sample_rate);
    d->inChannels_ = int(info.channels);
    d->inBits_ = int(info.bits_per_sample);
    d->totalSamples_ = info.total_samples;
}

void TFlacDecoder::onError(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *self)
{
    static_cast<TFlacDecoder *>(self)->damaged_ = true;
}

bool TFlacDecoder::Open(const QString &fileName, int sampleRate, int channels)
{
    Close();
    error_.clear();
    // Only a file that starts as FLAC: one behind an ID3v2 tag is FFmpeg's.
    QFile probe(fileName);
    if (!probe.open(QIODevice::ReadOnly) || probe.read(4) != QByteArray("fLaC", 4)) {
        error_ = QStringLiteral("Not a FLAC file: %1").arg(fileName);
        return false;
    }
    probe.close();
    FILE *file = std::fopen(QFile::encodeName(fileName).constData(), "rb");
    decoder_ = FLAC__stream_decoder_new();
    if (!file || !decoder_) {
        if (file)
            std::fclose(file);
        Close();
        error_ = QStringLiteral("Cannot open %1").arg(fileName);
        return false;
    }
    // The decoder owns the FILE from here and closes it when finished.
    if (FLAC__stream_decoder_init_FILE(decoder_, file, onFrame, onMetadata, onError, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK
        || !FLAC__stream_decoder_process_until_end_of_metadata(decoder_) || damaged_ || inBits_ < 4 || inBits_ > 24
        || inChannels_ < 1 || inChannels_ > 2 || inRate_ <= 0 || totalSamples_ == 0) {
        Close();
        error_ = QStringLiteral("Not a plain FLAC file: %1").arg(fileName);
        return false;
    }
    wide_ = inBits_ > 16;
    shift_ = (wide_ ? 32 : 16) - inBits_;
    outRate_ = sampleRate > 0 ? sampleRate : inRate_;
    outChannels_ = channels > 0 ? std::min(channels, 2) : inChannels_;
    if (!output_.Open(inRate_, inChannels_, wide_ ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16, outRate_, outChannels_)) {
        Close();
        error_ = QStringLiteral("Cannot convert the audio of %1").arg(fileName);
        return false;
    }
    // FFmpeg's FLAC stream: the STREAMINFO sample count in a time base of one sample.
    lengthSeconds_ = double(totalSamples_) * (1.0 / double(inRate_));
    return true;
}

void TFlacDecoder::Close()
{
    if (decoder_) {
        FLAC__stream_decoder_finish(decoder_);
        FLAC__stream_decoder_delete(decoder_);
        decoder_ = nullptr;
    }
    output_.Close();
    inRate_ = inChannels_ = inBits_ = 0;
    totalSamples_ = 0;
    outRate_ = outChannels_ = 0;
    lengthSeconds_ = 0;
    positionBytes_ = 0;
    finished_ = damaged_ = wide_ = false;
    shift_ = frameSamples_ = 0;
    frame_.clear();
}

// Converts at least one more frame; false at the end of the stream (the
// resampler's tail flushed once before that) or at a damaged frame.
bool TFlacDecoder::decodeSome()
{
    const qsizetype before = output_.PendingBytes();
    while (output_.PendingBytes() == before) {
        frameSamples_ = 0;
        const bool ok = FLAC__stream_decoder_process_single(decoder_);
        if (!ok || damaged_) {
            damaged_ = true;
            return false;
        }
        if (frameSamples_ > 0) {
            output_.Append(frame_.data(), frameSamples_);
            continue;
        }
        if (FLAC__stream_decoder_get_state(decoder_) != FLAC__STREAM_DECODER_END_OF_STREAM)
            continue;
        if (output_.DrainOnce())
            return true;
        finished_ = true;
        return false;
    }
    return true;
}

int TFlacDecoder::Read(char *buffer, int maxBytes)
{
    if (!IsOpen() || maxBytes <= 0)
        return IsOpen() ? 0 : -1;
    const int frameBytes = outChannels_ * 2;
    maxBytes -= maxBytes % frameBytes;
    if (maxBytes <= 0)
        return 0;
    while (output_.PendingBytes() < maxBytes && !finished_ && !damaged_) {
        if (!decodeSome())
            break;
    }
    if (damaged_) {
        error_ = QStringLiteral("A damaged FLAC frame");
        return -1;
    }
    const int n = output_.Take(buffer, maxBytes);
    positionBytes_ += n;
    return n;
}

} // namespace

TAudioDecoderEngine *NewFlacDecoder()
{
    return new TFlacDecoder;
}
