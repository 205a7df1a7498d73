/*
 * Answers two kinds of request on top of the HTTP front: a POST that carries a code to identify,
 * and a GET for a song's picture. The front first passes the head to Admit, which settles path,
 * method and key before a body is read, and then the whole request to Answer, which relies on
 * those checks. Identification finds the query field, takes the code text out of its JSON, decodes
 * it and asks the catalog. The routes run on several threads at once and share the catalog, the
 * settings and an atomic counter. Bind has to come before Run, because it stores the port that
 * picture addresses may need.
 */
#include "service/IdentifyServer.h"

#include "service/AnswerJson.h"
#include "service/CodeText.h"
#include "service/HttpForm.h"
#include "service/HttpFront.h"

#include <sodium.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>

namespace service {

namespace {

constexpr std::string_view IdentifyPath = "/api/v4/song/identify";
constexpr std::string_view ImagesPrefix = "/images/";

QString reasonOf(int status)
{
    switch (status) {
    case 400: return QStringLiteral("Bad request");
    case 401: return QStringLiteral("Invalid API key");
    case 404: return QStringLiteral("Not found");
    case 405: return QStringLiteral("Method not allowed");
    case 408: return QStringLiteral("Request time-out");
    case 413: return QStringLiteral("Request body too large");
    case 414: return QStringLiteral("Request address too long");
    case 415: return QStringLiteral("Unsupported content encoding");
    case 431: return QStringLiteral("Request headers too large");
    default: return QStringLiteral("Request refused (HTTP %1)").arg(status);
    }
}

THttpAnswer jsonAnswer(int status, const QByteArray &json)
{
    return THttpAnswer{status, "application/json; charset=utf-8", json.toStdString()};
}

THttpAnswer errorAnswer(int status, TStatusCode code, const QString &message)
{
    return jsonAnswer(status, ErrorAnswer(code, message));
}

THttpAnswer refusalAnswer(int status)
{
    // Only 401 gets the key's own status code; the other refusals, 404 and 413 among them, share
    // StatusBadParameter and differ in HTTP status and text.
    return errorAnswer(status, status == 401 ? StatusBadKey : StatusBadParameter, reasonOf(status));
}

// The request's JSON: an object, or the code generator's one-element array.
QJsonObject queryObject(const std::string &text)
{
    // Text that is not JSON gives a null document, which fails both tests below and ends as an
    // empty object. The caller then reports a missing code, so bad JSON needs no error path of its
    // own.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (document.isObject())
        return document.object();
    if (document.isArray() && !document.array().isEmpty() && document.array().first().isObject())
        return document.array().first().toObject();
    return QJsonObject();
}

// "/images/ab1" passes with the id "ab1"; "/images/" fails on the empty id. Allowing letters and
// digits only keeps out '/', '.' and '%', so the id needs no decoding later.
bool isImagePath(std::string_view path)
{
    if (path.substr(0, ImagesPrefix.size()) != ImagesPrefix)
        return false;
    const std::string_view id = path.substr(ImagesPrefix.size());
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// A prefix test because a content type may carry parameters, as in "multipart/form-data;
// boundary=x". The casts matter: tolower is undefined for negative char values.
bool startsWithIgnoringCase(const std::string &text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

} // namespace

class TIdentifyServer::Routes : public THttpRoutes {
public:
    // Keeps references only, so the catalog and the settings must outlive the routes.
    Routes(TCatalogService &catalog, const TServerSettings &settings) : catalog_(catalog), settings_(settings) {}

    std::optional<THttpAnswer> Admit(const THttpHead &head) override
    {
        if (head.Path == IdentifyPath) {
            if (head.Method != "POST")
                return refusalAnswer(405);
            // An empty ApiKey in the settings turns the check off. The key is looked for in the
            // address alone, since the body has not been read at this point.
            if (!settings_.ApiKey.isEmpty()) {
                const TFormFields parameters = ParseQueryString(head.Query);
                const std::string *key = FindField(parameters, "api_key");
                // A missing key is compared as an empty one, which cannot match because the
                // expected key is not empty here.
                if (!KeysEqual(key ? QByteArray::fromStdString(*key) : QByteArray(), settings_.ApiKey))
                    return refusalAnswer(401);
            }
            return std::nullopt;
        }
        if (isImagePath(head.Path))
            return head.Method == "GET" ? std::nullopt : std::optional(refusalAnswer(405));
        return refusalAnswer(404);
    }

    THttpAnswer Answer(const THttpHead &head, std::string &body) override
    {
        if (head.Path == IdentifyPath)
            return identify(head, body);
        // Admit lets through only the identify path and picture paths, so whatever is left is a
        // picture. A new route has to be added in both methods.
        return image(head);
    }

    THttpAnswer Refusal(int status) override { return refusalAnswer(status); }

    std::atomic<uint64_t> Requests{0};
    // Written by Bind before the loops start and only read afterwards, so it needs no lock.
    int Port = 0;

private:
    THttpAnswer identify(const THttpHead &head, const std::string &body)
    {
        // Counts before anything is checked, so requests that end in a 400 below are included;
        // pictures are not.
        ++Requests;
        // Stays empty until a field is found, which keeps a missing query apart from an empty one:
        // the first is reported as a missing parameter, the second as holding no code.
        std::optional<std::string> query;
        const std::string contentType = head.Header("Content-Type");
        if (startsWithIgnoringCase(contentType, "multipart/")) {
            const std::optional<TFormFields> parts = ParseMultipart(contentType, body);
            if (!parts)
                return refusalAnswer(400);
            if (const std::string *field = FindField(*parts, "query"))
                query = *field;
        } else if (startsWithIgnoringCase(contentType, "application/x-www-form-urlencoded")) {
            const TFormFields fields = ParseQueryString(body);
            if (const std::string *field = FindField(fields, "query"))
                query = *field;
        }
        // A field in the body wins; the address is searched only when the body gave none or has
        // another content type.
        if (!query) {
            const TFormFields parameters = ParseQueryString(head.Query);
            if (const std::string *field = FindField(parameters, "query"))
                query = *field;
        }
        if (!query)
            return errorAnswer(400, StatusMissingParameter, QStringLiteral("Missing parameter: query"));

        const QJsonObject object = queryObject(*query);
        // A key that is absent gives an undefined value, which is not a string either, so this
        // covers both cases.
        if (!object.value(QLatin1String("code")).isString())
            return errorAnswer(400, StatusBadParameter, QStringLiteral("Invalid parameter: query holds no code"));
        TCodes codes;
        QString reason;
        if (!DecodeCodeText(object.value(QLatin1String("code")).toString().toLatin1(), codes, &reason))
            return errorAnswer(400, StatusBadParameter, QStringLiteral("Invalid parameter: ") + reason);
        return jsonAnswer(200, SuccessAnswer(catalog_.Identify(codes), imageBase(head)));
    }

    THttpAnswer image(const THttpHead &head)
    {
        // Admit has checked the prefix, so the path is long enough for the cut.
        const QString songId = QString::fromStdString(head.Path.substr(ImagesPrefix.size()));
        const std::optional<QByteArray> cover = catalog_.Cover(songId);
        if (!cover)
            return errorAnswer(404, StatusBadParameter, QStringLiteral("No picture for this song"));
        return THttpAnswer{200, "image/jpeg", cover->toStdString()};
    }

    QString imageBase(const THttpHead &head) const
    {
        // The Host header is the client's: only a plain host name or IPv4
        // address with an optional port goes into the answer.
        static const QRegularExpression plainHost(QStringLiteral("^[A-Za-z0-9.-]{1,253}(:[0-9]{1,5})?$"));
        const QString host = QString::fromStdString(head.Header("Host"));
        if (plainHost.match(host).hasMatch())
            return QStringLiteral("http://") + host;
        // Uses the port really bound and not the one in the settings, which may be 0.
        return QStringLiteral("http://%1:%2").arg(settings_.Host).arg(Port);
    }

    TCatalogService &catalog_;
    const TServerSettings &settings_;
};

namespace {

// MaxHeadBytes is not carried over, so the front keeps its default of 16 KiB. Workers below 1
// still give one loop.
THttpFrontSettings frontSettings(const TServerSettings &settings)
{
    THttpFrontSettings front;
    front.Host = settings.Host.toStdString();
    front.Port = settings.Port;
    front.Threads = settings.Workers;
    front.Backlog = settings.Backlog;
    front.MaxBodyBytes = settings.MaxBodyBytes;
    front.RequestSeconds = settings.RequestSeconds;
    front.IdleSeconds = settings.IdleSeconds;
    front.WriteSeconds = settings.WriteSeconds;
    front.KeepAliveRequests = settings.KeepAliveRequests;
    front.MaxConnections = settings.MaxConnections;
    front.LogRequests = settings.LogRequests;
    return front;
}

} // namespace

TIdentifyServer::TIdentifyServer(TCatalogService &catalog, const TServerSettings &settings)
{
    // A repeated initialisation returns 1, so only a real failure is negative.
    if (sodium_init() < 0)
        std::abort();   // no constant-time compare without the library
    settings_ = settings;
    // The routes get the member and not the parameter, because they keep a reference that would
    // dangle once the caller's object is gone.
    routes_ = std::make_unique<Routes>(catalog, settings_);
    front_ = std::make_unique<THttpFront>(*routes_, frontSettings(settings_));
}

TIdentifyServer::~TIdentifyServer() = default;

bool TIdentifyServer::Bind(QString *error)
{
    std::string reason;
    if (!front_->Bind(&reason)) {
        *error = QString::fromStdString(reason);
        return false;
    }
    routes_->Port = front_->BoundPort();
    return true;
}

int TIdentifyServer::BoundPort() const
{
    return front_->BoundPort();
}

// Blocks until Stop or a signal; the result is true in every case, as failures to listen show up
// in Bind.
bool TIdentifyServer::Run()
{
    front_->Run(settings_.StopOnSignals);
    return true;
}

void TIdentifyServer::Stop()
{
    front_->Stop();
}

uint64_t TIdentifyServer::Requests() const
{
    return routes_->Requests.load();
}

bool TIdentifyServer::KeysEqual(const QByteArray &given, const QByteArray &expected)
{
    // Digests of equal length, so neither the length nor the first
    // differing byte shows in the time taken.
    unsigned char a[crypto_generichash_BYTES], b[crypto_generichash_BYTES];
    crypto_generichash(a, sizeof a, reinterpret_cast<const unsigned char *>(given.constData()), size_t(given.size()),
                       nullptr, 0);
    crypto_generichash(b, sizeof b, reinterpret_cast<const unsigned char *>(expected.constData()),
                       size_t(expected.size()), nullptr, 0);
    // A 3-byte and a 40-byte key both become digests of the same size, so one length fits both
    // sides. sodium_memcmp returns 0 when they are equal.
    return sodium_memcmp(a, b, sizeof a) == 0;
}

} // namespace service
