#pragma once
// One decoding stream over FFmpeg: opens any audio file FFmpeg reads and
// delivers signed 16-bit little-endian interleaved PCM at a chosen sample
// rate and channel count, in pieces. Lengths and positions are in bytes and
// seconds of that output format. The code generator, the converter and the
// player all decode through this class.
//
// FFmpeg itself lives in the audio codec module (audio/unAudioCodecModule.h),
// loaded by the first Open of a file that needs it; a program that never
// decodes never loads it. OpenRaw, and Open of a plain 16-bit PCM WAV or a
// FLAC file, need only the much smaller resampler module, which gives
// the same samples; where it gives up (a FLAC seek, a damaged FLAC frame) the
// decoder goes on through FFmpeg without the caller noticing.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class TAudioDecoderEngine;

class TAudioDecoder {
public:
    TAudioDecoder();
    ~TAudioDecoder();
    TAudioDecoder(const TAudioDecoder &) = delete;
    TAudioDecoder &operator=(const TAudioDecoder &) = delete;

    // Opens the file. sampleRate 0 keeps the file's rate, channels 0 keeps the
    // file's channel count (more than 2 channels are mixed down to 2). Answers
    // false, with Error() set, when the file has no decodable audio.
    bool Open(const QString &fileName, int sampleRate = 0, int channels = 0);
    // Opens a headerless file of signed 16-bit little-endian samples.
    bool OpenRaw(const QString &fileName, int rawSampleRate, int rawChannels, int sampleRate = 0,
                 int channels = 0);
    void Close();
    bool IsOpen() const;
    QString Error() const;

    // Output format.
    int SampleRate() const;
    int Channels() const;
    int BytesPerSecond() const { return SampleRate() * Channels() * 2; }
    int64_t SecondsToBytes(double seconds) const;
    double BytesToSeconds(int64_t bytes) const;

    // Length of the whole stream as the container reports it; 0 when unknown.
    double LengthSeconds() const;
    int64_t LengthBytes() const { return SecondsToBytes(LengthSeconds()); }
    // Position of the next byte Read() answers.
    int64_t PositionBytes() const;
    double PositionSeconds() const { return BytesToSeconds(PositionBytes()); }

    // Seeks so that the next Read() starts at the given output position
    // (whole sample frames). Answers false when the stream cannot seek there.
    bool SeekBytes(int64_t bytes);
    bool SeekSeconds(double seconds) { return SeekBytes(SecondsToBytes(seconds)); }

    // Fills up to maxBytes (whole sample frames) and answers the count;
    // 0 at the end of the stream, -1 on a decoding failure.
    int Read(char *buffer, int maxBytes);
    // True while more data may come.
    bool IsActive() const;

    // Decodes up to maxBytes from the current position into one block.
    QByteArray ReadAll(int64_t maxBytes);

private:
    bool engineReady(bool raw);
    bool handToFfmpeg(int64_t answeredBytes);

    // A file opened through the resampler module, which FFmpeg takes over
    // when that module's stream gives up.
    struct THandOver {
        QString FileName;
        int SampleRate = 0;
        int Channels = 0;
    };
    THandOver handOver_;

    std::unique_ptr<TAudioDecoderEngine> engine_;
    bool engineIsRaw_ = false;   // the engine reads headerless PCM (resampler module)
    QString error_;   // why the codec module could not be loaded
};
