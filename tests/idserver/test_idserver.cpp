// velmora-idserver end to end: "add" on a folder of tagged songs, "serve" on
// the loopback interface, and the program's own identification client (and
// velmora-cli) asking it about re-encoded, cut and noisy excerpts. Bad
// requests of every kind get the service's error answer while the server
// keeps serving.
#include "IdServerFixture.h"

#include "identify/unEchoNestTags.h"
#include "identify/unIdentifyClient.h"
#include "platform/unRegistry.h"
#include "service/AnswerJson.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <httplib.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

using namespace idtest;
using namespace testsupport;

namespace {

// googletest calls SetUp once, before the first suite's SetUpTestSuite, so the Qt event loop and
// network classes used below find an application object in place.
struct ApplicationEnvironment : ::testing::Environment {
    void SetUp() override
    {
        // QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so
        // both must outlive this function; as plain locals they would dangle once SetUp returns.
        static int argc = 1;
        static char name[] = "test_idserver";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        // The server closes connections whose bodies it refuses; a client
        // still writing gets EPIPE, not the end of the test program.
        std::signal(SIGPIPE, SIG_IGN);
    }
};
// Registered while namespace-scope objects are initialised, before any test runs. googletest takes
// ownership of the environment; the variable only gives the call a place to happen.
const auto *const applicationEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Long enough for each excerpt: the latest one starts at 12 s and runs 15 s, ending at 27. The
// same figure is expected back as the duration in the client's answer.
constexpr double SongSeconds = 30;

// The catalogue's songs; a and the stranger share a tempo, c has half of it.
const SongSpec SongA{1, 120, QStringLiteral("Night \"Drive\" [Live]"), QStringLiteral("AC\\DC"),
                     QStringLiteral("Roads"), QStringLiteral("mp3"), true};
// The artist's name has letters outside ASCII, so it must survive tags, catalogue, JSON and
// command-line output as UTF-8. It has no cover, which CoverIsServedWhereTheAnswerPoints relies
// on.
const SongSpec SongB{2, 96, QStringLiteral("Second Song"), QStringLiteral("Åsa Ström"), QString(),
                     QStringLiteral("flac")};
const SongSpec SongC{3, 60, QStringLiteral("Third"), QStringLiteral("Trio"), QStringLiteral("Slow"),
                     QStringLiteral("ogg")};
// The empty artist is the point of this one: "add" has to skip the file and name the reason.
const SongSpec NoArtist{4, 100, QStringLiteral("Nobody's"), QString(), QString(), QStringLiteral("mp3")};
// Never added to the catalogue. Its tempo of 120 equals SongA's, so a match resting on the beat
// alone would show up as a false hit.
const SongSpec Stranger{5, 120, QStringLiteral("Stranger"), QStringLiteral("Nobody"), QString(), QStringLiteral("mp3")};
// Kept out of the library folder until SongAddedWhileServingIsFound adds it. From then on the
// shared catalogue holds four songs, so a test that counts three has to run earlier.
const SongSpec LateSong{6, 132, QStringLiteral("Late Arrival"), QStringLiteral("Latecomer"), QString(),
                        QStringLiteral("mp3")};

// Reads the error text with the client's own answer parser, so these checks also hold the server
// to the answer format the client understands.
QString messageOf(const std::string &body)
{
    return TTagEchoNest::FromBody(QByteArray::fromStdString(body))->StatusMessage;
}

// Generator 0 is the client's own code generator and 1 the external one, as the cases below name
// them. The key defaults to the right one; only the wrong-key test passes another.
TIdentifySettings clientSettings(const QString &url, int generator, const QString &key = QString::fromLatin1(ApiKey))
{
    TIdentifySettings s;
    s.ServiceHost = url;
    s.ApiKey = key;
    s.GeneratorType = generator;
    s.Timeout = 30000;
    return s;
}

// Turns Qt's asynchronous request into a blocking call by running a local event loop until the
// reply reports that it has finished. With no HTTP answer at all the status attribute is empty and
// *status becomes 0.
QByteArray httpGet(const QString &url, int *status)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

QByteArray zlibOf(const QByteArray &data)
{
    // Goes in as the capacity of the output buffer and comes back from compress as the number of
    // bytes written, which the truncate below then uses. compressBound gives the worst case, so
    // the buffer cannot be too small.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
             uLong(data.size()));
    out.truncate(qsizetype(size));
    return out;
}

