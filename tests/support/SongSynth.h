#pragma once
// Music-like test songs made from a seed: drums (kick, snare, hi-hat on a
// pattern), a bass line, chords and a melody with their own timbres, at a
// chosen tempo. Songs of the same tempo share their drum grid's intervals,
// which is what makes rhythmic music hard to tell apart by onsets.
// Output: signed 16-bit little-endian mono PCM, or a WAV file of it.
#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace songsynth {

struct Voice {
    std::array<float, 6> Harmonics{};   // amplitude of each partial
    float Decay = 3.0f;                 // 1/s
};

inline Voice randomVoice(std::mt19937 &rng)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Voice v;
    for (size_t h = 0; h < v.Harmonics.size(); ++h)
        v.Harmonics[h] = (h == 0 ? 1.0f : unit(rng) * unit(rng)) / float(h + 1);
    v.Decay = 1.0f + 8.0f * unit(rng);
    return v;
}

// A song's harmony: its scale (major or minor, as semitones above the root)
// and a progression of four chords given by their scale degrees.
struct Harmony {
    const int *Scale;
    int Progression[4];
};

inline Harmony randomHarmony(std::mt19937 &rng)
{
    static const int major[] = {0, 2, 4, 5, 7, 9, 11};
    static const int minor[] = {0, 2, 3, 5, 7, 8, 10};
    Harmony harmony{rng() % 2 ? major : minor, {}};
    for (int &degree : harmony.Progression)
        degree = int(rng() % 7);
    return harmony;
}

inline float midiHz(int note)
{
    return 440.0f * std::pow(2.0f, float(note - 69) / 12.0f);
}

// Adds one note (additive synthesis, short attack, exponential decay).
inline void addNote(std::vector<float> &mix, int rate, double start, double length, float hz, float gain,
                    const Voice &voice)
{
    const size_t from = size_t(start * rate);
    const size_t count = size_t(length * rate);
    const double step = 2.0 * M_PI * hz / rate;
    for (size_t i = 0; i < count && from + i < mix.size(); ++i) {
        const double t = double(i) / rate;
        const float envelope = float(std::min(1.0, t * 200.0) * std::exp(-voice.Decay * t));
        float sample = 0;
        for (size_t h = 0; h < voice.Harmonics.size(); ++h)
            if (voice.Harmonics[h] > 0.01f && hz * float(h + 1) < rate / 2.0f)
                sample += voice.Harmonics[h] * float(std::sin(step * double(h + 1) * double(i)));
        mix[from + i] += gain * envelope * sample;
    }
}

inline void addDrum(std::vector<float> &mix, int rate, double start, int kind, float gain, std::mt19937 &rng)
{
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const size_t from = size_t(start * rate);
    const double length = kind == 0 ? 0.25 : kind == 1 ? 0.18 : 0.05;
    float low = 0;
    for (size_t i = 0; i < size_t(length * rate) && from + i < mix.size(); ++i) {
        const double t = double(i) / rate;
        float s;
        if (kind == 0) {   // kick: falling sine
            s = float(std::sin(2 * M_PI * (50.0 + 100.0 * std::exp(-t * 30.0)) * t)) * float(std::exp(-t * 12.0));
        } else if (kind == 1) {   // snare: noise and a tone
            s = (0.7f * noise(rng) + 0.3f * float(std::sin(2 * M_PI * 190.0 * t))) * float(std::exp(-t * 20.0));
        } else {   // hi-hat: high-passed noise
            const float n = noise(rng);
            low += 0.3f * (n - low);
            s = (n - low) * float(std::exp(-t * 70.0));
        }
        mix[from + i] += gain * s;
    }
}

