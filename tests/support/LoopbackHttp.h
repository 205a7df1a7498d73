/*
 * Accepts connections on a loopback port and turns the bytes of each into requests. serve gives
 * every socket its own buffer, cuts complete requests off it, records each one and then asks
 * handler. A non-empty reply is written at once; an empty one parks the socket in held_ until
 * AnswerHeld writes to it. All of this runs from Qt signals, so nothing is accepted or answered
 * unless events are processed, and handler has to be set before the first request that needs it.
 */
#pragma once
// A small HTTP/1.1 server on the loopback interface for network tests:
// records every request, answers from a handler at once, or holds a request
// until the test answers it.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

class LoopbackHttp {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray raw;
    };
    // Empty answer: the request is held (see Held, AnswerHeld).
    std::function<QByteArray(const Request &)> handler;
    QList<Request> requests;
    int connections = 0;

    LoopbackHttp()
    {
        // Port 0 lets the system pick a free port, which port() and url() then report.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                ++connections;
                serve(socket);
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    QString url(const QString &path = QString()) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()) + path;
    }
    int count(const QByteArray &method) const
    {
        int n = 0;
        for (const Request &r : requests)
            n += r.method == method;
        return n;
    }
    bool Held() const { return !held_.isEmpty(); }
    void AnswerHeld(const QByteArray &answer)
    {
        // A client that has disconnected gets its socket deleted, which nulls the QPointer, so it
        // is skipped here.
        for (const QPointer<QTcpSocket> &socket : held_)
            if (socket)
                socket->write(answer);
        held_.clear();
    }

    // A claimedLength of 0 or more replaces the real size in the header: 100 with a 10-byte body
    // leaves the client waiting for 90 more bytes.
    static QByteArray answer(int status, const QByteArray &body, const QByteArray &type = "application/json",
                             qint64 claimedLength = -1)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type + "\r\nContent-Length: "
            + QByteArray::number(claimedLength >= 0 ? claimedLength : body.size()) + "\r\n\r\n" + body;
    }

private:
    void serve(QTcpSocket *socket)
    {
        // The readyRead lambda shares ownership, so a partial request survives from one signal to
        // the next.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // One read may bring half a request or several, so the loop runs until no complete
            // request is left.
            for (;;) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                qsizetype length = 0;
                for (const QByteArray &line : buffer->left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                // The 4 is the blank-line separator: with end at 40 and a Content-Length of 5, 49
                // bytes must have arrived.
                if (buffer->size() < end + 4 + length)
                    return;
                Request request;
                request.raw = buffer->left(end + 4 + length);
                buffer->remove(0, end + 4 + length);
                const QList<QByteArray> first = request.raw.left(request.raw.indexOf("\r\n")).split(' ');
                request.method = first.value(0);
                request.path = first.value(1);
                requests << request;
                const QByteArray reply = handler ? handler(request) : QByteArray();
                if (reply.isEmpty())
                    held_ << QPointer<QTcpSocket>(socket);
                else
                    socket->write(reply);
            }
        });
    }

    QTcpServer server_;
    QList<QPointer<QTcpSocket>> held_;
};
