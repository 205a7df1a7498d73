/*
 * Converts packed PCM through libswresample into signed 16-bit frames and queues them until the
 * caller takes them. Append adds converted output at the back of the queue, Take removes it from
 * the front, and DrainOnce reuses Append to fetch what the resampler still holds back. Open has to
 * succeed first, since the context and the frame size used for every length come from it.
 */
#include "audio/resampler/unResampledOutput.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

bool TResampledOutput::Open(int inRate, int inChannels, AVSampleFormat inFormat, int outRate, int outChannels)
{
    Close();
    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, inChannels);
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels);
    const int rc = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, outRate, &inLayout, inFormat, inRate, 0,
                                       nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || swr_init(swr_) < 0) {
        Close();
        return false;
    }
    // Two bytes per 16-bit sample, so stereo output has 4 bytes per frame.
    frameBytes_ = outChannels * 2;
    return true;
}

void TResampledOutput::Close()
{
    swr_free(&swr_);
    pending_.clear();
    skipBytes_ = 0;
    drained_ = false;
}

void TResampledOutput::Append(const void *input, int frames)
{
    // An upper bound in frames; the queue grows by it and shrinks again to what swr_convert really
    // gave.
    const int room = swr_get_out_samples(swr_, frames);
    if (room <= 0)
        return;
    const uint8_t *planes[1] = {static_cast<const uint8_t *>(input)};
    const qsizetype before = pending_.size();
    pending_.resize(before + qsizetype(room) * frameBytes_);
    uint8_t *out = reinterpret_cast<uint8_t *>(pending_.data() + before);
    const int got = swr_convert(swr_, &out, room, input ? planes : nullptr, frames);
    pending_.resize(before + qsizetype(std::max(got, 0)) * frameBytes_);
    // With 10000 bytes to skip and 4096 pending, all 4096 go and 5904 stay due for later calls.
    if (skipBytes_ > 0 && !pending_.isEmpty()) {
        const qsizetype drop = qsizetype(std::min<int64_t>(skipBytes_, pending_.size()));
        pending_.remove(0, drop);
        skipBytes_ -= drop;
    }
}

bool TResampledOutput::DrainOnce()
{
    if (drained_)
        return false;
    drained_ = true;
    const qsizetype before = pending_.size();
    Append(nullptr, 0);
    return pending_.size() != before;
}

void TResampledOutput::Restart(int64_t skipBytes)
{
    swr_close(swr_);
    swr_init(swr_);
    pending_.clear();
    skipBytes_ = skipBytes;
    drained_ = false;
}

int TResampledOutput::Take(char *buffer, int maxBytes)
{
    const int n = int(std::min<qsizetype>(pending_.size(), maxBytes));
    if (n > 0) {
        std::memcpy(buffer, pending_.constData(), size_t(n));
        pending_.remove(0, n);
    }
    return n;
}
