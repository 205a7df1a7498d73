/*
 * Makes the tests' audio with ffmpeg and runs the server binary as a child process. A song is
 * rendered to a temporary WAV in the scratch directory and encoded from there; an excerpt is cut
 * from an existing file, and both pick their encoder through one codec table. The server writes
 * its log to a file, which start() polls to learn the port, so port() and url() mean something
 * only after start() has returned true. stop() may be called more than once, and the destructor
 * relies on that.
 */
#include "IdServerFixture.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QThread>

namespace idtest {

using namespace testsupport;

namespace {

// An extension not listed gives no arguments, which leaves ffmpeg to choose the codec from the
// output file's name.
QStringList codecArgs(const QString &extension)
{
    if (extension == QLatin1String("mp3"))
        return {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("128k")};
    if (extension == QLatin1String("ogg"))
        return {QStringLiteral("-c:a"), QStringLiteral("libvorbis"), QStringLiteral("-q:a"), QStringLiteral("3")};
    if (extension == QLatin1String("flac"))
        return {QStringLiteral("-c:a"), QStringLiteral("flac")};
    return {};
}

} // namespace

bool makeSong(const QString &path, const SongSpec &spec, double seconds, const QString &scratch)
{
    // Named by seed alone, so calls that run at the same time with one seed need separate scratch
    // directories.
    const QString wav = scratch + QStringLiteral("/song-%1.wav").arg(spec.Seed);
    if (!writeAll(wav, songsynth::wavFile(songsynth::renderPcm(spec.Seed, seconds, spec.Bpm))))
        return false;
    QStringList args = {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                        QStringLiteral("-i"), wav};
    if (spec.Cover) {
        QImage cover(64, 48, QImage::Format_RGB32);
        cover.fill(QColor(200, 30, 40));
        const QString jpeg = scratch + QStringLiteral("/cover-%1.jpg").arg(spec.Seed);
        if (!cover.save(jpeg, "JPEG"))
            return false;
        // The second input must come before the output options. With two inputs the streams are
        // mapped by hand: audio from the WAV, picture from the JPEG, copied without re-encoding.
        args += {QStringLiteral("-i"), jpeg, QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-map"),
                 QStringLiteral("1:v"), QStringLiteral("-c:v"), QStringLiteral("copy"), QStringLiteral("-id3v2_version"),
                 QStringLiteral("3"), QStringLiteral("-metadata:s:v"), QStringLiteral("comment=Cover (front)")};
    }
    args += codecArgs(spec.Extension);
    if (!spec.Title.isEmpty())
        args += {QStringLiteral("-metadata"), QStringLiteral("title=") + spec.Title};
    if (!spec.Artist.isEmpty())
        args += {QStringLiteral("-metadata"), QStringLiteral("artist=") + spec.Artist};
    if (!spec.Album.isEmpty())
        args += {QStringLiteral("-metadata"), QStringLiteral("album=") + spec.Album};
    args << path;
    const ProcessResult r = run(QStringLiteral("ffmpeg"), args);
    QFile::remove(wav);
    return r.exitCode == 0;
}

bool makeExcerpt(const QString &source, const QString &target, double start, double length, double snrDb,
                 const QString &scratch)
{
    QString input = source;
    QString noisy;
    // Zero or a negative ratio means no noise, and the source is then cut directly.
    if (snrDb > 0) {
        // Decode, add the noise, then cut and encode like any other excerpt.
        const QByteArray pcm = run(QStringLiteral("ffmpeg"),
                                   {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), source,
                                    QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                                    QStringLiteral("22050"), QStringLiteral("-f"), QStringLiteral("s16le"),
                                    QStringLiteral("-")}).out;
        noisy = scratch + QStringLiteral("/noisy.wav");
        if (pcm.isEmpty() || !writeAll(noisy, songsynth::wavFile(songsynth::withNoise(pcm, snrDb, 99))))
            return false;
        input = noisy;
    }
    // Placed before -i, -ss and -t act on the input: start 7 and length 14 take seconds 7 to 21.
    // Tags and cover are dropped, so an excerpt can be recognised only by its sound.
    QStringList args = {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                        QStringLiteral("-ss"), QString::number(start), QStringLiteral("-t"), QString::number(length),
                        QStringLiteral("-i"), input, QStringLiteral("-map_metadata"), QStringLiteral("-1"),
                        QStringLiteral("-vn")};
    args += codecArgs(target.section(QLatin1Char('.'), -1));
    args << target;
    const bool ok = run(QStringLiteral("ffmpeg"), args).exitCode == 0;
    if (!noisy.isEmpty())
        QFile::remove(noisy);
    return ok;
}

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::start(const QStringList &args, QString *log)
{
    process_ = std::make_unique<QProcess>();
    // QProcess truncates this file at each start, so a port from an earlier run is not matched.
    process_->setStandardErrorFile(logDir_.filePath(QStringLiteral("server.log")));
    process_->start(binPath(QStringLiteral("velmora-idserver")), QStringList{QStringLiteral("serve")} + args);
    if (!process_->waitForStarted(10000)) {
        *log = QStringLiteral("velmora-idserver did not start");
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("listening on http://[^:]+:(\\d+)"));
    for (int waited = 0; waited < 120000; waited += 100) {
        // Doubles as the pause between polls and returns early if the server exits.
        process_->waitForFinished(100);
        const auto match = listening.match(QString::fromUtf8(this->log()));
        if (match.hasMatch()) {
            port_ = match.captured(1).toInt();
            return true;
        }
        if (process_->state() != QProcess::Running)
            break;
    }
    *log = QString::fromUtf8(this->log());
    return false;
}

void ServerProcess::stop()
{
    if (!process_)
        return;
    // Asks for a clean exit first and kills only after 15 seconds.
    if (process_->state() == QProcess::Running) {
        process_->terminate();
        if (!process_->waitForFinished(15000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
}

QByteArray ServerProcess::log()
{
    return readAll(logDir_.filePath(QStringLiteral("server.log")));
}

long ServerProcess::residentKb() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   12345 kB" loses its six-character label and padding, and the first
    // word gives 12345. With no process, pid() is 0, the file does not open and the result is -1.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

ProcessResult idserver(const QStringList &args, int timeoutMs)
{
    return run(binPath(QStringLiteral("velmora-idserver")), args, timeoutMs);
}

} // namespace idtest
