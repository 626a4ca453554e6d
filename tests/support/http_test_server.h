#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

#include <functional>
#include <optional>
#include <utility>

namespace velnor::test {

// A small HTTP/1.1 server on 127.0.0.1 that answers each request from a route table and
// closes the connection. Tests point a client's base address at url().
class HttpTestServer : public QObject {
    Q_OBJECT

public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Response {
        int status = 200;
        QByteArray body = {};
        QByteArray contentType = "application/octet-stream";
        // Sends only this many bytes of the body while announcing the whole length; -1 sends
        // it all.
        qsizetype truncateAt = -1;
        // The response is held back; never sent while true (a client time-out case).
        bool hang = false;
        // More headers, such as Location.
        Headers headers = {};
        // Sent this long after the request arrived.
        int delayMs = 0;
        // The connection is dropped instead of answered (a real network failure).
        bool drop = false;
        // No Content-Length: the body ends when the connection closes.
        bool omitLength = false;
    };

    // A JSON refusal, {"error": why}, as the services send one.
    static Response jsonError(int status, const QByteArray& why);

    // One request as it arrived.
    struct Request {
        QString method;
        // The path with its query, as sent.
        QString target;
        QString path;
        QByteArray rawQuery;
        // The query decoded form-style, in order.
        QList<std::pair<QString, QString>> query;
        // Names in lower case, in order.
        Headers headers = {};
        QByteArray body = {};

        QByteArray header(QByteArrayView name) const;
        std::optional<QString> queryValue(QStringView name) const;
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
    void setHandler(std::function<std::optional<Response>(
                        const QString& method, const QString& path, const QByteArray& body)>
                        handler);

    // Called for every request with all of it; its result overrides setHandler and the
    // route table when set.
    void setRequestHandler(std::function<std::optional<Response>(const Request&)> handler);

    // The paths requested so far, in order.
    const QStringList& requests() const { return requests_; }
    // Every request so far, in order.
    const QList<Request>& log() const { return log_; }
    void clearRequests() {
        requests_.clear();
        log_.clear();
    }

    // Requests received and neither answered nor given up by the client yet, and the most
    // there were at once.
    int waiting() const { return int(waiting_.size()); }
    int peakWaiting() const { return peakWaiting_; }
    void resetPeak() { peakWaiting_ = waiting(); }

    // Stops listening, so the port refuses connections.
    void close() { server_.close(); }
    // Drops the connections of the requests still waiting for their answer (a network that
    // went away under a stalled request).
    void dropWaiting();

private:
    void onConnection();
    void answer(QTcpSocket* socket, const Response& response);

    QTcpServer server_;
    QHash<QString, Response> routes_;
    std::function<std::optional<Response>(const QString&, const QString&, const QByteArray&)>
        handler_;
    std::function<std::optional<Response>(const Request&)> requestHandler_;
    QStringList requests_;
    QList<Request> log_;
    QSet<QObject*> waiting_;
    int peakWaiting_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
quint16 unusedLocalPort();

}  // namespace velnor::test
