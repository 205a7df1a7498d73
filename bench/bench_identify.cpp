// Identification quality and speed of velmora-idserver's catalogue, index
// and HTTP service on synthetic songs (notes, chords, drums; tempos shared
// and doubled between songs, made from seeds).
//
//   bench_identify [--songs N] [--in N] [--out N] [--add-files N] [--workers N] [--rounds N] [--dir DIR]
//
// With --dir the catalogue and the queries are kept in DIR and taken from
// there by the next run with the same folder (to compare matching rules).
//
// 1. A catalogue of N songs (30-60 s) in an SQLite file, built the way
//    "add" does it (decode to 11025 Hz, generator over overlapping windows).
// 2. Queries: degraded copies of catalogued songs (--in) and of songs that
//    are not in it (--out): an excerpt from 7 s, re-encoded as MP3 128 kbit/s
//    or Ogg, half of them with noise at 20 dB SNR, codes from both client
//    generator types (own generator; converter + external generator path).
// 3. The real server on loopback, two client threads with keep-alive:
//    recall@1, false matches, queries per second, 50th/99th percentile latency.
// 4. "add" throughput on tagged MP3 files against code generation alone,
//    and memory per catalogued song (index bytes, process growth, database).
#include "identify/unEPCodegenerator.h"
#include "identify/unEchoNestTags.h"
#include "identify/unIdentifyClient.h"
#include "audio/unAudioDecoder.h"
#include "service/CatalogBuilder.h"
#include "service/CatalogService.h"
#include "service/CodeText.h"
#include "service/IdentifyServer.h"
#include "tests/support/SongSynth.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace service;

namespace {

const double Tempos[] = {60, 80, 90, 100, 120, 140, 160, 180, 240};

struct SongInfo {
    uint32_t Seed;
    double Seconds;
    double Bpm;
};

SongInfo songOf(uint32_t seed)
{
    return {seed, 30.0 + double((seed * 7919u) % 31u), Tempos[(seed * 31u) % 9u]};
}

QString titleOf(uint32_t seed)
{
    return QStringLiteral("Song %1").arg(seed);
}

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

struct Query {
    uint32_t Seed;
    bool Catalogued;
    int Generator;
    QString Variant;
    std::string Body;   // the "query" field
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int songs = 1000, inCount = 200, outCount = 100, addFiles = 20, workers = 4, rounds = 3;
    QString keepDir;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const int value = args[i + 1].toInt();
        if (args[i] == QLatin1String("--dir")) keepDir = args[i + 1];
        if (args[i] == QLatin1String("--songs")) songs = value;
        else if (args[i] == QLatin1String("--in")) inCount = value;
        else if (args[i] == QLatin1String("--out")) outCount = value;
        else if (args[i] == QLatin1String("--add-files")) addFiles = value;
        else if (args[i] == QLatin1String("--workers")) workers = value;
        else if (args[i] == QLatin1String("--rounds")) rounds = value;
    }
    inCount = std::min(inCount, songs);
    QTemporaryDir scratch;
    std::printf("bench_identify: %d catalogued songs, %d catalogued and %d uncatalogued queries, %u cores\n", songs,
                inCount, outCount, std::thread::hardware_concurrency());

    // ---- 1. catalogue
    QString error;
    const QString dataDir = keepDir.isEmpty() ? scratch.path() : keepDir;
    QDir().mkpath(dataDir);
    const QString dbPath = dataDir + QStringLiteral("/catalogue.db");
    const QString queriesPath = dataDir + QStringLiteral("/queries.tsv");
    const bool reuse = !keepDir.isEmpty() && QFile::exists(dbPath) && QFile::exists(queriesPath);
    if (reuse)
        std::printf("catalogue and queries taken from %s\n", qPrintable(keepDir));
    if (!reuse) {
        TCatalogService catalog;
        if (!catalog.Open(dbPath, &error))
            return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
        QElapsedTimer timer;
        timer.start();
        std::atomic<int> next{0};
        std::mutex addMutex;
        double audioSeconds = 0;
        auto worker = [&](int id) {
            for (int i = next++; i < songs; i = next++) {
                const SongInfo info = songOf(1000u + uint32_t(i));
                const QString wav = scratch.path() + QStringLiteral("/cat%1.wav").arg(id);
                writeFile(wav, songsynth::wavFile(songsynth::renderPcm(info.Seed, info.Seconds, info.Bpm)));
                const QByteArray pcm = decode11025(wav);
                const TCodes codes = TCatalogBuilder::CodesOfPcm(pcm);
                TCatalogSong song;
                song.AudioHash = QString::fromLatin1(QCryptographicHash::hash(pcm, QCryptographicHash::Sha256).toHex());
                song.Title = titleOf(info.Seed);
                song.Artist = QStringLiteral("Synth %1").arg(info.Seed % 50);
                song.Duration = int(info.Seconds);
                std::lock_guard lock(addMutex);
                QString addError;
                if (!catalog.Add(song, codes, QByteArray(), &addError))
                    std::fprintf(stderr, "add failed: %s\n", qPrintable(addError));
                audioSeconds += info.Seconds;
                if ((i + 1) % 100 == 0)
                    std::fprintf(stderr, "  catalogue: %d songs\n", i + 1);
            }
        };
        std::thread t1(worker, 1), t2(worker, 2);
        t1.join();
        t2.join();
        std::printf("catalogue: %d songs, %.0f s of audio, built in %.1f s (2 threads)\n", songs, audioSeconds,
                    double(timer.nsecsElapsed()) / 1e9);
    }

