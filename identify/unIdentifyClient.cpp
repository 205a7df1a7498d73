/*
 * Makes a code for a music file, posts it to the song service and sorts whatever happens into one
 * TIdentifyOutcome. IdentifyFile picks the generator from the settings and passes the code to
 * SendIdentifyRequest, which can also be called alone with a ready code. Failures on the way leave
 * through fail, which sets LastOutcome and LastError together and returns no answer; a reply body
 * goes through answered. The HTTP client is created by the first request that gets past the checks
 * and is then reused, so new settings must be pushed into it.
 */
#include "identify/unIdentifyClient.h"

#include "audio/unBassConverter.h"
#include "identify/unCommandLineTypes.h"
#include "identify/unEPCodegenerator.h"
#include "platform/unPlatform.h"
#include "util/unFilesUtils.h"
#include "util/unTagParser.h"

#include "identify/unHttpModule.h"
#include "platform/unModules.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// Loads the HTTP module once per process. The static initialiser runs on the first call only, so a
// failed load is remembered too: later calls return null with the same error text and do not try
// again.
const THttpModule *httpModule(QString *error)
{
    using Entry = const THttpModule *(*)();
    static QString loadError;
    static const THttpModule *module = [] {
        const auto entry = reinterpret_cast<Entry>(platform::ModuleSymbol("http", VELMORA_HTTP_ENTRY, &loadError));
        return entry ? entry() : nullptr;
    }();
    if (!module)
        *error = loadError;
    return module;
}

} // namespace

bool IsServiceFailure(TIdentifyOutcome outcome)
{
    return outcome == TIdentifyOutcome::Unreachable || outcome == TIdentifyOutcome::KeyRefused;
}

TIdentifyClient::TIdentifyClient(const TIdentifySettings &settings)
{
#ifdef Q_OS_WIN
    CodegenProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/codegen.exe");
#else
    CodegenProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/codegen");
#endif
    ApplySettings(settings);
}

// Defined here because the header only forward-declares THttpClientEngine, and the unique_ptr
// needs the complete type to delete it.
TIdentifyClient::~TIdentifyClient() = default;

void TIdentifyClient::ApplySettings(const TIdentifySettings &settings)
{
    settings_ = settings;
    // Before the first request there is no client to update; SendIdentifyRequest applies the proxy
    // itself when it makes one.
    if (http_)
        applyProxy();
}

void TIdentifyClient::applyProxy()
{
    THttpProxy proxy;
    // A proxy switched on without a server name counts as no proxy, and the other fields then keep
    // their defaults.
    proxy.Use = settings_.UseProxy && !settings_.ProxyServer.isEmpty();
    if (proxy.Use) {
        proxy.Host = settings_.ProxyServer;
        proxy.Port = quint16(settings_.ProxyPort);
        proxy.User = settings_.ProxyLogin;
        proxy.Password = settings_.ProxyPassword;
    }
    http_->SetProxy(proxy);
}

std::unique_ptr<TTagEchoNest> TIdentifyClient::IdentifyFile(const QString &fileName)
{
    LastError.clear();
    QString code;
    switch (settings_.GeneratorType) {
    case 0: code = MakeInternalCode(fileName); break;
    case 1: code = MakeExternalCode(fileName); break;
    default: return fail(TIdentifyOutcome::NoCode, QStringLiteral("Unknown generator type %1").arg(settings_.GeneratorType));
    }
    // MakeExternalCode leaves its reason in LastError, while MakeInternalCode sets none and so
    // gets the general text.
    if (code.isEmpty())
        return fail(TIdentifyOutcome::NoCode, LastError.isEmpty() ? QStringLiteral("No code could be made for the file") : LastError);
    return SendIdentifyRequest(code);
}

QString TIdentifyClient::MakeInternalCode(const QString &fileName)
{
    TEchoPrintCodeGenerator generator(fileName, 0);
    return generator.Generate();
}

