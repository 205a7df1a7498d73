// The identification client against a real HTTP server (and proxy) on the
// loopback interface, and the external generator path.
#include "audio/AudioTestUtil.h"
#include "identify/unCommandLineTypes.h"
#include "identify/unEPCodegenerator.h"
#include "identify/unIdentifyClient.h"
#include "platform/unRegistry.h"
#include "support/LoopbackHttp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>

using namespace testsupport;

namespace {

// The network classes need an application object; gtest_main makes none.
struct ApplicationEnvironment : ::testing::Environment {
    // Google Test calls this before the first test runs, not while static objects are being set
    // up.
    void SetUp() override
    {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // these must outlive this function.
        static int argc = 1;
        static char name[] = "test_identify";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            app = new QCoreApplication(argc, argv);
    }
    QCoreApplication *app = nullptr;
};
// The variable exists only so that the registration runs during static initialisation, before the
// ready-made main starts the tests. Google Test takes ownership of the environment and deletes it.
const auto *const applicationEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Tests search error messages and program output for this exact text, so it must not be something
// that could turn up there by chance.
const char *ApiKey = "KX0BDI0TWM3BKR6CA";

// Looks only at the part before the blank line, so text in the body cannot match. The colon
// belongs to the comparison, which keeps "Accept" from matching "Accept-Encoding". Splitting at
// the line feed leaves a carriage return on each line, and trimming removes it. A missing header
// gives an empty array.
QByteArray headerOf(const QByteArray &request, const QByteArray &name)
{
    for (const QByteArray &line : request.left(request.indexOf("\r\n\r\n")).split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    return QByteArray();
}

const QByteArray SongAnswer =
    "{\"response\": {\"status\": {\"message\": \"Success\"}, \"songs\": [{\"title\": \"Night Drive\", "
    "\"artist_name\": \"The Waves\", \"id\": \"SOSONG1\", \"artist_id\": \"ARTIST1\", \"duration\": 245.37, "
    "\"tracks\": [{\"catalog\": \"7digital-US\", \"release_image\": \"http://img.example/1.jpg\", \"id\": \"TR1\"}]}]}}";

// Generator type 0 is the built-in generator and 1 the external program; other values serve to
// test the refusal.
TIdentifySettings settingsFor(const QString &host, int generatorType = 0)
{
    TIdentifySettings s;
    s.ServiceHost = host;
    s.ApiKey = QString::fromLatin1(ApiKey);
    s.GeneratorType = generatorType;
    s.Timeout = 5000;
    return s;
}

} // namespace

TEST(IdentifyClient, ExactRequestOnTheWireAndParsedAnswer)
{
    LoopbackHttp server;
    server.handler = [](const LoopbackHttp::Request &) { return LoopbackHttp::answer(200, SongAnswer); };
    TIdentifyClient client(settingsFor(server.url()));
    const auto answer = client.SendIdentifyRequest(QStringLiteral("eJxCODE_-123"));
    // Stops here when there is no answer, since the lines below dereference it.
    ASSERT_TRUE(answer) << client.LastError.toStdString();
    EXPECT_TRUE(answer->Success);
    EXPECT_EQ(answer->Title, QStringLiteral("Night Drive"));
    EXPECT_EQ(answer->Id, QStringLiteral("SOSONG1"));
    EXPECT_EQ(answer->TrackCatalog->ReleaseImage, QStringLiteral("http://img.example/1.jpg"));

    ASSERT_EQ(server.requests.size(), 1);
    const QByteArray &r = server.requests.first().raw;
    // The comparison fixes the order of the query parameters, the three separate bucket entries
    // and the unescaped colon in "id:7digital-US".
    EXPECT_TRUE(r.startsWith("POST /api/v4/song/identify?api_key=KX0BDI0TWM3BKR6CA&bucket=id:7digital-US"
                             "&bucket=tracks&bucket=audio_summary HTTP/1.1\r\n"))
        << r.left(200).constData();
    EXPECT_EQ(headerOf(r, "User-Agent"), QByteArray(TIdentifyClient::UserAgent));
    EXPECT_EQ(headerOf(r, "Accept"), QByteArray("text/html, */*"));
    const QByteArray contentType = headerOf(r, "Content-Type");
    ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary=")) << contentType.constData();
    // The 9 is the length of "boundary=".
    QByteArray boundary = contentType.mid(contentType.indexOf("boundary=") + 9);
    // The header may carry the boundary in quotes, while the delimiter lines in the body use it
    // without them. Both quotes are dropped, hence the size less 2.
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray body = r.mid(r.indexOf("\r\n\r\n") + 4);
    // The boundary comes from the request itself, so everything else can be compared byte for
    // byte. That includes the unusual quoting of the file name, the version written as a number
    // without quotes, and the two dashes that close the last delimiter.
    const QByteArray expectedBody = "--" + boundary + "\r\n"
        "Content-Disposition: form-data; name=\"query\"; filename=\"\"@json_string.json\"\r\n"
        "Content-Type: Application/data-binary; charset=ANSI\r\n\r\n"
        "{\"metadata\": {\"version\": 4.11}, \"code\": \"eJxCODE_-123\"}\r\n"
        "--" + boundary + "--\r\n";
    EXPECT_EQ(body, expectedBody);
}

TEST(IdentifyClient, FailuresGiveNoAnswerAndNeverShowTheKey)
{
    struct Case {
        const char *name;
        decltype(LoopbackHttp::handler) handler;
    };
    // The time-out handler returns no bytes, so only the client's own time limit can end that
    // call. The last handler announces 500 bytes and delivers 3, which must not pass for a
    // complete answer although the status is 200.
    const Case cases[] = {
        {"http error", [](const LoopbackHttp::Request &) { return LoopbackHttp::answer(500, "{\"error\": \"boom\"}"); }},
        {"forbidden", [](const LoopbackHttp::Request &) { return LoopbackHttp::answer(403, "denied"); }},
        {"time-out", [](const LoopbackHttp::Request &) { return QByteArray(); }},
        {"closed early", [](const LoopbackHttp::Request &) { return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nabc"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttp server;
        server.handler = c.handler;
        TIdentifySettings s = settingsFor(server.url());
        // The time-out case has to wait this limit out, so it is much shorter than the usual 5000.
        s.Timeout = 400;
        TIdentifyClient client(s);
        EXPECT_FALSE(client.SendIdentifyRequest(QStringLiteral("CODE")));
        EXPECT_FALSE(client.LastError.isEmpty());
        // The key is part of the request address, and Qt's network error texts can quote that
        // address, so a message passed on unchanged could reveal it.
        EXPECT_FALSE(client.LastError.contains(QLatin1String(ApiKey))) << client.LastError.toStdString();
    }

    // A refused connection.
    quint16 freePort;
    {
        // Listening on port 0 lets the system choose a free port. The probe closes at the end of
        // the block, after which nobody listens there and a connection is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        freePort = probe.serverPort();
    }
    TIdentifyClient refused(settingsFor(QStringLiteral("http://127.0.0.1:%1").arg(freePort)));
    EXPECT_FALSE(refused.SendIdentifyRequest(QStringLiteral("CODE")));
    EXPECT_FALSE(refused.LastError.contains(QLatin1String(ApiKey)));
}

TEST(IdentifyClient, NothingIsSentWithoutHostCodeOrKnownGenerator)
{
    LoopbackHttp server;
    server.handler = [](const LoopbackHttp::Request &) { return LoopbackHttp::answer(200, SongAnswer); };
    TIdentifyClient noHost(settingsFor(QString()));
    EXPECT_FALSE(noHost.SendIdentifyRequest(QStringLiteral("CODE")));
    // Uses the port of the running server, so that a connection made in spite of the scheme would
    // be counted below.
    TIdentifyClient badScheme(settingsFor(QStringLiteral("ftp://127.0.0.1:%1").arg(server.port())));
    EXPECT_FALSE(badScheme.SendIdentifyRequest(QStringLiteral("CODE")));
    // Type 2 is no known generator. It plays no part in the first call, which is refused for its
    // empty code, but it must stop IdentifyFile.
    TIdentifyClient client(settingsFor(server.url(), 2));
    EXPECT_FALSE(client.SendIdentifyRequest(QString()));
    EXPECT_FALSE(client.IdentifyFile(dataPath(QStringLiteral("audio/tone.wav"))));
    // Counts connections and not requests, so even a socket opened without sending anything fails
    // the test. The check has to come before the next client, which does connect.
    EXPECT_EQ(server.connections, 0);

    // A bare host name means http.
    TIdentifyClient bare(settingsFor(QStringLiteral("127.0.0.1:%1").arg(server.port())));
    EXPECT_TRUE(bare.SendIdentifyRequest(QStringLiteral("CODE")));
}

TEST(IdentifyClient, ProxyWithBasicAuthentication)
{
    LoopbackHttp proxy;
    // Basic authentication sends the login and password, joined by a colon, in Base64.
    const QByteArray expected = "Basic " + QByteArray("user:s3cret").toBase64();
    // A request without the right credentials gets a 407 with a challenge, which gives the client
    // the chance to repeat it with them. The zero length tells the client that no body follows.
    proxy.handler = [&](const LoopbackHttp::Request &request) {
        if (headerOf(request.raw, "Proxy-Authorization") != expected)
            return QByteArray("HTTP/1.1 407 X\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
                              "Content-Length: 0\r\n\r\n");
        return LoopbackHttp::answer(200, SongAnswer);
    };
    // The top-level domain "invalid" is reserved and never resolves, so an answer can only have
    // come through the proxy.
    TIdentifySettings s = settingsFor(QStringLiteral("http://identify.invalid"));
    s.UseProxy = true;
    s.ProxyServer = QStringLiteral("127.0.0.1");
    s.ProxyPort = proxy.port();
    s.ProxyLogin = QStringLiteral("user");
    s.ProxyPassword = QStringLiteral("s3cret");
    TIdentifyClient client(s);
    const auto answer = client.SendIdentifyRequest(QStringLiteral("CODE"));
    ASSERT_TRUE(answer) << client.LastError.toStdString();
    EXPECT_EQ(answer->Title, QStringLiteral("Night Drive"));
    ASSERT_FALSE(proxy.requests.isEmpty());
    // A plain HTTP request to a proxy names the full address and not just the path. The last
    // request is examined because an earlier one may have been the attempt that got the 407.
    EXPECT_TRUE(proxy.requests.last().raw.startsWith("POST http://identify.invalid/api/v4/song/identify?api_key="));

    // Wrong password: no answer.
    s.ProxyPassword = QStringLiteral("wrong");
    // The proxy goes on answering 407 to this password, so the client has to give up and not
    // repeat the request for ever.
    TIdentifyClient wrong(s);
    EXPECT_FALSE(wrong.SendIdentifyRequest(QStringLiteral("CODE")));
    // The password itself must not appear in the message. The word is also ordinary English, so a
    // message that merely used it would fail here too.
    EXPECT_FALSE(wrong.LastError.contains(QLatin1String("wrong")));
}

// Both generators end up in a request: the own one with version 4.11, the
// external program (the real codegen) with 3.15; no temporary file remains.
TEST(IdentifyClient, IdentifyFileWithBothGenerators)
{
    ScratchDir scratch;
    // Moves the data folder into the scratch folder, so that temporary files end up where the
    // check at the end looks for them. The variable holds for the whole process and is therefore
    // removed again afterwards.
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path(QStringLiteral("data"))));
    const QString mp3 = scratch.path(QStringLiteral("song.mp3"));
    ASSERT_TRUE(audiotest::makeAudio(mp3, 24, {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}));
    const QString ogg = scratch.path(QStringLiteral("song.ogg"));
    ASSERT_TRUE(audiotest::makeAudio(ogg, 24, {QStringLiteral("-c:a"), QStringLiteral("libvorbis")}));

    LoopbackHttp server;
    server.handler = [](const LoopbackHttp::Request &) { return LoopbackHttp::answer(200, SongAnswer); };

    TIdentifyClient own(settingsFor(server.url(), 0));
    ASSERT_TRUE(own.IdentifyFile(mp3)) << own.LastError.toStdString();
    // Runs the generator a second time on the same file and expects the very code that was sent,
    // so equal input has to give equal output.
    TEchoPrintCodeGenerator g(mp3, 0);
    const QString ownCode = g.Generate();
    EXPECT_TRUE(server.requests.last().raw.contains("{\"metadata\": {\"version\": 4.11}, \"code\": \"" + ownCode.toLatin1() + "\"}"));

    for (const QString &file : {mp3, ogg}) {
        SCOPED_TRACE(file.toStdString());
        TIdentifyClient external(settingsFor(server.url(), 1));
        external.CodegenProgram = binPath(QStringLiteral("codegen"));
        ASSERT_TRUE(external.IdentifyFile(file)) << external.LastError.toStdString();
        // Gives the next check its meaning: with an empty code it would merely look for "code": ""
        // in the request.
        EXPECT_FALSE(external.ExternalCode.isEmpty());
        EXPECT_TRUE(server.requests.last().raw.contains("{\"metadata\": {\"version\": 3.15}, \"code\": \""
                                                    + external.ExternalCode.toLatin1() + "\"}"));
    }
    const QDir temp(scratch.path(QStringLiteral("data/Velmora")));
    EXPECT_TRUE(temp.entryList(QDir::Files).isEmpty()) << temp.entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
    qunsetenv("XDG_DATA_HOME");
}

// The code may arrive in two output chunks; the raw file is given as one
// argument and deleted afterwards.
TEST(IdentifyClient, ExternalCodeAcrossChunksAndTheRawFileIsRemoved)
{
    ScratchDir scratch;
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path(QStringLiteral("data"))));
    // The space in the name is deliberate: the program path has to reach the system in one piece.
    const QString script = scratch.path(QStringLiteral("fake codegen.py"));
    const QString seen = scratch.path(QStringLiteral("seen.txt"));
    // The script first records its arguments and the size of the file, while that file still
    // exists. It then writes the code in three parts, the middle one to standard error, with half
    // a second between them so that they arrive separately. Joined in order, ABC, DEF and GHI give
    // the expected code, and the quote after GHI ends it.
    ASSERT_TRUE(writeAll(script, "#!/usr/bin/env python3\n"
                                 "import sys, time, os\n"
                                 "open(" + ("'" + seen.toUtf8() + "'") + ", 'w').write(repr(sys.argv[1:]) + ' ' + str(os.path.getsize(sys.argv[1])))\n"
                                 "sys.stdout.write('[{\"metadata\":{},\"code\":\"ABC'); sys.stdout.flush(); time.sleep(0.5)\n"
                                 "sys.stderr.write('DEF'); sys.stderr.flush(); time.sleep(0.5)\n"
                                 "sys.stdout.write('GHI\",\"tag\":0}]\\n'); sys.stdout.flush()\n"));
    // Without the execute permission the system would refuse to start the script directly.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // No host is set, because making a code does not involve the service.
    TIdentifyClient client(settingsFor(QString(), 1));
    client.CodegenProgram = script;
    EXPECT_EQ(client.MakeExternalCode(dataPath(QStringLiteral("audio/tone.mp3"))), QStringLiteral("ABCDEFGHI"));
    const QByteArray args = readAll(seen);
    // Needed for the size check below, which an empty record would also pass.
    ASSERT_FALSE(args.isEmpty());
    // Python prints the arguments as a list, so the closing bracket right after the name shows
    // that nothing follows the file.
    EXPECT_TRUE(args.contains(".raw']")) << args.constData();
    // The record ends with a space and the size. An empty file would give " 0", while a size such
    // as 10 ends in "10" and passes.
    EXPECT_FALSE(args.endsWith(" 0"));   // the raw file held audio
    EXPECT_TRUE(QDir(scratch.path(QStringLiteral("data/Velmora"))).entryList(QDir::Files).isEmpty());

    // No marker: no code. A program that cannot start: no code, a reason.
    ASSERT_TRUE(writeAll(script, "#!/bin/sh\necho nothing here\n"));
    // The program runs here, but its output holds no code, so the result is empty.
    EXPECT_EQ(client.MakeExternalCode(dataPath(QStringLiteral("audio/tone.mp3"))), QString());
    client.CodegenProgram = scratch.path(QStringLiteral("missing-program"));
    EXPECT_EQ(client.MakeExternalCode(dataPath(QStringLiteral("audio/tone.mp3"))), QString());
    EXPECT_FALSE(client.LastError.isEmpty());
    // A file that cannot be converted never reaches the program.
    EXPECT_EQ(client.MakeExternalCode(dataPath(QStringLiteral("audio/notaudio.mp3"))), QString());
    // Covers the failing runs as well: no output, no program and no conversion may leave a
    // temporary file behind.
    EXPECT_TRUE(QDir(scratch.path(QStringLiteral("data/Velmora"))).entryList(QDir::Files).isEmpty());
    qunsetenv("XDG_DATA_HOME");
}

