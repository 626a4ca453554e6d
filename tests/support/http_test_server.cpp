#include "support/http_test_server.h"

#include <QTcpSocket>

namespace velnor::test {

namespace {

QByteArray reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    default: return "Status";
    }
}

}  // namespace

HttpTestServer::HttpTestServer(QObject* parent) : QObject(parent) {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &HttpTestServer::onConnection);
}

HttpTestServer::~HttpTestServer() = default;

QString HttpTestServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

quint16 HttpTestServer::port() const { return server_.serverPort(); }

void HttpTestServer::route(const QString& path, Response response) {
    routes_.insert(path, std::move(response));
}

void HttpTestServer::setHandler(
    std::function<std::optional<Response>(const QString&, const QString&, const QByteArray&)>
        handler) {
    handler_ = std::move(handler);
}

void HttpTestServer::onConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0) {
                return;
            }
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            qsizetype contentLength = 0;
            for (const QByteArray& line : lines) {
                const QByteArray lower = line.trimmed().toLower();
                if (lower.startsWith("content-length:")) {
                    contentLength = lower.mid(15).trimmed().toLongLong();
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

            Response response{404, "not found", "text/plain"};
            std::optional<Response> handled;
            if (handler_) {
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
            QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                             reasonOf(response.status) + "\r\n";
            out += "Content-Type: " + response.contentType + "\r\n";
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n";
            out += response.truncateAt >= 0 ? response.body.left(response.truncateAt)
                                            : response.body;
            socket->write(out);
            socket->flush();
            socket->disconnectFromHost();
        });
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