// The code is pasted in without escaping, so it must not contain a quote or a backslash if the
// result is to stay valid JSON. Base64 text meets that.
std::string queryJson(const QByteArray &code)
{
    return ("{\"metadata\": {\"version\": 4.11}, \"code\": \"" + code + "\"}").toStdString();
}

// One catalogue and one server process serve the whole suite, so what a test adds stays for the
// ones after it. The order of setup matters: songs, then the catalogue, then the key file, then
// the server that reads both.
class IdServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch = new ScratchDir;
        const QString library = scratch->path(QStringLiteral("library"));
        QDir().mkpath(library);
        for (const SongSpec &spec : {SongA, SongB, SongC, NoArtist, Stranger, LateSong}) {
            // The two songs that must stay unknown at first go beside the library instead of into
            // it: song1.mp3 lands in library/, song5.mp3 directly in the scratch folder. songPath
            // repeats this rule and has to change with it.
            const QString folder = (spec.Seed == Stranger.Seed || spec.Seed == LateSong.Seed) ? scratch->path() : library;
            ASSERT_TRUE(makeSong(folder + QStringLiteral("/song%1.%2").arg(spec.Seed).arg(spec.Extension), spec,
                                 SongSeconds, scratch->path()));
        }
        // A file with a music extension but no tags. With the song that has no artist it makes the
        // two skipped files the first test counts.
        ASSERT_TRUE(writeAll(library + QStringLiteral("/broken.mp3"), QByteArray(5000, 'x')));
        database = scratch->path(QStringLiteral("catalogue.db"));
        // The outcome is only stored here; AddStoresTaggedSongsAndSaysWhyOthersAreSkipped checks
        // its exit code and messages.
        addRun = idserver({QStringLiteral("add"), QStringLiteral("--db"), database, library});
        // The file ends with a line feed while clients send the bare key, so the valid queries
        // succeed only if the server drops it.
        ASSERT_TRUE(writeAll(scratch->path(QStringLiteral("key.txt")), QByteArray(ApiKey) + "\n"));
        server = new ServerProcess;
        QString log;
        // Port 0 lets the kernel pick a free port, which the tests then ask for through url() and
        // port(). The refresh setting of 1 is what lets a song added later be found without a
        // restart.
        ASSERT_TRUE(server->start({QStringLiteral("--db"), database, QStringLiteral("--listen"),
                                   QStringLiteral("127.0.0.1:0"), QStringLiteral("--api-key-file"),
                                   scratch->path(QStringLiteral("key.txt")), QStringLiteral("--refresh"),
                                   QStringLiteral("1")}, &log))
            << log.toStdString();
    }
    static void TearDownTestSuite()
    {
        // The server goes before the scratch folder, because its database and key file lie in
        // there.
        delete server;
        server = nullptr;
        delete scratch;
        scratch = nullptr;
    }
    void SetUp() override
    {
        // The pointer is null if an assertion ended SetUpTestSuite early. Otherwise this catches a
        // server that died during an earlier test and shows its log.
        ASSERT_TRUE(server && server->running()) << (server ? server->log().toStdString() : std::string());
    }

    static QString songPath(const SongSpec &spec)
    {
        const bool outside = spec.Seed == Stranger.Seed || spec.Seed == LateSong.Seed;
        return (outside ? scratch->path() : scratch->path(QStringLiteral("library")))
            + QStringLiteral("/song%1.%2").arg(spec.Seed).arg(spec.Extension);
    }
    // Cuts 15 s out of a song and keeps the file under the given name. The name alone decides
    // whether an existing file is reused, so it must stand for one combination of song, start and
    // noise; b7.mp3, for instance, is made once and shared by several tests.
    static QString excerpt(const SongSpec &spec, const QString &name, double start = 7, double snr = 0)
    {
        const QString path = scratch->path(name);
        if (!QFile::exists(path)) {
            // An EXPECT, because the fatal ASSERT macros need a function returning void. After a
            // failure the path is still returned and the caller's own check fails next.
            EXPECT_TRUE(makeExcerpt(songPath(spec), path, start, 15, snr, scratch->path()));
        }
        return path;
    }

    static ScratchDir *scratch;
    static ServerProcess *server;
    static QString database;
    static ProcessResult addRun;
};

