#pragma once
// The contract between the program and its audio codec module.
//
// Decoding (FFmpeg) and MP3 encoding (LAME) pull in several dozen shared
// libraries. They live in the module "velmora-audiocodecs", which the program
// loads the first time audio is decoded or encoded, so reading and writing
// tags never loads them. TAudioDecoder and TMp3Encoder are the program's side
// of this contract; audio/codecs/ builds the module's side. Both sides come
// from this tree and the same compiler, so the interfaces are plain C++.
#include <QByteArray>
#include <QString>

#include <cstdint>

// One decoding stream; see TAudioDecoder for the meaning of each call.
class TAudioDecoderEngine {
public:
    virtual ~TAudioDecoderEngine() = default;
    virtual bool Open(const QString &fileName, int sampleRate, int channels) = 0;
    virtual bool OpenRaw(const QString &fileName, int rawSampleRate, int rawChannels, int sampleRate,
                         int channels) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual QString Error() const = 0;
    virtual int SampleRate() const = 0;
    virtual int Channels() const = 0;
    virtual double LengthSeconds() const = 0;
    virtual int64_t PositionBytes() const = 0;
    virtual bool SeekBytes(int64_t bytes) = 0;
    virtual int Read(char *buffer, int maxBytes) = 0;
    virtual bool IsActive() const = 0;
};

// Settings of an MP3 encoder stream.
struct TMp3EncoderSettings {
    int InputSampleRate = 44100;
    int Channels = 2;            // 1 or 2 interleaved input channels
    bool MonoMode = false;       // MPEG channel mode mono, else stereo
    int OutputSampleRate = 0;    // 0: the encoder's choice
    bool Vbr = false;
    int BitRate = 128;           // kbit/s
    bool Copyright = false;
    bool Original = false;
    bool Crc = false;
    bool Private = false;
    int Emphasis = 0;
    bool WriteVbrHeader = false;
};

// One MP3 encoder stream; see TMp3Encoder.
class TMp3EncoderEngine {
public:
    virtual ~TMp3EncoderEngine() = default;
    virtual bool Init(const TMp3EncoderSettings &settings) = 0;
    // Input samples per channel the encoder takes per MPEG frame.
    virtual int FrameSamples() const = 0;
    // Encodes interleaved 16-bit samples; answers the MP3 bytes written
    // into out, or -1 on a failure.
    virtual int Encode(const short *samples, int frames, unsigned char *out, int outSize) = 0;
    virtual int Flush(unsigned char *out, int outSize) = 0;
};

// What the module hands out.
struct TAudioCodecModule {
    TAudioDecoderEngine *(*NewDecoder)();
    TMp3EncoderEngine *(*NewMp3Encoder)();
};

// The one exported symbol of the module. The number in its name changes
// whenever the interfaces above change.
#define VELMORA_AUDIO_CODECS_ENTRY "VelmoraAudioCodecsV1"
extern "C" const TAudioCodecModule *VelmoraAudioCodecsV1();

// The module "velmora-resampler" (audio/resampler/) answers the same record
// for headerless 16-bit PCM files, the external generator's input (OpenRaw),
// and for plain 16-bit PCM WAV and 4- to 24-bit FLAC files (Open; any other file is
// refused): they need only FFmpeg's resampler (and libFLAC), a small
// fraction of the codec module's libraries. It makes no MP3 encoders.
#define VELMORA_RESAMPLER_ENTRY "VelmoraResamplerV1"
extern "C" const TAudioCodecModule *VelmoraResamplerV1();

// The program's side: the modules, loaded on the first call; nullptr (and
// the reason in error) when they cannot be loaded.
const TAudioCodecModule *AudioCodecModule(QString *error = nullptr);
const TAudioCodecModule *ResamplerModule(QString *error = nullptr);
