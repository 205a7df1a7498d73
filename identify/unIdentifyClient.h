#pragma once
// Identification of one music file: an Echoprint code from the program's own
// generator or from the external generator program, posted to the song
// identification service; the answer parsed into a TTagEchoNest. The main
// window owns one client; everything runs on the calling thread (the HTTP
// request blocks in a local event loop).
#include "identify/IdentifySettings.h"
#include "identify/unEchoNestTags.h"

#include <QString>
#include <QUrl>

#include <memory>

class THttpClientEngine;

// What came of one identification.
enum class TIdentifyOutcome {
    Found,          // the service named the song
    NotFound,       // the service answered: not in its catalogue
    NoCode,         // no code could be made for the file (it is not sent)
    Unreachable,    // no service configured, or it could not be reached
    KeyRefused,     // the service refused the key
    TimedOut,       // no answer in time
    ServiceError,   // any other failure of the request or the answer
};

// True for the outcomes that will be the same for every file: a run stops.
bool IsServiceFailure(TIdentifyOutcome outcome);

class TIdentifyClient {
public:
    static constexpr const char *UserAgent =
        "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; GTB6.6; MRSPUTNIK 2, 3, 0, 299; SLCC1; "
        ".NET CLR 2.0.50727; .NET CLR 3.5.30729; .NET CLR 3.0.30729; .NET4.0C; .NET4.0E)";
    static constexpr const char *CodeMarker = "\"code\":\"";
    static constexpr int CodegenSeconds = 20;
    static constexpr int CodegenSampleRate = 22050;

    explicit TIdentifyClient(const TIdentifySettings &settings = TIdentifySettings());
    ~TIdentifyClient();
    TIdentifyClient(const TIdentifyClient &) = delete;
    TIdentifyClient &operator=(const TIdentifyClient &) = delete;

    // Time-out and proxy of the HTTP client; called at start and after the
    // options change.
    void ApplySettings(const TIdentifySettings &settings);
    const TIdentifySettings &Settings() const { return settings_; }

    // The answer for the file, or none (no code, no service, a network or
    // HTTP failure, a time-out).
    std::unique_ptr<TTagEchoNest> IdentifyFile(const QString &fileName);
    QString MakeInternalCode(const QString &fileName);
    QString MakeExternalCode(const QString &fileName);
    std::unique_ptr<TTagEchoNest> SendIdentifyRequest(const QString &code);

    // A new temporary raw file (signed 16-bit, 22050 Hz mono, the first 20
    // seconds) for the external generator; empty on failure.
    static QString ConvertForCodegen(const QString &fileName);

    // The external generator; by default "codegen" next to the running program.
    QString CodegenProgram;
    // The last code taken from the external generator's output.
    QString ExternalCode;
    // Why the last operation gave no answer, or why the service refused
    // (never holds the service key).
    QString LastError;
    // What came of the last IdentifyFile or SendIdentifyRequest.
    TIdentifyOutcome LastOutcome = TIdentifyOutcome::ServiceError;

private:
    QUrl requestUrl() const;
    QString withoutSecrets(QString text) const;
    std::unique_ptr<TTagEchoNest> fail(TIdentifyOutcome outcome, const QString &reason);
    std::unique_ptr<TTagEchoNest> answered(const QByteArray &body);
    void applyProxy();

    TIdentifySettings settings_;
    // The HTTP client of the module, made by the first request: a client
    // that never sends one never loads Qt Network.
    std::unique_ptr<THttpClientEngine> http_;
};
