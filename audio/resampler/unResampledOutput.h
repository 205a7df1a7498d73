#pragma once
// The resampler of a stream of the resampler module and the output it has
// converted but not yet handed out: packed integer samples in, signed 16-bit
// packed samples out, with the settings of the codec module's FFmpeg stream
// (default channel layouts, FFmpeg's default resampler).
#include <QByteArray>

#include <cstdint>

extern "C" {
#include <libavutil/samplefmt.h>
}

struct SwrContext;

class TResampledOutput {
public:
    TResampledOutput() = default;
    ~TResampledOutput() { Close(); }
    TResampledOutput(const TResampledOutput &) = delete;
    TResampledOutput &operator=(const TResampledOutput &) = delete;

    // False when the resampler refuses the formats.
    bool Open(int inRate, int inChannels, AVSampleFormat inFormat, int outRate, int outChannels);
    void Close();
    bool IsOpen() const { return swr_ != nullptr; }

    // Converts frames of packed input.
    void Append(const void *input, int frames);
    // At the end of the input: drains the resampler's tail, once until the
    // next Open or Restart. Answers whether that gave output.
    bool DrainOnce();
    // Forgets the resampler's state and the pending output (after a seek);
    // the next skipBytes of output are dropped.
    void Restart(int64_t skipBytes);
    qsizetype PendingBytes() const { return pending_.size(); }
    // Moves up to maxBytes of the pending output into buffer; answers the count.
    int Take(char *buffer, int maxBytes);

private:
    SwrContext *swr_ = nullptr;
    int frameBytes_ = 0;
    QByteArray pending_;
    int64_t skipBytes_ = 0;
    bool drained_ = false;
};
