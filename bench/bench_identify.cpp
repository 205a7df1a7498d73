// Identification quality and speed of velmora-idserver's catalogue, index
// and HTTP service on synthetic songs of several families (bench/SongFamilies.h).
//
//   bench_identify [--size small|full] [--songs N] [--tuning-in N] [--tuning-out N]
//                  [--held-in N] [--held-out N] [--workers N] [--rounds N]
//                  [--add-files N] [--dir DIR] [--scale N,N,...]
//   bench_identify --music DIR [--music-queries N] [--dir DIR]
//
// small (the default): 1,000 songs, 240 + 1,000 tuning queries, 480 + 1,000
// held-out queries; full: 10,000 songs, 600 + 1,000 and 1,200 + 2,000. A
// thousand uncatalogued queries in each set show one false match in 1,000.
// With --dir the catalogue and the queries are kept in DIR and taken from
// there by the next run with the same folder (to compare matching rules).
// BENCH_DUMP=FILE writes each query's evidence, BENCH_CANDS=FILE every
// candidate of every query; BENCH_PROBE=SEED,... only measures how many of an
// excerpt's codes the catalogue's codes of those songs hold.
//
// 1. A catalogue in an SQLite file, built the way "add" does it (decode to
//    11025 Hz mono, generator over overlapping windows). Every tenth song
//    also has a near-duplicate entry of the same title and artist: the song
//    6 % faster, or mastered 9 dB louder.
// 2. Two query sets from their own seeds: the tuning set (to choose the
//    rule's thresholds) and the held-out set (the figures). Catalogued songs
//    (some from their near-duplicate) and songs that are not in the
//    catalogue, made by the same families: excerpts of 10, 20 or 30 s from a
//    random place, re-encoded (MP3 96/128 kbit/s, Ogg q0-q3, AAC 64 kbit/s),
//    some resampled (22,050/32,000/48,000 Hz), one channel only, 12 dB
//    louder (clipped) or quieter, or with noise at 20 or 10 dB SNR; codes
//    from both client generator types.
// 3. Both decisions on every query, in process: the service's rule and the
//    former share-and-lead rule (kept here only to compare).
// 4. The real server on loopback, two client threads with keep-alive:
//    queries per second, 50th/99th percentile latency.
// 5. "add" throughput on tagged MP3 files against code generation alone.
// 6. With --scale: the index alone at those sizes, filled with copies of the
//    catalogue's codes: build time, memory, matching latency.
//
// With --music, recorded music instead (bench/music_folder.sh makes a folder
// of it): every other piece in name order is catalogued, the others are
// not; N excerpts of each (4 by default) under the same conditions, judged
// by the rules as they stand and reported in two halves by game: rules are
// chosen on the first half only. With --dir the catalogue, the list of
// pieces and the queries are kept there as well.
#include "SongFamilies.h"

#include "identify/unEPCodegenerator.h"
#include "identify/unEchoNestTags.h"
#include "identify/unIdentifyClient.h"
#include "audio/unAudioDecoder.h"
#include "service/CatalogBuilder.h"
#include "service/CatalogService.h"
#include "service/CodeText.h"
#include "service/IdentifyServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <map>
#include <set>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace service;
using namespace songfamilies;

namespace {

// ---- songs

// Every tenth catalogued song has a near-duplicate entry.
Copy duplicateOf(uint32_t seed)
{
    return seed % 20 == 0 ? Copy::Faster : seed % 20 == 10 ? Copy::Louder : Copy::Original;
}

QString titleOf(uint32_t seed)
{
    return QStringLiteral("Song %1").arg(seed);
}

QString artistOf(uint32_t seed)
{
    return QStringLiteral("Synth %1").arg(seed % 97);
}

// ---- helpers

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                  QStringLiteral("-y")} + args);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

QByteArray decode11025(const QString &path)
{
    TAudioDecoder decoder;
    if (!decoder.Open(path, TAudioSamplesStream::SampleRate, 1))
        return QByteArray();
    return decoder.ReadAll(int64_t(TCatalogBuilder::MaxSeconds) * TAudioSamplesStream::SampleRate * 2);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())))];
}

// Runs job(i) for i in [0, count) on two threads, each with its own scratch number.
void onTwoThreads(int count, const std::function<void(int i, int thread)> &job)
{
    std::atomic<int> next{0};
    auto worker = [&](int thread) {
        for (int i = next++; i < count; i = next++)
            job(i, thread);
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
}

// ---- queries

// How a query is re-encoded: MP3 by lame, Ogg Vorbis by oggenc, AAC by
// ffmpeg (lame and oggenc start faster than ffmpeg).
enum class Encoder { Lame, OggEnc, Ffmpeg };

struct Condition {
    const char *Name;
    Encoder Tool;
    QString Quality;     // kbit/s for lame and ffmpeg, quality for oggenc
    int SampleRate = 0;  // 0: as made
    bool OneChannel = false;
    double GainDb = 0;
    double SnrDb = 0;    // 0: no noise
};

const std::vector<Condition> &conditions()
{
    static const std::vector<Condition> list = {
        {"mp3-128", Encoder::Lame, "128"},
        {"mp3-96", Encoder::Lame, "96"},
        {"ogg-q0", Encoder::OggEnc, "0"},
        {"ogg-q1", Encoder::OggEnc, "1"},
        {"ogg-q2", Encoder::OggEnc, "2"},
        {"ogg-q3", Encoder::OggEnc, "3"},
        {"aac-64", Encoder::Ffmpeg, "64"},
        {"22050Hz-ogg-q1", Encoder::OggEnc, "1", 22050},
        {"32000Hz-mp3-128", Encoder::Lame, "128", 32000},
        {"48000Hz-aac-64", Encoder::Ffmpeg, "64", 48000},
        {"1ch-mp3-96", Encoder::Lame, "96", 0, true},
        {"+12dB-mp3-128", Encoder::Lame, "128", 0, false, 12},
        {"-12dB-ogg-q2", Encoder::OggEnc, "2", 0, false, -12},
        {"snr20-mp3-128", Encoder::Lame, "128", 0, false, 0, 20},
        {"snr10-mp3-128", Encoder::Lame, "128", 0, false, 0, 10},
    };
    return list;
}

// Encodes the WAV file as the condition says; answers the new file or nothing.
QString encode(const Condition &c, const QString &wav, const QString &folder)
{
    QProcess p;
    QString out;
    switch (c.Tool) {
    case Encoder::Lame: {
        out = folder + QStringLiteral("/q.mp3");
        QStringList args{QStringLiteral("--silent"), QStringLiteral("-b"), c.Quality};
        if (c.SampleRate)
            args << QStringLiteral("--resample") << QString::number(c.SampleRate / 1000.0);
        p.start(QStringLiteral("lame"), args + QStringList{wav, out});
        break;
    }
    case Encoder::OggEnc: {
        out = folder + QStringLiteral("/q.ogg");
        QStringList args{QStringLiteral("-Q"), QStringLiteral("-q"), c.Quality};
        if (c.SampleRate)
            args << QStringLiteral("--resample") << QString::number(c.SampleRate);
        p.start(QStringLiteral("oggenc"), args + QStringList{QStringLiteral("-o"), out, wav});
        break;
    }
    case Encoder::Ffmpeg: {
        out = folder + QStringLiteral("/q.m4a");
        QStringList args{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), wav};
        if (c.SampleRate)
            args << QStringLiteral("-ar") << QString::number(c.SampleRate);
        p.start(QStringLiteral("ffmpeg"), args + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"),
                                                             QStringLiteral("-b:a"), c.Quality + QStringLiteral("k"), out});
        break;
    }
    }
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? out : QString();
}

