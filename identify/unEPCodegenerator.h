#pragma once
// Echoprint code generator (the codegen 4.1x method): decode to 11025 Hz mono,
// whiten, split into 8 sub-bands, find onsets per band, hash pairs of
// inter-onset intervals into 20-bit codes, and write them as zlib-compressed,
// URL-safe base64 hexadecimal text.
//
// The result must be the same on every machine and build, so the arithmetic
// keeps exactly the widths written below (32-bit floats for signal arrays,
// 64-bit accumulators, 80-bit time quantisation); the source file is built
// without floating-point contraction.
#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

using TSamples = std::vector<float>;
using TSamplesMatrix = std::vector<TSamples>;
using TCardinalArray = std::vector<uint32_t>;
using TCardinalMatrix = std::vector<TCardinalArray>;
using TDoubleArray = std::vector<double>;
using TIntegerArray = std::vector<int32_t>;
using THashMaterials = std::array<uint8_t, 5>;

struct TFPCode {
    uint32_t Time = 0;
    uint32_t Hash = 0;
};
using TCodes = std::vector<TFPCode>;

// Decoded audio of the analysis: always exactly AnalysisBytes of signed
// 16-bit 11025 Hz mono samples, silence beyond the decoded audio.
class TAudioSamplesStream {
public:
    static constexpr int SampleRate = 11025;
    static constexpr qsizetype AnalysisBytes = 294130;

    TAudioSamplesStream(const QString &fileName, uint32_t startOffset);

    // Decodes the file (stopping once the analysis length is reached), then
    // converts the samples. A file that cannot be decoded gives silence.
    void LoadSamples();
    // Same, from PCM already at 11025 Hz mono (tests, external callers).
    void LoadPcm(const QByteArray &pcm);

    // Input format of a headerless raw file; 0 means FileName is a regular
    // music file whose format FFmpeg finds itself.
    int RawSampleRate = 0;
    int RawChannels = 0;

    QString FileName;
    uint32_t StartOffset = 0;
    QByteArray PcmBuffer;
    TSamples Samples;
    uint32_t SampleCount = 0;
    bool Decoded = false;   // the decoder opened the file
    double LengthSeconds = 0;   // the whole file's length as its container tells it; 0 when unknown
};

class TWhiteningStream {
public:
    explicit TWhiteningStream(const TAudioSamplesStream *source);
    void Compute();
    const TSamples &Whitened() const { return whitened_; }

private:
    void ComputeBlock(uint32_t start, uint32_t length);

    const TAudioSamplesStream *source_;
    int32_t p_ = 40;
    TSamples R_, A_, Xo_;
    TSamples whitened_;
};

class TSubBandStream {
public:
    static constexpr int Bands = 8;
    explicit TSubBandStream(const TWhiteningStream *source);
    // False when there are no frames.
    bool Compute();

    TSamplesMatrix Energies;
    int32_t FrameCount = 0;

private:
    const TWhiteningStream *source_;
    TSamplesMatrix Mr_, Mi_;
};

class TFingerPrint {
public:
    TFingerPrint(const TSubBandStream *source, uint32_t startOffset);
    // False when no codes were made.
    bool Compute();

    TCodes Codes;
    uint32_t StartOffset;

    // Onset detection over an energy matrix (bands x frames). Fills the onset
    // rows per band and their counts; answers the total over all bands.
    static int32_t AdaptiveOnsets(const TSamplesMatrix &energies, int32_t frameCount,
                                  TCardinalMatrix &onsets, TCardinalArray &counts);
    // Appends the code groups of one band's onsets.
    static void AppendBandCodes(uint32_t band, const TCardinalArray &onsets, uint32_t count,
                                uint32_t startOffset, TCodes &codes);
    static uint32_t QuantizedTimeForFrameDelta(uint32_t frames);
    static uint32_t QuantizedTimeForFrameAbsolute(uint32_t startOffset, uint32_t frame);
    static THashMaterials HashKey(uint32_t d0, uint32_t d1, uint32_t band);
    static uint32_t MurmurHash2(const uint8_t *key, int length, uint32_t seed);

private:
    const TSubBandStream *source_;
};

class TEchoPrintCodeGenerator {
public:
    TEchoPrintCodeGenerator(const QString &fileName, uint32_t startOffset);
    ~TEchoPrintCodeGenerator();
    TEchoPrintCodeGenerator(const TEchoPrintCodeGenerator &) = delete;
    TEchoPrintCodeGenerator &operator=(const TEchoPrintCodeGenerator &) = delete;

    // The code text; empty when a stage fails.
    QString Generate();
    // Same, over PCM already at 11025 Hz mono.
    QString GenerateFromPcm(const QByteArray &pcm);

    // Version text sent with a code of the generator type: 0 (this
    // generator) "4.11", 1 (external program) "3.15", else empty.
    static QString GetCodeVersion(int generatorType);
    // Hexadecimal text of the codes: all times, then all hashes, each at
    // least 5 upper-case digits.
    static QString HexText(const TCodes &codes);
    // The code text of a code list: hex text, zlib, URL-safe base64.
    static QString CodeString(const TCodes &codes);

    TAudioSamplesStream *AudioSamples() { return samples_; }
    // Number of codes made by the last Generate.
    int CodeCount() const { return codeCount_; }

private:
    QString analyse();
    TAudioSamplesStream *samples_;
    int codeCount_ = 0;
};