TEST(CommandLine, ExitCodeAndMergedOutput)
{
    QString output;
    // The output may come in several pieces, so the callback appends each one.
    const int code = TCommandLine::Execute(QStringLiteral("python3"),
                                           {QStringLiteral("-c"),
                                            QStringLiteral("import sys; print('out'); sys.stderr.write('err\\n'); sys.exit(3)")},
                                           true, [&](const QString &chunk) { output += chunk; });
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(output.contains(QLatin1String("out")));
    // Only the presence of both texts is checked. Python buffers standard output when it goes to a
    // pipe, so "err" may well arrive before "out".
    EXPECT_TRUE(output.contains(QLatin1String("err")));

    // Arguments are passed as they are, never through a shell.
    output.clear();
    // A shell would strip the quotes, run the part in $( ) and start a second command after the
    // semicolon. The program must receive all of it as one argument.
    TCommandLine::Execute(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("import sys; print(sys.argv[1])"),
                                                      QStringLiteral("a \"b\" $(echo c); d")},
                          true, [&](const QString &chunk) { output += chunk; });
    EXPECT_EQ(output.trimmed(), QStringLiteral("a \"b\" $(echo c); d"));

    QString error;
    // The result -1 stands for a program that could not be started, with the reason in the last
    // parameter. An empty callback is accepted.
    EXPECT_EQ(TCommandLine::Execute(QStringLiteral("/nonexistent/program"), {}, true, {}, &error), -1);
    EXPECT_FALSE(error.isEmpty());
}

