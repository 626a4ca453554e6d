// The cloud HTTP layer against a real server on 127.0.0.1, and its encoders.
#include "cloud/cloud_http.h"

#include "base/encodings.h"
#include "store/store_errors.h"
#include "support/http_test_server.h"
#include "support/resident_memory.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace velnor {
namespace {

using test::HttpTestServer;
using test::runSync;

// Serves one GET with a chunked body (no length) of up to `offered` bytes from a thread of
// its own, as fast as the client takes it: the client's event loop never feeds it. It stops
// when the client closes the connection.
class ChunkedStreamServer {
public:
    static constexpr qint64 chunkBytes = 64 * 1024;

    explicit ChunkedStreamServer(qint64 offered) {
        std::promise<quint16> port;
        std::future<quint16> listening = port.get_future();
        thread_ = std::thread(
            [this, offered, port = std::move(port)]() mutable { serve(offered, port); });
        port_ = listening.get();
    }
    ~ChunkedStreamServer() { thread_.join(); }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/stream").arg(port_)); }
    bool requested() const { return requested_; }
    bool finished() const { return finished_; }
    // Body bytes the system took, counted in whole chunks.
    qint64 written() const { return written_; }
    bool closedByClient() const { return closedByClient_; }

    // Blocks the calling thread until `bytes` went out, the body ended, or the client has
    // taken nothing for a while (its buffers are full).
    void waitUntilPastOrStalled(qint64 bytes) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return written_ >= bytes || stalled_ || finished_; });
    }

private:
    void serve(qint64 offered, std::promise<quint16>& port) {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port.set_value(server.serverPort());
        QTcpSocket* socket = server.waitForNewConnection(test::kHangGuardMs)
                                 ? server.nextPendingConnection()
                                 : nullptr;
        QByteArray request;
        while (socket && !request.contains("\r\n\r\n") &&
               socket->waitForReadyRead(test::kHangGuardMs)) {
            request += socket->readAll();
        }
        // Gives up only as a hang guard; a wait of stallMs without progress counts as
        // stalled.
        const auto flushed = [this, socket] {
            constexpr int stallMs = 500;
            for (int waited = 0; socket->bytesToWrite() > 0;) {
                if (socket->waitForBytesWritten(stallMs)) {
                    waited = 0;
                    continue;
                }
                if (socket->state() != QAbstractSocket::ConnectedState ||
                    (waited += stallMs) >= test::kHangGuardMs) {
                    return false;
                }
                update([this] { stalled_ = true; });
            }
            return true;
        };
        bool open = socket && request.contains("\r\n\r\n");
        requested_ = open;
        if (open) {
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
            open = flushed();
        }
        const QByteArray chunk =
            QByteArray::number(chunkBytes, 16) + "\r\n" + QByteArray(chunkBytes, 'a') + "\r\n";
        while (open && written_ < offered) {
            socket->write(chunk);
            open = flushed();
            if (open) {
                update([this] { written_ += chunkBytes; });
            }
        }
        if (open) {
            socket->write("0\r\n\r\n");
            if (flushed()) {
                socket->disconnectFromHost();
                if (socket->state() != QAbstractSocket::UnconnectedState) {
                    socket->waitForDisconnected(test::kHangGuardMs);
                }
            }
        }
        closedByClient_ = written_ < offered;
        delete socket;
        update([this] { finished_ = true; });
    }

    // Also wakes the event loop, so runUntil sees the change.
    template <typename Change>
    void update(Change change) {
        {
            const std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    }

    std::thread thread_;
    quint16 port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<qint64> written_{0};
    std::atomic<bool> requested_{false};
    std::atomic<bool> stalled_{false};
    std::atomic<bool> closedByClient_{false};
    std::atomic<bool> finished_{false};
};

// Lowers the peak to the present use, so an earlier test's peak cannot hide this one's.

QNetworkRequest requestFor(const HttpTestServer& server, const char* path) {
    return QNetworkRequest(QUrl(server.url() + QLatin1String(path)));
}

