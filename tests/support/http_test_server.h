#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <functional>
#include <optional>

namespace velnor::test {

// A small HTTP/1.1 server on 127.0.0.1 that answers each request from a route table and
// closes the connection. Tests point a client's base address at url().
class HttpTestServer : public QObject {
    Q_OBJECT

public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        // Sends only this many bytes of the body while announcing the whole length; -1 sends
        // it all.
        qsizetype truncateAt = -1;
        // The response is held back; never sent while true (a client time-out case).
        bool hang = false;
    };

    explicit HttpTestServer(QObject* parent = nullptr);
    ~HttpTestServer() override;

    // "http://127.0.0.1:PORT" without a trailing slash.
    QString url() const;
    quint16 port() const;

    // Answers requests for `path` (with its query, if the client sends one) with `response`;
    // unknown paths get 404.
    void route(const QString& path, Response response);
    // Called for every request; its result overrides the route table when set.
    void setHandler(std::function<std::optional<Response>(const QString& method,
                                                          const QString& path,
                                                          const QByteArray& body)>
                        handler);

    // The paths requested so far, in order.
    const QStringList& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

private:
    void onConnection();

    QTcpServer server_;
    QHash<QString, Response> routes_;
    std::function<std::optional<Response>(const QString&, const QString&, const QByteArray&)>
        handler_;
    QStringList requests_;
};

// A port on 127.0.0.1 where nothing listens.
quint16 unusedLocalPort();

}  // namespace velnor::test
