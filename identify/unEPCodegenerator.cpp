// The same audio must give the same code everywhere: no contraction of
// multiply-add pairs into fused instructions, no value-changing optimisation,
// and float arithmetic evaluated in float.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
#if defined(__FAST_MATH__)
#error "unEPCodegenerator must not be built with -ffast-math"
#endif

#include "identify/unEPCodegenerator.h"

#include "audio/unAudioDecoder.h"
#include "identify/unBase64.h"
#include "identify/unPDFDecoderClasses.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
#error "float expressions must be evaluated in float (build with SSE2 arithmetic)"
#endif
// Extended precision has a 64-bit mantissa. Where long double is just a 53-bit double, the
// truncations in quantiseSeconds could land on another step, so such a build is refused.
static_assert(std::numeric_limits<long double>::digits >= 64,
              "the time quantisation needs 80-bit extended precision");

namespace {

// Weights for the 128 samples of one frame, multiplied in by TSubBandStream::Compute before the
// frame is folded to 16 sums.
constexpr float AnalysisWindow[128] = {
    0.000000477f, 0.000000954f, 0.000001431f, 0.000002384f, 0.000003815f, 0.000006199f, 0.000009060f, 0.000013828f,
    0.000019550f, 0.000027657f, 0.000037670f, 0.000049591f, 0.000062943f, 0.000076771f, 0.000090599f, 0.000101566f,
    -0.000108242f, -0.000106812f, -0.000095367f, -0.000069618f, -0.000027180f, 0.000034332f, 0.000116348f, 0.000218868f,
    0.000339031f, 0.000472546f, 0.000611782f, 0.000747204f, 0.000866413f, 0.000954151f, 0.000994205f, 0.000971317f,
    -0.000868797f, -0.000674248f, -0.000378609f, 0.000021458f, 0.000522137f, 0.001111031f, 0.001766682f, 0.002457142f,
    0.003141880f, 0.003771782f, 0.004290581f, 0.004638195f, 0.004752159f, 0.004573822f, 0.004049301f, 0.003134727f,
    -0.001800537f, -0.000033379f, 0.002161503f, 0.004756451f, 0.007703304f, 0.010933399f, 0.014358521f, 0.017876148f,
    0.021372318f, 0.024725437f, 0.027815342f, 0.030526638f, 0.032754898f, 0.034412860f, 0.035435200f, 0.035780907f,
    -0.035435200f, -0.034412860f, -0.032754898f, -0.030526638f, -0.027815342f, -0.024725437f, -0.021372318f, -0.017876148f,
    -0.014358521f, -0.010933399f, -0.007703304f, -0.004756451f, -0.002161503f, 0.000033379f, 0.001800537f, 0.003134727f,
    -0.004049301f, -0.004573822f, -0.004752159f, -0.004638195f, -0.004290581f, -0.003771782f, -0.003141880f, -0.002457142f,
    -0.001766682f, -0.001111031f, -0.000522137f, -0.000021458f, 0.000378609f, 0.000674248f, 0.000868797f, 0.000971317f,
    -0.000994205f, -0.000954151f, -0.000866413f, -0.000747204f, -0.000611782f, -0.000472546f, -0.000339031f, -0.000218868f,
    -0.000116348f, -0.000034332f, 0.000027180f, 0.000069618f, 0.000095367f, 0.000106812f, 0.000108242f, 0.000101566f,
    -0.000090599f, -0.000076771f, -0.000062943f, -0.000049591f, -0.000037670f, -0.000027657f, -0.000019550f, -0.000013828f,
    -0.000009060f, -0.000006199f, -0.000003815f, -0.000002384f, -0.000001431f, -0.000000954f, -0.000000477f, 0.000000000f,
};

// Counted in onset rows, about one second at 344.53 rows per second. A band that stays longer
// without an onset has its threshold decay faster.
constexpr int OnsetTargetInterval = 345;
// Also in rows, about 0.37 seconds. Of two onsets closer than this in one band, the later replaces
// the earlier.
constexpr int OnsetMinimumSpacing = 128;
// Enters every hash, so another seed gives other codes for the same audio.
constexpr uint32_t HashSeed = 0x9ea5fa36u;
constexpr long double RowsPerSecond = 344.53125L;   // 11025 / 32 samples per onset row
constexpr long double QuantStep = 256.0L / 11025.0L;
constexpr double Pi = 3.14159265358979323846;

// m = trunc(u * 1000 / Q), v = m * Q, w = v / 23: the quantised time in
// 23 ms steps. Intermediate results are 80-bit, stored results 64-bit.
uint32_t quantiseSeconds(double u)
{
    // For u = 1 the scaled value is 43066.40625, so m is 43066, v about 999.99 and w about 43.48,
    // which gives step 43.
    const long double scaled = static_cast<long double>(u) * 1000.0L / QuantStep;
    const int64_t m = static_cast<int64_t>(std::trunc(scaled));
    const double v = static_cast<double>(static_cast<long double>(m) * QuantStep);
    // The casts to double round on purpose. Leaving one out can move a value across a step
    // boundary and change the code.
    const double w = static_cast<double>(static_cast<long double>(v) / 23.0L);
    return static_cast<uint32_t>(static_cast<int64_t>(std::trunc(w)));
}

// The whitening's sums are long chains of dependent additions. Lanes
// independent sums are carried side by side, each still adding its terms
// one by one in its own order, so every sum keeps its exact value while the
// processor works on several at once.
constexpr int Lanes = 4;
// Sizes the coefficient copy in ComputeBlock and matches the 41 entries, indexes 0 to 40, of R_,
// A_ and Xo_.
constexpr int MaxOrder = 40;

// acc[k] = sum over j = first + k .. length - 1 of x[j] * x[j - first - k],
// in that order, for k < lanes.
void autocorrelate(const float *x, int length, int first, int lanes, double *acc)
{
    // Lane k has its first term at j = first + k, but the shared loop starts where the last lane
    // does. With first = 4 and four lanes, lane 0 takes j = 4, 5 and 6 here, lane 3 takes none,
    // and all go on together from 7.
    for (int k = 0; k < lanes; ++k) {
        acc[k] = 0;
        // The terms before all lanes have started.
        for (int j = first + k; j < std::min(first + lanes - 1, length); ++j)
            acc[k] += double(x[j]) * double(x[j - first - k]);
    }
    int j = first + lanes - 1;
    if (lanes == Lanes) {
        double a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3];
        for (; j < length; ++j) {
            const double xj = x[j];
            a0 += xj * double(x[j - first]);
            a1 += xj * double(x[j - first - 1]);
            a2 += xj * double(x[j - first - 2]);
            a3 += xj * double(x[j - first - 3]);
        }
        acc[0] = a0, acc[1] = a1, acc[2] = a2, acc[3] = a3;
        return;
    }
    for (; j < length; ++j) {
        for (int k = 0; k < lanes; ++k)
            acc[k] += double(x[j]) * double(x[j - first - k]);
    }
}