ScratchDir *IdServer::scratch = nullptr;
ServerProcess *IdServer::server = nullptr;
QString IdServer::database;
ProcessResult IdServer::addRun;

} // namespace

TEST_F(IdServer, AddStoresTaggedSongsAndSaysWhyOthersAreSkipped)
{
    const QString err = QString::fromUtf8(addRun.err);
    EXPECT_EQ(addRun.exitCode, 0) << err.toStdString();
    // Five files lie in the library: songs 1, 2 and 3 are added, song 4 and broken.mp3 are
    // skipped. Skipping files found in a folder still leaves the exit code at 0.
    EXPECT_TRUE(err.contains(QStringLiteral("added 3, skipped 2"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("song4.mp3: no artist in its tags"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("broken.mp3: no title and no artist"))) << err.toStdString();

    // The same audio again replaces its entry instead of adding a second one.
    const ProcessResult again = idserver({QStringLiteral("add"), QStringLiteral("--db"), database, songPath(SongB)});
    EXPECT_EQ(again.exitCode, 0) << again.err.constData();
    const ProcessResult stats = idserver({QStringLiteral("stats"), QStringLiteral("--db"), database});
    // Still three after SongB was added twice. The count also needs LateSong to be absent, so this
    // test has to come before the one that adds it.
    EXPECT_TRUE(stats.out.contains("songs: 3\n")) << stats.out.constData();
    EXPECT_TRUE(stats.out.contains("covers: 1\n")) << stats.out.constData();
    EXPECT_TRUE(stats.out.contains("codes: ")) << stats.out.constData();
}

TEST_F(IdServer, ClientIdentifiesReencodedCutAndNoisyExcerpts)
{
    struct Case {
        const char *name;
        SongSpec song;
        QString file;
        int generator;
        bool catalogued;
    };
    // The excerpt files are made while this table is being filled. They change codec, start and
    // noise against the stored song, and the last two cases are recordings that must not match
    // anything.
    const Case cases[] = {
        {"flac song as mp3 excerpt, own generator", SongB, excerpt(SongB, QStringLiteral("b7.mp3")), 0, true},
        {"mp3 song as ogg excerpt, external generator", SongA, excerpt(SongA, QStringLiteral("a7.ogg")), 1, true},
        {"noisy excerpt at 20 dB", SongA, excerpt(SongA, QStringLiteral("a12noisy.mp3"), 12, 20), 0, true},
        {"half-tempo song from 10 s", SongC, excerpt(SongC, QStringLiteral("c10.mp3"), 10), 1, true},
        {"same tempo, not catalogued", Stranger, excerpt(Stranger, QStringLiteral("s7.mp3")), 0, false},
        {"same tempo, not catalogued, external", Stranger, excerpt(Stranger, QStringLiteral("s7.ogg")), 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TIdentifyClient client(clientSettings(server->url(), c.generator));
        client.CodegenProgram = binPath(QStringLiteral("codegen"));
        const auto answer = client.IdentifyFile(c.file);
        ASSERT_TRUE(answer) << client.LastError.toStdString();
        // Success means the service handled the query, not that it knew the song: the two
        // uncatalogued cases also need Success, with HasSongs false.
        EXPECT_TRUE(answer->Success);
        EXPECT_EQ(answer->HasSongs, c.catalogued) << answer->Title.toStdString();
        if (!c.catalogued)
            continue;
        EXPECT_EQ(answer->Title, c.song.Title);
        EXPECT_EQ(answer->ArtistName, c.song.Artist);
        // The length of the whole stored song, 30 s, not that of the 15 s excerpt sent.
        EXPECT_EQ(answer->Duration, int(SongSeconds));
        EXPECT_TRUE(answer->Id.startsWith(QLatin1String("SO")));
        EXPECT_TRUE(answer->ArtistId.startsWith(QLatin1String("AR")));
        EXPECT_TRUE(answer->TrackCatalog->Valid);
        EXPECT_TRUE(answer->TrackCatalog->Id.startsWith(QLatin1String("TR")));
    }
}

TEST_F(IdServer, CoverIsServedWhereTheAnswerPoints)
{
    TIdentifyClient client(clientSettings(server->url(), 0));
    const auto withCover = client.IdentifyFile(excerpt(SongA, QStringLiteral("a7.mp3")));
    ASSERT_TRUE(withCover && withCover->HasSongs) << client.LastError.toStdString();
    const QString image = withCover->TrackCatalog->ReleaseImage;
    // The address must carry the port chosen at run time, since the client follows it as it
    // stands.
    EXPECT_EQ(image, server->url() + QStringLiteral("/images/") + withCover->Id);
    int status = 0;
    const QImage cover = QImage::fromData(httpGet(image, &status));
    EXPECT_EQ(status, 200);
    // Decoding has to succeed as well: data that is not an image would leave a null QImage of size
    // 0 by 0.
    EXPECT_EQ(cover.size(), QSize(64, 48));

    const auto withoutCover = client.IdentifyFile(excerpt(SongB, QStringLiteral("b7.mp3")));
    ASSERT_TRUE(withoutCover && withoutCover->HasSongs);
    EXPECT_TRUE(withoutCover->TrackCatalog->ReleaseImage.isEmpty());

    // An identifier of the right form that no song has. The answer must be a 404 that still
    // carries a message the client can parse.
    const QByteArray missing = httpGet(server->url() + QStringLiteral("/images/SO0000000000000000"), &status);
    EXPECT_EQ(status, 404);
    EXPECT_FALSE(messageOf(missing.toStdString()).isEmpty());
}

TEST_F(IdServer, WrongOrMissingKeyGetsAnErrorAnswer)
{
    TIdentifyClient wrong(clientSettings(server->url(), 0, QStringLiteral("KX6USB9AWE7WRH1YX")));
    EXPECT_FALSE(wrong.IdentifyFile(excerpt(SongB, QStringLiteral("b7.mp3"))));
    EXPECT_TRUE(wrong.LastError.contains(QLatin1String("401"))) << wrong.LastError.toStdString();

    // A plain HTTP client, because the identification client gives only its LastError text and the
    // loop below also compares the answer's body.
    httplib::Client http("127.0.0.1", server->port());
    const httplib::MultipartFormDataItems form = {{"query", queryJson("eJwzMDAwAAAEAAE="), "\"@json_string.json",
                                                   "Application/data-binary"}};
    // No key, an empty key and a wrong key must all get the same status and message, so the answer
    // does not tell them apart.
    for (const char *path : {"/api/v4/song/identify", "/api/v4/song/identify?api_key=",
                             "/api/v4/song/identify?api_key=KX6USB9AWE7WRH1Y"}) {
        SCOPED_TRACE(path);
        const auto result = http.Post(path, form);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 401);
        EXPECT_EQ(messageOf(result->body), QStringLiteral("Invalid API key"));
    }
    // The key never reaches the log.
    EXPECT_FALSE(server->log().contains(ApiKey));
    // This text is the beginning of the longer wrong key used at the top of the test, so one
    // search covers both.
    EXPECT_FALSE(server->log().contains("KX6USB9AWE7WRH1Y"));
}

TEST_F(IdServer, BadRequestsGetErrorAnswersAndTheServerKeepsServing)
{
    const long memoryBefore = server->residentKb();
    const std::string path = std::string("/api/v4/song/identify?api_key=") + ApiKey;
    httplib::Client http("127.0.0.1", server->port());
    http.set_read_timeout(30, 0);

    // 4 MiB of one repeated character packs into a few kilobytes. The body is therefore small
    // enough to be accepted, and the refusal has to come while the code is being inflated.
    QByteArray bomb = zlibOf(QByteArray(4 * 1024 * 1024, '0'));
    struct Case {
        const char *name;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"code not base64", queryJson("not*base64!"), 400},
        {"base64 that does not inflate", queryJson(QByteArray("plain bytes, no zlib").toBase64()), 400},
        {"zlib stream cut short", queryJson(zlibOf(QByteArray(500, 'A')).left(12).toBase64()), 400},
        {"inflates past the bound", queryJson(bomb.toBase64(QByteArray::Base64UrlEncoding)), 400},
        {"not hexadecimal", queryJson(zlibOf("00001ZZZZZ").toBase64()), 400},
        {"not JSON", "code=123", 400},
        {"JSON without a code", "{\"metadata\": {\"version\": 4.11}}", 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = http.Post(path.c_str(), httplib::MultipartFormDataItems{{"query", c.body, "q.json", ""}});
        // An empty result would mean the connection broke; each bad request must get a real
        // answer.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        const QString message = messageOf(result->body);
        EXPECT_FALSE(message.isEmpty());
        EXPECT_NE(message.toLower(), QStringLiteral("success"));
    }

    // Multipart bodies that do not parse, and a form without the field.
    const struct {
        // These bodies are written by hand and posted as they are, since the library's form
        // encoder would only produce well-formed multipart text.
        const char *name;
        std::string body;
    } forms[] = {
        {"no closing boundary", "--XYZ\r\nContent-Disposition: form-data; name=\"query\"\r\n\r\n{\"code\": \"x\"}"},
        {"no part headers", "--XYZ\r\n\r\n--XYZ--\r\n"},
        {"garbage", std::string(3000, '\x01')},
        {"other field only", "--XYZ\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nx\r\n--XYZ--\r\n"},
    };
    for (const auto &f : forms) {
        SCOPED_TRACE(f.name);
        const auto result = http.Post(path.c_str(), f.body, "multipart/form-data; boundary=XYZ");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400);
        EXPECT_FALSE(messageOf(result->body).isEmpty());
        EXPECT_NE(messageOf(result->body).toLower(), QStringLiteral("success"));
    }

    // A 50 MB code is refused from its announced length, before it is read.
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(server->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        // Announces 52,428,800 bytes (50 MiB) but sends only the first boundary line, so an answer
        // can only come from the announced length.
        const std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data;"
                                 " boundary=XYZ\r\nContent-Length: 52428800\r\n\r\n--XYZ\r\n";
        ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
        std::string answer;
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 15000) > 0) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            answer.append(buffer, size_t(got));
            // Two closing braces end the answer's nested JSON. Stopping there avoids waiting for
            // the connection to close.
            if (answer.find("}}") != std::string::npos)
                break;
        }
        ::close(fd);
        EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
        EXPECT_EQ(messageOf(answer.substr(answer.find("\r\n\r\n") + 4)), QStringLiteral("Request body too large"));
    }
    // And when it is sent whole, the server stops reading at the limit.
    {
        const std::string big = queryJson(QByteArray(50 * 1024 * 1024, 'A'));
        const auto result = http.Post(path.c_str(), httplib::MultipartFormDataItems{{"query", big, "q.json", ""}});
        // The server may close while the client is still writing, and the client then reports an
        // error instead of an answer. Both outcomes are accepted; only an answer that does arrive
        // must be a 413.
        if (result) {
            EXPECT_EQ(result->status, 413);
        }
    }

    TIdentifyClient client(clientSettings(server->url(), 0));
    const auto answer = client.IdentifyFile(excerpt(SongB, QStringLiteral("b7.mp3")));
    ASSERT_TRUE(answer && answer->HasSongs) << client.LastError.toStdString();
    EXPECT_EQ(answer->Title, SongB.Title);
    const long memoryAfter = server->residentKb();
    // The figures are in kB, so the bound is 100 MiB over everything sent above, including the 50
    // MiB body.
    EXPECT_LT(memoryAfter - memoryBefore, 100 * 1024) << memoryBefore << " kB before, " << memoryAfter << " kB after";
}

