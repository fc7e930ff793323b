#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests of code that downloads: it
// serves files the test gives it, honours "Range: bytes=N-", and plays faults
// the test queues per path (a status, a dropped connection, a stall, wrong bytes,
// a range ignored, any answer at all with its own headers and body). It keeps each
// request's method, headers and body. It runs on a thread of its own, so a test may block its main
// thread on a download. Link with Qt6::Network.

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kivo::test
{

class LocalHttpServer
{
public:
    struct Fault {
        enum class Kind {
            status, // answer `status` with a short body
            drop, // send `bytes` of the body, then close the connection early
            stall, // send the headers, then nothing
            wrongBytes, // send the body with every byte flipped
            ignoreRange, // answer 200 with the whole file whatever the Range says
            oversized, // announce and send a body of `bytes` (the file over and over)
            endless, // send the file over and over without a length, up to `bytes` while the line is open
            answer, // answer `status` with `headers` ("Name: value\r\n" each) and `body`
        };
        Kind kind = Kind::status;
        int status = 503;
        qint64 bytes = 0;
        QByteArray headers = {};
        QByteArray body = {};
    };
    struct Request {
        QByteArray path;
        QByteArray range; // the Range header, empty when none
        bool sentCookieOrCredentials = false;
        QByteArray method = {};
        QByteArray head = {}; // the request line and every header, as received
        QByteArray body = {}; // as long as its Content-Length says
    };

    LocalHttpServer()
    {
        anchor_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            &anchor_,
            [this] {
                server_ = new QTcpServer;
                QObject::connect(server_, &QTcpServer::newConnection, server_, [this] { accept(); });
                server_->listen(QHostAddress::LocalHost, 0);
                port_ = server_->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~LocalHttpServer()
    {
        QThread* home = QThread::currentThread();
        QMetaObject::invokeMethod(
            &anchor_,
            [this, home] {
                delete server_;
                anchor_.moveToThread(home);
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // "http://127.0.0.1:<port>/" + `folder`.
    QUrl base(const QString& folder = QStringLiteral("")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port_).arg(folder));
    }
    void serve(const QByteArray& path, const QByteArray& bytes)
    {
        std::lock_guard lock(mutex_);
        files_[path] = bytes;
    }
    // Faults play one per request to `path`, in order; then the file is served.
    void queue(const QByteArray& path, Fault fault)
    {
        std::lock_guard lock(mutex_);
        faults_[path].push_back(fault);
    }
    void clearFaults()
    {
        std::lock_guard lock(mutex_);
        faults_.clear();
    }
    std::vector<Request> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    struct Anchor : QObject {
    };

    void accept()
    {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buffer->left(end);
                const qint64 length = contentLength(head);
                if (buffer->size() < end + 4 + length)
                    return;
                const QByteArray body = buffer->mid(end + 4, length);
                buffer->clear();
                answer(socket, head, body);
            });
        }
    }

    static qint64 contentLength(const QByteArray& head)
    {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                return std::clamp<qint64>(line.mid(colon + 1).trimmed().toLongLong(), 0, 1 << 20);
        }
        return 0;
    }

    void answer(QTcpSocket* socket, const QByteArray& head, const QByteArray& body = {})
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        Request request { first.value(1), {}, false, first.value(0), head, body };
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "range")
                request.range = value;
            if (name == "cookie" || name == "authorization")
                request.sentCookieOrCredentials = true;
        }
        std::optional<Fault> fault;
        std::optional<QByteArray> file;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            // Files and faults are found by the path without its query.
            const qsizetype query = request.path.indexOf('?');
            const QByteArray path = query >= 0 ? request.path.left(query) : request.path;
            auto& queued = faults_[path];
            if (!queued.empty()) {
                fault = queued.front();
                queued.pop_front();
            }
            if (files_.count(path))
                file = files_.at(path);
        }
        if (fault && fault->kind == Fault::Kind::answer) {
            send(socket, fault->status, "Answer", fault->headers, fault->body);
            return;
        }
        if (fault && fault->kind == Fault::Kind::status) {
            send(socket, fault->status, "failure", {}, "no");
            return;
        }
        if (!file) {
            send(socket, 404, "Not Found", {}, "missing");
            return;
        }
        qint64 from = 0;
        if (request.range.startsWith("bytes=") && !(fault && fault->kind == Fault::Kind::ignoreRange))
            from = request.range.mid(6, request.range.indexOf('-') - 6).toLongLong();
        if (from > file->size()) {
            send(socket, 416, "Range Not Satisfiable", {}, {});
            return;
        }
        QByteArray content = file->mid(from);
        const int status = from > 0 ? 206 : 200;
        QByteArray extra;
        if (status == 206)
            extra = "Content-Range: bytes " + QByteArray::number(from) + "-" + QByteArray::number(file->size() - 1)
                + "/" + QByteArray::number(file->size()) + "\r\n";
        if (fault && fault->kind == Fault::Kind::wrongBytes)
            for (char& byte : content)
                byte = char(~byte);
        if (fault && fault->kind == Fault::Kind::stall) {
            socket->write(header(status, "OK", extra, content.size()));
            return;
        }
        if (fault && (fault->kind == Fault::Kind::oversized || fault->kind == Fault::Kind::endless)) {
            const QByteArray unit = content.isEmpty() ? QByteArray("x") : content;
            const bool announced = fault->kind == Fault::Kind::oversized;
            socket->write(announced
                    ? header(status, "OK", extra, fault->bytes)
                    : "HTTP/1.1 " + QByteArray::number(status) + " OK\r\n" + extra + "Connection: close\r\n\r\n");
            // More is written as the last lands, so a client that stops reading holds the rest back.
            auto left = std::make_shared<qint64>(fault->bytes);
            const auto more = [socket, unit, left] {
                if (socket->bytesToWrite() > 0)
                    return;
                if (*left <= 0) {
                    socket->disconnectFromHost();
                    return;
                }
                QByteArray chunk;
                while (chunk.size() < 65536 && chunk.size() < *left)
                    chunk += unit;
                chunk.truncate(qsizetype(std::min<qint64>(chunk.size(), *left)));
                *left -= chunk.size();
                socket->write(chunk);
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
            return;
        }
        if (fault && fault->kind == Fault::Kind::drop) {
            socket->write(header(status, "OK", extra, content.size()) + content.left(fault->bytes));
            socket->disconnectFromHost();
            return;
        }
        send(socket, status, status == 206 ? "Partial Content" : "OK", extra, content);
    }

    static QByteArray header(int status, const QByteArray& reason, const QByteArray& extra, qint64 length)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " " + reason
            + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n" + extra + "Connection: close\r\n\r\n";
    }
    static void send(
        QTcpSocket* socket, int status, const QByteArray& reason, const QByteArray& extra, const QByteArray& body)
    {
        socket->write(header(status, reason, extra, body.size()) + body);
        socket->disconnectFromHost();
    }

    QThread thread_;
    Anchor anchor_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    mutable std::mutex mutex_;
    std::map<QByteArray, QByteArray> files_;
    std::map<QByteArray, std::deque<Fault>> faults_;
    std::vector<Request> requests_;
};

} // namespace kivo::test
