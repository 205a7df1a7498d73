/*
 * Accepts TCP connections and carries each one through a chain of asynchronous steps: wait for a
 * byte, read the head, ask the routes, read and decode the body, send the answer. From there a
 * session either waits for the next request or drains and closes. Every step's handler holds a
 * shared pointer to its session, so a session lives exactly as long as it has an operation
 * pending. Impl holds what the sessions share: the loops, the settings, the routes and two atomic
 * counters. Bind must succeed before Run, and the routes are called from several loop threads at
 * once, so they must bear concurrent calls.
 */
#include "service/HttpFront.h"

#include "service/HttpForm.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <limits>
#include <thread>

namespace service {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// After a refusal the client may still be sending the body it announced;
// closing with unread bytes would reset the connection before it reads the
// answer, so that much is read and thrown away first.
constexpr size_t LingerBytes = 4 * 1024 * 1024;
constexpr auto LingerTime = std::chrono::seconds(2);

// The result points into the message the text came from, so it must not be used after the parser
// is reset.
std::string_view view(beast::string_view text)
{
    return std::string_view(text.data(), text.size());
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return beast::iequals(beast::string_view(a.data(), a.size()), beast::string_view(b.data(), b.size()));
}

// Framing the parser lets through but a request must not have.
bool ambiguousFraming(const http::request_parser<http::string_body>::value_type &request)
{
    size_t lengths = 0, encodings = 0;
    for (const auto &field : request) {
        if (field.name() == http::field::content_length)
            ++lengths;
        else if (field.name() == http::field::transfer_encoding)
            ++encodings;
    }
    // Without a Transfer-Encoding the length alone frames the body. With one, "Content-Length: 5"
    // beside "Transfer-Encoding: chunked" counts 1 and 1 and is ambiguous: two readers could end
    // the body at different bytes.
    if (encodings == 0)
        return false;
    // Only "chunked" alone: any other coding leaves the body's end unknown.
    return lengths > 0 || encodings > 1
        || !equalsIgnoringCase(view(request[http::field::transfer_encoding]), "chunked");
}

int statusForReadError(const beast::error_code &error)
{
    if (error == http::error::body_limit)
        return 413;
    if (error == http::error::header_limit)
        return 431;
    return 400;
}

// Errors after which an answer would reach nobody. A time-out is among them, so a request that
// misses its deadline is closed without any answer, not refused with a status.
bool isClientGone(const beast::error_code &error)
{
    return error == http::error::end_of_stream || error == http::error::partial_message
        || error == beast::error::timeout || error == net::error::eof || error == net::error::connection_reset
        || error == net::error::operation_aborted || error == net::error::broken_pipe;
}

} // namespace

// Compares one by one and returns a copy. A missing header and one sent empty look the same to the
// caller.
std::string THttpHead::Header(std::string_view name) const
{
    for (const auto &[fieldName, value] : Headers)
        if (equalsIgnoringCase(fieldName, name))
            return value;
    return std::string();
}

// One event loop per thread, each connection on one of them: a request's
// steps never hop between threads, which would cost a wake-up each.
struct THttpFront::Impl {
    Impl(THttpRoutes &r, const THttpFrontSettings &s) : routes(r), settings(s)
    {
        // Zero or a negative thread count still gives one loop, which the acceptor and the retry
        // timer need.
        for (int i = 0; i < std::max(1, s.Threads); ++i) {
            // The hint 1 tells Asio that a single thread runs this context, which Run must keep
            // true.
            loops.push_back(std::make_unique<net::io_context>(1));
            // Without the guard a loop that has no connection yet would run out of work, and its
            // thread would end at once.
            keepRunning.emplace_back(net::make_work_guard(*loops.back()));
        }
        acceptor.emplace(*loops.front());
        retryTimer.emplace(*loops.front());
    }

    void accept();
    // Hands out the loops in turn: with 3 loops, connections go to 0, 1, 2, 0 and so on. The plain
    // counter is enough because only accept() calls this.
    net::io_context &nextLoop() { return *loops[nextLoopIndex++ % loops.size()]; }