bool isNoisy(const Condition &c) { return c.SnrDb > 0; }
bool isLevel(const Condition &c) { return c.GainDb != 0; }

const int Lengths[] = {10, 20, 30};

struct Query {
    int Set = 0;            // 0 tuning, 1 held-out
    uint32_t Seed = 0;
    bool Catalogued = false;
    int Generator = 0;
    int Length = 0;
    int Condition = 0;
    int Family = 0;
    QByteArray Code;
    // In-process results
    TMatchResult Result;
};

QByteArray applyGain(const QByteArray &pcm, double db)
{
    const double factor = std::pow(10.0, db / 20.0);
    QByteArray out(pcm.size(), Qt::Uninitialized);
    const auto *in = reinterpret_cast<const int16_t *>(pcm.constData());
    auto *o = reinterpret_cast<int16_t *>(out.data());
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        o[i] = int16_t(std::clamp(std::lround(in[i] * factor), -32768L, 32767L));
    return out;
}

QByteArray leftChannel(const QByteArray &stereo)
{
    QByteArray out(stereo.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i + 3 < stereo.size(); i += 4)
        std::memcpy(out.data() + i / 2, stereo.constData() + i, 2);
    return out;
}

// Seconds spent making queries: rendering, ffmpeg, the client's code generation.
std::atomic<int64_t> renderNs{0}, encodeNs{0}, codegenNs{0};

QByteArray codeOfExcerpt(const Query &q, QByteArray pcm, const QString &scratch);

// Makes one query's code; empty when a tool failed.
QByteArray makeQuery(Query &q, const Recipe &recipe, double start, const QString &scratch)
{
    QElapsedTimer timer;
    timer.start();
    // Only as much of the song as the excerpt needs (a little more, as the
    // level is set from the loudest moment of what is made).
    Recipe part = recipe;
    part.Seconds = std::min(recipe.Seconds, start + q.Length + 5);
    QByteArray pcm = render(part);
    renderNs += timer.nsecsElapsed();
    const qsizetype from = qsizetype(start * Rate) * 4;
    return codeOfExcerpt(q, pcm.mid(from, qsizetype(q.Length) * Rate * 4), scratch);
}

// The code a client makes of an excerpt (22,050 Hz stereo PCM) under the query's condition.
QByteArray codeOfExcerpt(const Query &q, QByteArray pcm, const QString &scratch)
{
    const Condition &c = conditions()[size_t(q.Condition)];
    QElapsedTimer timer;
    if (c.GainDb != 0)
        pcm = applyGain(pcm, c.GainDb);
    if (c.SnrDb > 0)
        pcm = songsynth::withNoise(pcm, c.SnrDb, q.Seed * 31u + uint32_t(q.Set));
    int channels = 2;
    if (c.OneChannel)
        pcm = leftChannel(pcm), channels = 1;
    const QString wav = scratch + QStringLiteral("/q.wav");
    writeFile(wav, wavFile(pcm, channels));
    timer.restart();
    const QString file = encode(c, wav, scratch);
    encodeNs += timer.nsecsElapsed();
    if (file.isEmpty())
        return QByteArray();
    timer.restart();
    QString code;
    if (q.Generator == 0) {
        TEchoPrintCodeGenerator gen(file, 0);
        code = gen.Generate();
    } else {
        // The client's external path: 20 s at 22050 Hz through the
        // converter, then the generator program's analysis of that file.
        const QString raw = TIdentifyClient::ConvertForCodegen(file);
        if (raw.isEmpty()) {
            std::fprintf(stderr, "  the converter refused %s (%s)\n", qPrintable(file), c.Name);
            return QByteArray();
        }
        TEchoPrintCodeGenerator gen(raw, 0);
        gen.AudioSamples()->RawSampleRate = 22050;
        gen.AudioSamples()->RawChannels = 1;
        code = gen.Generate();
        QFile::remove(raw);
    }
    codegenNs += timer.nsecsElapsed();
    return code.toLatin1();
}

std::string bodyOf(const Query &q)
{
    return ("{\"metadata\": {\"version\": " + TEchoPrintCodeGenerator::GetCodeVersion(q.Generator).toLatin1()
            + "}, \"code\": \"" + q.Code + "\"}").toStdString();
}

// ---- the decisions compared

// The rule the service used before: the best peak's share of the query's
// code weight, its lead over the runner-up of another title or artist and
// over the mean of the other candidates.
std::optional<QString> formerRule(const TCatalogService &catalog, const TMatchResult &r)
{
    if (r.Candidates.empty() || r.QueryWeight <= 0)
        return std::nullopt;
    const auto best = catalog.SongAt(r.Candidates.front().Song);
    if (!best)
        return std::nullopt;
    double runnerUp = 0, othersSum = 0;
    size_t others = 0;
    for (size_t i = 1; i < r.Candidates.size(); ++i) {
        const auto other = catalog.SongAt(r.Candidates[i].Song);
        if (other && other->Title == best->Title && other->Artist == best->Artist)
            continue;
        runnerUp = std::max(runnerUp, r.Candidates[i].Score);
        othersSum += r.Candidates[i].Score;
        ++others;
    }
    const double score = r.Candidates.front().Score;
    if (score < 0.10 * r.QueryWeight || score < 1.25 * runnerUp)
        return std::nullopt;
    if (others >= 4 && score < 3.0 * othersSum / double(others))
        return std::nullopt;
    return best->Title;
}

// The title of the candidate the rule weighs as best, whether or not it answers it.
std::optional<QString> bestCandidate(const TCatalogService &catalog, const TMatchResult &r)
{
    const auto e = catalog.Weigh(r);
    if (!e)
        return std::nullopt;
    const auto song = catalog.SongAt(r.Candidates[e->Best].Song);
    return song ? std::optional<QString>(song->Title) : std::nullopt;
}

