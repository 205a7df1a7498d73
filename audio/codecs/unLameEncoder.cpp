// The MP3 encoder stream of the audio codec module, over LAME.
#include "audio/unAudioCodecModule.h"

#include <lame/lame.h>

namespace {

class TLameEncoder final : public TMp3EncoderEngine {
public:
    TLameEncoder() = default;
    ~TLameEncoder() override
    {
        // The handle is null if Init never ran or failed.
        if (lame_)
            lame_close(lame_);
    }
    TLameEncoder(const TLameEncoder &) = delete;
    TLameEncoder &operator=(const TLameEncoder &) = delete;

    bool Init(const TMp3EncoderSettings &s) override
    {
        lame_ = lame_init();
        if (!lame_)
            return false;
        // Kept because Encode chooses the input layout by it.
        channels_ = s.Channels;
        lame_set_in_samplerate(lame_, s.InputSampleRate);
        lame_set_num_channels(lame_, s.Channels);
        lame_set_mode(lame_, s.MonoMode ? MONO : STEREO);
        // Zero leaves the output rate for LAME to choose.
        if (s.OutputSampleRate != 0)
            lame_set_out_samplerate(lame_, s.OutputSampleRate);
        lame_set_VBR(lame_, s.Vbr ? vbr_default : vbr_off);
        lame_set_brate(lame_, s.BitRate);
        lame_set_copyright(lame_, s.Copyright);
        lame_set_original(lame_, s.Original);
        lame_set_error_protection(lame_, s.Crc);
        lame_set_extension(lame_, s.Private);
        lame_set_emphasis(lame_, s.Emphasis);
        lame_set_bWriteVbrTag(lame_, s.WriteVbrHeader);
        // LAME takes up the settings above only here, so they must all come before it. On failure
        // the handle is closed and nulled, so the destructor can't close it twice and Encode
        // returns -1.
        if (lame_init_params(lame_) < 0) {
            lame_close(lame_);
            lame_ = nullptr;
            return false;
        }
        return true;
    }

    int FrameSamples() const override
    {
        // Samples per channel; 1152 also serves before Init.
        const int size = lame_ ? lame_get_framesize(lame_) : 0;
        return size > 0 ? size : 1152;
    }

    int Encode(const short *samples, int frames, unsigned char *out, int outSize) override
    {
        if (!lame_)
            return -1;
        // LAME's buffer functions take non-const input they never change.
        short *data = const_cast<short *>(samples);
        // The interleaved call steps two shorts per frame and would skip every other mono sample,
        // so mono goes in as separate channels sharing one pointer. In stereo, 1152 frames mean
        // 2304 shorts.
        return channels_ == 1 ? lame_encode_buffer(lame_, data, data, frames, out, outSize)
                              : lame_encode_buffer_interleaved(lame_, data, frames, out, outSize);
    }

    // LAME holds samples back between Encode calls; call this after the last one to get the
    // remainder.
    int Flush(unsigned char *out, int outSize) override
    {
        return lame_ ? lame_encode_flush(lame_, out, outSize) : -1;
    }

private:
    lame_global_flags *lame_ = nullptr;
    int channels_ = 2;
};

} // namespace

// The caller owns the result and must call Init before encoding.
TMp3EncoderEngine *NewLameEncoder()
{
    return new TLameEncoder;
}
