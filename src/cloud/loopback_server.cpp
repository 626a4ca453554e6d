/*
 * Accepts local connections, collects each one's request headers and answers through the handler.
 * pending_ holds the bytes of connections not yet answered; leaving it marks a connection as
 * answered or dropped, and both onReadyRead and close() decide by that. Sockets are children of
 * the server until they delete themselves or close() lets them go.
 */
#include "cloud/loopback_server.h"

#include "store/store_errors.h"

#include <QTcpSocket>

namespace velnor {

namespace {

bool listenOn(QTcpServer& server, const QHostAddress& address) {
    return server.listen(address, 0);
}

// The query of a request target ("/path?query#fragment" or an absolute URL).
QByteArrayView queryOf(QByteArrayView target) {
    // For "/cb?code=1#top" this gives "code=1"; without a "?" it gives an empty view. The result
    // points into the target, which must outlive it.
    const qsizetype question = target.indexOf('?');
    if (question < 0) {
        return {};
    }
    QByteArrayView query = target.sliced(question + 1);
    const qsizetype hash = query.indexOf('#');
    return hash < 0 ? query : query.first(hash);
}

}  // namespace

LoopbackServer::LoopbackServer(Handler handler, Options options)
    : handler_(std::move(handler)), options_(std::move(options)) {
    if (!options_.bind) {
        options_.bind = listenOn;
    }
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackServer::onNewConnection);
}

LoopbackServer::~LoopbackServer() {
    close();
}

void LoopbackServer::listen() {
    if (options_.bind(server_, QHostAddress(QHostAddress::LocalHost))) {
        return;
    }
    // The server is closed before the second attempt, since a QTcpServer that is already listening
    // cannot listen again.
    server_.close();
    if (!options_.bind(server_, QHostAddress(QHostAddress::LocalHostIPv6))) {
        server_.close();
        throw CloudNetworkError();
    }
}

void LoopbackServer::close() {
    server_.close();
    const auto open = pending_.keys();
    // Emptied before the aborts, so a signal they raise finds no connection still waiting for a
    // request.
    pending_.clear();
    for (QTcpSocket* socket : open) {
        socket->abort();
        socket->deleteLater();
    }
    // What is left are answered connections: they close themselves once the answer is out.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        // Without a parent the socket outlives this object, and its own disconnected connection
        // deletes it. One already disconnected gets no further signal, so it is deleted here.
        socket->setParent(nullptr);
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
        }
    }
}

void LoopbackServer::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Takes the socket over from server_, its first parent, so that close() finds it among the
        // children.
        socket->setParent(this);
        pending_.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { pending_.remove(socket); });
    }
}

void LoopbackServer::onReadyRead(QTcpSocket* socket) {
    const auto it = pending_.find(socket);
    if (it == pending_.end()) {
        socket->readAll();  // answered already: one request a connection
        return;
    }
    QByteArray& buffer = *it;
    // Reads at most one byte past the cap, which is enough to notice an overrun: with a cap of
    // 16384 and 16000 bytes held, up to 385 more are read.
    buffer += socket->read(options_.maxRequestBytes + 1 - buffer.size());
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer.size() > options_.maxRequestBytes) {
            pending_.erase(it);
            socket->abort();
        }
        return;
    }
    const QByteArrayView requestLine = QByteArrayView(buffer).first(buffer.indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.toByteArray().split(' ');
    LoopbackRequest request;
    request.method = parts.value(0);
    request.target = parts.value(1);
    request.query = formDecode(queryOf(request.target));
    // Erased before the handler runs, so a close() from now on lets the answer finish. This also
    // ends the life of buffer and requestLine; request holds its own copies.
    pending_.erase(it);

    const LoopbackAnswer answer = handler_(request);
    QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: " + answer.contentType +
                     "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                     "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + answer.body;
    socket->write(out);
    // Closes only after the written answer has been sent.
    socket->disconnectFromHost();
}

}  // namespace velnor
