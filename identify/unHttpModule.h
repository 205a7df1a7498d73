#pragma once
// The contract between the program and its HTTP module.
//
// Qt Network brings its own dozen libraries (Kerberos, proxy discovery, ...).
// The identification request lives in the module "velmora-http"
// (identify/http/), loaded by the first request (platform/unModules.h), so
// the commands that never send one never load Qt Network. Both sides come
// from this tree and the same compiler, so the interfaces are plain C++.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

using THttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// A multipart/form-data POST.
struct THttpFormPost {
    QUrl Url;
    THttpHeaders Headers;
    QList<QPair<THttpHeaders, QByteArray>> Parts;   // each part's headers and body
    int TimeoutMs = 0;                              // 0: no time-out
};

struct THttpProxy {
    bool Use = false;   // false: straight to the server, whatever the system says
    QString Host;
    quint16 Port = 0;
    QString User;
    QString Password;
};

struct THttpReply {
    enum TOutcome { Answered, TimedOut, Failed };
    TOutcome Outcome = Failed;
    int Status = 0;          // the HTTP status of a failed request, 0 when none came
    QString ErrorText;       // the network layer's reason for a failure
    QByteArray Body;         // the answer of a successful request
};

// One HTTP client; requests block the calling thread in a local event loop.
class THttpClientEngine {
public:
    virtual ~THttpClientEngine() = default;
    virtual void SetProxy(const THttpProxy &proxy) = 0;
    virtual THttpReply PostForm(const THttpFormPost &post) = 0;
};

struct THttpModule {
    THttpClientEngine *(*NewClient)();
};

// The one exported symbol of the module; its number changes with the
// interfaces above.
#define VELMORA_HTTP_ENTRY "VelmoraHttpV1"
extern "C" const THttpModule *VelmoraHttpV1();
