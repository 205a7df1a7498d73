// ID3v2 saves on a 50 MB MP3-like file: bytes written by a save that fits in
// the old tag (every save replaces the whole file, so this is the file's
// size, most of it copied inside the kernel), and the time of a full rewrite
// against a plain copy of the same file made in the same run.
#include "tags/ID3v2.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <unistd.h>

namespace {

// Bytes this process has written so far (Linux), -1 elsewhere.
long long bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

QByteArray syncSafe(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 3; i >= 0; --i, v >>= 7)
        b[i] = char(v & 0x7F);
    return b;
}

void writeFile(const QString &path, int64_t audioBytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // A 2.3 tag of 400 bytes holding a title, then the "audio".
    QByteArray title("TIT2\0\0\0\x0B\0\0\0first title", 21);
    f.write(QByteArray("ID3\x03\0\0", 6) + syncSafe(400) + title + QByteArray(400 - title.size(), '\0'));
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 7919) >> 3);
    for (int64_t done = 0; done < audioBytes; done += block.size())
        f.write(block.left(int(std::min<int64_t>(block.size(), audioBytes - done))));
}

// A plain copy in 64 KiB blocks; with 'sync' also flushed to the disk as
// the atomic replacement does before its rename.
double copyMs(const QString &from, const QString &to, bool sync)
{
    QElapsedTimer timer;
    timer.start();
    QFile in(from), out(to);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray block;
    while (!(block = in.read(64 * 1024)).isEmpty())
        out.write(block);
    out.flush();
    if (sync)
        fsync(out.handle());
    out.close();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.mp3"));
    const int64_t size = 50LL * 1024 * 1024;
    writeFile(path, size);

    // The new title fits into the old tag's room.
    TId3v2TagFile tag;
    tag.SetFileName(path);
    tag.setTitle(QStringLiteral("second title"));
    const long long before = bytesWritten();
    tag.SaveTag();
    const long long inPlace = bytesWritten() - before;
    std::printf("save within the tag's room: %lld bytes written for a %lld-byte file (%.6f of the file)\n", inPlace,
                (long long)QFile(path).size(), double(inPlace) / double(QFile(path).size()));

    // Full rewrite vs a plain copy, three rounds each, best of each.
    double bestCopy = 1e30, bestSyncedCopy = 1e30, bestRewrite = 1e30;
    for (int round = 0; round < 3; ++round) {
        bestCopy = std::min(bestCopy, copyMs(path, dir.filePath(QStringLiteral("copy.mp3")), false));
        bestSyncedCopy = std::min(bestSyncedCopy, copyMs(path, dir.filePath(QStringLiteral("copy2.mp3")), true));
        tag.SetFileName(path);
        tag.setComment(QString(6000 + round * 1000, QLatin1Char('c')));  // does not fit: rewrite
        QElapsedTimer timer;
        timer.start();
        if (!tag.SaveTag()) {
            std::printf("save failed: %s\n", qPrintable(tag.Error()));
            return 1;
        }
        bestRewrite = std::min(bestRewrite, double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("full rewrite: %.1f ms; plain copy: %.1f ms (ratio %.2f); copy flushed to disk: %.1f ms (ratio %.2f)\n",
                bestRewrite, bestCopy, bestRewrite / bestCopy, bestSyncedCopy, bestRewrite / bestSyncedCopy);
    return 0;
}