    THttpRoutes &routes;
    THttpFrontSettings settings;
    // Before the context: sessions still queued in it count down as it goes.
    std::atomic<int> connections{0};
    // Counts requests handed to the routes' Answer; refused ones are not in it.
    std::atomic<uint64_t> requests{0};
    std::vector<std::unique_ptr<net::io_context>> loops;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    size_t nextLoopIndex = 0;              // used by the acceptor's loop alone
    // Declared after the loops, like the timer below, so that both are destroyed before the
    // context they belong to.
    std::optional<tcp::acceptor> acceptor;
    std::optional<net::steady_timer> retryTimer;
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket &&socket, THttpFront::Impl &front) : stream_(std::move(socket)), front_(front)
    {
        // Paired with the destructor, so the count follows the session's lifetime and accept() can
        // hold it against MaxConnections.
        ++front_.connections;
    }
    ~Session() { --front_.connections; }

    void Start()
    {
        // The session is created on the acceptor's loop, so its first step is passed to the
        // socket's own loop. This cannot move into the constructor: shared_from_this() works only
        // once a shared pointer owns the object.
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->waitForRequest(); });
    }

private:
    const THttpFrontSettings &settings() const { return front_.settings; }

    // An idle connection waits for the first byte under the idle time-out;
    // bytes already read past the last request start the next one at once.
    void waitForRequest()
    {
        if (buffer_.size() > 0)
            return readHead();
        stream_.expires_after(std::chrono::seconds(settings().IdleSeconds));
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code error, size_t n) {
            if (error)
                return self->close();
            self->buffer_.commit(n);
            self->readHead();
        });
    }

    void readHead()
    {
        // One deadline for the whole request, not renewed by each read.
        stream_.expires_after(std::chrono::seconds(settings().RequestSeconds));
        // A Beast parser takes one message only, so each request gets a fresh one.
        parser_.emplace();
        parser_->header_limit(uint32_t(settings().MaxHeadBytes));
        // The announced length is checked after the routes have seen the head.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        // Stops at the end of the head; body bytes that arrived with it stay in buffer_ for
        // readBody().
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code error, size_t) { self->onHead(error); });
    }

    void onHead(beast::error_code error)
    {
        if (error)
            return isClientGone(error) ? close() : refuse(statusForReadError(error));
        const auto &request = parser_->get();
        if (ambiguousFraming(request))
            return refuse(400);
        clientKeepsAlive_ = request.keep_alive();
        head_ = THttpHead();
        head_.Method = std::string(request.method_string());
        const std::string_view target = view(request.target());
        const size_t question = target.find('?');
        // For "/a?b=1" question is 2, so Path is "/a" and Query is "b=1". Without a '?' the
        // position is npos and Path takes the whole target; Query needs its own test, since npos +
        // 1 wraps round to 0.
        head_.Path = std::string(target.substr(0, question));
        head_.Query = question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
        for (const auto &field : request)
            head_.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));

        // A refused request that had no body leaves the stream at the next request, so the
        // connection may go on. If a body is still to come, its bytes would be taken for a new
        // head, hence the close.
        if (std::optional<THttpAnswer> refusal = front_.routes.Admit(head_))
            return answer(std::move(*refusal), !parser_->is_done());
        if (parser_->content_length() && *parser_->content_length() > settings().MaxBodyBytes)
            return refuse(413);
        // A chunked body announces no length and so passes the check above; this bound, replacing
        // the unlimited one set in readHead(), stops it while it is read.
        parser_->body_limit(settings().MaxBodyBytes);
        // A request without a body is already complete after its head, so there is nothing to wait
        // for.
        if (parser_->is_done())
            return onBody({});
        if (equalsIgnoringCase(view(request[http::field::expect]), "100-continue")) {
            // Static because async_write only refers to the bytes, which must outlive this call.
            // The 1 taken off leaves out the terminating zero.
            static const char continueLine[] = "HTTP/1.1 100 Continue\r\n\r\n";
            return net::async_write(stream_, net::buffer(continueLine, sizeof continueLine - 1),
                                    [self = shared_from_this()](beast::error_code e, size_t) {
                                        if (e)
                                            return self->close();
                                        self->readBody();
                                    });
        }
        readBody();
    }

    void readBody()
    {
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, size_t) { self->onBody(error); });
    }

    void onBody(beast::error_code error)
    {
        if (error)
            return isClientGone(error) ? close() : refuse(statusForReadError(error));
        std::string body = parser_->release().body();
        // From here on refuse() must manage without a parser; head_ holds its own copies, so the
        // routes can still read it.
        parser_.reset();
        // The limit applies a second time here: a small compressed body that passed it on the wire
        // still gets a 413 if it grows past MaxBodyBytes when decoded.
        switch (DecodeContent(head_.Header("Content-Encoding"), body, settings().MaxBodyBytes)) {
        case TDecodeResult::Done: break;
        case TDecodeResult::TooLarge: return refuse(413);
        case TDecodeResult::Damaged: return refuse(400);
        case TDecodeResult::Unsupported: return refuse(415);
        }
        ++front_.requests;
        // Runs on the loop's own thread, so the other connections of this loop wait until the
        // routes return.
        answer(front_.routes.Answer(head_, body), false);
    }

    // A request the front refuses: the connection cannot be trusted to frame
    // the next one, so it is closed after the answer.
    void refuse(int status)
    {
        // head_ is still empty when the head failed to parse or its framing was refused. What the
        // parser did get is taken instead, so that the log line can name the request.
        if (head_.Method.empty() && parser_) {
            const auto &request = parser_->get();
            head_.Method = std::string(request.method_string());
            head_.Path = std::string(request.target().substr(0, request.target().find('?')));
        }
        answer(front_.routes.Refusal(status), true);
    }

    void answer(THttpAnswer answer, bool closeAfter)
    {
        ++served_;
        // Refusals count as served too. With KeepAliveRequests at 100, the 99th answer may keep
        // the connection and the 100th closes it, as 100 < 100 is false.
        keepAlive_ = !closeAfter && clientKeepsAlive_ && served_ < settings().KeepAliveRequests;
        // Must come before the body is moved into the response, since its size is logged here.
        if (settings().LogRequests)
            std::fprintf(stderr, "%s %s %d %zu\n", head_.Method.empty() ? "-" : LogSafe(head_.Method, 16).c_str(),
                         head_.Path.empty() ? "-" : LogSafe(head_.Path).c_str(), answer.Status, answer.Body.size());
        // A member and not a local, because async_write refers to the message until its handler
        // runs.
        response_.emplace();
        response_->version(11);
        response_->result(unsigned(answer.Status));
        response_->set(http::field::server, "velmora-idserver");
        if (!answer.ContentType.empty())
            response_->set(http::field::content_type, answer.ContentType);
        response_->body() = std::move(answer.Body);
        response_->keep_alive(keepAlive_);
        // Sets the Content-Length from the body, so it has to follow the assignment of the body.
        response_->prepare_payload();
        // Cleared so that a next request with a broken head is not logged under this one's method
        // and path.
        head_ = THttpHead();
        stream_.expires_after(std::chrono::seconds(settings().WriteSeconds));
        http::async_write(stream_, *response_, [self = shared_from_this()](beast::error_code error, size_t) {
            self->response_.reset();
            if (error)
                return self->close();
            if (self->keepAlive_) {
                self->parser_.reset();
                return self->waitForRequest();
            }
            self->linger();
        });
    }

    // Stops sending, then reads and drops what the client still sends, a
    // bounded amount for a bounded time, before closing.
    void linger()
    {
        parser_.reset();
        buffer_.clear();
        beast::error_code ignored;
        // Closing only the sending side lets the client see the end of the answer while its own
        // bytes are still taken in.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // Set once for the whole drain; drain() does not renew it, so a client that trickles bytes
        // cannot hold the connection longer.
        stream_.expires_after(LingerTime);
        drain();
    }

    void drain()
    {
        stream_.async_read_some(net::buffer(scratch_, sizeof scratch_),
                                [self = shared_from_this()](beast::error_code error, size_t n) {
                                    // Reads bring at most 16384 bytes each, so the 4 MiB bound
                                    // takes at least 256 of them. The client's end of stream and
                                    // the deadline both arrive as an error and close as well.
                                    self->drained_ += n;
                                    if (error || self->drained_ >= LingerBytes)
                                        return self->close();
                                    self->drain();
                                });
    }

    // Starts no further operation, so the session is destroyed when the calling handler lets go of
    // its pointer.
    void close()
    {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    THttpFront::Impl &front_;
    // Kept from one request to the next, because it may already hold the start of a pipelined one.
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> response_;
    THttpHead head_;
    int served_ = 0;
    bool clientKeepsAlive_ = false;
    bool keepAlive_ = false;
    size_t drained_ = 0;
    char scratch_[16384];
};

} // namespace