// velmora-cli identify reads the service address and key from the
// installation values and prints the parsed answer.
TEST(IdentifyCli, PrintsTheParsedAnswer)
{
    ScratchDir scratch;   // points the registry file into the scratch folder
    LoopbackHttp server;
    server.handler = [](const LoopbackHttp::Request &) { return LoopbackHttp::answer(200, SongAnswer); };
    {
        // The block destroys this object before the program starts, and the program then reads the
        // values in a process of its own.
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\Orvanta\\Velmora"), true));
        ASSERT_TRUE(registry.WriteString(QStringLiteral("IdentifyServiceHost"), server.url()));
        ASSERT_TRUE(registry.WriteString(QStringLiteral("IdentifyApiKey"), QString::fromLatin1(ApiKey)));
    }
    const QString mp3 = scratch.path(QStringLiteral("song.mp3"));
    ASSERT_TRUE(audiotest::makeAudio(mp3, 16, {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}));

    QProcess cli;
    cli.start(binPath(QStringLiteral("velmora-cli")), {QStringLiteral("identify"), mp3, QStringLiteral("--generator"),
                                                       QStringLiteral("0")});
    ASSERT_TRUE(cli.waitForStarted());
    // The server lives in this thread: keep its events flowing.
    QElapsedTimer timer;
    timer.start();
    // Waiting for the program in one go would block the thread that has to answer it, and both
    // would stand still. The loop therefore alternates between handling events and waiting, 20 ms
    // each, and gives up after two minutes.
    while (cli.state() != QProcess::NotRunning && timer.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        cli.waitForFinished(20);
    }
    const QByteArray out = cli.readAllStandardOutput();
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().constData();
    // Output that is not JSON gives an empty object, so the checks below fail and the first of
    // them prints what was received.
    const QJsonObject o = QJsonDocument::fromJson(out).object();
    EXPECT_TRUE(o.value(QStringLiteral("Success")).toBool()) << out.constData();
    EXPECT_TRUE(o.value(QStringLiteral("HasSongs")).toBool());
    EXPECT_EQ(o.value(QStringLiteral("Title")).toString(), QStringLiteral("Night Drive"));
    EXPECT_EQ(o.value(QStringLiteral("Duration")).toInt(), 245);
    EXPECT_EQ(o.value(QStringLiteral("TrackCatalog")).toObject().value(QStringLiteral("Id")).toString(),
              QStringLiteral("TR1"));
    EXPECT_FALSE(out.contains(ApiKey));
    ASSERT_EQ(server.requests.size(), 1);
    // Shows that "--generator 0" reached the client, since 4.11 is the version sent with the
    // built-in generator.
    EXPECT_TRUE(server.requests.first().raw.contains("\"version\": 4.11"));

    // The key found in clear text was protected on first use.
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(QStringLiteral("Software\\Orvanta\\Velmora")));
    EXPECT_FALSE(registry.ValueExists(QStringLiteral("IdentifyApiKey")));
    EXPECT_TRUE(registry.ValueExists(QStringLiteral("IdentifyApiKeyProtected")));
    // Searches the raw registry file too, so the key must not survive there under any other name.
    EXPECT_FALSE(testsupport::readAll(scratch.path(QStringLiteral("registry.reg"))).contains(ApiKey));
}