// out[i + k] = x[i + k] - a[1] * x[i + k - 1] - ... - a[order] * x[i + k - order],
// subtracted in that order, for the Lanes outputs from i (i >= order).
void predictionErrors(const float *x, const double *a, int order, int i, float *out)
{
    // The sums stay in double and are rounded to float once at the end, just as in the one-by-one
    // loop of ComputeBlock.
    double s0 = x[i], s1 = x[i + 1], s2 = x[i + 2], s3 = x[i + 3];
    for (int j = 1; j <= order; ++j) {
        const double aj = a[j];
        s0 -= aj * double(x[i - j]);
        s1 -= aj * double(x[i + 1 - j]);
        s2 -= aj * double(x[i + 2 - j]);
        s3 -= aj * double(x[i + 3 - j]);
    }
    out[i] = static_cast<float>(s0);
    out[i + 1] = static_cast<float>(s1);
    out[i + 2] = static_cast<float>(s2);
    out[i + 3] = static_cast<float>(s3);
}

} // namespace

// ---------------------------------------------------------------- samples

TAudioSamplesStream::TAudioSamplesStream(const QString &fileName, uint32_t startOffset)
    : FileName(fileName), StartOffset(startOffset)
{
}

// Decodes the file and hands the bytes to LoadPcm. A positive RawSampleRate makes the decoder
// treat the file as raw samples, with one channel if no count is given.
void TAudioSamplesStream::LoadSamples()
{
    TAudioDecoder decoder;
    const bool opened = RawSampleRate > 0
        ? decoder.OpenRaw(FileName, RawSampleRate, RawChannels > 0 ? RawChannels : 1, SampleRate, 1)
        : decoder.Open(FileName, SampleRate, 1);
    // Tells a failed open apart from a silent file, since LoadPcm turns the empty result into zero
    // samples as well.
    Decoded = opened;
    LengthSeconds = opened ? decoder.LengthSeconds() : 0;
    QByteArray pcm;
    if (opened) {
        if (StartOffset > 0)
            decoder.SeekSeconds(StartOffset);
        // Decoding stops as soon as the analysis buffer is full.
        pcm = decoder.ReadAll(AnalysisBytes);
    }
    LoadPcm(pcm);
}

