// The HTTP module: THttpClientEngine over Qt Network (see identify/unHttpModule.h).
#include "identify/unHttpModule.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Turns Qt's asynchronous requests into a blocking call: PostForm runs a local event loop until
// its reply has finished. The access manager lives as long as the client, so a proxy set once
// holds for later posts.
class TQtHttpClient final : public THttpClientEngine {
public:
    void SetProxy(const THttpProxy &proxy) override
    {
        if (proxy.Use) {
            // The credentials answer the proxy's basic authentication challenge.
            network_.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.Host, proxy.Port, proxy.User,
                                            proxy.Password));
        } else {
            // An explicit NoProxy keeps the manager from falling back on the application-wide
            // proxy.
            network_.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        }
    }

    THttpReply PostForm(const THttpFormPost &post) override
    {
        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &[headers, body] : post.Parts) {
            QHttpPart part;
            for (const auto &[name, value] : headers)
                part.setRawHeader(name, value);
            part.setBody(body);
            form->append(part);
        }
        QNetworkRequest request(post.Url);
        for (const auto &[name, value] : post.Headers)
            request.setRawHeader(name, value);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        if (post.TimeoutMs > 0)
            request.setTransferTimeout(post.TimeoutMs);

        QNetworkReply *reply = network_.post(request, form);
        // The form is read while the request is being sent, so it must live as long as the reply;
        // as its child it is deleted with it.
        form->setParent(reply);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A reply that has already finished would not emit the signal again, and the loop would
        // hang. User input is held back, but timers and other events still run during the call.
        if (!reply->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);

        THttpReply answer;
        if (reply->error() == QNetworkReply::NoError) {
            answer.Outcome = THttpReply::Answered;
            answer.Body = reply->readAll();
        } else {
            // Qt reports an expired transfer time-out as a cancelled operation, so both codes
            // count as late.
            const bool late = reply->error() == QNetworkReply::OperationCanceledError
                || reply->error() == QNetworkReply::TimeoutError;
            answer.Outcome = late ? THttpReply::TimedOut : THttpReply::Failed;
            // Stays 0 when no HTTP response arrived, since an invalid attribute converts to 0.
            answer.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.ErrorText = reply->errorString();
        }
        reply->deleteLater();
        // Frees the reply now instead of when control returns to an outer event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return answer;
    }

private:
    QNetworkAccessManager network_;
};

THttpClientEngine *newClient()
{
    // Nothing here keeps the pointer, so deleting the client falls to the receiver.
    return new TQtHttpClient;
}

const THttpModule kModule = {newClient};

} // namespace

extern "C" Q_DECL_EXPORT const THttpModule *VelmoraHttpV1()
{
    return &kModule;
}
