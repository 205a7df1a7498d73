#pragma once
// The HTTP side of the identification service (cpp-httplib): a worker pool,
// keep-alive, a body limit, read and write time-outs, and the API key checked
// in constant time. Routes:
//   POST /api/v4/song/identify   multipart field "query": {"metadata": ..., "code": "..."}
//   GET  /images/<song id>       the song's stored cover (JPEG)
// Every refused request gets the service's JSON error answer.
#include "service/CatalogService.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace service {

struct TServerSettings {
    QString Host = QStringLiteral("127.0.0.1");
    int Port = 8080;                    // 0: any free port (see BoundPort)
    int Workers = 8;
    size_t MaxBodyBytes = 1024 * 1024;
    int ReadTimeoutSeconds = 10;
    int WriteTimeoutSeconds = 10;
    int KeepAliveSeconds = 5;
    int KeepAliveRequests = 100;
    QByteArray ApiKey;                  // empty: no key asked
    bool LogRequests = true;
};

class TIdentifyServer {
public:
    TIdentifyServer(TCatalogService &catalog, const TServerSettings &settings);
    ~TIdentifyServer();

    // Binds the address; answers false with a reason.
    bool Bind(QString *error);
    int BoundPort() const { return port_; }
    // Serves until Stop; blocks the calling thread.
    bool Run();
    void Stop();

    // Equal texts, compared in time that does not depend on where they differ.
    static bool KeysEqual(const QByteArray &given, const QByteArray &expected);

    std::atomic<uint64_t> Requests{0};

private:
    void identify(const httplib::Request &request, httplib::Response &response);
    void image(const httplib::Request &request, httplib::Response &response);
    QString imageBase(const httplib::Request &request) const;

    TCatalogService &catalog_;
    TServerSettings settings_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
};

} // namespace service