TEST(CloudHttp, GivesEveryStatusAndItsBodyWithoutFollowingRedirects) {
    HttpTestServer server;
    HttpTestServer elsewhere;
    elsewhere.route(QStringLiteral("/moved"), {200, "elsewhere"});
    struct Case {
        int status;
        QByteArray body;
    };
    const Case cases[] = {{200, "ok"},     {201, ""},         {401, "no"},      {404, "gone"},
                          {500, "broken"}, {200, "\xd8\xb3"}, {200, "bad \xff"}};
    CloudHttp http;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        server.route(QStringLiteral("/x"), {c.status, c.body, "text/plain"});
        const CloudHttpResponse response = runSync(http.send("GET", requestFor(server, "/x")));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(response.bodyText(), decodeUtf8Strict(c.body));
    }

    HttpTestServer::Response redirect{302, {}, "text/plain"};
    redirect.headers = {{"Location", (elsewhere.url() + QStringLiteral("/moved")).toLatin1()}};
    server.route(QStringLiteral("/r"), redirect);
    QNetworkRequest request = requestFor(server, "/r");
    request.setRawHeader("Authorization", "Bearer secret-token");
    const CloudHttpResponse response = runSync(http.send("GET", request));
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.header("location"), redirect.headers.front().second);
    EXPECT_TRUE(elsewhere.log().isEmpty());
}

TEST(CloudHttp, NoStatusIsANetworkFailureWithAFixedText) {
    HttpTestServer server;
    HttpTestServer::Response dropped;
    dropped.drop = true;
    server.route(QStringLiteral("/drop?code=secret-code"), dropped);
    HttpTestServer::Response cut{200, "0123456789", "text/plain"};
    cut.truncateAt = 4;
    server.route(QStringLiteral("/cut"), cut);
    HttpTestServer::Response stalled;
    stalled.hang = true;
    server.route(QStringLiteral("/stall"), stalled);

    struct Case {
        const char* name;
        QUrl url;
    };
    const Case cases[] = {
        {"refused", QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(test::unusedLocalPort()))},
        {"dropped", QUrl(server.url() + QStringLiteral("/drop?code=secret-code"))},
        {"cut off", QUrl(server.url() + QStringLiteral("/cut"))},
        {"stalled past the inactivity limit", QUrl(server.url() + QStringLiteral("/stall"))},
    };
    CloudHttpSettings settings;
    settings.transferTimeout = std::chrono::milliseconds(150);
    CloudHttp http(settings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            runSync(http.send("POST", QNetworkRequest(c.url), "refresh_token=secret-refresh"));
            ADD_FAILURE() << "no failure";
        } catch (const CloudNetworkError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("لا يوجد اتصال، والمحتوى محفوظ على الجهاز"));
            EXPECT_FALSE(QString::fromUtf8(error.what()).contains(u"secret"));
        }
    }
    EXPECT_EQ(CloudHttpSettings{}.transferTimeout, std::chrono::milliseconds(60'000));
    EXPECT_EQ(CloudHttpSettings{}.maxBodyBytes, 209'715'200);
}

TEST(CloudHttp, RefusesABodyOverTheLimitAnnouncedOrReceived) {
    HttpTestServer server;
    server.route(QStringLiteral("/fits"), {200, QByteArray(64, 'a'), "text/plain"});
    server.route(QStringLiteral("/announced"), {200, QByteArray(65, 'a'), "text/plain"});
    HttpTestServer::Response unannounced{200, QByteArray(65, 'a'), "text/plain"};
    unannounced.omitLength = true;
    server.route(QStringLiteral("/unannounced"), unannounced);
    HttpTestServer::Response fitsUnannounced{200, QByteArray(64, 'a'), "text/plain"};
    fitsUnannounced.omitLength = true;
    server.route(QStringLiteral("/fits-unannounced"), fitsUnannounced);

    CloudHttpSettings settings;
    settings.maxBodyBytes = 64;
    CloudHttp http(settings);
    EXPECT_EQ(runSync(http.send("GET", requestFor(server, "/fits"))).body.size(), 64);
    EXPECT_EQ(runSync(http.send("GET", requestFor(server, "/fits-unannounced"))).body.size(), 64);
    for (const char* path : {"/announced", "/unannounced"}) {
        SCOPED_TRACE(path);
        try {
            runSync(http.send("GET", requestFor(server, path)));
            ADD_FAILURE() << "no failure";
        } catch (const CloudNetworkError&) {
            ADD_FAILURE() << "an oversized answer is not a lost connection";
        } catch (const CloudError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("تعذرت المزامنة"));
        }
    }
}