std::optional<QString> serviceRule(const TCatalogService &catalog, const TMatchResult &r)
{
    const auto answers = catalog.Decide(r);
    if (answers.empty())
        return std::nullopt;
    return answers.front().Title;
}

// Queries of recorded music (--music) have no family.
const char *familyLabel(int family)
{
    return family < FamilyCount ? familyName(family) : "recorded music";
}

// Each query's scores against the catalogue (none for a query without a code).
void scoreQueries(const TCatalogService &catalog, std::vector<Query> &queries)
{
    for (Query &q : queries) {
        TCodes codes;
        QString why;
        if (!q.Code.isEmpty() && DecodeCodeText(q.Code, codes, &why))
            q.Result = catalog.Score(codes);
    }
}

struct Tally {
    int Queries = 0, Hits = 0, Wrong = 0;
    void add(bool hit, bool wrong) { ++Queries, Hits += hit, Wrong += wrong; }
    double recall() const { return Queries ? 100.0 * Hits / Queries : 0; }
};

struct Outcome {
    Tally All, ReEncoded2030, Noise10, Short10, Negatives;
    Tally AllButLoops, NegativesButLoops;   // the loop twins' hard case aside
    std::map<std::string, Tally> ByCondition, ByLength, ByFamily, ByGenerator, NegativesByFamily;
};

Outcome evaluate(const std::vector<Query> &queries, int set,
                 const std::function<std::optional<QString>(const TMatchResult &)> &rule)
{
    Outcome o;
    for (const Query &q : queries) {
        if (q.Set != set)
            continue;
        const auto title = rule(q.Result);
        const bool loop = q.Family == Loops;
        if (!q.Catalogued) {
            o.Negatives.add(false, title.has_value());
            o.NegativesByFamily[familyLabel(q.Family)].add(false, title.has_value());
            if (!loop)
                o.NegativesButLoops.add(false, title.has_value());
            continue;
        }
        const bool hit = title && *title == titleOf(q.Seed);
        const bool wrong = title && !hit;
        const Condition &c = conditions()[size_t(q.Condition)];
        o.All.add(hit, wrong);
        if (!loop)
            o.AllButLoops.add(hit, wrong);
        if (q.Length >= 20 && !isNoisy(c) && !isLevel(c))
            o.ReEncoded2030.add(hit, wrong);
        if (c.SnrDb == 10)
            o.Noise10.add(hit, wrong);
        if (q.Length == 10)
            o.Short10.add(hit, wrong);
        o.ByCondition[c.Name].add(hit, wrong);
        o.ByLength[std::to_string(q.Length) + " s"].add(hit, wrong);
        o.ByFamily[familyLabel(q.Family)].add(hit, wrong);
        o.ByGenerator[q.Generator ? "external path" : "own generator"].add(hit, wrong);
    }
    return o;
}

void printOutcomes(const char *setName, const Outcome &former, const Outcome &now)
{
    auto line = [](const char *what, const Tally &a, const Tally &b) {
        std::printf("  %-26s %5.1f %% (%4d/%4d, %2d wrong)   %5.1f %% (%4d/%4d, %2d wrong)\n", what, a.recall(), a.Hits,
                    a.Queries, a.Wrong, b.recall(), b.Hits, b.Queries, b.Wrong);
    };
    std::printf("%s set: recall@1             former share/lead rule            evidence rule\n", setName);
    line("all catalogued queries", former.All, now.All);
    const bool loops = former.AllButLoops.Queries != former.All.Queries;
    if (loops)
        line("all but the loops", former.AllButLoops, now.AllButLoops);
    line("20-30 s re-encoded", former.ReEncoded2030, now.ReEncoded2030);
    line("10 dB SNR", former.Noise10, now.Noise10);
    line("10 s excerpts", former.Short10, now.Short10);
    using Groups = std::map<std::string, Tally> Outcome::*;
    for (const Groups group : {&Outcome::ByLength, &Outcome::ByGenerator, &Outcome::ByFamily, &Outcome::ByCondition})
        for (const auto &[name, tally] : former.*group)
            line(("  " + name).c_str(), tally, (now.*group).at(name));
    auto falseMatches = [](const std::string &what, const Tally &a, const Tally &b) {
        std::printf("  %-26s %5.2f %% (%d of %d)               %5.2f %% (%d of %d)\n", what.c_str(),
                    100.0 * a.Wrong / std::max(a.Queries, 1), a.Wrong, a.Queries,
                    100.0 * b.Wrong / std::max(b.Queries, 1), b.Wrong, b.Queries);
    };
    falseMatches("false matches on negatives", former.Negatives, now.Negatives);
    if (loops)
        falseMatches("  all but the loops", former.NegativesButLoops, now.NegativesButLoops);
    for (const auto &[name, tally] : former.NegativesByFamily)
        falseMatches("  " + name, tally, now.NegativesByFamily.at(name));
}

struct Options {
    int Songs = 1000, TuningIn = 240, TuningOut = 1000, HeldIn = 480, HeldOut = 1000;
    int Workers = 4, Rounds = 2, AddFiles = 10;
    QString Dir;
    std::vector<int> Scales;   // index sizes for the matching cost alone
    QString Music;             // a folder of recorded music instead of the synthetic songs
    int MusicQueries = 4;      // queries per recorded song
};

Options parse(const QStringList &args)
{
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2)
        if (args[i] == QLatin1String("--size") && args[i + 1] == QLatin1String("full"))
            o.Songs = 10000, o.TuningIn = 600, o.TuningOut = 1000, o.HeldIn = 1200, o.HeldOut = 2000;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const int value = args[i + 1].toInt();
        const QString &name = args[i];
        if (name == QLatin1String("--dir")) o.Dir = args[i + 1];
        else if (name == QLatin1String("--songs")) o.Songs = value;
        else if (name == QLatin1String("--tuning-in")) o.TuningIn = value;
        else if (name == QLatin1String("--tuning-out")) o.TuningOut = value;
        else if (name == QLatin1String("--held-in")) o.HeldIn = value;
        else if (name == QLatin1String("--held-out")) o.HeldOut = value;
        else if (name == QLatin1String("--workers")) o.Workers = value;
        else if (name == QLatin1String("--rounds")) o.Rounds = value;
        else if (name == QLatin1String("--add-files")) o.AddFiles = value;
        else if (name == QLatin1String("--music")) o.Music = args[i + 1];
        else if (name == QLatin1String("--music-queries")) o.MusicQueries = value;
        else if (name == QLatin1String("--scale"))
            for (const QString &size : args[i + 1].split(QLatin1Char(',')))
                o.Scales.push_back(size.toInt());
    }
    return o;
}

// ---- 1. the catalogue