TEST_F(IdServer, ThousandConnectionsAtOnceThenStillServing)
{
    struct rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Raises the soft limit as far as the hard one allows, for this test process only: the server
    // is already running and keeps its own. 1,000 sockets plus the files already open explain the
    // 1,100 asked for.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    ASSERT_GE(limit.rlim_cur, rlim_t(1100)) << "the test needs 1,100 descriptors";
    const long memoryBefore = server->residentKb();

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(server->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> sockets;
    int connected = 0;
    for (int i = 0; i < 1000; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        sockets.push_back(fd);
        // A non-blocking connect normally reports EINPROGRESS, so this counts attempts started;
        // the poll below finds out which can be written to.
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 || errno == EINPROGRESS)
            ++connected;
    }
    // Half of them start a request and stall, the others say nothing.
    int writable = 0;
    for (size_t i = 0; i < sockets.size(); ++i) {
        pollfd p{sockets[i], POLLOUT, 0};
        if (poll(&p, 1, 2000) > 0 && (p.revents & POLLOUT)) {
            ++writable;
            if (i % 2 == 0) {
                // The blank line that ends a request head is missing, so the server cannot treat
                // the request as complete and has to keep waiting.
                const char partial[] = "POST /api/v4/song/identify HTTP/1.1\r\nContent-Length: 900000\r\n";
                ::send(sockets[i], partial, sizeof partial - 1, MSG_NOSIGNAL);
            }
        }
    }
    EXPECT_GE(writable, 900) << connected << " connects started";
    // Taken while the connections are still open, so it shows what holding them costs the server.
    const long memoryLoaded = server->residentKb();
    for (const int fd : sockets)
        ::close(fd);

    TIdentifyClient client(clientSettings(server->url(), 0));
    const auto answer = client.IdentifyFile(excerpt(SongB, QStringLiteral("b7.mp3")));
    ASSERT_TRUE(answer && answer->HasSongs) << client.LastError.toStdString();
    EXPECT_EQ(answer->Title, SongB.Title);
    EXPECT_TRUE(server->running());
    EXPECT_LT(memoryLoaded - memoryBefore, 100 * 1024) << memoryBefore << " kB before, " << memoryLoaded << " kB loaded";
}

