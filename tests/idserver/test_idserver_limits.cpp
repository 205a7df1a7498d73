// velmora-idserver under hostile traffic on the loopback interface, spoken
// to with raw sockets: bodies that a wrong key or the body limit must stop
// whatever their transfer and content encoding, slow and idle clients beside
// normal queries, a burst of connections, ambiguous framing, pipelined
// requests and request text aimed at the log. Then "add" over a folder with
// a link cycle and files it cannot use, and "stats" on a missing catalogue.
#include "IdServerFixture.h"

#include "audio/unAudioDecoder.h"
#include "service/CatalogBuilder.h"
#include "service/CodeText.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <zlib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

using namespace idtest;
using namespace testsupport;

namespace {

// Set up once before any suite starts, so the decoder and process helpers that SetUpTestSuite
// calls run with a Qt application object present.
struct ApplicationEnvironment : ::testing::Environment {
    void SetUp() override
    {
        // Static because QCoreApplication goes on using argc and argv after this function has
        // returned.
        static int argc = 1;
        static char name[] = "test_idserver";
        static char *argv[] = {name, nullptr};
        // With two such environments in one program, the second finds the application already
        // created and leaves it alone.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        // The server closes connections whose bodies it refuses; a client
        // still writing gets EPIPE, not the end of the test program.
        std::signal(SIGPIPE, SIG_IGN);
    }
};
const auto *const applicationEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// The ull suffix makes the product 64 bits wide; it serves both as an announced Content-Length and
// as the amount to stream.
constexpr uint64_t GiB = 1024ull * 1024 * 1024;
// foundTheSong looks for this title in the answers, so the two must be changed together.
const SongSpec LimitSong{21, 110, QStringLiteral("Limit Song"), QStringLiteral("Tester"), QString(),
                         QStringLiteral("flac")};

// Lifts the soft limit to the hard one for this process. Child processes inherit limits, so
// calling it before the server starts raises the server's as well, which a thousand connections
// need on both sides.
void raiseDescriptorLimit()
{
    struct rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// Returns a descriptor the caller must close, or -1. A non-blocking socket comes back while its
// connection is still being made, so EINPROGRESS counts as success and the caller polls before
// relying on it.
int connectTo(int port, bool nonBlocking = false)
{
    const int fd = socket(AF_INET, SOCK_STREAM | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Head stops before the blank line and Body holds exactly the announced number of bytes.
struct RawAnswer {
    int Status = 0;
    std::string Head;
    std::string Body;
};

// Takes one whole answer off the front of the bytes read, if they hold one.
std::optional<RawAnswer> takeAnswer(std::string &pending)
{
    // Nothing is removed from the buffer until head and body are both complete, so the caller can
    // append more bytes and try again.
    const size_t headEnd = pending.find("\r\n\r\n");
    if (headEnd == std::string::npos || pending.compare(0, 9, "HTTP/1.1 ") != 0)
        return std::nullopt;
    RawAnswer answer;
    answer.Head = pending.substr(0, headEnd);
    // The status starts at offset 9, right after "HTTP/1.1 "; atoi stops at the following space,
    // so "HTTP/1.1 404 Not Found" gives 404.
    answer.Status = std::atoi(pending.c_str() + 9);
    // The line end at the front ties the match to the start of a header line, so a longer field
    // name that merely ends in Content-Length is not taken.
    static const QRegularExpression lengthField(QStringLiteral("\r\nContent-Length: (\\d+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    const auto match = lengthField.match(QString::fromStdString(answer.Head));
    // An answer without the field is taken to have an empty body; a chunked answer would not be
    // decoded here.
    const size_t length = match.hasMatch() ? match.captured(1).toULongLong() : 0;
    // The 4 is the blank line's length. A head of 100 bytes announcing 20 needs 124 bytes in the
    // buffer before it counts as whole.
    if (pending.size() < headEnd + 4 + length)
        return std::nullopt;
    answer.Body = pending.substr(headEnd + 4, length);
    // Whatever follows stays in the buffer as the start of the next answer, which is how pipelined
    // answers are told apart.
    pending.erase(0, headEnd + 4 + length);
    return answer;
}

// A raw client connection: what is sent goes out as given, answers are
// read one by one from one stream of bytes.
class Raw {
public:
    // A failed connection leaves -1 here; ok() reports it, and send() then returns false.
    explicit Raw(int port) : fd_(connectTo(port)) {}
    ~Raw()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Loops because the kernel may take only part of the bytes at once. False means the connection
    // no longer accepts data, which is a normal outcome when the server refuses a request early.
    bool send(const std::string &bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }
    // Returns the next whole answer, first from bytes already read and then from the socket. One
    // timer covers all the reads, so an answer trickling in cannot stretch the wait. A timeout and
    // a closed connection both give an empty result.
    std::optional<RawAnswer> next(int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            if (auto answer = takeAnswer(pending_))
                return answer;
            // The lower bound of 1 ms keeps the value from reaching zero or going negative, which
            // poll would take as no wait or an endless one.
            if (!readSome(int(std::max<qint64>(1, timeoutMs - timer.elapsed()))))
                return std::nullopt;
        }
    }
    // True when the server closes the connection within the time.
    bool closedByServer(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, int(timeoutMs - timer.elapsed())) <= 0)
                return false;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // An orderly end and a reset both count as closed.
            if (n <= 0)
                return true;
            // Bytes that arrive before the close are kept, so a test can afterwards check that no
            // second answer was among them.
            pending_.append(buffer, size_t(n));
        }
        return false;
    }
    const std::string &pending() const { return pending_; }

private:
    // Waits once and reads once. The caller cannot tell a timeout from a closed connection by the
    // result; both mean that no more bytes came.
    bool readSome(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        pending_.append(buffer, size_t(n));
        return true;
    }

    int fd_;
    // Bytes read but not yet handed out. They may begin in the middle of an answer that is still
    // arriving.
    std::string pending_;
};

// windowBits picks the wrapper: MAX_WBITS gives a zlib stream, which is what HTTP calls deflate,
// and 16 more gives gzip.
std::string deflated(const std::string &data, int windowBits)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    // deflateBound is the worst case for these settings, so a single deflate call with Z_FINISH is
    // enough and no output loop is needed.
    std::string out(deflateBound(&stream, uLong(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Many zeros in few bytes: a body that inflates a thousandfold.
std::string zeroBomb(uint64_t inflatedBytes, int windowBits)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    // One block of 1 MiB is fed again and again, so building a 512 MiB stream takes 512 rounds and
    // never holds the inflated data in memory.
    const std::string zeros(1024 * 1024, '\0');
    std::string out;
    char buffer[65536];
    for (uint64_t fed = 0; fed < inflatedBytes; fed += zeros.size()) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.data()));
        stream.avail_in = uInt(zeros.size());
        // Only the last block may end the stream. For 512 MiB that is the round where fed stands
        // at 511 MiB; a size that is not a whole number of MiB is rounded up.
        const int flush = fed + zeros.size() >= inflatedBytes ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled buffer means zlib may hold more output, so it is called again. Room
        // left over means this block has been used up.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// Wraps the data in a single chunk with its size in hexadecimal, followed by the closing zero
// chunk: 26 bytes are announced as 1a. The data must not be empty, since a chunk of size 0 already
// ends the body.
std::string chunked(const std::string &data)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n0\r\n\r\n";
}

// Used both in the Content-Type header and in the body, which have to agree for the server to find
// the parts.
const std::string Boundary = "velmoraBoundary42";

std::string multipartQuery(const std::string &code)
{
    // QueryIsFoundInEveryFormItMaySendIn cuts the JSON back out of this text, from its opening
    // "metadata" key to the closing boundary, so that layout has to stay recognisable.
    return "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"query\"; filename=\"q.json\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n{\"metadata\": {\"version\": 4.11}, \"code\": \"" + code
        + "\"}\r\n--" + Boundary + "--\r\n";
}

// A request head for the identification route; the framing headers are the caller's.
std::string identifyHead(const std::string &key, const std::string &framing)
{
    // framing must consist of whole header lines, each with its own line end; the line end added
    // after it forms the blank line that closes the head.
    return "POST /api/v4/song/identify?api_key=" + key + "&bucket=tracks HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: multipart/form-data; boundary=" + Boundary + "\r\n" + framing + "\r\n";
}

std::string lengthFraming(size_t length)
{
    return "Content-Length: " + std::to_string(length) + "\r\n";
}

// The suite shares one server with short deadlines and one ready-made query. Its tests write HTTP
// by hand, because a client library would correct or refuse the very framing they need to send.
class IdServerLimits : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Has to come before the server is started, so that the new process inherits the raised
        // limit.
        raiseDescriptorLimit();
        scratch = new ScratchDir;
        const QString song = scratch->path(QStringLiteral("limit.flac"));
        ASSERT_TRUE(makeSong(song, LimitSong, 30, scratch->path()));
        database = scratch->path(QStringLiteral("catalogue.db"));
        const ProcessResult add = idserver({QStringLiteral("add"), QStringLiteral("--db"), database, song});
        ASSERT_EQ(add.exitCode, 0) << add.err.constData();
        ASSERT_TRUE(writeAll(scratch->path(QStringLiteral("key.txt")), QByteArray(ApiKey)));

        // The codes of 15 s from a window start: what a client sends for an excerpt.
        TAudioDecoder decoder;
        ASSERT_TRUE(decoder.Open(song, TAudioSamplesStream::SampleRate, 1));
        // Two bytes for each sample of the single channel asked for above.
        const qsizetype bytesPerSecond = TAudioSamplesStream::SampleRate * 2;
        // Room for 60 s, twice the length of the 30 s song, so the limit does not cut it.
        const QByteArray pcm = decoder.ReadAll(60 * bytesPerSecond);
        // Takes seconds 6 to 21. Both figures are whole multiples of the two-byte sample, so the
        // cut never falls inside one.
        const TCodes codes = service::TCatalogBuilder::CodesOfPcm(pcm.mid(6 * bytesPerSecond, 15 * bytesPerSecond));
        ASSERT_FALSE(codes.empty());
        queryBody = multipartQuery(service::EncodeCodeText(codes).toStdString());

        server = new ServerProcess;
        QString log;
        // Several tests lean on these values. The 6 s window of the slow-client test has to
        // outlast the request timeout of 3 and the idle timeout of 2, and the pipelining test
        // expects a close sooner than the idle timeout would bring one.
        ASSERT_TRUE(server->start({QStringLiteral("--db"), database, QStringLiteral("--listen"),
                                   QStringLiteral("127.0.0.1:0"), QStringLiteral("--api-key-file"),
                                   scratch->path(QStringLiteral("key.txt")), QStringLiteral("--workers"),
                                   QStringLiteral("4"), QStringLiteral("--request-timeout"), QStringLiteral("3"),
                                   QStringLiteral("--idle-timeout"), QStringLiteral("2"), QStringLiteral("--refresh"),
                                   QStringLiteral("0")}, &log))
            << log.toStdString();
    }
    static void TearDownTestSuite()
    {
        // The server is removed ahead of the folder that holds its database and key file.
        delete server;
        server = nullptr;
        delete scratch;
        scratch = nullptr;
    }
    void SetUp() override
    {
        // Stops a test at once, with the server's log, if setup ended early or an earlier test
        // brought the server down.
        ASSERT_TRUE(server && server->running()) << (server ? server->log().toStdString() : std::string());
    }