TEST(CloudHttp, AStreamedBodyPastTheLimitStopsNearItWithLittleHeld) {
    constexpr qint64 MiB = 1024 * 1024;
    struct Case {
        const char* name;
        qint64 offered;
        qint64 limit;
    };
    // Far more than the limit is offered: a read that only checks after receiving would
    // take it all in (the server stops only when the client closes).
    const Case cases[] = {
        {"over the limit", 384 * MiB, 1 * MiB},
        {"within the limit", 8 * MiB, 16 * MiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudHttpSettings settings;
        settings.maxBodyBytes = c.limit;
        CloudHttp http(settings);
        test::resetResidentPeak();
        const qint64 peakBefore = test::peakResidentKiB();
        ChunkedStreamServer server(c.offered);
        // The UI thread is busy meanwhile (as when it decodes a picture): what comes in
        // must not pile up while nothing reads it.
        QTimer busy;
        QObject::connect(&busy, &QTimer::timeout, [&] {
            if (server.requested()) {
                busy.stop();
                server.waitUntilPastOrStalled(c.limit + 64 * MiB);
            }
        });
        busy.start(0);
        std::optional<CloudHttpResponse> response;
        try {
            response = runSync(http.send("GET", QNetworkRequest(server.url())));
        } catch (const CloudError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("تعذرت المزامنة"));
        }
        test::runUntil([&] { return server.finished(); });
        const qint64 peakGrowthMiB = (test::peakResidentKiB() - peakBefore) / 1024;
        if (c.offered <= c.limit) {
            ASSERT_TRUE(response);
            EXPECT_EQ(response->body, QByteArray(c.offered, 'a'));
            EXPECT_FALSE(server.closedByClient());
            continue;
        }
        EXPECT_FALSE(response) << "an oversized body is refused";
        EXPECT_TRUE(server.closedByClient());
        // The two ends' socket buffers (a few MiB, grown by the system) come on top of what
        // the client reads.
        EXPECT_LT(server.written(), c.limit + 24 * MiB) << server.written() / MiB << " MiB";
        EXPECT_LT(peakGrowthMiB, 48) << "resident peak grew by " << peakGrowthMiB << " MiB";
    }
}

