#pragma once

#include "base/encodings.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace velnor {

// One request as the loopback server read it. The target carries the authorization code:
// never log it.
struct LoopbackRequest {
    QByteArray method;
    QByteArray target;
    // The target's query, decoded form-style ("+" is a space), in order.
    FormFields query;
};

// Every request is answered with status 200 and this content.
struct LoopbackAnswer {
    QByteArray contentType;
    QByteArray body;
};

// A minimal HTTP/1.1 server on the loopback interface for the sign-in redirect: each
// connection sends one request, read up to the end of its headers under a size cap, gets
// one answer with a Content-Length and is closed. UI thread.
class LoopbackServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<LoopbackAnswer(const LoopbackRequest&)>;
    // Starts listening on the address with port 0; false when that fails. Tests replace it
    // to make one address fail.
    using Bind = std::function<bool(QTcpServer&, const QHostAddress&)>;

    struct Options {
        // A request whose headers are longer is dropped without an answer.
        qsizetype maxRequestBytes = 16 * 1024;
        Bind bind;
    };

    LoopbackServer(Handler handler, Options options);
    ~LoopbackServer() override;

    // Listens on 127.0.0.1 with a port the system chooses, or on ::1 when that fails.
    // Throws CloudNetworkError when both fail.
    void listen();
    quint16 port() const { return server_.serverPort(); }
    QHostAddress address() const { return server_.serverAddress(); }

    // Stops listening at once, so the port refuses connections, and drops every open
    // connection except answers still being sent, which finish and close by themselves.
    void close();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);

    Handler handler_;
    Options options_;
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

}  // namespace velnor
