#pragma once
// A small HTTP/1.1 server on the loopback interface for the version check
// and news tests: answers GET requests by path, records every request line,
// can hold an answer back (a server that never answers) or delay it, and
// counts how many requests it is working on at once.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

struct TLoopbackAnswer {
    int Status = 200;
    QByteArray Body;
    QByteArray ContentType = "text/plain";
    bool Hang = false;   // never answer
    int DelayMs = 0;
};

class TLoopbackHttp {
public:
    TLoopbackHttp()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection())
                accept(socket);
        });
    }

    void Serve(const QByteArray &path, const TLoopbackAnswer &answer) { routes_.insert(path, answer); }
    void Serve(const QByteArray &path, const QByteArray &body) { routes_.insert(path, {200, body}); }

    QString Url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }

    // Request targets ("/version.txt?prog=..."), in arrival order.
    QList<QByteArray> Targets;
    // Full requests (request line and headers).
    QList<QByteArray> Requests;
    int InFlight = 0;
    int MaxInFlight = 0;

    int CountFor(const QByteArray &path) const
    {
        int count = 0;
        for (const QByteArray &target : Targets)
            count += target.split('?').first() == path;
        return count;
    }

private:
    void accept(QTcpSocket *socket)
    {
        auto *buffer = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            for (;;) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray request = buffer->left(end + 4);
                buffer->remove(0, end + 4);
                answer(socket, request);
            }
        });
    }

    void answer(QTcpSocket *socket, const QByteArray &request)
    {
        Requests << request;
        const QByteArray target = request.left(request.indexOf("\r\n")).split(' ').value(1);
        Targets << target;
        const QByteArray path = target.split('?').first();
        const TLoopbackAnswer a = routes_.value(path, TLoopbackAnswer{404, "not here"});
        if (a.Hang)
            return;
        ++InFlight;
        MaxInFlight = qMax(MaxInFlight, InFlight);
        const QByteArray bytes = "HTTP/1.1 " + QByteArray::number(a.Status) + " X\r\nContent-Type: " + a.ContentType
            + "\r\nContent-Length: " + QByteArray::number(a.Body.size()) + "\r\n\r\n" + a.Body;
        QTimer::singleShot(a.DelayMs, socket, [this, socket, bytes] {
            --InFlight;
            socket->write(bytes);
        });
    }

    QTcpServer server_;
    QHash<QByteArray, TLoopbackAnswer> routes_;
};