// Cuts or zero-pads the input to exactly AnalysisBytes, so SampleCount does not depend on the
// length of the audio and even empty input fills the buffer.
void TAudioSamplesStream::LoadPcm(const QByteArray &pcm)
{
    PcmBuffer = pcm.left(AnalysisBytes);
    if (PcmBuffer.size() < AnalysisBytes)
        PcmBuffer.append(QByteArray(AnalysisBytes - PcmBuffer.size(), '\0'));
    SampleCount = uint32_t(PcmBuffer.size() / 2);
    Samples.assign(SampleCount, 0.0f);
    const auto *bytes = reinterpret_cast<const uint8_t *>(PcmBuffer.constData());
    for (uint32_t k = 0; k < SampleCount; ++k) {
        // Puts the low byte first whatever the processor's byte order. The bytes 00 80 give -32768
        // and so the sample -1.0; the largest value stays just below 1.
        const int16_t value = int16_t(uint16_t(bytes[2 * k] | (uint16_t(bytes[2 * k + 1]) << 8)));
        Samples[k] = static_cast<float>(value / 32768.0);
    }
}

// ---------------------------------------------------------------- whitening

TWhiteningStream::TWhiteningStream(const TAudioSamplesStream *source)
    : source_(source), R_(41, 0.0f), A_(41, 0.0f), Xo_(41, 0.0f), whitened_(source->SampleCount, 0.0f)
{
    // A small start value keeps the recursion's divisor above zero. Without it, a silent first
    // block would divide zero by zero.
    R_[0] = 0.001f;
}

// Blocks must run from front to back, because R_ and Xo_ carry the smoothed correlation and the
// input tail from one block to the next.
void TWhiteningStream::Compute()
{
    const uint32_t n = source_->SampleCount;
    for (uint32_t i = 0; i < n; i += 10000) {
        // The last block stops one sample short, and that sample keeps the zero set by the
        // constructor. With n = 25000 the lengths are 10000, 10000 and 4999.
        const uint32_t length = (i + 10000 < n) ? 10000 : n - i - 1;
        ComputeBlock(i, length);
    }
}

