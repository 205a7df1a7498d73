#pragma once
// Families of synthetic songs for the identification benchmark, each made a
// different way so that a matching rule cannot lean on one kind of music:
// a band (drums, bass, chords, melody), held pads, speech-like noise bursts
// over a pad, a band with long silences, drum loops (drums and bass alone),
// a solo instrument. Tempo, key, instruments and drum patterns come from the
// seed. Songs take any tempo from 60 to 180 bpm, as recorded music does,
// except the drum loops: they keep eleven common tempos, so that two songs
// of one loop at one tempo, which no fingerprint of onsets tells apart, stay
// in the set as a named hard case instead of turning up in every family.
// A song can also be made again as a near-duplicate: a little faster, or
// mastered louder.
// Output: signed 16-bit little-endian stereo PCM (the right channel a
// slightly delayed, quieter copy, so a mono mix differs from one channel).
#include "tests/support/SongSynth.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <random>
#include <vector>

namespace songfamilies {

enum Family { Band, Pad, Speech, Gaps, Loops, Solo, FamilyCount };

inline const char *familyName(int family)
{
    static const char *const names[] = {"band", "pad", "speech", "gaps", "loops", "solo"};
    return names[family];
}

enum class Copy { Original, Faster, Louder };

struct Recipe {
    uint32_t Seed = 0;
    int Family = Band;
    double Seconds = 45;
    Copy Version = Copy::Original;
};

constexpr int Rate = 22050;

// A recipe from a seed alone: the family, and a length of 30 to 75 s.
inline Recipe recipeOf(uint32_t seed)
{
    Recipe r;
    r.Seed = seed;
    r.Family = int((seed * 2654435761u >> 7) % FamilyCount);
    r.Seconds = 30.0 + double((seed * 7919u) % 46u);
    return r;
}

// songsynth::addNote by rotating phasors instead of a sine per sample and
// partial: the same sound, several times faster.
inline void addNote(std::vector<float> &mix, double start, double length, float hz, float gain,
                    const songsynth::Voice &voice)
{
    const size_t from = size_t(start * Rate), count = size_t(length * Rate);
    double re[6], im[6], cr[6], ci[6];
    size_t partials = 0;
    float amplitude[6];
    for (size_t h = 0; h < voice.Harmonics.size(); ++h)
        if (voice.Harmonics[h] > 0.01f && hz * float(h + 1) < Rate / 2.0f) {
            const double w = 2.0 * M_PI * hz * double(h + 1) / Rate;
            re[partials] = 1, im[partials] = 0, cr[partials] = std::cos(w), ci[partials] = std::sin(w);
            amplitude[partials++] = voice.Harmonics[h];
        }
    const double fall = std::exp(-voice.Decay / Rate);
    double decay = 1;
    for (size_t i = 0; i < count && from + i < mix.size(); ++i) {
        const double t = double(i) / Rate;
        float sample = 0;
        for (size_t p = 0; p < partials; ++p) {
            sample += amplitude[p] * float(im[p]);
            const double r = re[p] * cr[p] - im[p] * ci[p];
            im[p] = re[p] * ci[p] + im[p] * cr[p];
            re[p] = r;
        }
        mix[from + i] += gain * float(std::min(1.0, t * 200.0) * decay) * sample;
        decay *= fall;
    }
}

// A held note: slow attack, slow release, no decay in between.
inline void addPad(std::vector<float> &mix, double start, double length, float hz, float gain,
                   const songsynth::Voice &voice)
{
    const size_t from = size_t(start * Rate), count = size_t(length * Rate);
    const double step = 2.0 * M_PI * hz / Rate;
    for (size_t i = 0; i < count && from + i < mix.size(); ++i) {
        const double t = double(i) / Rate;
        const float envelope = float(std::min({1.0, t / 0.3, (length - t) / 0.3}));
        float sample = 0;
        for (size_t h = 0; h < 3; ++h)
            if (hz * float(h + 1) < Rate / 2.0f)
                sample += voice.Harmonics[h] * float(std::sin(step * double(h + 1) * double(i)));
        mix[from + i] += gain * envelope * sample;
    }
}

// A syllable: noise through two resonances (formants), 80-250 ms.
inline void addSyllable(std::vector<float> &mix, double start, std::mt19937 &rng, float gain)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const double length = 0.08 + 0.17 * unit(rng);
    const double f1 = 300 + 600 * unit(rng), f2 = 900 + 1500 * unit(rng);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // Two two-pole resonators.
    auto coefficients = [](double f, double &a1, double &a2) {
        const double r = 0.97, w = 2 * M_PI * f / Rate;
        a1 = 2 * r * std::cos(w);
        a2 = -r * r;
    };
    double a1, a2, b1, b2;
    coefficients(f1, a1, a2);
    coefficients(f2, b1, b2);
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    const size_t from = size_t(start * Rate), count = size_t(length * Rate);
    for (size_t i = 0; i < count && from + i < mix.size(); ++i) {
        const double t = double(i) / length / Rate;
        const double x = noise(rng);
        const double y = x + a1 * y1 + a2 * y2;
        const double z = x + b1 * z1 + b2 * z2;
        y2 = y1, y1 = y, z2 = z1, z1 = z;
        mix[from + i] += gain * float(std::sin(M_PI * t) * (y + 0.6 * z) * 0.05);
    }
}