// velmora-cli identify tells by its exit status what came of the file, so a
// script can tell a song that is not catalogued from a service it cannot use.
TEST(IdentifyCli, ExitStatusNamesTheOutcome)
{
    ScratchDir scratch;
    LoopbackHttp server;
    const QString mp3 = scratch.path(QStringLiteral("song.mp3"));
    ASSERT_TRUE(audiotest::makeAudio(mp3, 16, {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}));
    struct Case {
        const char *name;
        int status;        // of the HTTP answer; 0: nobody listens
        QByteArray body;
        // 0 means found, 3 not catalogued, 4 unreachable, 5 key refused and 7 any other service
        // error. A refused key is tried in two forms: as HTTP status 401, and as code 1 inside an
        // answer with status 200.
        int exit;
        const char *said;  // on standard error
    } const cases[] = {
        {"found", 200, SongAnswer, 0, ""},
        {"not in the catalogue", 200,
         "{\"response\": {\"status\": {\"code\": 0, \"message\": \"Success\"}, \"songs\": []}}", 3,
         "not in the catalogue"},
        {"unreachable", 0, QByteArray(), 4, "cannot be reached"},
        {"key refused by status", 401, "{\"response\": {\"status\": {\"code\": 1, \"message\": \"Invalid API key\"}}}", 5,
         "refused the key"},
        {"key refused in the answer", 200, "{\"response\": {\"status\": {\"code\": 1, \"message\": \"Invalid API key\"}}}",
         5, "Invalid API key"},
        {"service error", 500, "oops", 7, "HTTP 500"},
        {"no JSON", 200, "<html>gateway</html>", 7, "not JSON"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the handler for each case. It holds a reference to c, which stays valid because
        // the program has finished with the server before the next round.
        server.handler = [&c](const LoopbackHttp::Request &) { return LoopbackHttp::answer(c.status, c.body); };
        {
            TRegistry registry;
            ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\Orvanta\\Velmora"), true));
            // Port 1 on the loopback address has no listener, so the case with status 0 never
            // reaches the server and its handler goes unused.
            ASSERT_TRUE(registry.WriteString(QStringLiteral("IdentifyServiceHost"),
                                             c.status == 0 ? QStringLiteral("http://127.0.0.1:1") : server.url()));
            // Written again for each case, because a run of the program replaces the clear-text
            // value with the protected one.
            ASSERT_TRUE(registry.WriteString(QStringLiteral("IdentifyApiKey"), QString::fromLatin1(ApiKey)));
        }
        QProcess cli;
        cli.start(binPath(QStringLiteral("velmora-cli")),
                  {QStringLiteral("identify"), mp3, QStringLiteral("--generator"), QStringLiteral("0")});
        ASSERT_TRUE(cli.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        while (cli.state() != QProcess::NotRunning && timer.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            cli.waitForFinished(20);
        }
        // Reading empties the buffer, so the text is kept for the three checks that need it.
        const QByteArray err = cli.readAllStandardError();
        EXPECT_EQ(cli.exitCode(), c.exit) << err.constData();
        // Every text contains the empty string, so for the "found" case only the exit status and
        // the absence of the key count.
        EXPECT_TRUE(err.contains(c.said)) << err.constData();
        EXPECT_FALSE(err.contains(ApiKey));
    }
}