void THttpFront::Impl::accept()
{
    // One accept is pending at a time. The new socket belongs to the chosen loop, while this
    // handler runs on the acceptor's loop.
    acceptor->async_accept(nextLoop(), [this](beast::error_code error, tcp::socket socket) {
        if (error == net::error::operation_aborted)
            return;
        if (error) {
            // Out of descriptors or a connection reset while queued: try
            // again shortly instead of spinning.
            retryTimer->expires_after(std::chrono::milliseconds(50));
            retryTimer->async_wait([this](beast::error_code e) {
                if (!e)
                    accept();
            });
            return;
        }
        // Sessions are created only in this handler, so the count can fall but not rise between
        // the test and the creation, and the limit holds.
        if (connections.load() >= settings.MaxConnections) {
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            // Small answers go out without waiting to be merged with later data. A failure here is
            // ignored, as the connection works without the option.
            socket.set_option(tcp::no_delay(true), error);
            std::make_shared<Session>(std::move(socket), *this)->Start();
        }
        accept();
    });
}

THttpFront::THttpFront(THttpRoutes &routes, const THttpFrontSettings &settings)
    : impl_(std::make_unique<Impl>(routes, settings))
{
}

THttpFront::~THttpFront() = default;

bool THttpFront::Bind(std::string *error)
{
    beast::error_code code;
    // Takes a literal IPv4 or IPv6 address only; a host name such as "localhost" is not looked up
    // and fails here.
    const net::ip::address address = net::ip::make_address(impl_->settings.Host, code);
    if (code) {
        *error = "not an IP address: " + impl_->settings.Host;
        return false;
    }
    const tcp::endpoint endpoint(address, uint16_t(impl_->settings.Port));
    tcp::acceptor &acceptor = *impl_->acceptor;
    acceptor.open(endpoint.protocol(), code);
    // Each step runs only if the ones before it succeeded, so code keeps the first failure for the
    // message. The option has to be set before bind to have an effect.
    if (!code)
        acceptor.set_option(net::socket_base::reuse_address(true), code);
    if (!code)
        acceptor.bind(endpoint, code);
    if (!code)
        acceptor.listen(std::max(1, impl_->settings.Backlog), code);
    if (code) {
        *error = "cannot listen on " + impl_->settings.Host + ":" + std::to_string(impl_->settings.Port) + ": "
            + code.message();
        return false;
    }
    return true;
}