    // ---- memory: a fresh service loading the catalogue from the store
    const long rssBefore = residentKb();
    TCatalogService catalog;
    QElapsedTimer loadTimer;
    loadTimer.start();
    if (!catalog.Open(dbPath, &error))
        return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
    const double loadSeconds = double(loadTimer.nsecsElapsed()) / 1e9;
    const long rssAfter = residentKb();
    const TCatalogStats stats = catalog.Store().Stats();
    songs = int(stats.Songs);
    const double postings = double(catalog.Index().PostingCount());
    std::printf("index: %lld stored codes, %.0f postings, %.1f MB index (%.1f MB fixed tables), loaded in %.2f s\n",
                (long long)stats.Codes, postings, double(catalog.IndexBytes()) / 1048576.0, 8.0, loadSeconds);
    std::printf("memory per song: %.1f kB index (postings only %.1f kB), process growth %.1f kB, database %.1f kB\n",
                double(catalog.IndexBytes()) / 1024.0 / songs, postings * 8 / 1024.0 / songs,
                double(rssAfter - rssBefore) / songs, double(stats.DatabaseBytes) / 1024.0 / songs);

    // ---- 2. queries
    std::vector<Query> queries;
    if (reuse) {
        QFile file(queriesPath);
        file.open(QIODevice::ReadOnly);
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            if (f.size() == 5)
                queries.push_back({f[0].toUInt(), f[1] == "1", f[2].toInt(), QString::fromLatin1(f[3]), f[4].toStdString()});
        }
        inCount = int(std::count_if(queries.begin(), queries.end(), [](const Query &q) { return q.Catalogued; }));
        outCount = int(queries.size()) - inCount;
    }
    QElapsedTimer queryTimer;
    queryTimer.start();
    double generatorSeconds[2] = {0, 0};
    int generatorRuns[2] = {0, 0};
    for (int q = 0; !reuse && q < inCount + outCount; ++q) {
        const bool catalogued = q < inCount;
        const uint32_t seed = catalogued ? 1000u + uint32_t(q * songs / std::max(inCount, 1)) : 900000u + uint32_t(q);
        const SongInfo info = songOf(seed);
        const bool ogg = q % 2 == 1;
        const bool noisy = (q / 2) % 2 == 1;
        const int generator = (q / 4) % 2;
        QByteArray pcm = songsynth::renderPcm(seed, info.Seconds, info.Bpm);
        pcm = pcm.mid(7 * 22050 * 2, 20 * 22050 * 2);   // the excerpt from 7 s
        if (noisy)
            pcm = songsynth::withNoise(pcm, 20, seed);
        const QString wav = scratch.path() + QStringLiteral("/q.wav");
        const QString file = scratch.path() + (ogg ? QStringLiteral("/q.ogg") : QStringLiteral("/q.mp3"));
        writeFile(wav, songsynth::wavFile(pcm));
        const QStringList codec = ogg ? QStringList{QStringLiteral("-c:a"), QStringLiteral("libvorbis"), QStringLiteral("-q:a"), QStringLiteral("3")}
                                      : QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("128k")};
        if (!ffmpeg(QStringList{QStringLiteral("-i"), wav} + codec + QStringList{file}))
            return std::fprintf(stderr, "ffmpeg failed\n"), 1;
        QElapsedTimer g;
        g.start();
        QString code;
        if (generator == 0) {
            TEchoPrintCodeGenerator gen(file, 0);
            code = gen.Generate();
        } else {
            // The client's external path: 20 s at 22050 Hz through the
            // converter, then the generator program's analysis of that file.
            const QString raw = TIdentifyClient::ConvertForCodegen(file);
            TEchoPrintCodeGenerator gen(raw, 0);
            gen.AudioSamples()->RawSampleRate = 22050;
            gen.AudioSamples()->RawChannels = 1;
            code = gen.Generate();
            QFile::remove(raw);
        }
        generatorSeconds[generator] += double(g.nsecsElapsed()) / 1e9;
        ++generatorRuns[generator];
        Query query{seed, catalogued, generator,
                    QStringLiteral("%1%2").arg(ogg ? QStringLiteral("ogg") : QStringLiteral("mp3"),
                                               noisy ? QStringLiteral("+noise") : QString()),
                    ("{\"metadata\": {\"version\": " + TEchoPrintCodeGenerator::GetCodeVersion(generator).toLatin1()
                     + "}, \"code\": \"" + code.toLatin1() + "\"}").toStdString()};
        queries.push_back(std::move(query));
    }
    if (!reuse && !keepDir.isEmpty()) {
        QFile file(queriesPath);
        file.open(QIODevice::WriteOnly);
        for (const Query &q : queries)
            file.write(QByteArray::number(q.Seed) + '\t' + (q.Catalogued ? "1" : "0") + '\t'
                       + QByteArray::number(q.Generator) + '\t' + q.Variant.toLatin1() + '\t'
                       + QByteArray::fromStdString(q.Body) + '\n');
    }
    std::printf("queries: %zu made in %.1f s (client code generation: own %.3f s, external path %.3f s per file)\n",
                queries.size(), double(queryTimer.nsecsElapsed()) / 1e9,
                generatorSeconds[0] / std::max(generatorRuns[0], 1), generatorSeconds[1] / std::max(generatorRuns[1], 1));

    // Score shares, for choosing the decision rule.
    {
        std::vector<double> trueShare, falseShare, lead, trueLead, trueExcess, falseExcess;
        QElapsedTimer scoring;
        scoring.start();
        for (const Query &q : queries) {
            TCodes codes;
            QString why;
            // The code is the text between the body's last pair of quotes.
            const std::string &b = q.Body;
            const size_t end = b.rfind('"');
            const size_t start = b.rfind('"', end - 1);
            if (!DecodeCodeText(QByteArray::fromStdString(b.substr(start + 1, end - start - 1)), codes, &why))
                continue;
            const TMatchResult r = catalog.Score(codes);
            if (r.Candidates.empty() || r.QueryWeight <= 0)
                continue;
            const double share = r.Candidates[0].Score / r.QueryWeight;
            const double second = r.Candidates.size() > 1 ? r.Candidates[1].Score : 0;
            (q.Catalogued ? trueShare : falseShare).push_back(share);
            (q.Catalogued ? trueLead : lead).push_back(second > 0 ? r.Candidates[0].Score / second : 99);
            (q.Catalogued ? trueExcess : falseExcess).push_back((r.Candidates[0].Score - r.Candidates[0].Second) / r.QueryWeight);
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE")) {
                const auto decided = catalog.Decide(r);
                double mean = 0, var = 0;
                const size_t others = r.Candidates.size() - 1;
                for (size_t k = 1; k < r.Candidates.size(); ++k)
                    mean += r.Candidates[k].Score / double(std::max<size_t>(others, 1));
                for (size_t k = 1; k < r.Candidates.size(); ++k)
                    var += std::pow(r.Candidates[k].Score - mean, 2) / double(std::max<size_t>(others, 1));
                std::printf("  z %.1f  lead-mean %.2f n %zu ", (r.Candidates[0].Score - mean) / std::sqrt(var + 1e-9), r.Candidates[0].Score / (mean + 1e-9), r.Candidates.size());
                std::printf("  %s seed %u gen %d %s: codes %d share %.3f lead %.2f second %.3f offset %d -> %s\n",
                            q.Catalogued ? "in " : "out", q.Seed, q.Generator, qPrintable(q.Variant), r.QueryCodes,
                            share, second > 0 ? r.Candidates[0].Score / second : 99,
                            r.Candidates[0].Second / r.QueryWeight, r.Candidates[0].Offset,
                            decided.empty() ? "-" : qPrintable(decided.front().Title));
            }
        }
        std::printf("best share: catalogued p5 %.3f p50 %.3f; uncatalogued p50 %.3f p95 %.3f max %.3f; "
                    "lead over the runner-up: catalogued p5 %.2f p50 %.2f, uncatalogued p50 %.2f p95 %.2f max %.2f\n",
                    percentile(trueShare, 5), percentile(trueShare, 50), percentile(falseShare, 50),
                    percentile(falseShare, 95), percentile(falseShare, 100), percentile(trueLead, 5),
                    percentile(trueLead, 50), percentile(lead, 50), percentile(lead, 95), percentile(lead, 100));
        std::printf("peak over the best other offset, share: catalogued p1 %.3f p5 %.3f p50 %.3f; uncatalogued p50 %.3f p95 %.3f max %.3f\n",
                    percentile(trueExcess, 1), percentile(trueExcess, 5), percentile(trueExcess, 50), percentile(falseExcess, 50),
                    percentile(falseExcess, 95), percentile(falseExcess, 100));
        std::printf("matching alone (in process, one thread): %.2f ms per query\n",
                    double(scoring.nsecsElapsed()) / 1e6 / double(queries.size()));
    }

    // ---- 3. the server on loopback
    TServerSettings settings;
    settings.Port = 0;
    settings.Workers = workers;
    settings.LogRequests = false;
    TIdentifyServer server(catalog, settings);
    if (!server.Bind(&error))
        return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
    std::thread serving([&] { server.Run(); });
    const int port = server.BoundPort();

    std::vector<QByteArray> answers(queries.size());
    std::vector<double> latencies;
    std::mutex latencyMutex;
    QElapsedTimer wall;
    wall.start();
    std::atomic<size_t> next{0};
    const size_t total = queries.size() * size_t(rounds);
    auto client = [&] {
        httplib::Client http("127.0.0.1", port);
        http.set_keep_alive(true);
        http.set_tcp_nodelay(true);
        std::vector<double> mine;
        for (size_t i = next++; i < total; i = next++) {
            const Query &q = queries[i % queries.size()];
            const httplib::MultipartFormDataItems form = {{"query", q.Body, "\"@json_string.json", "Application/data-binary"}};
            QElapsedTimer t;
            t.start();
            const auto result = http.Post("/api/v4/song/identify?api_key=X&bucket=id:7digital-US&bucket=tracks", form);
            mine.push_back(double(t.nsecsElapsed()) / 1e6);
            if (result && i < queries.size())
                answers[i] = QByteArray::fromStdString(result->body);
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

    int hits = 0, misses = 0, wrong = 0, falseMatches = 0;
    int hitsBy[2] = {0, 0}, inBy[2] = {0, 0};
    for (size_t i = 0; i < queries.size(); ++i) {
        const auto answer = TTagEchoNest::FromBody(answers[i]);
        const Query &q = queries[i];
        if (q.Catalogued) {
            ++inBy[q.Generator];
            if (answer->HasSongs && answer->Title == titleOf(q.Seed))
                ++hits, ++hitsBy[q.Generator];
            else if (answer->HasSongs)
                ++wrong;
            else
                ++misses;
        } else if (answer->HasSongs) {
            ++falseMatches;
        }
    }
    std::printf("recall@1: %.1f %% (%d of %d; own generator %d/%d, external path %d/%d; %d wrong song, %d no answer)\n",
                100.0 * hits / std::max(inCount, 1), hits, inCount, hitsBy[0], inBy[0], hitsBy[1], inBy[1], wrong, misses);
    std::printf("false matches on uncatalogued songs (all share a tempo with catalogued ones): %.1f %% (%d of %d)\n",
                100.0 * falseMatches / std::max(outCount, 1), falseMatches, outCount);
    std::printf("server: %zu requests in %.2f s = %.0f queries/s (%d workers, 2 client threads); latency p50 %.2f ms, "
                "p99 %.2f ms\n",
                total, seconds, double(total) / seconds, workers, percentile(latencies, 50), percentile(latencies, 99));

    // ---- 4. add throughput against code generation alone
    if (addFiles > 0) {
        const QString folder = scratch.path() + QStringLiteral("/add");
        QDir().mkpath(folder);
        QStringList files;
        double audio = 0;
        for (int i = 0; i < addFiles; ++i) {
            const SongInfo info = songOf(500000u + uint32_t(i));
            const QString wav = folder + QStringLiteral("/s.wav");
            writeFile(wav, songsynth::wavFile(songsynth::renderPcm(info.Seed, info.Seconds, info.Bpm)));
            const QString mp3 = folder + QStringLiteral("/%1.mp3").arg(i);
            ffmpeg({QStringLiteral("-i"), wav, QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                    QStringLiteral("192k"), QStringLiteral("-metadata"), QStringLiteral("title=Add %1").arg(i),
                    QStringLiteral("-metadata"), QStringLiteral("artist=Adder"), mp3});
            files << mp3;
            audio += info.Seconds;
            QFile::remove(wav);
        }
        // Code generation alone: decoding plus the generator over the windows.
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
                    addFiles, audio, addSeconds, addFiles / addSeconds, audio / addSeconds, codegenOnly,
                    addSeconds / codegenOnly);
    }
    return 0;
}
