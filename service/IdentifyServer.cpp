#include "service/IdentifyServer.h"

#include "service/AnswerJson.h"
#include "service/CodeText.h"

#include <httplib.h>
#include <sodium.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <chrono>
#include <cstdio>

namespace service {

namespace {

void sendJson(httplib::Response &response, int status, const QByteArray &json)
{
    response.status = status;
    response.set_content(json.constData(), size_t(json.size()), "application/json; charset=utf-8");
}

void sendError(httplib::Response &response, int status, TStatusCode code, const QString &message)
{
    sendJson(response, status, ErrorAnswer(code, message));
}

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
    default: return QStringLiteral("Request refused (HTTP %1)").arg(status);
    }
}

// The request's JSON: an object, or the code generator's one-element array.
QJsonObject queryObject(const std::string &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (document.isObject())
        return document.object();
    if (document.isArray() && !document.array().isEmpty() && document.array().first().isObject())
        return document.array().first().toObject();
    return QJsonObject();
}

} // namespace

TIdentifyServer::TIdentifyServer(TCatalogService &catalog, const TServerSettings &settings)
    : catalog_(catalog), settings_(settings), server_(std::make_unique<httplib::Server>())
{
    if (sodium_init() < 0)
        settings_.ApiKey.clear(), std::abort();   // no constant-time compare without the library
    const int workers = std::max(1, settings_.Workers);
    server_->new_task_queue = [workers] { return new httplib::ThreadPool(size_t(workers)); };
    server_->set_payload_max_length(settings_.MaxBodyBytes);
    // Answers are small and written in two pieces; no waiting for the client's delayed ACK.
    server_->set_tcp_nodelay(true);
    server_->set_read_timeout(settings_.ReadTimeoutSeconds, 0);
    server_->set_write_timeout(settings_.WriteTimeoutSeconds, 0);
    server_->set_keep_alive_timeout(settings_.KeepAliveSeconds);
    server_->set_keep_alive_max_count(size_t(settings_.KeepAliveRequests));

    server_->Post("/api/v4/song/identify", [this](const httplib::Request &q, httplib::Response &r) { identify(q, r); });
    server_->Get(R"(/images/([A-Za-z0-9]{1,64}))", [this](const httplib::Request &q, httplib::Response &r) { image(q, r); });
    // Errors the library finds itself (bad request, body too large, no
    // route) get the service's answer too.
    server_->set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (response.body.empty())
            sendError(response, response.status, response.status == 401 ? StatusBadKey : StatusBadParameter,
                      reasonOf(response.status));
    });
    server_->set_exception_handler([](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
        sendError(response, 500, StatusServerError, QStringLiteral("Internal error"));
    });
    if (settings_.LogRequests) {
        // The path only: the query holds the API key.
        server_->set_logger([](const httplib::Request &request, const httplib::Response &response) {
            std::fprintf(stderr, "%s %s %d %zu\n", request.method.c_str(), request.path.c_str(), response.status,
                         response.body.size());
        });
    }
}

TIdentifyServer::~TIdentifyServer() = default;

bool TIdentifyServer::Bind(QString *error)
{
    const std::string host = settings_.Host.toStdString();
    if (settings_.Port == 0) {
        port_ = server_->bind_to_any_port(host);
        if (port_ > 0)
            return true;
    } else if (server_->bind_to_port(host, settings_.Port)) {
        port_ = settings_.Port;
        return true;
    }
    *error = QStringLiteral("cannot listen on %1:%2").arg(settings_.Host).arg(settings_.Port);
    return false;
}

bool TIdentifyServer::Run()
{
    return server_->listen_after_bind();
}

void TIdentifyServer::Stop()
{
    server_->stop();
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
    return sodium_memcmp(a, b, sizeof a) == 0;
}

QString TIdentifyServer::imageBase(const httplib::Request &request) const
{
    // The Host header is the client's: only a plain host name or IPv4
    // address with an optional port goes into the answer.
    static const QRegularExpression plainHost(QStringLiteral("^[A-Za-z0-9.-]{1,253}(:[0-9]{1,5})?$"));
    const QString host = QString::fromStdString(request.get_header_value("Host"));
    if (plainHost.match(host).hasMatch())
        return QStringLiteral("http://") + host;
    return QStringLiteral("http://%1:%2").arg(settings_.Host).arg(port_);
}

void TIdentifyServer::identify(const httplib::Request &request, httplib::Response &response)
{
    ++Requests;
    if (!settings_.ApiKey.isEmpty()
        && !KeysEqual(QByteArray::fromStdString(request.get_param_value("api_key")), settings_.ApiKey)) {
        sendError(response, 401, StatusBadKey, QStringLiteral("Invalid API key"));
        return;
    }
    std::string query;
    if (request.has_file("query"))
        query = request.get_file_value("query").content;
    else if (request.has_param("query"))
        query = request.get_param_value("query");
    else {
        sendError(response, 400, StatusMissingParameter, QStringLiteral("Missing parameter: query"));
        return;
    }
    const QJsonObject object = queryObject(query);
    if (!object.value(QLatin1String("code")).isString()) {
        sendError(response, 400, StatusBadParameter, QStringLiteral("Invalid parameter: query holds no code"));
        return;
    }
    TCodes codes;
    QString reason;
    if (!DecodeCodeText(object.value(QLatin1String("code")).toString().toLatin1(), codes, &reason)) {
        sendError(response, 400, StatusBadParameter, QStringLiteral("Invalid parameter: ") + reason);
        return;
    }
    sendJson(response, 200, SuccessAnswer(catalog_.Identify(codes), imageBase(request)));
}

void TIdentifyServer::image(const httplib::Request &request, httplib::Response &response)
{
    const QString songId = QString::fromStdString(request.matches[1]);
    const std::optional<QByteArray> cover = catalog_.Cover(songId);
    if (!cover) {
        sendError(response, 404, StatusBadParameter, QStringLiteral("No picture for this song"));
        return;
    }
    response.set_content(cover->constData(), size_t(cover->size()), "image/jpeg");
}

} // namespace service
