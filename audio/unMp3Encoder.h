#pragma once
// One MP3 encoder stream (LAME, in the audio codec module loaded on first
// use): interleaved 16-bit samples in, MP3 frames out.
#include "audio/unAudioCodecModule.h"

#include <memory>

class TMp3Encoder {
public:
    TMp3Encoder();
    ~TMp3Encoder();
    TMp3Encoder(const TMp3Encoder &) = delete;
    TMp3Encoder &operator=(const TMp3Encoder &) = delete;

    // False when the module or the encoder cannot be set up.
    bool Init(const TMp3EncoderSettings &settings);
    // Input samples per channel of one MPEG frame.
    int FrameSamples() const;
    // MP3 bytes written into out; -1 on a failure.
    int Encode(const short *samples, int frames, unsigned char *out, int outSize);
    int Flush(unsigned char *out, int outSize);

private:
    std::unique_ptr<TMp3EncoderEngine> engine_;
};