TEST_F(IdServer, CliIdentifiesThroughTheInstallationValues)
{
    {
        // The block ends the registry object's life before velmora-cli starts. The program gets
        // neither address nor key on its command line and has to find both in these values.
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\Orvanta\\Velmora"), true));
        ASSERT_TRUE(registry.WriteString(QStringLiteral("IdentifyServiceHost"), server->url()));
        ASSERT_TRUE(registry.WriteString(QStringLiteral("IdentifyApiKey"), QString::fromLatin1(ApiKey)));
    }
    const ProcessResult r = run(binPath(QStringLiteral("velmora-cli")),
                                {QStringLiteral("identify"), excerpt(SongB, QStringLiteral("b7.ogg")),
                                 QStringLiteral("--generator"), QStringLiteral("0")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    const QString out = QString::fromUtf8(r.out);
    EXPECT_TRUE(out.contains(QStringLiteral("\"Title\":\"Second Song\""))) << r.out.constData();
    EXPECT_TRUE(out.contains(QStringLiteral("\"ArtistName\":\"Åsa Ström\""))) << r.out.constData();
}

TEST_F(IdServer, SongAddedWhileServingIsFound)
{
    const QString late = excerpt(LateSong, QStringLiteral("late7.mp3"));
    TIdentifyClient client(clientSettings(server->url(), 0));
    // The song must be unknown first, otherwise finding it later would prove nothing about the
    // refresh.
    const auto before = client.IdentifyFile(late);
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->HasSongs);

    const ProcessResult add = idserver({QStringLiteral("add"), QStringLiteral("--db"), database, songPath(LateSong)});
    ASSERT_EQ(add.exitCode, 0) << add.err.constData();
    bool found = false;
    // Up to 40 rounds with 250 ms pauses give the server at least ten seconds to notice the
    // change. A query that fails counts as not found yet and is tried again.
    for (int attempt = 0; attempt < 40 && !found; ++attempt) {
        QThread::msleep(250);
        const auto answer = client.IdentifyFile(late);
        found = answer && answer->HasSongs && answer->Title == LateSong.Title;
    }
    EXPECT_TRUE(found) << server->log().constData();
}
