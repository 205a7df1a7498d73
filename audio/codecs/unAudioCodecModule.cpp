// The entry of the audio codec module (see audio/unAudioCodecModule.h).
#include "audio/codecs/unFFmpegDecoder.h"

TMp3EncoderEngine *NewLameEncoder();

namespace {

TAudioDecoderEngine *newDecoder()
{
    return new TFFmpegDecoder;
}

const TAudioCodecModule kModule = {newDecoder, NewLameEncoder};

} // namespace

extern "C" Q_DECL_EXPORT const TAudioCodecModule *VelmoraAudioCodecsV1()
{
    return &kModule;
}