// Updates R_ from this block, solves it for the predictor A_ and filters the same block with it.
// Xo_ is replaced last, since the filter still needs the previous block's tail.
void TWhiteningStream::ComputeBlock(uint32_t start, uint32_t length)
{
    const float *x = source_->Samples.data() + start;
    const int L = int(length);
    Q_ASSERT(p_ <= MaxOrder);

    // Autocorrelation, smoothed over blocks. Products of two floats are
    // exact in double.
    double acc[Lanes];
    for (int first = 0; first <= p_; first += Lanes) {
        // With p_ = 40 there are 41 lags: ten calls with four lanes and a last one with a single
        // lane.
        const int lanes = std::min(Lanes, p_ + 1 - first);
        autocorrelate(x, L, first, lanes, acc);
        for (int k = 0; k < lanes; ++k) {
            const int i = first + k;
            // Moves an eighth of the way to the new value: from 0.001, a sum of 8.001 gives about
            // 1.001.
            R_[i] = static_cast<float>(double(R_[i]) + 0.125 * (acc[k] - double(R_[i])));
        }
    }

    // Levinson-Durbin recursion.
    double E = R_[0];
    for (int i = 1; i <= p_; ++i) {
        double sum = 0;
        for (int j = 1; j <= i - 1; ++j)
            sum += double(A_[j]) * double(R_[i - j]);
        // The full-precision k is used for the updates below, while A_ keeps it rounded to float.
        // Storing the rounded value in k would change the results.
        const double k = (double(R_[i]) - sum) / E;
        A_[i] = static_cast<float>(k);
        // Entries j and i - j need each other's old values, so they are read and written as a
        // pair. For i = 4, entry 1 pairs with 3, and entry 2 with itself, where both writes give
        // the same value.
        for (int j = 1; j <= i / 2; ++j) {
            const float u = A_[j];
            const float v = A_[i - j];
            A_[j] = static_cast<float>(double(u) - k * double(v));
            A_[i - j] = static_cast<float>(double(v) - k * double(u));
        }
        // The prediction error left after order i, which is the divisor for the next order.
        E = (1.0 - k * k) * E;
    }

    // Prediction error filter; the first samples reach back into the saved
    // tail of the previous block.
    float *out = whitened_.data() + start;
    const int head = std::min(L, p_);
    for (int i = 0; i < head; ++i) {
        double sum = x[i];
        // Coefficients beyond i would reach before the block and take their inputs from Xo_; the
        // others read x. At i = 2 with p_ = 40, Xo_ serves j = 3 to 40.
        for (int j = i + 1; j <= p_; ++j)
            sum -= double(A_[j]) * double(Xo_[p_ + i - j]);
        for (int j = 1; j <= i; ++j)
            sum -= double(A_[j]) * double(x[i - j]);
        out[i] = static_cast<float>(sum);
    }
    double a[MaxOrder + 1];
    for (int j = 0; j <= p_; ++j)
        a[j] = A_[j];
    // Groups of four first, then the rest one by one with the same order of subtraction, so a
    // sample's value does not depend on which loop handles it. A block of 4999 with order 40
    // leaves three for the second loop.
    int i = head;
    for (; i + Lanes <= L; i += Lanes)
        predictionErrors(x, a, p_, i, out);
    for (; i < L; ++i) {
        double sum = x[i];
        for (int j = 1; j <= p_; ++j)
            sum -= a[j] * double(x[i - j]);
        out[i] = static_cast<float>(sum);
    }

    // Keep the last p+1 inputs of the block. A block shorter than that reads
    // samples before it, which the caller's layout always provides except at
    // the very start (a file shorter than 41 samples never happens: the
    // analysis length is fixed).
    for (int i = 0; i <= p_; ++i) {
        // For start 10000, length 10000 and order 40 this runs from 19959 to 19999.
        const int64_t index = int64_t(start) + L - 1 - p_ + i;
        Xo_[i] = index >= 0 && index < int64_t(source_->SampleCount) ? source_->Samples[size_t(index)] : 0.0f;
    }
}

// ---------------------------------------------------------------- sub-bands

TSubBandStream::TSubBandStream(const TWhiteningStream *source)
    : source_(source), Mr_(Bands, TSamples(16, 0.0f)), Mi_(Bands, TSamples(16, 0.0f))
{
    // Cosine and sine tables for the bands, at odd multiples of pi / 16. The shift by 4 puts phase
    // zero at k = 4, where the entries are 1 and 0 in each band.
    for (int i = 0; i < Bands; ++i) {
        for (int k = 0; k < 16; ++k) {
            const double angle = double((2 * i + 1) * (k - 4)) * Pi / 16.0;
            Mr_[i][k] = static_cast<float>(std::cos(angle));
            Mi_[i][k] = static_cast<float>(std::sin(angle));
        }
    }
}

bool TSubBandStream::Compute()
{
    const TSamples &w = source_->Whitened();
    const int64_t n = int64_t(w.size());
    // Frames are 128 samples long and start 8 apart. 135 samples give one frame and 134 give none,
    // so a frame does not read past the end.
    FrameCount = n >= 127 ? int32_t((n - 127) / 8) : 0;
    if (FrameCount <= 0) {
        FrameCount = 0;
        return false;
    }
    Energies.assign(Bands, TSamples(size_t(FrameCount), 0.0f));
    // The tables are turned round so that the inner loop below runs over adjacent bands.
    float mr[16][Bands];
    float mi[16][Bands];
    for (int b = 0; b < Bands; ++b) {
        for (int k = 0; k < 16; ++k) {
            mr[k][b] = Mr_[b][k];
            mi[k][b] = Mi_[b][k];
        }
    }
    float z[128];
    float y[16];
    for (int32_t t = 0; t < FrameCount; ++t) {
        const float *frame = w.data() + size_t(t) * 8;
        for (int i = 0; i < 128; ++i)
            z[i] = frame[i] * AnalysisWindow[i];
        // Adds the eight products that lie 16 apart, so the modulation needs 16 terms per band
        // instead of 128.
        for (int i = 0; i < 16; ++i) {
            float sum = z[i];
            for (int j = 1; j < 8; ++j)
                sum = sum + z[i + 16 * j];
            y[i] = sum;
        }
        // All bands at once, each summing its 16 terms in order.
        float dr[Bands] = {};
        float di[Bands] = {};
        for (int k = 0; k < 16; ++k) {
            for (int b = 0; b < Bands; ++b) {
                const float pr = mr[k][b] * y[k];
                const float pi = mi[k][b] * y[k];
                dr[b] = dr[b] + pr;
                di[b] = di[b] - pi;
            }
        }
        for (int b = 0; b < Bands; ++b) {
            // Keeps the squared magnitude; the phase is dropped, and with it the sign chosen for
            // di.
            const float rr = dr[b] * dr[b];
            const float ii = di[b] * di[b];
            Energies[b][t] = rr + ii;
        }
    }
    return true;
}