int THttpFront::BoundPort() const
{
    beast::error_code code;
    // Asks the socket itself, so with port 0 in the settings this gives the port the system chose.
    const tcp::endpoint endpoint = impl_->acceptor->local_endpoint(code);
    return code ? 0 : endpoint.port();
}

void THttpFront::Run(bool stopOnSignals)
{
    net::signal_set signals(*impl_->loops.front());
    if (stopOnSignals) {
        signals.add(SIGINT);
        signals.add(SIGTERM);
        signals.async_wait([this](beast::error_code error, int) {
            if (!error)
                Stop();
        });
    }
    net::dispatch(impl_->acceptor->get_executor(), [this] { impl_->accept(); });
    std::vector<std::thread> threads;
    // The calling thread serves the first loop, so 8 loops need 7 more threads.
    for (size_t i = 1; i < impl_->loops.size(); ++i)
        threads.emplace_back([loop = impl_->loops[i].get()] { loop->run(); });
    impl_->loops.front()->run();
    for (std::thread &thread : threads)
        thread.join();
}

void THttpFront::Stop()
{
    // Handlers still queued are left unrun and answers under way are cut off. A stopped context
    // returns from run() at once until it is restarted, which nothing here does, so a front serves
    // one Run.
    for (const auto &loop : impl_->loops)
        loop->stop();
}

uint64_t THttpFront::Requests() const
{
    return impl_->requests.load();
}

} // namespace service
