#pragma once
// Shared pieces of the identification service tests: tagged songs made at
// test time (synthesised, encoded by ffmpeg), the real velmora-idserver
// program run as a child process on the loopback interface, and its
// resident memory.
#include "support/SongSynth.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace idtest {

inline const char *ApiKey = "KX4MNB2VCR8TZQ6WH";

struct SongSpec {
    uint32_t Seed;
    double Bpm;
    QString Title;
    QString Artist;
    QString Album;
    QString Extension;    // mp3, flac, ogg
    bool Cover = false;
};

// Renders the song and encodes it with its tags (and a cover when asked).
bool makeSong(const QString &path, const SongSpec &spec, double seconds, const QString &scratch);
// An excerpt of a file: from `start` seconds, `length` seconds long,
// re-encoded by the extension's codec, optionally with noise at the SNR.
bool makeExcerpt(const QString &source, const QString &target, double start, double length,
                 double snrDb, const QString &scratch);

// velmora-idserver as a child process. Its log goes to a file, so a test
// that keeps it busy for long without reading never blocks it on a full pipe.
class ServerProcess {
public:
    ~ServerProcess();
    // Starts "serve" and waits for its "listening" line; answers false with the log.
    bool start(const QStringList &args, QString *log);
    void stop();
    int port() const { return port_; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    qint64 pid() const { return process_ ? process_->processId() : 0; }
    bool running() const { return process_ && process_->state() == QProcess::Running; }
    QByteArray log();
    // Resident memory of the server in kB (VmRSS).
    long residentKb() const;

private:
    std::unique_ptr<QProcess> process_;
    QTemporaryDir logDir_;
    int port_ = 0;
};

testsupport::ProcessResult idserver(const QStringList &args, int timeoutMs = 300000);

} // namespace idtest