bool buildCatalogue(const QString &dbPath, int songs, const QString &scratch)
{
    TCatalogService catalog;
    QString error;
    if (!catalog.Open(dbPath, &error))
        return std::fprintf(stderr, "%s\n", qPrintable(error)), false;
    // Every song, then the near-duplicates of the songs that have one.
    std::vector<Recipe> recipes;
    for (int i = 0; i < songs; ++i)
        recipes.push_back(recipeOf(1u + uint32_t(i)));
    for (int i = 0; i < songs; ++i)
        if (duplicateOf(1u + uint32_t(i)) != Copy::Original) {
            Recipe copy = recipeOf(1u + uint32_t(i));
            copy.Version = duplicateOf(copy.Seed);
            recipes.push_back(copy);
        }
    QElapsedTimer timer;
    timer.start();
    std::mutex addMutex;
    double audioSeconds = 0;
    std::atomic<int> done{0};
    onTwoThreads(int(recipes.size()), [&](int i, int thread) {
        const Recipe &recipe = recipes[size_t(i)];
        const QString wav = scratch + QStringLiteral("/cat%1.wav").arg(thread);
        writeFile(wav, wavFile(render(recipe), 2));
        const QByteArray pcm = decode11025(wav);
        if (pcm.isEmpty())
            return void(std::fprintf(stderr, "song %u could not be decoded (are the modules beside the program?)\n", recipe.Seed));
        const TCodes codes = TCatalogBuilder::CodesOfPcm(pcm);
        TCatalogSong song;
        song.AudioHash = QString::fromLatin1(QCryptographicHash::hash(pcm, QCryptographicHash::Sha256).toHex());
        song.Title = titleOf(recipe.Seed);
        song.Artist = artistOf(recipe.Seed);
        song.Duration = int(recipe.Seconds);
        std::lock_guard lock(addMutex);
        QString addError;
        if (!catalog.Add(song, codes, QByteArray(), &addError))
            std::fprintf(stderr, "add failed: %s\n", qPrintable(addError));
        audioSeconds += recipe.Seconds;
        if (++done % 500 == 0)
            std::fprintf(stderr, "  catalogue: %d of %zu entries, %.0f s\n", done.load(), recipes.size(),
                         double(timer.nsecsElapsed()) / 1e9);
    });
    std::printf("catalogue: %zu entries (%d songs and %zu near-duplicates), %.0f s of audio, built in %.1f s (2 threads)\n",
                recipes.size(), songs, recipes.size() - size_t(songs), audioSeconds, double(timer.nsecsElapsed()) / 1e9);
    return true;
}

// ---- 2. the query sets

std::vector<Query> plannedQueries(const Options &o)
{
    std::vector<Query> queries;
    const int counts[2][2] = {{o.TuningIn, o.TuningOut}, {o.HeldIn, o.HeldOut}};
    const int conditionCount = int(conditions().size());
    for (int set = 0; set < 2; ++set) {
        std::mt19937 rng(set == 0 ? 20261u : 77003u);
        for (int kind = 0; kind < 2; ++kind)
            for (int i = 0; i < counts[set][kind]; ++i) {
                Query q;
                q.Set = set;
                q.Catalogued = kind == 0;
                // Uncatalogued songs come from the same families and tempos.
                q.Seed = q.Catalogued ? 1u + uint32_t(rng() % uint32_t(o.Songs))
                                      : (set == 0 ? 5000000u : 6000000u) + uint32_t(i);
                q.Length = Lengths[i % 3];
                q.Condition = (i / 3) % conditionCount;
                q.Generator = (i / (3 * conditionCount)) % 2;
                q.Family = recipeOf(q.Seed).Family;
                queries.push_back(q);
            }
    }
    return queries;
}

bool makeQueries(std::vector<Query> &queries, const QString &scratch)
{
    QElapsedTimer timer;
    timer.start();
    std::atomic<int> failed{0}, done{0};
    onTwoThreads(int(queries.size()), [&](int i, int thread) {
        Query &q = queries[size_t(i)];
        std::mt19937 rng(q.Seed * 7u + uint32_t(q.Set) * 1000003u + uint32_t(i));
        Recipe recipe = recipeOf(q.Seed);
        // Half the queries of a song with a near-duplicate come from the copy.
        if (q.Catalogued && duplicateOf(q.Seed) != Copy::Original && rng() % 2)
            recipe.Version = duplicateOf(q.Seed);
        const double start = std::uniform_real_distribution<double>(0, std::max(0.01, recipe.Seconds - q.Length - 0.1))(rng);
        const QString dir = scratch + QStringLiteral("/q%1").arg(thread);
        QDir().mkpath(dir);
        q.Code = makeQuery(q, recipe, std::max(0.0, start), dir);
        if (q.Code.isEmpty())
            ++failed;
        if (++done % 200 == 0)
            std::fprintf(stderr, "  queries: %d of %zu, %.0f s\n", done.load(), queries.size(),
                         double(timer.nsecsElapsed()) / 1e9);
    });
    std::printf("queries: %zu made in %.1f s (2 threads; rendering %.0f s, encoding %.0f s, client code generation %.0f "
                "s), %d without a code\n",
                queries.size(), double(timer.nsecsElapsed()) / 1e9, double(renderNs) / 1e9, double(encodeNs) / 1e9,
                double(codegenNs) / 1e9, failed.load());
    return true;
}

void saveQueries(const std::vector<Query> &queries, const QString &path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    for (const Query &q : queries)
        file.write(QByteArray::number(q.Set) + '\t' + QByteArray::number(q.Seed) + '\t' + (q.Catalogued ? "1" : "0")
                   + '\t' + QByteArray::number(q.Generator) + '\t' + QByteArray::number(q.Length) + '\t'
                   + QByteArray::number(q.Condition) + '\t' + QByteArray::number(q.Family) + '\t' + q.Code + '\n');
}

std::vector<Query> loadQueries(const QString &path)
{
    std::vector<Query> queries;
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() != 8)
            continue;
        Query q;
        q.Set = f[0].toInt();
        q.Seed = f[1].toUInt();
        q.Catalogued = f[2] == "1";
        q.Generator = f[3].toInt();
        q.Length = f[4].toInt();
        q.Condition = f[5].toInt();
        q.Family = f[6].toInt();
        q.Code = f[7];
        queries.push_back(q);
    }
    return queries;
}

// ---- 3. thresholds on the tuning set

