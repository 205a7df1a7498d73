#pragma once
// The identification service's routes on the HTTP front (service/HttpFront):
//   POST /api/v4/song/identify?api_key=KEY   the code in the form field "query"
//        (multipart/form-data, or a urlencoded body or query parameter):
//        {"metadata": ..., "code": "..."}
//   GET  /images/<song id>                   the song's stored cover (JPEG)
// The key is checked in constant time from the request's head, before its
// body is read. Every refused request gets the service's JSON error answer.
#include "service/CatalogService.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace service {

class THttpFront;

struct TServerSettings {
    QString Host = QStringLiteral("127.0.0.1");
    int Port = 8080;                    // 0: any free port (see BoundPort)
    int Workers = 8;                    // threads; connections are not tied to them
    int Backlog = 1024;                 // connections the kernel queues before they are accepted
    size_t MaxBodyBytes = 1024 * 1024;  // as sent and once decoded
    int RequestSeconds = 10;            // one request from its first byte to its last
    int IdleSeconds = 5;                // a connection waiting for its next request
    int WriteSeconds = 10;
    int KeepAliveRequests = 100;
    int MaxConnections = 10000;
    QByteArray ApiKey;                  // empty: no key asked
    bool LogRequests = true;
    bool StopOnSignals = false;         // SIGINT and SIGTERM end Run
};

class TIdentifyServer {
public:
    TIdentifyServer(TCatalogService &catalog, const TServerSettings &settings);
    ~TIdentifyServer();

    // Binds the address and listens; answers false with a reason.
    bool Bind(QString *error);
    int BoundPort() const;
    // Serves until Stop; blocks the calling thread.
    bool Run();
    // Safe from any thread.
    void Stop();

    // Identification requests answered.
    uint64_t Requests() const;

    // Equal texts, compared in time that does not depend on where they differ.
    static bool KeysEqual(const QByteArray &given, const QByteArray &expected);

private:
    class Routes;
    TServerSettings settings_;
    std::unique_ptr<Routes> routes_;
    std::unique_ptr<THttpFront> front_;
};

} // namespace service