// On success the temporary file belongs to the caller, who must remove it. At most 20 x 22050 =
// 441000 samples are asked for, which keeps the file small.
QString TIdentifyClient::ConvertForCodegen(const QString &fileName)
{
    const QString target = TFilesUtils::MakeTempFileName(QStringLiteral("Velmora"), QStringLiteral("raw"));
    if (target.isEmpty())
        return QString();
    std::unique_ptr<TBassConverter> converter;
    if (TFilesUtils::GetFileType(fileName) == FileType::Mp3)
        converter = std::make_unique<TBassConverter>(fileName);
    else
        converter = std::make_unique<TBassToWAVThroughMp3Converter>(fileName);
    converter->DurationSeconds = CodegenSeconds;
    converter->Channels = 1;
    converter->SampleRate = CodegenSampleRate;
    // A failed conversion may leave a partial file behind, and the caller gets no name to delete
    // it by.
    if (!converter->ConvertToFile(target)) {
        QFile::remove(target);
        return QString();
    }
    return target;
}

QString TIdentifyClient::MakeExternalCode(const QString &fileName)
{
    const QString rawFile = ConvertForCodegen(fileName);
    if (rawFile.isEmpty()) {
        LastError = QStringLiteral("The audio could not be converted for the code generator");
        return QString();
    }
    ExternalCode.clear();
    QString output;
    QString error;
    // Only a negative result is reported as a failure to run. Any other exit code is passed over,
    // and the output decides whether there is a code.
    const int exitCode = TCommandLine::Execute(CodegenProgram, {rawFile}, true,
                                               [&output](const QString &chunk) {
                                                   if (!chunk.isEmpty())
                                                       output += chunk;
                                               },
                                               &error);
    QFile::remove(rawFile);
    if (exitCode < 0)
        LastError = QStringLiteral("The code generator could not be run: %1").arg(error);
    // The code may arrive split over several chunks; it is read from the
    // whole output.
    ExternalCode = TTagParser::CopyBetween(output, QString::fromLatin1(CodeMarker), QStringLiteral("\""));
    // A reason set above, that the program could not be run, says more than this one and is kept.
    if (ExternalCode.isEmpty() && LastError.isEmpty())
        LastError = QStringLiteral("The code generator gave no code");
    return ExternalCode;
}