void sweep(TCatalogService &catalog, const std::vector<Query> &queries)
{
    const TMatchRules chosen = catalog.Rules;
    std::printf("tuning set, evidence rule by thresholds (recall of all catalogued / false matches):\n");
    for (const double surplus : {0.0, 4.0, 8.0})
        for (const double own : {0.0, 1.0, 2.0, 3.0, 4.0}) {
            std::printf("  surplus >= %3.1f, own >= %3.1f:", surplus, own);
            for (const double rivals : {0.0, 2.0, 4.0, 6.0, 8.0, 12.0}) {
                catalog.Rules.MinSurplus = surplus;
                catalog.Rules.MinOverOwn = own;
                catalog.Rules.MinOverRivals = rivals;
                const Outcome o = evaluate(queries, 0, [&](const TMatchResult &r) { return serviceRule(catalog, r); });
                std::printf("  rivals >= %4.1f: %5.1f %% / %d", rivals, o.All.recall(), o.Negatives.Wrong);
            }
            std::printf("\n");
        }
    catalog.Rules = chosen;
}

// ---- 6. the index alone at larger sizes

// The matching cost of a catalogue of `entries` songs, made of copies of the
// real catalogue's codes (each copy moved in time). Every hash then is as
// common, in share of the songs, as in the real catalogue, and its posting
// list grows with the catalogue as in a real one of that size; copies tie
// with each other, so the candidates are many and the figures pessimistic.
void scaleTest(const QString &dbPath, const std::vector<Query> &queries, int entries)
{
    std::vector<TCodes> real;
    TCatalogStore store;
    QString error;
    if (!store.Open(dbPath, &error)
        || !store.ForEachSong(0, [&](const TCatalogSong &, const TCodes &codes) { real.push_back(codes); }, &error)
        || real.empty())
        return void(std::fprintf(stderr, "scale: %s\n", qPrintable(error)));
    std::vector<TCodes> songs(static_cast<size_t>(entries));
    for (size_t i = 0; i < songs.size(); ++i) {
        songs[i] = real[i % real.size()];
        for (TFPCode &code : songs[i])
            code.Time += uint32_t(i / real.size()) * 7u;
    }
    const long rssBefore = residentKb();
    QElapsedTimer timer;
    timer.start();
    TFingerprintIndex index;
    index.Build(songs);
    const double buildSeconds = double(timer.nsecsElapsed()) / 1e9;
    std::vector<TCodes>().swap(songs);
    const long rssAfter = residentKb();
    std::vector<TCodes> heldOut;
    for (const Query &q : queries) {
        TCodes codes;
        QString why;
        if (q.Set == 1 && !q.Code.isEmpty() && DecodeCodeText(q.Code, codes, &why))
            heldOut.push_back(std::move(codes));
    }
    std::vector<double> latencies;
    std::mutex latencyMutex;
    std::atomic<size_t> next{0};
    timer.restart();
    auto worker = [&] {
        std::vector<double> mine;
        for (size_t i = next++; i < heldOut.size(); i = next++) {
            QElapsedTimer t;
            t.start();
            index.Match(heldOut[i]);
            mine.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::lock_guard lock(latencyMutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("index alone at %d entries (copies of the catalogue's): built in %.1f s, %.1f MB (%.1f kB per entry; "
                "process growth %.0f MB); matching on 2 threads %.0f queries/s, p50 %.2f ms, p99 %.2f ms\n",
                entries, buildSeconds, double(index.MemoryBytes()) / 1048576.0,
                double(index.MemoryBytes()) / 1024.0 / entries, double(rssAfter - rssBefore) / 1024.0,
                double(heldOut.size()) / seconds, percentile(latencies, 50), percentile(latencies, 99));
}

} // namespace


// Every candidate of every query, for looking at the rule by other means.
void dumpCandidates(const TCatalogService &catalog, const std::vector<Query> &queries, const QString &dump)
{
    QFile file(dump);
    file.open(QIODevice::WriteOnly);
    file.write("q\tset\tin\tlength\tcondition\tfamily\tgenerator\tqrarity\tslot\tright\tgroup\tscore\tcoherent\tchance\telsewhere\twindows\tsecond\tseed\tpeakonly\tbackgroundonly\n");
    int qi = 0;
    for (const Query &q : queries) {
        ++qi;
        for (const TMatchCandidate &c : q.Result.Candidates) {
            const auto song = catalog.SongAt(c.Song);
            file.write(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\t%10\t%11\t%12\t%13\t%14\t%15\t%16\t%17\t%18\t%19\t%20\n")
                           .arg(qi).arg(q.Set).arg(q.Catalogued).arg(q.Length)
                           .arg(QLatin1String(conditions()[size_t(q.Condition)].Name)).arg(QLatin1String(familyLabel(q.Family)))
                           .arg(q.Generator).arg(q.Result.QueryRarity).arg(c.Song)
                           .arg(song && song->Title == titleOf(q.Seed)).arg(song ? song->Title : QString())
                           .arg(c.Score).arg(c.Coherent).arg(c.Chance).arg(c.Elsewhere).arg(c.Windows)
                           .arg(c.SecondElsewhere).arg(q.Seed).arg(c.PeakOnly).arg(c.BackgroundOnly)
                           .toLatin1());
        }
    }
}

// ---- recorded music (--music DIR)

// A stretch of a music file as 22,050 Hz stereo PCM, through ffmpeg.
QByteArray musicPcm(const QString &file, double start, double seconds)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-ss"), QString::number(start),
             QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-i"), file, QStringLiteral("-f"),
             QStringLiteral("s16le"), QStringLiteral("-ar"), QString::number(Rate), QStringLiteral("-ac"),
             QStringLiteral("2"), QStringLiteral("-")});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}

