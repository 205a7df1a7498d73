#pragma once
// The service's HTTP/1.1 front (Boost.Beast over Boost.Asio): a few threads,
// each with its own event loop, serve any number of connections
// asynchronously, so an idle or slow client holds a descriptor and a timer,
// never a thread.
//
// A request goes through three steps. Its head is read under a deadline for
// the whole request (not per read). The routes then see the head and may
// refuse it before one byte of the body is read; a refused body is never
// stored, only drained for a moment so that the answer reaches the client.
// Last, the body is read within the body limit, whatever its transfer
// encoding (chunked sizes count as they come), its Content-Encoding is
// undone within the same limit, and the routes answer it.
//
// Framing is strict: a Content-Length beside a Transfer-Encoding, differing
// Content-Length values, a Transfer-Encoding other than chunked or a space
// before a header's colon is a 400, and the connection is closed. Bytes read
// past one request are the start of the next (pipelining).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace service {

struct THttpFrontSettings {
    std::string Host = "127.0.0.1";
    int Port = 8080;                    // 0: any free port (see BoundPort)
    int Threads = 8;
    int Backlog = 1024;                 // pending connections the kernel queues
    size_t MaxBodyBytes = 1024 * 1024;  // before and after Content-Encoding
    size_t MaxHeadBytes = 16 * 1024;    // request line and headers
    int RequestSeconds = 10;            // from a request's first byte to its last
    int IdleSeconds = 5;                // waiting for a request's first byte
    int WriteSeconds = 10;              // writing one answer
    int KeepAliveRequests = 100;        // requests per connection
    int MaxConnections = 10000;         // beyond: accepted and closed at once
    bool LogRequests = true;
};

// What the routes see of a request before its body.
struct THttpHead {
    std::string Method;
    std::string Path;                   // the target before '?', as sent (not decoded)
    std::string Query;                  // after '?', as sent
    std::vector<std::pair<std::string, std::string>> Headers;

    // The first header of that name (case-insensitive), or an empty text.
    std::string Header(std::string_view name) const;
};

struct THttpAnswer {
    int Status = 200;
    std::string ContentType;
    std::string Body;
};

class THttpRoutes {
public:
    virtual ~THttpRoutes() = default;
    // Called once the head is read, before the body: an answer refuses the request.
    virtual std::optional<THttpAnswer> Admit(const THttpHead &head) = 0;
    // The answer to a whole request; the body is decoded and within the limit.
    virtual THttpAnswer Answer(const THttpHead &head, std::string &body) = 0;
    // The answer to a request the front refuses itself (400, 413, 415, 431).
    virtual THttpAnswer Refusal(int status) = 0;
};

class THttpFront {
public:
    THttpFront(THttpRoutes &routes, const THttpFrontSettings &settings);
    ~THttpFront();

    // Binds and listens; answers false with a reason.
    bool Bind(std::string *error);
    int BoundPort() const;
    // Serves until Stop (or SIGINT / SIGTERM when asked); blocks the calling thread.
    void Run(bool stopOnSignals);
    // Safe from any thread.
    void Stop();

    uint64_t Requests() const;

    struct Impl;   // the connections' shared state, inside HttpFront.cpp

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace service