// The tempo in beats per minute, from the first draw of the song's generator.
inline double tempoOf(const Recipe &recipe, uint32_t draw)
{
    static const double tempos[] = {60, 72, 80, 90, 100, 110, 120, 128, 140, 160, 174};
    const double bpm = recipe.Family == Loops ? tempos[draw % 11] : 60.0 + 120.0 * (draw / 4294967296.0);
    return recipe.Version == Copy::Faster ? bpm * 1.06 : bpm;
}

inline std::mt19937 generatorOf(const Recipe &recipe)
{
    return std::mt19937(recipe.Seed * 2246822519u + 977u);
}

inline double tempoOf(const Recipe &recipe)
{
    std::mt19937 rng = generatorOf(recipe);
    return tempoOf(recipe, rng());
}

// The song; the same seed gives the same notes whatever the version.
inline QByteArray render(const Recipe &recipe)
{
    using namespace songsynth;
    std::mt19937 rng = generatorOf(recipe);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    double bpm = tempoOf(recipe, rng());
    const double beat = 60.0 / bpm, step = beat / 4;
    const int barSteps = rng() % 4 == 0 ? 12 : 16;   // some songs in three
    std::vector<float> mix(size_t(recipe.Seconds * Rate), 0.0f);

    const int root = 36 + int(rng() % 12);
    const Harmony harmony = randomHarmony(rng);
    const int *scale = harmony.Scale;
    const int *progression = harmony.Progression;
    const Voice chordVoice = randomVoice(rng), melodyVoice = randomVoice(rng), bassVoice = randomVoice(rng);
    const uint32_t kick = 0x0001u | (rng() & 0x2424u), snare = (barSteps == 16 ? 0x1010u : 0x0040u) | (rng() & 0x0202u);
    const uint32_t hats = rng() % 3 == 0 ? 0xFFFFu : rng() % 2 ? 0x5555u : uint32_t(rng() & 0xFFFFu) | 1u;
    const float melodyDensity = 0.3f + 0.6f * unit(rng);
    int melodyDegree = int(rng() % 7);

    const int family = recipe.Family;
    const bool drums = family == Band || family == Gaps || family == Loops;
    const bool bass = family != Pad && family != Solo;
    const bool chords = family == Band || family == Gaps;
    const bool pads = family == Pad || family == Speech;
    const bool melody = family != Loops && family != Speech;

    const int steps = int(recipe.Seconds / step);
    for (int s = 0; s < steps; ++s) {
        const double t = s * step;
        const int inBar = s % barSteps;
        const int chord = progression[(s / barSteps) % 4];
        if (drums) {
            if (kick & (1u << inBar))
                addDrum(mix, Rate, t, 0, 0.9f, rng);
            if (snare & (1u << inBar))
                addDrum(mix, Rate, t, 1, 0.5f, rng);
            if (hats & (1u << inBar))
                addDrum(mix, Rate, t, 2, inBar % 4 == 0 ? 0.25f : 0.15f, rng);
        }
        if (inBar == 0 && (chords || pads))
            for (int k = 0; k < 3; ++k) {
                const int degree = chord + 2 * k;
                const float hz = midiHz(root + 12 + scale[degree % 7] + 12 * (degree / 7));
                if (pads)
                    addPad(mix, t, beat * barSteps / 4, hz, 0.10f, chordVoice);
                else
                    addNote(mix, t, beat * 4, hz, 0.12f, chordVoice);
            }
        if (bass && (inBar % 4 == 0 || (inBar % 4 == 3 && unit(rng) < 0.3f)))
            addNote(mix, t, beat, midiHz(root + scale[chord % 7]), 0.35f, bassVoice);
        if (melody && inBar % 2 == 0 && unit(rng) < melodyDensity) {
            melodyDegree = std::clamp(melodyDegree + int(rng() % 5) - 2, 0, 13);
            addNote(mix, t, step * (1 + rng() % 4),
                    midiHz(root + 24 + scale[melodyDegree % 7] + 12 * (melodyDegree / 7)),
                    family == Solo ? 0.4f : 0.25f, melodyVoice);
        }
    }
    // Speech and silences draw from their own sequences, so that a song
    // made shorter is the same song's beginning.
    std::mt19937 more(recipe.Seed * 40503u + 31u);
    if (family == Speech) {
        // Syllables in phrases of one to three seconds with pauses between.
        for (double t = 0.3; t < recipe.Seconds;) {
            const double phraseEnd = t + 1.0 + 2.0 * unit(more);
            for (; t < phraseEnd; t += 0.12 + 0.2 * unit(more))
                addSyllable(mix, t, more, 1.0f);
            t += 0.4 + 1.2 * unit(more);
        }
    }
    if (family == Gaps) {
        // Silence of 3 to 8 s after every 10 to 20 s of music.
        for (double t = 10 + 10 * unit(more); t < recipe.Seconds; t += 10 + 10 * unit(more)) {
            const double gap = 3 + 5 * unit(more);
            for (size_t i = size_t(t * Rate); i < std::min(mix.size(), size_t((t + gap) * Rate)); ++i)
                mix[i] = 0;
            t += gap;
        }
    }
    float peak = 1e-6f;
    for (const float v : mix)
        peak = std::max(peak, std::abs(v));
    // The louder master: 9 dB more, soft-limited.
    const bool louder = recipe.Version == Copy::Louder;
    const size_t delay = 11;   // the right channel: 0.5 ms later, 3 dB down
    QByteArray pcm(qsizetype(mix.size() * 4), Qt::Uninitialized);
    auto level = [&](size_t i) {
        float v = mix[i] / peak * 0.7f;
        if (louder)
            v = std::tanh(v * 2.8f) * 0.95f;
        return int16_t(std::lround(v * 32767.0f));
    };
    for (size_t i = 0; i < mix.size(); ++i) {
        qToLittleEndian<int16_t>(level(i), pcm.data() + 4 * i);
        qToLittleEndian<int16_t>(int16_t(i >= delay ? level(i - delay) * 0.7 : 0), pcm.data() + 4 * i + 2);
    }
    return pcm;
}

inline QByteArray wavFile(const QByteArray &pcm, int channels)
{
    QByteArray header = songsynth::wavFile(QByteArray(), Rate);
    auto put32 = [&](int at, uint32_t v) { qToLittleEndian<uint32_t>(v, header.data() + at); };
    auto put16 = [&](int at, uint16_t v) { qToLittleEndian<uint16_t>(v, header.data() + at); };
    put16(22, uint16_t(channels));
    put32(28, uint32_t(Rate * 2 * channels));
    put16(32, uint16_t(2 * channels));
    put32(4, uint32_t(36 + pcm.size()));
    put32(40, uint32_t(pcm.size()));
    return header + pcm;
}

} // namespace songfamilies
