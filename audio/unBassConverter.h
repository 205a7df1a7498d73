#pragma once
// Converts a music file into headerless signed 16-bit PCM at a chosen sample
// rate and channel count, optionally limited to its first seconds.
// TBassConverter decodes directly; TBassToWAVThroughMp3Converter first encodes
// the audio to MP3 (LAME, 128 kbit/s) and decodes that MP3 to the target.
#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <limits>
#include <memory>

class TAudioDecoder;
class TMp3Encoder;

class TBassConverter {
public:
    static constexpr int32_t WholeFile = std::numeric_limits<int32_t>::max();
    static constexpr int PieceBytes = 10240;

    explicit TBassConverter(const QString &fileName);
    virtual ~TBassConverter();
    TBassConverter(const TBassConverter &) = delete;
    TBassConverter &operator=(const TBassConverter &) = delete;

    // Creates or replaces the file and converts into it.
    bool ConvertToFile(const QString &name);
    // Empties the stream and converts into it; answers success (the stream
    // holds audio). False for no stream, a missing file, or a file that
    // cannot be decoded.
    bool Convert(QIODevice *stream);

    int32_t StartSeconds = 0;
    int32_t DurationSeconds = WholeFile;
    QString SourceFile;
    uint8_t Channels = 2;
    int32_t SampleRate = 44100;

protected:
    bool OpenSource();
    bool CreateMixer();
    virtual bool ConvertToStream(QIODevice *stream);
    // The same file, start and limit decoded at the given format.
    QByteArray DecodeToMemory(int sampleRate, int channels) const;

    std::unique_ptr<TAudioDecoder> decoder_;
};

// The encoder configuration record in its LAME form: 331 bytes, packed,
// little-endian. Only the leading fields are ever set; the rest stay zero.
struct TEncoderConfig {
    static constexpr int RecordSize = 331;
    static constexpr uint32_t LameForm = 256;
    enum Mode : int32_t { Stereo = 0, Mono = 3 };

    uint32_t Kind = LameForm;
    uint32_t StructVersion = 1;
    uint32_t StructSize = RecordSize;
    uint32_t InputSampleRate = 0;
    uint32_t ResampleRate = 0;
    int32_t ChannelMode = Stereo;
    uint32_t BitRate = 128;
    uint32_t MaxBitRate = 0;
    int32_t Preset = 0;
    uint32_t MpegVersion = 1;
    uint32_t PsyModel = 0;
    uint32_t Emphasis = 0;
    int32_t Private = 0;
    int32_t Crc = 0;
    int32_t Copyright = -1;
    int32_t Original = -1;
    int32_t WriteVbrHeader = 0;
    int32_t EnableVbr = 0;
    int32_t VbrQuality = 0;

    QByteArray ToBytes() const;
};

class TBassToMp3Converter : public TBassConverter {
public:
    explicit TBassToMp3Converter(const QString &fileName);
    ~TBassToMp3Converter() override;

    // MP3 of the source: the converter's format, 128 kbit/s constant.
    virtual void FillEncoderConfig(TEncoderConfig &config) const;

protected:
    bool ConvertToStream(QIODevice *stream) override;
    bool InitEncoder();
    void FreeEncoder();
    virtual bool EncodePcm(const QByteArray &pcm, QIODevice *output);
    // The PCM to LAME and its MP3 into the output.
    bool EncodeToMp3(const QByteArray &pcm, QIODevice *output);

    std::unique_ptr<TMp3Encoder> encoder_;
    int samplesPerChunk_ = 0;      // 16-bit samples (all channels) per piece
    int bufferSize_ = 0;           // MP3 bytes one piece can produce at most
    int encoderChannels_ = 2;
    int encoderRate_ = 44100;
};

class TBassToWAVThroughMp3Converter : public TBassToMp3Converter {
public:
    explicit TBassToWAVThroughMp3Converter(const QString &fileName);

    void FillEncoderConfig(TEncoderConfig &config) const override;

protected:
    bool EncodePcm(const QByteArray &pcm, QIODevice *output) override;
};