// Every other recorded song (in name order) goes into the catalogue, the
// rest are the uncatalogued ones; each song gives excerpts under the same
// conditions as the synthetic queries, judged by the rules as they stand;
// a rule is chosen on the tuning half of the games only.
int musicBench(const Options &o, const QString &scratch)
{
    QStringList files;
    QDirIterator it(o.Music, {QStringLiteral("*.ogg"), QStringLiteral("*.mp3"), QStringLiteral("*.flac"),
                              QStringLiteral("*.opus"), QStringLiteral("*.wav")},
                    QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext())
        files << it.next();
    files.sort();
    struct Track {
        QString File;
        double Seconds = 0;
    };
    std::vector<Track> tracks;
    QSet<QByteArray> seen;
    TCatalogService catalog;
    QString error;
    // With --dir the catalogue, the list of pieces and the queries stay there for the next run.
    const QString dataDir = o.Dir.isEmpty() ? scratch : o.Dir;
    QDir().mkpath(dataDir);
    const QString tracksPath = dataDir + QStringLiteral("/tracks.tsv"), queriesPath = dataDir + QStringLiteral("/queries.tsv");
    const bool reuse = !o.Dir.isEmpty() && QFile::exists(tracksPath) && QFile::exists(queriesPath);
    if (!reuse)
        QFile::remove(dataDir + QStringLiteral("/music.db"));
    if (!catalog.Open(dataDir + QStringLiteral("/music.db"), &error))
        return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
    QElapsedTimer timer;
    timer.start();
    double catalogued = 0;
    if (reuse) {
        QFile list(tracksPath);
        list.open(QIODevice::ReadOnly);
        for (const QByteArray &line : list.readAll().split('\n'))
            if (const QList<QByteArray> f = line.split('\t'); f.size() == 2)
                tracks.push_back({QString::fromUtf8(f[1]), f[0].toDouble()});
        for (size_t i = 0; i < tracks.size(); i += 2)
            catalogued += tracks[i].Seconds;
        files.clear();
    }
    for (const QString &file : files) {
        const QByteArray pcm = decode11025(file);
        const double seconds = double(pcm.size()) / (TAudioSamplesStream::SampleRate * 2);
        const QByteArray audioHash = QCryptographicHash::hash(pcm, QCryptographicHash::Sha256);
        // Short sounds are effects, not songs; the same audio twice is one song.
        if (seconds < 30 || seen.contains(audioHash))
            continue;
        seen.insert(audioHash);
        const uint32_t index = uint32_t(tracks.size());
        tracks.push_back({file, seconds});
        if (index % 2 != 0)
            continue;
        TCatalogSong song;
        song.AudioHash = QString::fromLatin1(audioHash.toHex());
        song.Title = titleOf(index);
        song.Artist = QStringLiteral("Recorded");
        song.Duration = int(seconds);
        if (!catalog.Add(song, TCatalogBuilder::CodesOfPcm(pcm), QByteArray(), &error))
            return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
        catalogued += seconds;
    }
    std::printf("recorded music from %s: %zu songs, %zu catalogued (%.0f min) and %zu not, catalogue built in %.1f s; "
                "%.0f postings per catalogued song (%.0f a second)\n",
                qPrintable(o.Music), tracks.size(), (tracks.size() + 1) / 2, catalogued / 60, tracks.size() / 2,
                double(timer.nsecsElapsed()) / 1e9, double(catalog.Index().PostingCount()) / double((tracks.size() + 1) / 2),
                double(catalog.Index().PostingCount()) / std::max(catalogued, 1.0));

    if (!reuse) {
        QFile list(tracksPath);
        list.open(QIODevice::WriteOnly);
        for (const Track &track : tracks)
            list.write(QByteArray::number(track.Seconds, 'f', 3) + '\t' + track.File.toUtf8() + '\n');
    }

    std::vector<Query> queries;
    if (reuse)
        queries = loadQueries(queriesPath);
    const int conditionCount = int(conditions().size());
    int n = 0;
    for (uint32_t i = 0; i < tracks.size() && !reuse; ++i)
        for (int k = 0; k < o.MusicQueries; ++k, ++n) {
            Query q;
            q.Set = 1;
            q.Seed = i;
            q.Catalogued = i % 2 == 0;
            q.Length = Lengths[n % 3];
            q.Condition = (n / 3) % conditionCount;
            q.Generator = (n / (3 * conditionCount)) % 2;
            q.Family = FamilyCount;
            queries.push_back(q);
        }
    timer.restart();
    onTwoThreads(reuse ? 0 : int(queries.size()), [&](int i, int thread) {
        Query &q = queries[size_t(i)];
        const Track &track = tracks[q.Seed];
        std::mt19937 rng(q.Seed * 7919u + uint32_t(i));
        const double start = std::uniform_real_distribution<double>(0, std::max(0.01, track.Seconds - q.Length - 0.5))(rng);
        const QString dir = scratch + QStringLiteral("/m%1").arg(thread);
        QDir().mkpath(dir);
        const QByteArray pcm = musicPcm(track.File, start, q.Length);
        if (!pcm.isEmpty())
            q.Code = codeOfExcerpt(q, pcm, dir);
    });
    std::printf("queries: %zu made in %.1f s\n", queries.size(), double(timer.nsecsElapsed()) / 1e9);
    if (!reuse)
        saveQueries(queries, queriesPath);
    // Two halves by game, so that a rule can be chosen on one and judged on
    // the other: the games ordered by their number of pieces, those in odd
    // places (the largest, the third, ...) the tuning half.
    auto gameOf = [&](const Track &track) {
        return QDir(o.Music).relativeFilePath(track.File).section(QLatin1Char('/'), 0, 0);
    };
    std::map<QString, int> pieces;
    for (const Track &track : tracks)
        ++pieces[gameOf(track)];
    std::vector<std::pair<int, QString>> bySize;
    for (const auto &[game, count] : pieces)
        bySize.push_back({-count, game});
    std::sort(bySize.begin(), bySize.end());
    QSet<QString> tuningGames;
    for (size_t i = 0; i < bySize.size(); i += 2)
        tuningGames.insert(bySize[i].second);
    for (Query &q : queries)
        q.Set = tuningGames.contains(gameOf(tracks[q.Seed])) ? 0 : 1;
    scoreQueries(catalog, queries);
    auto former = [&](const TMatchResult &r) { return formerRule(catalog, r); };
    auto now = [&](const TMatchResult &r) { return serviceRule(catalog, r); };
    auto best = [&](const TMatchResult &r) { return bestCandidate(catalog, r); };
    for (int set = 0; set < 2; ++set) {
        QStringList games;
        for (const auto &[count, game] : bySize)
            if (tuningGames.contains(game) == (set == 0))
                games << game;
        const char *half = set == 0 ? "recorded music, tuning half" : "recorded music, held-out half";
        std::printf("%s (%s): the best candidate alone is the right song for %.1f %% of the catalogued queries\n",
                    half, qPrintable(games.join(QLatin1String(", "))), evaluate(queries, set, best).All.recall());
        printOutcomes(half, evaluate(queries, set, former), evaluate(queries, set, now));
    }
    for (const Query &q : queries)
        if (!q.Catalogued)
            if (const auto title = now(q.Result))
                std::printf("  uncatalogued %s (%s, %d s) was taken for %s\n", qPrintable(tracks[q.Seed].File),
                            conditions()[size_t(q.Condition)].Name, q.Length,
                            qPrintable(tracks[title->mid(5).toUInt()].File));
    if (const QString dump = qEnvironmentVariable("BENCH_CANDS"); !dump.isEmpty())
        dumpCandidates(catalog, queries, dump);
    return 0;
}