// Builds the request address from the configured host, adding http when no scheme is given.
// Trailing slashes are cut so that the path does not start with a double one. An empty QUrl means
// the address cannot be used: it is malformed, has no host or has a scheme other than http and
// https.
QUrl TIdentifyClient::requestUrl() const
{
    QString base = settings_.ServiceHost.trimmed();
    if (!base.contains(QLatin1String("://")))
        base.prepend(QStringLiteral("http://"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QByteArray text = base.toUtf8() + "/api/v4/song/identify?api_key="
        + QUrl::toPercentEncoding(settings_.ApiKey)
        + "&bucket=id:7digital-US&bucket=tracks&bucket=audio_summary";
    QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url;
}

// Masks the service key and the proxy password in a text meant for LastError. The key is looked
// for in two spellings because requestUrl percent-encodes it: a key "a+b" travels as "a%2Bb". The
// checks for empty values are needed, since QString::replace with an empty search text would
// insert the stars between all the characters.
QString TIdentifyClient::withoutSecrets(QString text) const
{
    if (!settings_.ApiKey.isEmpty()) {
        text.replace(settings_.ApiKey, QStringLiteral("***"));
        text.replace(QString::fromLatin1(QUrl::toPercentEncoding(settings_.ApiKey)), QStringLiteral("***"));
    }
    if (!settings_.ProxyPassword.isEmpty())
        text.replace(settings_.ProxyPassword, QStringLiteral("***"));
    return text;
}

std::unique_ptr<TTagEchoNest> TIdentifyClient::fail(TIdentifyOutcome outcome, const QString &reason)
{
    LastOutcome = outcome;
    LastError = reason;
    return nullptr;
}

// An answer that parses is handed back whatever its status; the outcome
// says whether it names a song, says there is none, or refuses.
std::unique_ptr<TTagEchoNest> TIdentifyClient::answered(const QByteArray &body)
{
    auto answer = TTagEchoNest::FromBody(body);
    if (!answer->Parsed)
        return fail(TIdentifyOutcome::ServiceError, QStringLiteral("The identification service's answer is not JSON"));
    // A successful status without a usable first song is a normal answer, NotFound, and not an
    // error.
    if (answer->Success) {
        LastOutcome = answer->HasSongs ? TIdentifyOutcome::Found : TIdentifyOutcome::NotFound;
        LastError.clear();
    } else {
        // Echo Nest status 1: the key is missing or not valid.
        LastOutcome = answer->StatusCode == 1 ? TIdentifyOutcome::KeyRefused : TIdentifyOutcome::ServiceError;
        LastError = withoutSecrets(QStringLiteral("The identification service refused: %1")
                                       .arg(answer->StatusMessage.isEmpty() ? QStringLiteral("no reason given")
                                                                            : answer->StatusMessage.left(200)));
    }
    return answer;
}

std::unique_ptr<TTagEchoNest> TIdentifyClient::SendIdentifyRequest(const QString &code)
{
    LastError.clear();
    if (code.isEmpty())
        return fail(TIdentifyOutcome::NoCode, QStringLiteral("No code to send"));
    if (settings_.ServiceHost.trimmed().isEmpty())
        return fail(TIdentifyOutcome::Unreachable, QStringLiteral("No identification service is configured"));
    // The request waits in a local event loop, which Qt can only run once an application object
    // exists.
    if (!QCoreApplication::instance())
        return fail(TIdentifyOutcome::ServiceError, QStringLiteral("No application object for the network request"));
    const QUrl url = requestUrl();
    if (!url.isValid())
        return fail(TIdentifyOutcome::Unreachable,
                    QStringLiteral("The identification service address is not a valid http or https address"));

    // The two-argument form of arg fills both places in one pass, so a percent sign in the code
    // could not be taken for a placeholder. The version goes in without quotes, as a JSON number
    // such as 4.11, and follows the current generator setting, so the code should come from that
    // same generator.
    const QString body = QStringLiteral("{\"metadata\": {\"version\": %1}, \"code\": \"%2\"}")
                             .arg(TEchoPrintCodeGenerator::GetCodeVersion(settings_.GeneratorType), code);

    if (!http_) {
        QString error;
        const THttpModule *module = httpModule(&error);
        if (!module)
            return fail(TIdentifyOutcome::ServiceError, QStringLiteral("The network library cannot be loaded: %1").arg(error));
        // The module hands over a new object, which http_ owns from here on. The proxy must be set
        // before the first post, because ApplySettings skipped it while there was no client.
        http_.reset(module->NewClient());
        applyProxy();
    }

    THttpFormPost post;
    post.Url = url;
    post.Headers = {{"User-Agent", UserAgent}, {"Accept", "text/html, */*"}};
    // The file name starts with a double quote, which is sent as it is.
    post.Parts.append({{{"Content-Disposition", "form-data; name=\"query\"; filename=\"\"@json_string.json\""},
                        {"Content-Type", "Application/data-binary; charset=ANSI"}},
                       platform::ToAnsi(body)});
    post.TimeoutMs = settings_.Timeout > 0 ? settings_.Timeout : 0;

    const THttpReply reply = http_->PostForm(post);
    if (reply.Outcome == THttpReply::Answered)
        return answered(reply.Body);
    if (reply.Outcome == THttpReply::TimedOut)
        return fail(TIdentifyOutcome::TimedOut, QStringLiteral("The identification service did not answer in time"));
    // From here on the HTTP status separates the causes: 401 and 403 blame the key, another status
    // such as 500 the service, and 0 the connection. KeyRefused and Unreachable count as service
    // failures in IsServiceFailure, so moving a status between these branches changes whether a
    // run stops.
    if (reply.Status == 401 || reply.Status == 403)
        return fail(TIdentifyOutcome::KeyRefused,
                    QStringLiteral("The identification service refused the key (HTTP %1)").arg(reply.Status));
    if (reply.Status != 0)
        return fail(TIdentifyOutcome::ServiceError, QStringLiteral("The identification service answered HTTP %1").arg(reply.Status));
    // No HTTP status at all: the connection was refused or never made.
    return fail(TIdentifyOutcome::Unreachable,
                withoutSecrets(QStringLiteral("The identification service cannot be reached: %1").arg(reply.ErrorText)));
}