TEST(FormEncoding, EncodesSpacesAsPlusAndEverythingReservedAsEscapes) {
    struct Case {
        const char* name;
        FormFields fields;
        QByteArray encoded;
    };
    const Case cases[] = {
        {"space and plus", {{"scope", "a b+c"}}, "scope=a+b%2Bc"},
        {"url",
         {{"redirect_uri", "http://localhost:1234"}},
         "redirect_uri=http%3A%2F%2Flocalhost%3A1234"},
        {"a literal %20", {{"k", "%20"}}, "k=%2520"},
        {"delimiters and unreserved", {{"a&b=", "-._~*'"}}, "a%26b%3D=-._~%2A%27"},
        {"arabic", {{"t", QStringLiteral("س")}}, "t=%D8%B3"},
        {"order and empty value", {{"z", ""}, {"a", "1"}}, "z=&a=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formEncode(c.fields), c.encoded);
        EXPECT_EQ(formDecode(c.encoded), c.fields);
    }
    EXPECT_EQ(formDecode("a+b=c%20d&&flag&x=%zz"),
              (FormFields{{"a b", "c d"}, {"flag", ""}, {"x", "%zz"}}));
}

TEST(FormEncoding, StrictUtf8RefusesMalformedAndCutOffSequences) {
    EXPECT_EQ(decodeUtf8Strict("plain"), QStringLiteral("plain"));
    EXPECT_EQ(decodeUtf8Strict(QStringLiteral("سلام").toUtf8()), QStringLiteral("سلام"));
    EXPECT_EQ(decodeUtf8Strict(""), QString());
    EXPECT_EQ(decodeUtf8Strict("\xff\xfe"), std::nullopt);
    EXPECT_EQ(decodeUtf8Strict("ok\xd8"), std::nullopt);        // cut off
    EXPECT_EQ(decodeUtf8Strict("\xc0\xaf"), std::nullopt);      // overlong "/"
    EXPECT_EQ(decodeUtf8Strict("\xed\xa0\x80"), std::nullopt);  // a surrogate
}

TEST(CloudHttp, GetsFollowRedirectsWithTheTokenKeptToTheFirstOrigin) {
    HttpTestServer first;
    HttpTestServer other;
    const auto moved = [](const QString& to) {
        HttpTestServer::Response response{302, {}, "text/plain"};
        response.headers = {{"Location", to.toUtf8()}};
        return response;
    };
    first.route(QStringLiteral("/final"), {200, "first", "text/plain"});
    other.route(QStringLiteral("/final"), {200, "other", "text/plain"});
    first.route(QStringLiteral("/same"), moved(first.url() + QStringLiteral("/final")));
    first.route(QStringLiteral("/relative"), moved(QStringLiteral("/final")));
    first.route(QStringLiteral("/away"), moved(other.url() + QStringLiteral("/final")));
    first.route(QStringLiteral("/away-and-back"), moved(other.url() + QStringLiteral("/back")));
    other.route(QStringLiteral("/back"), moved(first.url() + QStringLiteral("/final")));
    first.route(QStringLiteral("/loop"), moved(QStringLiteral("/loop")));
    first.route(QStringLiteral("/plain-http"), moved(QStringLiteral("http://192.0.2.2/final")));
    first.route(QStringLiteral("/other-scheme"), moved(QStringLiteral("ftp://127.0.0.1/final")));

    struct Case {
        const char* path;
        QByteArray method;
        int status;
        QByteArray body;
        // Requests each server got, and how many of them carried the token.
        int firstRequests, firstTokens, otherRequests, otherTokens;
    };
    const Case cases[] = {
        {"/same", "GET", 200, "first", 2, 2, 0, 0},
        {"/relative", "GET", 200, "first", 2, 2, 0, 0},
        {"/away", "GET", 200, "other", 1, 1, 1, 0},
        {"/away-and-back", "GET", 200, "first", 2, 1, 1, 0},
        {"/loop", "GET", 302, "", 1 + maxRedirectHops, 1 + maxRedirectHops, 0, 0},
        {"/plain-http", "GET", 302, "", 1, 1, 0, 0},
        {"/other-scheme", "GET", 302, "", 1, 1, 0, 0},
        {"/same", "PUT", 302, "", 1, 1, 0, 0},
        {"/away", "DELETE", 302, "", 1, 1, 0, 0},
    };
    const auto tokens = [](const HttpTestServer& server) {
        int count = 0;
        for (const auto& request : server.log()) {
            count += request.header("authorization") == "Bearer t" ? 1 : 0;
        }
        return count;
    };
    CloudHttp http;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method.constData()) + " " + c.path);
        first.clearRequests();
        other.clearRequests();
        QNetworkRequest request = requestFor(first, c.path);
        request.setRawHeader("Authorization", "Bearer t");
        const CloudHttpResponse response =
            runSync(http.sendFollowingRedirects(c.method, request, c.method == "PUT" ? "x" : ""));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(first.log().size(), c.firstRequests);
        EXPECT_EQ(tokens(first), c.firstTokens);
        EXPECT_EQ(other.log().size(), c.otherRequests);
        EXPECT_EQ(tokens(other), c.otherTokens);
    }
}

TEST(CloudHttp, TextIsDecodedByTheDeclaredCharset) {
    struct Case {
        QByteArray contentType;
        QByteArray body;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {"", "\xd8\xb3", QStringLiteral("س")},
        {"application/json", "\xd8\xb3", QStringLiteral("س")},
        {"application/json; charset=UTF-8", "\xd8\xb3", QStringLiteral("س")},
        {"application/json;charset=\"utf-8\"", "\xd8\xb3", QStringLiteral("س")},
        {"application/json; charset=ISO-8859-1", "caf\xe9", QStringLiteral("café")},
        {"application/json; charset=UTF-16LE", QByteArray("a\0b\0", 4), QStringLiteral("ab")},
        {"application/json; charset=no-such-charset", "abc", std::nullopt},
        {"application/json", "bad \xff", std::nullopt},
        {"application/json; charset=utf-8", "bad \xff", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType.toStdString());
        CloudHttpResponse response;
        response.body = c.body;
        if (!c.contentType.isEmpty()) {
            response.headers = {{"Content-Type", c.contentType}};
        }
        EXPECT_EQ(response.declaredText(), c.text);
    }
}

}  // namespace
}  // namespace velnor
