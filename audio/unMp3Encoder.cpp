/*
 * Forwards to an engine made by the audio codec module; without one, Encode and Flush answer -1.
 */
#include "audio/unMp3Encoder.h"

TMp3Encoder::TMp3Encoder() = default;
TMp3Encoder::~TMp3Encoder() = default;

bool TMp3Encoder::Init(const TMp3EncoderSettings &settings)
{
    // Dropped before the module check, so a failed Init never leaves the previous engine in use.
    engine_.reset();
    const TAudioCodecModule *module = AudioCodecModule();
    if (!module)
        return false;
    engine_.reset(module->NewMp3Encoder());
    if (!engine_->Init(settings)) {
        engine_.reset();
        return false;
    }
    return true;
}

int TMp3Encoder::FrameSamples() const
{
    // 1152 is the MPEG-1 Layer III frame size.
    return engine_ ? engine_->FrameSamples() : 1152;
}

int TMp3Encoder::Encode(const short *samples, int frames, unsigned char *out, int outSize)
{
    return engine_ ? engine_->Encode(samples, frames, out, outSize) : -1;
}

int TMp3Encoder::Flush(unsigned char *out, int outSize)
{
    return engine_ ? engine_->Flush(out, outSize) : -1;
}