// ---------------------------------------------------------------- fingerprint

TFingerPrint::TFingerPrint(const TSubBandStream *source, uint32_t startOffset)
    : StartOffset(startOffset), source_(source)
{
}

// Finds onsets separately in each band by comparing filtered energy with a threshold that adapts
// to how often onsets occur. The first counts[j] entries of onsets[j] are valid and the rest is
// filler; the result is the sum of the counts.
int32_t TFingerPrint::AdaptiveOnsets(const TSamplesMatrix &energies, int32_t frameCount,
                                     TCardinalMatrix &onsets, TCardinalArray &counts)
{
    constexpr int bands = TSubBandStream::Bands;
    float hann[8];
    for (int k = 0; k < 8; ++k)
        hann[k] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * Pi * k / 7.0));

    // Row i reads frames 4i to 4i + 7, so 40 frames give 9 rows and the last reads frames 32 to
    // 39.
    const int32_t rows = frameCount / 4 - 1;
    onsets.assign(bands, TCardinalArray(size_t(std::max(rows, 0)), 0));
    counts.assign(bands, 0);
    if (rows <= 0)
        return 0;

    // Smoothed band energies: window 8, hop 4.
    std::vector<std::array<float, bands>> G(static_cast<size_t>(rows));
    for (int32_t i = 0; i < rows; ++i) {
        for (int j = 0; j < bands; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 8; ++k) {
                const float term = energies[j][size_t(4 * i + k)] * hann[k];
                sum = sum + term;
            }
            G[size_t(i)][j] = std::sqrt(sum);
        }
    }

    static constexpr float c[3] = {0.1883f, 0.4230f, 0.3392f};
    double H[bands], tau[bands], Y[bands];
    int contact[bands] = {}, lastContact[bands] = {};
    int32_t sinceOnset[bands] = {};
    int32_t total = 0;
    for (int j = 0; j < bands; ++j) {
        H[j] = G[0][j];
        tau[j] = 1.0;
        Y[j] = 0.0;
    }

    for (int32_t i = 0; i < rows; ++i) {
        for (int j = 0; j < bands; ++j) {
            double x = 0.0;
            // Compares recent rows with older ones, pairing i with i - 6, i - 1 with i - 5 and i -
            // 2 with i - 4, so steady energy adds nothing. The first six rows lack that history
            // and add zero.
            if (i >= 6) {
                for (int k = 0; k < 3; ++k)
                    x += double(c[k]) * (double(G[size_t(i - k)][j]) - double(G[size_t(i - 6 + k)][j]));
            }
            // Carries over 98 percent of the previous output, so a rise in energy fades out over
            // many rows.
            x = x + 0.98 * Y[j];
            Y[j] = x;
            // Above the threshold, H jumps to 10 percent over the signal. Below it, H decays: tau
            // = 1 leaves about 37 percent per row, tau = 100 about 99 percent.
            contact[j] = x > H[j] ? 1 : 0;
            if (contact[j] == 1)
                H[j] = 1.1 * x;
            else
                H[j] = H[j] * std::exp(-1.0 / tau[j]);

            // An onset is recorded on the row where the signal drops back to the threshold or
            // below, not where it first exceeds it.
            if (contact[j] == 0 && lastContact[j] == 1) {
                uint32_t &n = counts[j];
                // After an onset at row 500, one at 600 replaces it, while one at 628 is kept as a
                // new one. The signed 64-bit comparison matters for i below 128, where an unsigned
                // difference would wrap.
                if (n > 0 && int64_t(onsets[j][n - 1]) > int64_t(i) - OnsetMinimumSpacing) {
                    --n;
                    --total;
                }
                // A row adds at most one onset per band, so n stays within the row count allocated
                // above.
                onsets[j][n] = uint32_t(i);
                ++n;
                ++total;
                sinceOnset[j] = 0;
            }
            ++sinceOnset[j];
            // Overdue onsets shorten tau so that the threshold falls sooner; otherwise tau grows
            // by one per row. The floor of 1 keeps the exponent above finite and negative.
            if (sinceOnset[j] > OnsetTargetInterval) {
                tau[j] = tau[j] - 1.0;
                if (tau[j] < 1.0)
                    tau[j] = 1.0;
            } else {
                tau[j] = tau[j] + 1.0;
            }
            lastContact[j] = contact[j];
        }
    }
    return total;
}

