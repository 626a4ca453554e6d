#include "support/http_test_server.h"

#include "base/encodings.h"

#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace velnor::test {

namespace {

QByteArray reasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

QByteArray HttpTestServer::Request::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

std::optional<QString> HttpTestServer::Request::queryValue(QStringView name) const {
    return formValue(query, name);
}

HttpTestServer::Response HttpTestServer::jsonError(int status, const QByteArray& why) {
    return Response{status, R"({"error":")" + why + R"("})", "application/json"};
}

HttpTestServer::HttpTestServer(QObject* parent) : QObject(parent) {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &HttpTestServer::onConnection);
}

HttpTestServer::~HttpTestServer() = default;

QString HttpTestServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

quint16 HttpTestServer::port() const {
    return server_.serverPort();
}

void HttpTestServer::route(const QString& path, Response response) {
    routes_.insert(path, std::move(response));
}

void HttpTestServer::setHandler(
    std::function<std::optional<Response>(const QString&, const QString&, const QByteArray&)>
        handler) {
    handler_ = std::move(handler);
}

void HttpTestServer::setRequestHandler(
    std::function<std::optional<Response>(const Request&)> handler) {
    requestHandler_ = std::move(handler);
}

void HttpTestServer::onConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { waiting_.remove(socket); });
        connect(socket, &QObject::destroyed, this,
                [this](QObject* gone) { waiting_.remove(gone); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0) {
                return;
            }
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            qsizetype contentLength = 0;
            Headers headers;
            for (const QByteArray& line : lines.mid(1)) {
                const qsizetype colon = line.indexOf(':');
                if (colon < 0) {
                    continue;
                }
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                headers.append({name, value});
                if (name == "content-length") {
                    contentLength = value.toLongLong();
                }
            }
            if (buffer->size() < headerEnd + 4 + contentLength) {
                return;
            }
            const QString method = QString::fromLatin1(requestLine.value(0));
            const QString path = QString::fromLatin1(requestLine.value(1));
            const QByteArray body = buffer->mid(headerEnd + 4, contentLength);
            buffer->clear();
            requests_.append(path);

            Request request;
            request.method = method;
            request.target = path;
            const qsizetype question = path.indexOf(u'?');
            request.path = question < 0 ? path : path.left(question);
            request.rawQuery = question < 0 ? QByteArray() : path.mid(question + 1).toLatin1();
            request.query = formDecode(request.rawQuery);
            request.headers = headers;
            request.body = body;
            log_.append(request);
            waiting_.insert(socket);
            peakWaiting_ = qMax(peakWaiting_, int(waiting_.size()));

            Response response{404, "not found", "text/plain"};
            std::optional<Response> handled;
            if (requestHandler_) {
                handled = requestHandler_(request);
            }
            if (!handled && handler_) {
                handled = handler_(method, path, body);
            }
            if (handled) {
                response = *handled;
            } else if (auto it = routes_.constFind(path); it != routes_.constEnd()) {
                response = *it;
            }
            if (response.hang) {
                return;
            }
            if (response.delayMs > 0) {
                QTimer::singleShot(response.delayMs, socket,
                                   [this, socket, response] { answer(socket, response); });
                return;
            }
            answer(socket, response);
        });
    }
}

void HttpTestServer::answer(QTcpSocket* socket, const Response& response) {
    waiting_.remove(socket);
    if (response.drop) {
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     reasonOf(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    if (!response.omitLength) {
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    for (const auto& [name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    out += response.truncateAt >= 0 ? response.body.left(response.truncateAt) : response.body;
    socket->write(out);
    socket->flush();
    socket->disconnectFromHost();
}

void HttpTestServer::dropWaiting() {
    const QSet<QObject*> waiting = std::exchange(waiting_, {});
    for (QObject* request : waiting) {
        if (auto* socket = qobject_cast<QTcpSocket*>(request)) {
            socket->abort();
        }
    }
}

quint16 unusedLocalPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace velnor::test
