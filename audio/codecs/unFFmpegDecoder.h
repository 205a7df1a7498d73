/*
 * Declares a pull-style decoder: a caller opens an encoded or raw file, then calls Read for PCM
 * until IsActive turns false. Lengths are kept in seconds but positions in bytes of the output
 * format, so the private helpers convert between the two. Impl is only named here, which keeps its
 * contents out of every file that includes this header.
 */
#pragma once
// The decoding stream of the audio codec module, over FFmpeg: signed 16-bit
// little-endian interleaved PCM at a chosen sample rate and channel count.
#include "audio/unAudioCodecModule.h"

#include <memory>

class TFFmpegDecoder final : public TAudioDecoderEngine {
public:
    TFFmpegDecoder();
    // Defined out of line because unique_ptr can delete Impl only where that type is complete.
    ~TFFmpegDecoder() override;
    TFFmpegDecoder(const TFFmpegDecoder &) = delete;
    TFFmpegDecoder &operator=(const TFFmpegDecoder &) = delete;

    bool Open(const QString &fileName, int sampleRate, int channels) override;
    bool OpenRaw(const QString &fileName, int rawSampleRate, int rawChannels, int sampleRate,
                 int channels) override;
    void Close() override;
    bool IsOpen() const override;
    QString Error() const override { return error_; }
    int SampleRate() const override { return outRate_; }
    int Channels() const override { return outChannels_; }
    double LengthSeconds() const override { return lengthSeconds_; }
    int64_t PositionBytes() const override { return positionBytes_; }
    bool SeekBytes(int64_t bytes) override;
    int Read(char *buffer, int maxBytes) override;
    bool IsActive() const override { return IsOpen() && !finished_; }

private:
    struct Impl;
    bool openInput(const QString &fileName, const char *rawFormat, int rawRate, int rawChannels,
                   int sampleRate, int channels);
    bool fillPending(int wanted);
    bool decodeSome();
    void appendConverted(const uint8_t *const *data, int samples);
    // Two bytes per sample: 44100 Hz stereo gives 176400. It is 0 until a rate and channel count
    // are set, so don't divide by it before then.
    int BytesPerSecond() const { return outRate_ * outChannels_ * 2; }
    int64_t SecondsToBytes(double seconds) const;
    double BytesToSeconds(int64_t bytes) const;

    std::unique_ptr<Impl> d;
    QString error_;
    int outRate_ = 0;
    int outChannels_ = 0;
    double lengthSeconds_ = 0;
    int64_t positionBytes_ = 0;
    bool finished_ = false;
    bool flushedResampler_ = false;
    QByteArray pending_;
    int64_t skipBytes_ = 0;   // decoded output to drop after a seek
};