    // A complete valid query. Extra headers must be whole lines with their line ends, as they go
    // between the length and the blank line.
    static std::string identifyRequest(const std::string &extraHeaders = std::string())
    {
        return identifyHead(ApiKey, lengthFraming(queryBody.size()) + extraHeaders) + queryBody;
    }
    // A status of 200 is not enough, since a query that matches nothing can also be answered
    // normally; the title has to be in the body.
    static bool foundTheSong(const std::optional<RawAnswer> &answer)
    {
        return answer && answer->Status == 200 && answer->Body.find("Limit Song") != std::string::npos;
    }

    static ScratchDir *scratch;
    static ServerProcess *server;
    static QString database;
    static std::string queryBody;
};

ScratchDir *IdServerLimits::scratch = nullptr;
ServerProcess *IdServerLimits::server = nullptr;
QString IdServerLimits::database;
std::string IdServerLimits::queryBody;

// Status 0 means that no answer was read. Sent counts body bytes by whole pieces and leaves the
// head out.
struct Streamed {
    int Status = 0;
    uint64_t Sent = 0;
};

// Sends the head, then the body piece after piece up to `total` bytes while
// watching for the answer; stops at the answer, a closed connection or the total.
Streamed streamRequest(int port, const std::string &head, const std::string &piece, uint64_t total)
{
    Streamed result;
    const int fd = connectTo(port);
    if (fd < 0)
        return result;
    std::string pending;
    // out is the block being written, the head first and then one piece after another; outAt is
    // how much of it the kernel has taken.
    std::string out = head;
    size_t outAt = 0;
    bool sending = true;
    QElapsedTimer timer;
    timer.start();
    // A minute bounds the whole exchange, and the poll below also gives up after five seconds in
    // which nothing happens.
    while (timer.elapsed() < 60000) {
        // Writability is asked for only while there is something to send; otherwise poll would
        // return at once each time and the loop would spin.
        pollfd p{fd, short(POLLIN | (sending ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 5000) <= 0)
            break;
        // Reading comes before writing, so an answer sent in the middle of the body is noticed
        // before more is pushed out. A hang-up or error is read too, as an answer may still be
        // waiting in the buffer.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                pending.append(buffer, size_t(n));
            if (const auto answer = takeAnswer(pending)) {
                result.Status = answer->Status;
                break;
            }
            if (n == 0 || (n < 0 && errno != EAGAIN))
                break;
        }
        if (sending && (p.revents & POLLOUT)) {
            if (outAt == out.size()) {
                // Checked only between pieces, so a total of 1 sends its piece exactly once: 0 is
                // below 1, and after one piece the count is not.
                if (result.Sent >= total) {
                    sending = false;
                    continue;
                }
                out = piece;
                outAt = 0;
                // Counted when the piece is begun, so the figure can run ahead of the bytes sent
                // by at most one piece.
                result.Sent += piece.size();
            }
            const ssize_t n = ::send(fd, out.data() + outAt, out.size() - outAt, MSG_NOSIGNAL | MSG_DONTWAIT);
            // A failed write ends only the sending. The loop goes on reading, because the server
            // may have answered just before it closed.
            if (n < 0 && errno != EAGAIN)
                sending = false;
            else if (n > 0)
                outAt += size_t(n);
        }
    }
    ::close(fd);
    return result;
}

} // namespace

