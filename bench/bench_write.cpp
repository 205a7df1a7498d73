// Full rewrites of large files, timed in one run against their floor: the
// same file copied with `cp` and flushed with `sync FILE`, which an atomic,
// durable replace cannot beat. Also an M4A rewrite against an MP3 rewrite of
// the same size, and a check that the written files are identical to what
// the same save gives again.
//
// Usage: bench_write [MEGABYTES] (default 60). Needs ffmpeg for the encoded
// formats; the MP3 and WAV files are built byte by byte.
#include "list/unVelmoraClasses.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray noise(int64_t bytes, uint32_t seed)
{
    QByteArray b(qsizetype(bytes), Qt::Uninitialized);
    for (qsizetype i = 0; i < b.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        b[i] = char(seed >> 24);
    }
    return b;
}

QByteArray syncSafe(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 3; i >= 0; --i, v >>= 7)
        b[i] = char(v & 0x7F);
    return b;
}

QByteArray le32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i, v >>= 8)
        b[i] = char(v & 0xFF);
    return b;
}

// An MP3-shaped file: a small 2.3 tag with a title, then MPEG-like bytes.
bool makeMp3(const QString &path, int64_t size)
{
    QByteArray title("TIT2\0\0\0\x0B\0\0\0first title", 21);
    QByteArray head = QByteArray("ID3\x03\0\0", 6) + syncSafe(400) + title + QByteArray(400 - title.size(), '\0');
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(head) == head.size()
        && f.write(noise(size - head.size(), 1)) == size - head.size();
}

// A PCM WAV file of about the size.
bool makeWav(const QString &path, int64_t size)
{
    const uint32_t data = uint32_t(size - 44) & ~3u;
    QByteArray h = "RIFF" + le32(36 + data) + "WAVEfmt " + le32(16);
    h += QByteArray("\x01\x00\x02\x00", 4) + le32(44100) + le32(44100 * 4) + QByteArray("\x04\x00\x10\x00", 4);
    h += "data" + le32(data);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(h) == h.size() && f.write(noise(data, 2)) == data;
}

// An encoded file of about the size: noise at the codec's top rate.
bool makeEncoded(const QString &path, int64_t size, const QStringList &codec, int bytesPerSecond)
{
    const double seconds = double(size) / bytesPerSecond;
    return run(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                   QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("anoisesrc=d=%1:c=white:r=44100:a=0.5").arg(seconds), QStringLiteral("-ac"),
                   QStringLiteral("2"), QStringLiteral("-metadata"), QStringLiteral("title=first title")}
                   + codec + QStringList{path});
}

double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// `cp` then `sync FILE`, as a user would make a durable copy.
double copySyncMs(const QString &from, const QString &to)
{
    QFile::remove(to);
    QElapsedTimer t;
    t.start();
    run(QStringLiteral("cp"), {from, to});
    run(QStringLiteral("sync"), {to});
    return msSince(t);
}

QByteArray md5(const QString &path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Md5);
    if (f.open(QIODevice::ReadOnly))
        h.addData(&f);
    return h.result().toHex();
}

struct Row {
    QString format;
    double rewriteMs = 0;
    double floorMs = 0;
    bool identical = false;
    bool ok = false;
};

