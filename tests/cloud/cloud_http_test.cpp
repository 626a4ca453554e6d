// The cloud HTTP layer against a real server on 127.0.0.1, and its encoders.
#include "cloud/cloud_http.h"

#include "base/encodings.h"
#include "store/store_errors.h"
#include "support/http_test_server.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::HttpTestServer;
using test::runSync;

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