TEST_F(IdServerLimits, BodiesTheKeyOrTheLimitRefusesCostTheServerNoMemory)
{
    // 10000 is hexadecimal for 65,536, so each repeat is one complete chunk and the body never
    // reaches its closing chunk. In the cases with an announced length the same bytes are plain
    // content.
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'A') + "\r\n";
    // 512 MiB of zeros that travel as roughly half a mebibyte, so it is the inflated size, not the
    // bytes received, that the server must limit.
    const std::string gzipBomb = zeroBomb(512ull * 1024 * 1024, 16 + MAX_WBITS);
    const std::string deflateBomb = zeroBomb(512ull * 1024 * 1024, MAX_WBITS);
    const std::string wrongKey = "KX4MNB2VCR8TZQ6WX";
    const std::string chunkedFraming = "Transfer-Encoding: chunked\r\n";
    struct Case {
        const char *name;
        std::string head;
        std::string piece;      // repeated up to the total
        uint64_t total;
        int status;
    };
    // The four cases of 1 GiB are streamed until the server answers; a total of 1 means the piece
    // is sent once. Entries 0 and 3 are picked by position further down, so new cases belong at
    // the end.
    const Case cases[] = {
        {"wrong key, 1 GiB chunked", identifyHead(wrongKey, chunkedFraming), chunk, GiB, 401},
        {"wrong key, 1 GiB announced", identifyHead(wrongKey, lengthFraming(GiB)), chunk, GiB, 401},
        {"wrong key, gzip bomb", identifyHead(wrongKey, chunkedFraming + "Content-Encoding: gzip\r\n"),
         chunked(gzipBomb), 1, 401},
        {"right key, 1 GiB chunked", identifyHead(ApiKey, chunkedFraming), chunk, GiB, 413},
        {"right key, 1 GiB announced", identifyHead(ApiKey, lengthFraming(GiB)), chunk, GiB, 413},
        {"right key, gzip bomb", identifyHead(ApiKey, lengthFraming(gzipBomb.size()) + "Content-Encoding: gzip\r\n"),
         gzipBomb, 1, 413},
        {"right key, chunked deflate bomb", identifyHead(ApiKey, chunkedFraming + "Content-Encoding: deflate\r\n"),
         chunked(deflateBomb), 1, 413},
        {"right key, unknown content encoding", identifyHead(ApiKey, lengthFraming(5) + "Content-Encoding: br\r\n"),
         "12345", 1, 415},
    };
    const long before = server->residentKb();
    long highest = before;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const long caseBefore = server->residentKb();
        long caseHighest = caseBefore;
        std::atomic<bool> done{false};
        // Samples the server's memory every 5 ms while the request runs, to catch a peak that
        // would be gone afterwards. Only this thread writes caseHighest, and it is joined before
        // the value is read.
        std::thread watcher([&] {
            while (!done) {
                caseHighest = std::max(caseHighest, server->residentKb());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const Streamed result = streamRequest(server->port(), c.head, c.piece, c.total);
        done = true;
        watcher.join();
        highest = std::max(highest, caseHighest);
        std::printf("[ memory ] %s: %llu bytes sent, answered %d, resident +%ld kB\n", c.name,
                    (unsigned long long)result.Sent, result.Status, caseHighest - caseBefore);
        EXPECT_EQ(result.Status, c.status) << result.Sent << " bytes sent";
        if (c.total == GiB) {
            // Socket buffers on both sides take in some data before the answer is seen, so the
            // bound leaves room for that; 64 MiB is still a sixteenth of the body.
            EXPECT_LT(result.Sent, 64u * 1024 * 1024) << "the server went on reading";
        }
    }
    // Four at once of each kind the key or the limit stops.
    std::vector<std::thread> clients;
    std::atomic<int> refused{0};
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([&, i] {
            // Even numbers send the wrong key and odd ones the right key with too long a body,
            // four of each, and all eight overlap.
            const Case &c = cases[i % 2 == 0 ? 0 : 3];
            if (streamRequest(server->port(), c.head, c.piece, c.total).Status == c.status)
                ++refused;
        });
    std::atomic<bool> done{false};
    // From here until the join only this thread changes highest; the main thread reads it
    // afterwards.
    std::thread watcher([&] {
        while (!done) {
            highest = std::max(highest, server->residentKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (std::thread &client : clients)
        client.join();
    done = true;
    watcher.join();
    EXPECT_EQ(refused.load(), 8);
    // Eight bodies of a GiB each held would be gigabytes. A sanitized server
    // keeps freed blocks in its allocator's quarantine for a while, so it
    // gets more room than a plain build needs.
#if defined(__SANITIZE_ADDRESS__)
    const long limitKb = 96 * 1024;
#else
    const long limitKb = 24 * 1024;
#endif
    // before was taken ahead of the first case, so this covers growth over the single requests as
    // well as the eight at once.
    EXPECT_LT(highest - before, limitKb) << before << " kB before, at most " << highest << " kB meanwhile";
    std::printf("[ memory ] resident before %ld kB, highest while refusing %ld kB (+%ld kB)\n", before, highest,
                highest - before);

    // The same limits let a real encoded query through.
    for (const auto &[encoding, windowBits] : {std::pair{"gzip", 16 + MAX_WBITS}, std::pair{"deflate", MAX_WBITS}}) {
        SCOPED_TRACE(encoding);
        // The real query in the two encodings the bombs used. It stays small when inflated, so it
        // shows that the refusals depend on size and not on the encoding itself.
        const std::string body = deflated(queryBody, windowBits);
        Raw raw(server->port());
        ASSERT_TRUE(raw.send(identifyHead(ApiKey, chunkedFraming + "Content-Encoding: " + encoding + "\r\n")
                             + chunked(body)));
        EXPECT_TRUE(foundTheSong(raw.next()));
    }
}

TEST_F(IdServerLimits, SlowAndIdleClientsDoNotHoldUpNormalQueries)
{
    constexpr int SlowClients = 500, IdleClients = 500;
    std::vector<int> slow, idle;
    for (int i = 0; i < SlowClients + IdleClients; ++i) {
        // Non-blocking, so opening a thousand connections does not wait for each handshake in
        // turn.
        const int fd = connectTo(server->port(), true);
        ASSERT_GE(fd, 0) << "connection " << i;
        (i % 2 == 0 ? slow : idle).push_back(fd);
    }
    // One byte a second of a request head to each slow client's connection.
    const std::string head = identifyHead(ApiKey, lengthFraming(100));
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        // At one byte a second only about seven bytes leave within the measuring window, far fewer
        // than the head has, so no slow request is ever completed. Once the server closes a
        // connection its sends fail, and those failures are ignored.
        for (size_t at = 0; at < head.size() && !stop; ++at) {
            for (const int fd : slow)
                ::send(fd, head.data() + at, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            // The second is slept in tenths, so the thread notices stop within about 100 ms.
            for (int waited = 0; waited < 10 && !stop; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    std::vector<double> milliseconds;
    QElapsedTimer window;
    window.start();
    // Six seconds is twice the server's request timeout, which the closing checks below depend on.
    while (window.elapsed() < 6000) {
        QElapsedTimer timer;
        timer.start();
        // Each query opens its own connection and the timer already runs, so the figure includes
        // being accepted beside a thousand others.
        Raw raw(server->port());
        ASSERT_TRUE(raw.send(identifyRequest()));
        const auto answer = raw.next();
        milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
        ASSERT_TRUE(foundTheSong(answer)) << (answer ? answer->Body : std::string("no answer"));
    }
    stop = true;
    trickle.join();
    std::sort(milliseconds.begin(), milliseconds.end());
    const double p50 = milliseconds[milliseconds.size() / 2];
    // The list is sorted, so with 250 queries this picks index 247, which leaves two slower ones
    // above it.
    const double p99 = milliseconds[std::min(milliseconds.size() - 1, milliseconds.size() * 99 / 100)];
    std::printf("[ slow clients ] %d trickling, %d idle: %zu queries, p50 %.2f ms, p99 %.2f ms\n", SlowClients,
                IdleClients, milliseconds.size(), p50, p99);
    // Starved queries wait for a slow client's deadline (seconds); a served
    // one takes milliseconds. The bound sits far above the second and far
    // below the first, so a busy or sanitized build does not trip it; the
    // figure itself is printed above for the record.
    EXPECT_GE(milliseconds.size(), 100u);
    EXPECT_LE(p99, 500.0);

    // Six seconds of trickling outlast the three-second request deadline,
    // though no single read waited long: each slow connection has been closed.
    const auto closedCount = [](const std::vector<int> &fds) {
        int closed = 0;
        for (const int fd : fds) {
            char buffer[64];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                ++closed;
        }
        return closed;
    };
    EXPECT_EQ(closedCount(slow), SlowClients);
    EXPECT_EQ(closedCount(idle), IdleClients);
    for (const int fd : slow)
        ::close(fd);
    for (const int fd : idle)
        ::close(fd);
}

TEST_F(IdServerLimits, BurstOfConnectionsIsServed)
{
    // The listening socket's queue (Send-Q of a listener) is the backlog asked for.
    const auto backlogOf = [](int port) {
        // With -H there is no title line, and the columns are state, Recv-Q and Send-Q. A line
        // beginning "LISTEN 0 1024" therefore gives 1024; no matching listener gives -1.
        const ProcessResult listeners = run(QStringLiteral("ss"), {QStringLiteral("-Hltn"),
                                            QStringLiteral("sport = :%1").arg(port)});
        const QStringList columns = QString::fromUtf8(listeners.out).simplified().split(QLatin1Char(' '));
        return columns.size() >= 3 ? columns[2].toInt() : -1;
    };
    // The shared server was started without a backlog option, so this is its default. Linux cuts
    // the value to net.core.somaxconn, so both checks need a system setting of at least 2048.
    EXPECT_EQ(backlogOf(server->port()), 1024);
    {
        ServerProcess other;
        QString log;
        ASSERT_TRUE(other.start({QStringLiteral("--db"), database, QStringLiteral("--listen"),
                                 QStringLiteral("127.0.0.1:0"), QStringLiteral("--backlog"), QStringLiteral("2048")},
                                &log)) << log.toStdString();
        EXPECT_EQ(backlogOf(other.port()), 2048);
    }

    constexpr int Burst = 500;
    std::vector<int> fds;
    for (int i = 0; i < Burst; ++i) {
        const int fd = connectTo(server->port(), true);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
    }
    // Asking to close makes the end of the stream mark the end of the answer, so the loop below
    // needs no parser.
    const std::string request = "GET /images/SO0000000000000000 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::vector<std::string> received(Burst);
    std::vector<bool> sent(Burst, false), finished(Burst, false);
    int answered = 0, open = Burst;
    QElapsedTimer timer;
    timer.start();
    while (open > 0 && timer.elapsed() < 20000) {
        // Rebuilt each round from the unfinished connections. indexOf leads from a poll slot back
        // to its connection: once 0 and 1 are done, slot 0 belongs to connection 2.
        std::vector<pollfd> polls;
        std::vector<size_t> indexOf;
        for (size_t i = 0; i < size_t(Burst); ++i)
            if (!finished[i]) {
                // Becoming writable shows that the connection has been made; after the request has
                // gone out only readability matters.
                polls.push_back(pollfd{fds[i], short(sent[i] ? POLLIN : POLLOUT), 0});
                indexOf.push_back(i);
            }
        if (poll(polls.data(), polls.size(), 1000) <= 0)
            continue;
        for (size_t k = 0; k < polls.size(); ++k) {
            const pollfd &p = polls[k];
            const size_t i = indexOf[k];
            if (!p.revents)
                continue;
            if (!sent[i]) {
                // The request is short enough to go out in one call, so a partial or failed send
                // writes the connection off and it is never counted as answered.
                sent[i] = ::send(p.fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
                if (!sent[i])
                    finished[i] = true, --open;
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::recv(p.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                received[i].append(buffer, size_t(n));
                continue;
            }
            finished[i] = true;
            --open;
            // Judged only once the stream has ended. No song has this identifier, so 404 is the
            // expected answer and any other status counts against the total.
            if (received[i].rfind("HTTP/1.1 404", 0) == 0)
                ++answered;
        }
    }
    for (const int fd : fds)
        ::close(fd);
    std::printf("[ burst ] %d of %d connections answered in %lld ms\n", answered, Burst, (long long)timer.elapsed());
    EXPECT_EQ(answered, Burst);
}

TEST_F(IdServerLimits, AmbiguousFramingIsRefusedAndClosesTheConnection)
{
    // Each body would hide a second request if the server framed it differently.
    const std::string smuggled = "GET /images/SO0000000000000000 HTTP/1.1\r\nHost: x\r\n\r\n";
    // In the first case a length of 5 ends the body just before the second request, while 60 runs
    // on into it. Where two readings are possible, or the framing cannot be read at all, the
    // server must refuse instead of choosing one.
    const struct {
        const char *name;
        std::string framing;
        std::string body;
    } cases[] = {
        {"two differing lengths", "Content-Length: 5\r\nContent-Length: 60\r\n", "0\r\n\r\n" + smuggled},
        {"a length and chunked", "Content-Length: 60\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n" + smuggled},
        {"chunked and a length", "Transfer-Encoding: chunked\r\nContent-Length: 60\r\n", "0\r\n\r\n" + smuggled},
        {"space before the colon", "Transfer-Encoding : chunked\r\nContent-Length: 5\r\n", "0\r\n\r\n" + smuggled},
        {"a coding other than chunked", "Transfer-Encoding: gzip\r\n", smuggled},
        {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n" + smuggled},
        {"a length that is not a number", "Content-Length: 5x\r\n", "12345" + smuggled},
        {"a negative length", "Content-Length: -5\r\n", smuggled},
        {"a chunk size that is not hexadecimal", "Transfer-Encoding: chunked\r\n", "zz\r\nabc\r\n0\r\n\r\n" + smuggled},
        {"a header line without a colon", "Content-Length: 5\r\nNoColonHere\r\n", "12345" + smuggled},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(server->port());
        ASSERT_TRUE(raw.ok());
        // The result is not checked, because the server may refuse from the head alone and close
        // while the rest is still being written.
        raw.send(identifyHead(ApiKey, c.framing) + c.body);
        const auto answer = raw.next();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Status, 400);
        EXPECT_NE(answer->Body.find("\"message\""), std::string::npos) << answer->Body;
        // Has to come before the next check: waiting for the close is what collects any further
        // bytes into pending().
        EXPECT_TRUE(raw.closedByServer(5000));
        EXPECT_EQ(raw.pending().find("HTTP/1.1"), std::string::npos) << "a second answer: " << raw.pending();
    }
}

TEST_F(IdServerLimits, PipelinedRequestsAreAnsweredInOrder)
{
    const std::string image = "GET /images/SO0000000000000000 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string chunkedQuery = identifyHead(ApiKey, "Transfer-Encoding: chunked\r\n") + chunked(queryBody);
    // Four requests back to back: a query, an unknown image, the query in chunked form and the
    // query again. The expected statuses below follow this order.
    const std::string all = identifyRequest() + image + chunkedQuery + identifyRequest();

    // A client that asks to close gets its answer and the end at once.
    Raw closing(server->port());
    ASSERT_TRUE(closing.send(identifyRequest("Connection: close\r\n")));
    EXPECT_TRUE(foundTheSong(closing.next()));
    // One second is shorter than the idle timeout of 2, so a close within it must come from the
    // request and not from that timeout.
    EXPECT_TRUE(closing.closedByServer(1000));

    Raw together(server->port());
    ASSERT_TRUE(together.send(all));
    for (const int status : {200, 404, 200, 200}) {
        const auto answer = together.next();
        ASSERT_TRUE(answer) << "waiting for " << status;
        EXPECT_EQ(answer->Status, status);
        if (status == 200) {
            EXPECT_TRUE(foundTheSong(answer));
        }
    }

    // The same bytes cut at awkward places: inside a head, after a body's last byte.
    Raw pieces(server->port());
    // The cuts fall inside the first request line, three bytes into the second request, one byte
    // before that request ends, and within the last body. They must rise, since each piece is
    // measured from the cut before it.
    const size_t cuts[] = {7, identifyRequest().size() + 3, identifyRequest().size() + image.size() - 1,
                           all.size() - 20};
    size_t at = 0;
    for (const size_t cut : cuts) {
        ASSERT_TRUE(pieces.send(all.substr(at, cut - at)));
        at = cut;
        // The pause gives the server time to read each piece by itself. Together the pauses take
        // about 200 ms, far below the request timeout.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(pieces.send(all.substr(at)));
    for (const int status : {200, 404, 200, 200}) {
        const auto answer = pieces.next();
        ASSERT_TRUE(answer) << "waiting for " << status;
        EXPECT_EQ(answer->Status, status);
    }
}

TEST_F(IdServerLimits, QueryIsFoundInEveryFormItMaySendIn)
{
    const size_t codeAt = queryBody.find("{\"metadata\"");
    // Takes the JSON back out of the ready-made multipart body, up to the line end before the
    // closing boundary, so all the forms below carry the same query.
    const std::string json = queryBody.substr(codeAt, queryBody.find("\r\n--", codeAt) - codeAt);
    // Base64 may contain plus, slash and equals signs. In form text a bare plus would be read as a
    // space and change the code, so all of it is percent-encoded.
    const std::string encoded = QUrl::toPercentEncoding(QString::fromStdString(json)).toStdString();
    // Builds its own head, because identifyHead fixes the content type and boundary that these
    // cases vary.
    const auto request = [](const std::string &target, const std::string &contentType, const std::string &body) {
        return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType + "\r\n"
            + lengthFraming(body.size()) + "\r\n" + body;
    };
    const std::string target = std::string("/api/v4/song/identify?api_key=") + ApiKey;
    // In the file name case a parser that splits the header at semicolons without minding the
    // quotes would take the first part for the query. In the address case the body is empty and
    // its length is announced as 0.
    const struct {
        const char *name;
        std::string request;
    } cases[] = {
        {"quoted boundary", request(target, "multipart/form-data; boundary=\"" + Boundary + "\"", queryBody)},
        {"preamble before the first part", request(target, "multipart/form-data; boundary=" + Boundary,
                                                   "a preamble\r\n" + queryBody)},
        {"a file name that names the field",
         request(target, "multipart/form-data; boundary=" + Boundary,
                 "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"other\"; filename=\"x; name=query\"\r\n"
                 "\r\nnot the query\r\n" + queryBody)},
        {"urlencoded body", request(target, "application/x-www-form-urlencoded", "bucket=tracks&query=" + encoded)},
        {"address parameter", request(target + "&query=" + encoded, "text/plain", "")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(server->port());
        ASSERT_TRUE(raw.send(c.request));
        const auto answer = raw.next();
        EXPECT_TRUE(foundTheSong(answer)) << (answer ? answer->Body : std::string("no answer"));
    }
}

TEST_F(IdServerLimits, RequestTextCannotForgeLogLines)
{
    // These try line ends in percent-encoded form, a raw escape byte and bytes that are not UTF-8.
    // The last literal is split because F is a hexadecimal digit and would otherwise be read as
    // part of the escape before it.
    const std::string targets[] = {
        "/images/SO%0aFORGED%20GET%20/ok%20200%200",
        "/images/%0d%0aFORGED",
        "/api/v4/song/identify%0aFORGED",
        "/\x1b[31mFORGED",
        "/caf\xff\xfe" "FORGED",
    };
    for (const std::string &target : targets) {
        Raw raw(server->port());
        // The real key goes into every address, which gives the last check of this test something
        // to look for.
        raw.send("GET " + target + "?api_key=" + ApiKey + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const auto answer = raw.next();
        ASSERT_TRUE(answer) << target;
        EXPECT_GE(answer->Status, 400);
    }
    // A raw line end inside the request line is a framing error.
    Raw raw(server->port());
    raw.send("GET /images/SO\rFORGED 200 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    raw.next();

    // The log comes from another process, so its last lines get a moment to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const QByteArray log = server->log();
    for (const QByteArray &line : log.split('\n')) {
        // Several targets put this word right after a line end, so a log that wrote the line end
        // out would have a line starting with it.
        EXPECT_FALSE(line.startsWith("FORGED")) << line.constData();
        EXPECT_FALSE(line.contains('\r') || line.contains('\x1b') || line.contains('\xff')) << line.toHex().constData();
    }
    // The path is logged as it was sent, still percent-encoded, and the status follows it
    // directly, so the query part with the key is left out.
    EXPECT_TRUE(log.contains("GET /images/SO%0aFORGED%20GET%20/ok%20200%200 404")) << log.constData();
    // Bytes outside printable text appear as a backslash, an x and two hexadecimal digits.
    EXPECT_TRUE(log.contains("GET /caf\\xff\\xfe" "FORGED 404")) << log.constData();
    EXPECT_FALSE(log.contains(ApiKey));
}

// ---- add and stats

class IdServerAdd : public ::testing::Test {
protected:
    // Both tests run the program without a server and share one song file. Twelve seconds of sound
    // are enough, as nothing is identified here.
    static void SetUpTestSuite()
    {
        scratch = new ScratchDir;
        song = scratch->path(QStringLiteral("song.flac"));
        ASSERT_TRUE(makeSong(song, LimitSong, 12, scratch->path()));
    }
    static void TearDownTestSuite()
    {
        delete scratch;
        scratch = nullptr;
    }

    // Root reads every file whatever its mode: "add" then runs as nobody.
    static ProcessResult addAsUser(const QStringList &args)
    {
        // Run as root, the final command line reads: setpriv, its three options, the program,
        // "add" and the arguments. setpriv must therefore be installed wherever the tests run as
        // root.
        QStringList full = QStringList{QStringLiteral("add")} + args;
        if (geteuid() != 0)
            return idserver(full, 60000);
        full.prepend(binPath(QStringLiteral("velmora-idserver")));
        full = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups")} + full;
        return run(QStringLiteral("setpriv"), full, 60000);
    }

    static ScratchDir *scratch;
    static QString song;
};

ScratchDir *IdServerAdd::scratch = nullptr;
QString IdServerAdd::song;

TEST_F(IdServerAdd, FollowsNoLinkCycleAddsEachFileOnceAndSaysWhySkipped)
{
    const QString root = scratch->path(QStringLiteral("tree"));
    const QString lib = root + QStringLiteral("/lib");
    ASSERT_TRUE(QDir().mkpath(lib + QStringLiteral("/sub")));
    ASSERT_TRUE(QDir().mkpath(lib + QStringLiteral("/closed")));
    ASSERT_TRUE(QFile::copy(song, lib + QStringLiteral("/a.flac")));
    ASSERT_TRUE(QFile::copy(song, lib + QStringLiteral("/closed/hidden.flac")));
    // The link leads from sub back to lib, so a walk that simply followed it would never end.
    ASSERT_EQ(::symlink("..", QFile::encodeName(lib + QStringLiteral("/sub/loop")).constData()), 0);
    // A second name for a.flac. It must be reported as the same file and not added again.
    ASSERT_EQ(::symlink("../a.flac", QFile::encodeName(lib + QStringLiteral("/sub/again.flac")).constData()), 0);
    ASSERT_EQ(::symlink("nowhere.mp3", QFile::encodeName(lib + QStringLiteral("/dangling.mp3")).constData()), 0);
    ASSERT_TRUE(writeAll(lib + QStringLiteral("/empty.mp3"), QByteArray()));
    // Opening a FIFO for reading normally blocks until someone writes to it, so "add" has to
    // recognise it before opening; the time check below would show a hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(lib + QStringLiteral("/pipe.mp3")).constData(), 0644), 0);
    ASSERT_TRUE(writeAll(lib + QStringLiteral("/locked.mp3"), QByteArray(4000, 'x')));
    // Made with the system call because Qt would encode the name as UTF-8, while the test needs
    // the single byte e9 on disk.
    const int latin1Name = ::open(QFile::encodeName(lib) + "/caf\xe9.mp3", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(latin1Name, 0);
    ASSERT_EQ(::write(latin1Name, "xxxx", 4), 4);
    ::close(latin1Name);
    // Permissions are taken away last, after the files inside have been written.
    ASSERT_EQ(::chmod(QFile::encodeName(lib + QStringLiteral("/locked.mp3")).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(lib + QStringLiteral("/closed")).constData(), 0), 0);
    // nobody may walk the scratch folder and write the catalogue beside it.
    ASSERT_EQ(::chmod(QFile::encodeName(scratch->path()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0777), 0);
    // Beside lib and not inside it, so the walk does not meet the catalogue.
    const QString db = root + QStringLiteral("/catalogue.db");

    QElapsedTimer timer;
    timer.start();
    const ProcessResult r = addAsUser({QStringLiteral("--db"), db, lib});
    const QString err = QString::fromUtf8(r.err);
    EXPECT_LT(timer.elapsed(), 60000) << err.toStdString();
    EXPECT_EQ(r.exitCode, 0) << err.toStdString();
    // One song added and eight entries skipped, the same eight as in the table below. The closed
    // folder and the looping link count as one each; hidden.flac is never seen and so not counted.
    EXPECT_TRUE(err.contains(QStringLiteral("added 1, skipped 8, failed 0 of 9 files"))) << err.toStdString();
    // The name with the Latin-1 byte is shown with U+FFFD in its place, which is the three bytes
    // ef bf bd in UTF-8. For again.flac the message goes on with the other file's path, which is
    // left unchecked.
    const struct {
        const char *file;
        const char *reason;
    } skips[] = {
        {"/lib/empty.mp3: ", "an empty file"},
        {"/lib/pipe.mp3: ", "not a regular file (a FIFO)"},
        {"/lib/dangling.mp3: ", "a link to nothing"},
        {"/lib/locked.mp3: ", "the file cannot be read: Permission denied"},
        {"/lib/closed/: ", "the folder cannot be read: Permission denied"},
        {"/lib/caf\xef\xbf\xbd.mp3: ", "the name is not valid UTF-8"},
        {"/lib/sub/again.flac: ", "the same file as "},
        {"/lib/sub/loop/: ", "a folder already walked"},
    };
    for (const auto &s : skips)
        EXPECT_TRUE(err.contains(QStringLiteral("skipped ") + root + QString::fromUtf8(s.file) + QString::fromUtf8(s.reason)))
            << s.file << "\n" << err.toStdString();
    const ProcessResult stats = idserver({QStringLiteral("stats"), QStringLiteral("--db"), db});
    EXPECT_TRUE(stats.out.contains("songs: 1\n")) << stats.out.constData();

    // A path named on the command line that cannot be used fails the run.
    for (const QString &named : {lib + QStringLiteral("/missing.mp3"), lib + QStringLiteral("/pipe.mp3"),
                                 lib + QStringLiteral("/empty.mp3"), lib + QStringLiteral("/locked.mp3"),
                                 lib + QStringLiteral("/closed")}) {
        SCOPED_TRACE(named.toStdString());
        // A usable file is named beside the unusable one, so the exit code of 1 shows that a
        // single bad argument is enough. The same entries met during a folder walk left it at 0.
        const ProcessResult one = addAsUser({QStringLiteral("--db"), db, lib + QStringLiteral("/a.flac"), named});
        EXPECT_EQ(one.exitCode, 1) << one.err.constData();
        // Compared as raw bytes in the file system's encoding, since the program's error output is
        // not decoded here.
        EXPECT_TRUE(one.err.contains("skipped " + QFile::encodeName(named))) << one.err.constData();
    }
    // The scratch folder's removal goes through Qt, which cannot name the Latin-1 file.
    ::chmod(QFile::encodeName(lib + QStringLiteral("/closed")).constData(), 0755);
    ::unlink(QFile::encodeName(lib) + "/caf\xe9.mp3");
}

TEST_F(IdServerAdd, StatsDoesNotCreateAMissingCatalogue)
{
    // Two ways to be missing: here the folder does not exist either, while for the second path
    // only the file is absent and could be created.
    const QString db = scratch->path(QStringLiteral("missing/none.db"));
    const QString beside = scratch->path(QStringLiteral("none.db"));
    for (const QString &path : {db, beside}) {
        const ProcessResult r = idserver({QStringLiteral("stats"), QStringLiteral("--db"), path});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("no catalogue at")) << r.err.constData();
        // Asking for figures must leave no file behind, or a mistyped path would look like an
        // empty catalogue the next time.
        EXPECT_FALSE(QFile::exists(path));
    }
}