// A song of the given length; bpm 0 takes a tempo from the seed.
inline QByteArray renderPcm(uint32_t seed, double seconds, double bpm = 0, int rate = 22050)
{
    std::mt19937 rng(seed * 2654435761u + 12345u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    if (bpm <= 0)
        bpm = 70.0 + 90.0 * unit(rng);
    const double beat = 60.0 / bpm;
    const double step = beat / 4;   // sixteenth notes
    std::vector<float> mix(size_t(seconds * rate), 0.0f);

    const int root = 40 + int(rng() % 12);
    const Harmony harmony = randomHarmony(rng);
    const int *scale = harmony.Scale;
    const int *progression = harmony.Progression;
    const Voice chordVoice = randomVoice(rng), melodyVoice = randomVoice(rng), bassVoice = randomVoice(rng);
    uint16_t kick = uint16_t(0x0101 | (rng() & 0x2424)), snare = uint16_t(0x1010 | (rng() & 0x0202));
    const bool sixteenthHats = rng() % 2;
    const float melodyDensity = 0.35f + 0.5f * unit(rng);
    int melodyDegree = int(rng() % 7);

    const int steps = int(seconds / step);
    for (int s = 0; s < steps; ++s) {
        const double t = s * step;
        const int inBar = s % 16;
        const int chord = progression[(s / 16) % 4];
        if (kick & (1u << inBar))
            addDrum(mix, rate, t, 0, 0.9f, rng);
        if (snare & (1u << inBar))
            addDrum(mix, rate, t, 1, 0.5f, rng);
        if (sixteenthHats || inBar % 2 == 0)
            addDrum(mix, rate, t, 2, inBar % 4 == 0 ? 0.25f : 0.15f, rng);
        if (inBar == 0)
            for (int k = 0; k < 3; ++k) {
                const int degree = chord + 2 * k;
                addNote(mix, rate, t, beat * 4, midiHz(root + 12 + scale[degree % 7] + 12 * (degree / 7)), 0.12f, chordVoice);
            }
        if (inBar % 4 == 0 || (inBar % 4 == 3 && unit(rng) < 0.3f))
            addNote(mix, rate, t, beat, midiHz(root + scale[chord % 7]), 0.35f, bassVoice);
        if (inBar % 2 == 0 && unit(rng) < melodyDensity) {
            melodyDegree = std::clamp(melodyDegree + int(rng() % 5) - 2, 0, 13);
            addNote(mix, rate, t, step * (1 + rng() % 4), midiHz(root + 24 + scale[melodyDegree % 7] + 12 * (melodyDegree / 7)),
                    0.25f, melodyVoice);
        }
    }
    float peak = 1e-6f;
    for (const float v : mix)
        peak = std::max(peak, std::abs(v));
    QByteArray pcm(qsizetype(mix.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < mix.size(); ++i)
        qToLittleEndian<int16_t>(int16_t(std::lround(mix[i] / peak * 0.8f * 32767.0f)), pcm.data() + 2 * i);
    return pcm;
}

// Adds white noise so that the signal-to-noise ratio is snrDb.
inline QByteArray withNoise(const QByteArray &pcm, double snrDb, uint32_t seed)
{
    const auto *in = reinterpret_cast<const int16_t *>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    double power = 0;
    for (qsizetype i = 0; i < n; ++i)
        power += double(in[i]) * in[i];
    power /= std::max<qsizetype>(n, 1);
    const double sigma = std::sqrt(power / std::pow(10.0, snrDb / 10.0));
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    QByteArray out(pcm.size(), Qt::Uninitialized);
    auto *o = reinterpret_cast<int16_t *>(out.data());
    for (qsizetype i = 0; i < n; ++i)
        o[i] = int16_t(std::clamp(std::lround(in[i] + noise(rng)), -32768L, 32767L));
    return out;
}

inline QByteArray wavFile(const QByteArray &pcm, int rate = 22050)
{
    QByteArray header(44, '\0');
    auto put32 = [&](int at, uint32_t v) { qToLittleEndian<uint32_t>(v, header.data() + at); };
    auto put16 = [&](int at, uint16_t v) { qToLittleEndian<uint16_t>(v, header.data() + at); };
    header.replace(0, 4, "RIFF");
    put32(4, uint32_t(36 + pcm.size()));
    header.replace(8, 8, "WAVEfmt ");
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, uint32_t(rate));
    put32(28, uint32_t(rate * 2));
    put16(32, 2);
    put16(34, 16);
    header.replace(36, 4, "data");
    put32(40, uint32_t(pcm.size()));
    return header + pcm;
}

} // namespace songsynth