// Best of three: a save through the item model that changes the title to a
// text too long for the old tag's room, so the whole file is rewritten.
Row measure(const QString &format, const QString &path, const QTemporaryDir &dir)
{
    Row row;
    row.format = format;
    row.rewriteMs = row.floorMs = 1e30;
    const QString original = path + QStringLiteral(".orig");
    QFile::copy(path, original);
    QByteArray firstResult;
    row.identical = true;
    for (int round = 0; round < 3; ++round) {
        QFile::remove(path);
        QFile::copy(original, path);
        row.floorMs = std::min(row.floorMs, copySyncMs(path, dir.filePath(QStringLiteral("floor.") + format)));
        TMusicTagExplorerItemData item(path);
        item.SetTitle(QString(3000, QLatin1Char('t')));
        QElapsedTimer t;
        t.start();
        const TTagWriteResult result = item.Save();
        row.rewriteMs = std::min(row.rewriteMs, msSince(t));
        if (!result.Ok) {
            std::printf("%s: save failed: %s\n", qPrintable(format), qPrintable(result.Message()));
            return row;
        }
        const QByteArray sum = md5(path);
        if (round == 0)
            firstResult = sum;
        row.identical = row.identical && sum == firstResult;
    }
    row.ok = true;
    QFile::remove(original);
    return row;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // rows as they are measured
    const int64_t megabytes = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    const int64_t size = megabytes * 1024 * 1024;
    QTemporaryDir dir(QStringLiteral("bench_write-XXXXXX"));   // on the disk of the working folder
    const bool haveFfmpeg = !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();

    struct Format {
        const char *ext;
        std::function<bool(const QString &)> make;
    };
    const Format formats[] = {
        {"mp3", [&](const QString &p) { return makeMp3(p, size); }},
        {"m4a", [&](const QString &p) {
             return haveFfmpeg && makeEncoded(p, size, {QStringLiteral("-c:a"), QStringLiteral("alac"),
                                                       QStringLiteral("-movflags"), QStringLiteral("+faststart")},
                                             44100 * 4);
         }},
        {"wav", [&](const QString &p) { return makeWav(p, size); }},
        {"flac", [&](const QString &p) {
             return haveFfmpeg && makeEncoded(p, size, {QStringLiteral("-c:a"), QStringLiteral("flac")}, 44100 * 4);
         }},
        {"wma", [&](const QString &p) {
             return haveFfmpeg && makeEncoded(p, size, {QStringLiteral("-c:a"), QStringLiteral("wmav2"),
                                                       QStringLiteral("-b:a"), QStringLiteral("320k")}, 40000);
         }},
        {"ogg", [&](const QString &p) {
             return haveFfmpeg && makeEncoded(p, size, {QStringLiteral("-c:a"), QStringLiteral("libvorbis"),
                                                       QStringLiteral("-q:a"), QStringLiteral("10")}, 60000);
         }},
        {"aac", [&](const QString &p) {
             return haveFfmpeg && makeEncoded(p, size, {QStringLiteral("-c:a"), QStringLiteral("aac"),
                                                       QStringLiteral("-b:a"), QStringLiteral("512k"),
                                                       QStringLiteral("-f"), QStringLiteral("adts")}, 64000);
         }},
    };

    std::printf("Full rewrites of about %lld MB files, best of 3; floor = cp then sync FILE\n", (long long)megabytes);
    std::printf("%-6s %10s %12s %10s %10s %s\n", "format", "size MB", "rewrite ms", "floor ms", "ratio", "same bytes");
    double mp3PerByte = 0, m4aPerByte = 0;
    for (const Format &format : formats) {
        const QString ext = QString::fromLatin1(format.ext);
        const QString path = dir.filePath(QStringLiteral("bench.") + ext);
        if (!format.make(path)) {
            std::printf("%-6s (skipped: could not make the file)\n", format.ext);
            continue;
        }
        const int64_t bytes = QFile(path).size();
        const Row row = measure(ext, path, dir);
        if (!row.ok)
            continue;
        std::printf("%-6s %10.1f %12.1f %10.1f %10.2f %s\n", format.ext, double(bytes) / 1048576.0, row.rewriteMs,
                    row.floorMs, row.rewriteMs / row.floorMs, row.identical ? "yes" : "NO");
        if (ext == QLatin1String("mp3"))
            mp3PerByte = row.rewriteMs / double(bytes);
        if (ext == QLatin1String("m4a"))
            m4aPerByte = row.rewriteMs / double(bytes);
        QFile::remove(path);
    }
    if (mp3PerByte > 0 && m4aPerByte > 0)
        std::printf("M4A rewrite / MP3 rewrite of the same size: %.2f\n", m4aPerByte / mp3PerByte);
    return 0;
}