uint32_t TFingerPrint::QuantizedTimeForFrameDelta(uint32_t frames)
{
    // 128 rows are about 371.5 ms, which is step 16.
    const double u = static_cast<double>(static_cast<long double>(frames) / RowsPerSecond);
    return quantiseSeconds(u);
}

uint32_t TFingerPrint::QuantizedTimeForFrameAbsolute(uint32_t startOffset, uint32_t frame)
{
    // The offset in seconds is added before quantising, so times count from the start of the file
    // and not from the analysed part.
    const double u = static_cast<double>(static_cast<long double>(startOffset)
                                         + static_cast<long double>(frame) / RowsPerSecond);
    return quantiseSeconds(u);
}

THashMaterials TFingerPrint::HashKey(uint32_t d0, uint32_t d1, uint32_t band)
{
    // Two 16-bit values, low byte first, then the band. The steps 16 and 300 in band 2 give the
    // bytes 10 00 2C 01 02 in hexadecimal.
    return {uint8_t(d0 & 0xFF), uint8_t((d0 >> 8) & 0xFF), uint8_t(d1 & 0xFF), uint8_t((d1 >> 8) & 0xFF),
            uint8_t(band)};
}

uint32_t TFingerPrint::MurmurHash2(const uint8_t *key, int length, uint32_t seed)
{
    constexpr uint32_t m = 0x5bd1e995u;
    constexpr int r = 24;
    uint32_t h = seed ^ uint32_t(length);
    while (length >= 4) {
        // Assembling the word from bytes gives the same hash on any byte order and needs no
        // alignment.
        uint32_t k = uint32_t(key[0]) | (uint32_t(key[1]) << 8) | (uint32_t(key[2]) << 16) | (uint32_t(key[3]) << 24);
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        key += 4;
        length -= 4;
    }
    // Mixes in the one to three bytes left over. The five-byte keys of this file take one full
    // round and then case 1.
    switch (length) {
    case 3: h ^= uint32_t(key[2]) << 16; [[fallthrough]];
    case 2: h ^= uint32_t(key[1]) << 8; [[fallthrough]];
    case 1:
        h ^= uint32_t(key[0]);
        h *= m;
        break;
    default: break;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

// Pairs each onset with its followers, up to four of them, and hashes the two time gaps together
// with the band. The time stored with a hash is that of the group's first onset.
void TFingerPrint::AppendBandCodes(uint32_t band, const TCardinalArray &onsets, uint32_t count,
                                   uint32_t startOffset, TCodes &codes)
{
    if (count < 3)
        return;
    const uint32_t *o = onsets.data();
    for (uint32_t i = 0; i + 2 < count; ++i) {
        const uint32_t time = QuantizedTimeForFrameAbsolute(startOffset, o[i]);
        uint32_t pairs[6][2] = {};
        uint32_t groupSize = 6;
        // Near the end fewer followers exist: with three left there are 3 pairs, with two left
        // just one.
        if (i + 4 == count)
            groupSize = 3;
        else if (i + 3 == count)
            groupSize = 1;
        pairs[0][0] = o[i + 1] - o[i];
        pairs[0][1] = o[i + 2] - o[i + 1];
        if (groupSize > 1) {
            pairs[1][0] = o[i + 1] - o[i];
            pairs[1][1] = o[i + 3] - o[i + 1];
            pairs[2][0] = o[i + 2] - o[i];
            pairs[2][1] = o[i + 3] - o[i + 2];
        }
        if (groupSize > 3) {
            pairs[3][0] = o[i + 1] - o[i];
            pairs[3][1] = o[i + 4] - o[i + 1];
            pairs[4][0] = o[i + 2] - o[i];
            pairs[4][1] = o[i + 4] - o[i + 2];
            pairs[5][0] = o[i + 3] - o[i];
            pairs[5][1] = o[i + 4] - o[i + 3];
        }
        // The loop covers six pairs for each i, including those left at zero, so five onsets give
        // 18 codes.
        for (const auto &pair : pairs) {
            const THashMaterials key = HashKey(QuantizedTimeForFrameDelta(pair[0]),
                                               QuantizedTimeForFrameDelta(pair[1]), band);
            // Twenty bits are what five hexadecimal digits in HexText can hold.
            const uint32_t hash = MurmurHash2(key.data(), int(key.size()), HashSeed) & 0xFFFFFu;
            codes.push_back({time, hash});
        }
    }
}

// Codes come out band by band and in time order within a band. The result is false when no band
// has three onsets.
bool TFingerPrint::Compute()
{
    TCardinalMatrix onsets;
    TCardinalArray counts;
    const int32_t total = AdaptiveOnsets(source_->Energies, source_->FrameCount, onsets, counts);
    Codes.clear();
    // An upper bound, since a band with n onsets gives 6 * (n - 2) codes at most.
    Codes.reserve(size_t(std::max(total, 0)) * 6);
    for (uint32_t b = 0; b < uint32_t(TSubBandStream::Bands); ++b)
        AppendBandCodes(b, onsets[b], counts[b], StartOffset, Codes);
    return !Codes.empty();
}

// ---------------------------------------------------------------- generator

TEchoPrintCodeGenerator::TEchoPrintCodeGenerator(const QString &fileName, uint32_t startOffset)
    : samples_(new TAudioSamplesStream(fileName, startOffset))
{
    // FFmpeg needs no process-wide initialisation; nothing to set up here.
}

TEchoPrintCodeGenerator::~TEchoPrintCodeGenerator()
{
    delete samples_;
}

QString TEchoPrintCodeGenerator::GetCodeVersion(int generatorType)
{
    switch (generatorType) {
    case 0: return QStringLiteral("4.11");
    case 1: return QStringLiteral("3.15");
    default: return QString();
    }
}

// Writes the times of the codes first and then their hashes in the same order. Times 16 and 43
// with hashes ABCDE and 12345 give "000100002BABCDE12345".
QString TEchoPrintCodeGenerator::HexText(const TCodes &codes)
{
    QByteArray text;
    text.reserve(qsizetype(codes.size()) * 10);
    char digits[16];
    for (const TFPCode &code : codes) {
        // Five is a minimum width, so the columns stay fixed up to FFFFF, which for times is about
        // 6.7 hours.
        std::snprintf(digits, sizeof digits, "%05X", code.Time);
        text += digits;
    }
    for (const TFPCode &code : codes) {
        std::snprintf(digits, sizeof digits, "%05X", code.Hash);
        text += digits;
    }
    return QString::fromLatin1(text);
}

QString TEchoPrintCodeGenerator::CodeString(const TCodes &codes)
{
    if (codes.empty())
        return QString();
    // The compressed text is read as one byte per character, which toLatin1 below turns back into
    // bytes.
    const QString compressed = TCustomDecoder::ProcessText(HexText(codes), &TDeflateDecoder::Create);
    if (compressed.isEmpty())
        return QString();
    return EncodeBase64(compressed.toLatin1(), true);
}

QString TEchoPrintCodeGenerator::Generate()
{
    samples_->LoadSamples();
    return analyse();
}

QString TEchoPrintCodeGenerator::GenerateFromPcm(const QByteArray &pcm)
{
    samples_->LoadPcm(pcm);
    return analyse();
}

// Runs the stages in order; each reads the finished results of the one before through a pointer,
// so the earlier objects must stay alive until the codes are made. The stages are built anew for
// each call, so no filter state passes between runs.
QString TEchoPrintCodeGenerator::analyse()
{
    // Reset first, so that an early return does not leave the count of a former run.
    codeCount_ = 0;
    if (samples_->SampleCount == 0)
        return QString();
    TWhiteningStream whitening(samples_);
    whitening.Compute();
    TSubBandStream subBands(&whitening);
    if (!subBands.Compute())
        return QString();
    TFingerPrint fingerPrint(&subBands, samples_->StartOffset);
    if (!fingerPrint.Compute())
        return QString();
    codeCount_ = int(fingerPrint.Codes.size());
    return CodeString(fingerPrint.Codes);
}