// How many of an excerpt's codes the catalogue's codes of its song hold at
// the excerpt's own offset: excerpts of 20 s from random places, MP3 at
// 128 kbit/s, the client's generator; the catalogue's windows as "add" makes them.
void probe(uint32_t seed, const QString &scratch)
{
    const Recipe recipe = recipeOf(seed);
    const QByteArray song = render(recipe);
    const QString wav = scratch + QStringLiteral("/p.wav");
    writeFile(wav, wavFile(song, 2));
    const auto places = TFingerprintIndex::Informative(TCatalogBuilder::CodesOfPcm(decode11025(wav)));
    const std::set<std::pair<uint32_t, uint32_t>> songPlaces(places.begin(), places.end());
    std::mt19937 rng(seed);
    constexpr int Excerpts = 8;
    double agreeing = 0;
    for (int e = 0; e < Excerpts; ++e) {
        const double start = 2.0 + std::uniform_real_distribution<double>(0, recipe.Seconds - 18)(rng);
        writeFile(wav, wavFile(song.mid(qsizetype(start * Rate) * 4, 20 * Rate * 4), 2));
        const Condition mp3{"mp3-128", Encoder::Lame, "128"};
        TEchoPrintCodeGenerator generator(QString(), 0);
        TCodes query;
        QString why;
        if (!DecodeCodeText(generator.GenerateFromPcm(decode11025(encode(mp3, wav, scratch))).toLatin1(), query, &why))
            continue;
        // Distinct query hashes found within a unit of each offset near the excerpt's start.
        const int expected = int(start * 1000 / 23);
        std::map<int, std::set<uint32_t>> byOffset;
        std::set<uint32_t> queryHashes;
        for (const auto &[hash, time] : TFingerprintIndex::Informative(query)) {
            queryHashes.insert(hash);
            for (int offset = expected - 6; offset <= expected + 6; ++offset)
                for (int d = -1; d <= 1; ++d)
                    if (songPlaces.count({hash, uint32_t(int(time) + offset + d)}))
                        byOffset[offset].insert(hash);
        }
        size_t best = 0;
        for (const auto &[offset, hashes] : byOffset)
            best = std::max(best, hashes.size());
        agreeing += double(best) / double(std::max<size_t>(queryHashes.size(), 1));
    }
    std::printf("song %u (%s): %zu postings (%.0f a second), %.0f %% of an excerpt's codes agree on average\n", seed,
                familyName(recipe.Family), songPlaces.size(), double(songPlaces.size()) / recipe.Seconds,
                100 * agreeing / Excerpts);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("BENCH_PROBE")) {
        QTemporaryDir d;
        for (const QString &x : qEnvironmentVariable("BENCH_PROBE").split(QLatin1Char(',')))
            probe(x.toUInt(), d.path());
        return 0;
    }
    Options o = parse(app.arguments());
    QTemporaryDir scratch;
    if (!o.Music.isEmpty())
        return musicBench(o, scratch.path());
    std::printf("bench_identify: %d songs; tuning %d + %d, held-out %d + %d queries (catalogued + not); %u cores\n",
                o.Songs, o.TuningIn, o.TuningOut, o.HeldIn, o.HeldOut, std::thread::hardware_concurrency());

    QString error;
    const QString dataDir = o.Dir.isEmpty() ? scratch.path() : o.Dir;
    QDir().mkpath(dataDir);
    const QString dbPath = dataDir + QStringLiteral("/catalogue.db");
    const QString queriesPath = dataDir + QStringLiteral("/queries.tsv");
    const bool reuseCatalogue = !o.Dir.isEmpty() && QFile::exists(dbPath);
    const bool reuse = !o.Dir.isEmpty() && QFile::exists(queriesPath);
    if (reuseCatalogue)
        std::printf("catalogue taken from %s%s\n", qPrintable(o.Dir), reuse ? ", and the queries" : "");
    else if (!buildCatalogue(dbPath, o.Songs, scratch.path()))
        return 1;

    // ---- memory and load time: a fresh service loading the catalogue from the store
    const long rssBefore = residentKb();
    TCatalogService catalog;
    QElapsedTimer loadTimer;
    loadTimer.start();
    if (!catalog.Open(dbPath, &error))
        return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
    const double loadSeconds = double(loadTimer.nsecsElapsed()) / 1e9;
    const long rssAfter = residentKb();
    const TCatalogStats stats = catalog.Store().Stats();
    const double entries = double(stats.Songs);
    const double postings = double(catalog.Index().PostingCount());
    std::printf("index: %lld entries, %lld stored codes, %.0f postings, %.1f MB index, loaded in %.2f s\n",
                (long long)stats.Songs, (long long)stats.Codes, postings, double(catalog.IndexBytes()) / 1048576.0,
                loadSeconds);
    std::printf("memory per entry: %.1f kB index (postings only %.1f kB), process growth %.1f kB, database %.1f kB\n",
                double(catalog.IndexBytes()) / 1024.0 / entries, postings * double(sizeof(TIndexPosting)) / 1024.0 / entries,
                double(rssAfter - rssBefore) / entries, double(stats.DatabaseBytes) / 1024.0 / entries);

    std::vector<Query> queries;
    if (reuse) {
        queries = loadQueries(queriesPath);
    } else {
        queries = plannedQueries(o);
        makeQueries(queries, scratch.path());
        if (!o.Dir.isEmpty())
            saveQueries(queries, queriesPath);
    }

    // ---- 3. both decisions, in process
    QElapsedTimer scoring;
    scoring.start();
    scoreQueries(catalog, queries);
    std::printf("matching alone (in process, one thread): %.2f ms per query\n",
                double(scoring.nsecsElapsed()) / 1e6 / double(std::max<size_t>(queries.size(), 1)));
    for (int set = 0; set < 2; ++set) {
        // The first step's share of the misses: the right song not among the candidates at all.
        int catalogued = 0, present = 0;
        for (const Query &q : queries) {
            if (q.Set != set || !q.Catalogued)
                continue;
            ++catalogued;
            for (const TMatchCandidate &c : q.Result.Candidates)
                if (const auto song = catalog.SongAt(c.Song); song && song->Title == titleOf(q.Seed)) {
                    ++present;
                    break;
                }
        }
        const auto best = [&](const TMatchResult &r) { return bestCandidate(catalog, r); };
        std::printf("%s set: the right song is among the candidates for %.1f %% of the catalogued queries, the best "
                    "one for %.1f %%\n",
                    set == 0 ? "tuning" : "held-out", 100.0 * present / std::max(catalogued, 1),
                    evaluate(queries, set, best).All.recall());
    }
    sweep(catalog, queries);
    auto former = [&](const TMatchResult &r) { return formerRule(catalog, r); };
    auto now = [&](const TMatchResult &r) { return serviceRule(catalog, r); };
    for (int set = 0; set < 2; ++set)
        printOutcomes(set == 0 ? "tuning" : "held-out", evaluate(queries, set, former),
                      evaluate(queries, set, now));
    for (const Query &q : queries)
        if (!q.Catalogued)
            if (const auto title = now(q.Result)) {
                const Recipe taken = recipeOf(title->mid(5).toUInt());
                std::printf("  %s: uncatalogued song %u (%s, %.0f bpm, %s, %d s) was taken for %s (%s, %.0f bpm)\n",
                            q.Set ? "held-out" : "tuning", q.Seed, familyName(q.Family), tempoOf(recipeOf(q.Seed)),
                            conditions()[size_t(q.Condition)].Name, q.Length, qPrintable(*title),
                            familyName(taken.Family), tempoOf(taken));
            }
    if (const QString dump = qEnvironmentVariable("BENCH_DUMP"); !dump.isEmpty()) {
        // Every query's evidence, for looking at the tuning set by other means.
        QFile file(dump);
        file.open(QIODevice::WriteOnly);
        file.write("set\tin\tright\tlength\tcondition\tfamily\tgenerator\tcoherent\tchance\telsewhere\tsurplus\trivals\town\tqueryrarity\n");
        for (const Query &q : queries) {
            const auto e = catalog.Weigh(q.Result);
            if (!e)
                continue;
            const TMatchCandidate &best = q.Result.Candidates[e->Best];
            const auto song = catalog.SongAt(best.Song);
            file.write(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\t%10\t%11\t%12\t%13\t%14\n")
                           .arg(q.Set).arg(q.Catalogued).arg(song && song->Title == titleOf(q.Seed)).arg(q.Length)
                           .arg(QLatin1String(conditions()[size_t(q.Condition)].Name)).arg(QLatin1String(familyName(q.Family)))
                           .arg(q.Generator).arg(best.Coherent).arg(best.Chance).arg(best.Elsewhere).arg(e->Surplus)
                           .arg(e->OverRivals).arg(e->OverOwn).arg(q.Result.QueryRarity)
                           .toLatin1());
        }
    }
    if (const QString dump = qEnvironmentVariable("BENCH_CANDS"); !dump.isEmpty())
        dumpCandidates(catalog, queries, dump);
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
        for (const Query &q : queries) {
            if (q.Result.Candidates.empty())
                continue;
            const auto e = catalog.Weigh(q.Result);
            const TMatchCandidate *best = &q.Result.Candidates[e->Best];
            const auto song = catalog.SongAt(best->Song);
            const bool right = song && song->Title == titleOf(q.Seed);
            std::printf("  set %d %s %-6s %2d s %-16s gen %d: coherent %.1f chance %.3f elsewhere %.1f -> surplus %.1f "
                        "rivals %.1f own %.1f %s\n",
                        q.Set, q.Catalogued ? "in " : "out", familyName(q.Family), q.Length,
                        conditions()[size_t(q.Condition)].Name, q.Generator, best->Coherent, best->Chance,
                        best->Elsewhere, e->Surplus, e->OverRivals, e->OverOwn, right ? "right song" : "other song");
        }

    // ---- 4. the server on loopback, with the held-out queries
    std::vector<std::string> bodies;
    for (const Query &q : queries)
        if (q.Set == 1 && !q.Code.isEmpty())
            bodies.push_back(bodyOf(q));
    TServerSettings settings;
    settings.Port = 0;
    settings.Workers = o.Workers;
    settings.LogRequests = false;
    TIdentifyServer server(catalog, settings);
    if (!server.Bind(&error))
        return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
    std::thread serving([&] { server.Run(); });
    const int port = server.BoundPort();
    std::vector<double> latencies;
    std::mutex latencyMutex;
    QElapsedTimer wall;
    wall.start();
    std::atomic<size_t> next{0};
    const size_t total = bodies.size() * size_t(o.Rounds);
    std::atomic<int> failures{0};
    auto client = [&] {
        httplib::Client http("127.0.0.1", port);
        http.set_keep_alive(true);
        http.set_tcp_nodelay(true);
        std::vector<double> mine;
        for (size_t i = next++; i < total; i = next++) {
            const httplib::MultipartFormDataItems form = {
                {"query", bodies[i % bodies.size()], "\"@json_string.json", "Application/data-binary"}};
            QElapsedTimer t;
            t.start();
            const auto result = http.Post("/api/v4/song/identify?api_key=X&bucket=id:7digital-US&bucket=tracks", form);
            mine.push_back(double(t.nsecsElapsed()) / 1e6);
            if (!result || result->status != 200)
                ++failures;
        }
        std::lock_guard lock(latencyMutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
    };
    std::thread c1(client), c2(client);
    c1.join();
    c2.join();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    server.Stop();
    serving.join();
    std::printf("server: %zu requests in %.2f s = %.0f queries/s (%d workers, 2 client threads on the same cores, %d "
                "failed); latency p50 %.2f ms, p99 %.2f ms\n",
                total, seconds, double(total) / seconds, o.Workers, failures.load(), percentile(latencies, 50),
                percentile(latencies, 99));

    for (const int entries : o.Scales)
        scaleTest(dbPath, queries, entries);

    // ---- 5. add throughput against code generation alone
    if (o.AddFiles > 0) {
        const QString folder = scratch.path() + QStringLiteral("/add");
        QDir().mkpath(folder);
        QStringList files;
        double audio = 0;
        for (int i = 0; i < o.AddFiles; ++i) {
            const Recipe recipe = recipeOf(500000u + uint32_t(i));
            const QString wav = folder + QStringLiteral("/s.wav");
            writeFile(wav, wavFile(render(recipe), 2));
            const QString mp3 = folder + QStringLiteral("/%1.mp3").arg(i);
            ffmpeg({QStringLiteral("-i"), wav, QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                    QStringLiteral("192k"), QStringLiteral("-metadata"), QStringLiteral("title=Add %1").arg(i),
                    QStringLiteral("-metadata"), QStringLiteral("artist=Adder"), mp3});
            files << mp3;
            audio += recipe.Seconds;
            QFile::remove(wav);
        }
        QElapsedTimer t;
        t.start();
        for (const QString &f : files)
            TCatalogBuilder::CodesOfPcm(decode11025(f));
        const double codegenOnly = double(t.nsecsElapsed()) / 1e9;
        TCatalogStore store;
        store.Open(scratch.path() + QStringLiteral("/add.db"), &error);
        t.restart();
        for (const QString &f : files) {
            TBuiltEntry entry;
            QString reason;
            if (TCatalogBuilder::Build(f, entry, &reason))
                store.PutSong(entry.Song, entry.Codes, entry.CoverJpeg, &error);
        }
        const double addSeconds = double(t.nsecsElapsed()) / 1e9;
        std::printf("add: %d MP3 files, %.0f s of audio in %.2f s = %.1f songs/s (%.0fx real time); decoding and "
                    "code generation alone %.2f s; add / code generation = %.2f\n",
                    o.AddFiles, audio, addSeconds, o.AddFiles / addSeconds, audio / addSeconds, codegenOnly,
                    addSeconds / codegenOnly);
    }
    return 0;
}
