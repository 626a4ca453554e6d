#pragma once

#include "support/http_test_server.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace velnor::test {

// An OAuth provider on 127.0.0.1: "/authorize" answers 302 to the redirect_uri it was given;
// "/token" (the provider's) and "/proxy/token" (the maker's proxy) check the form the way a
// provider does and issue or refresh tokens. Every refusal names its reason in the body, so
// a failing test says which check it was.
class FakeOAuthProvider {
public:
    enum class Authorize { code, error, wrongState, noState, codeAndError, noAnswer };

    FakeOAuthProvider();

    QUrl authorizeUrl() const { return QUrl(server.url() + QStringLiteral("/authorize")); }
    QUrl tokenUrl() const { return QUrl(server.url() + QStringLiteral("/token")); }
    QUrl proxyUrl() const { return QUrl(server.url() + QStringLiteral("/proxy/token")); }

    // What the authorize endpoint does.
    Authorize authorize = Authorize::code;
    // The client the token endpoints accept, and whether they demand the secret.
    QString clientId = QStringLiteral("client-1");
    std::optional<QString> clientSecret;
    // Seconds sent as "expires_in"; none leaves it out.
    std::optional<int> expiresIn = 3599;
    // Whether a refresh answer carries a new refresh token.
    bool rotateRefreshToken = false;
    // A status the token endpoints answer with instead of tokens (400, 500...).
    std::optional<int> tokenStatus;

    // Tokens issued so far ("access-1", "refresh-1", ...), and the codes.
    QStringList accessTokens;
    QStringList refreshTokens;
    QStringList codes;
    QStringList verifiers;

    // Requests to the token endpoints, in order.
    QList<HttpTestServer::Request> tokenRequests() const;

    HttpTestServer server;

private:
    std::optional<HttpTestServer::Response> handle(const HttpTestServer::Request& request);
    HttpTestServer::Response token(const HttpTestServer::Request& request, bool proxy);

    struct Grant {
        QString code;
        QString challenge;
        QString redirectUri;
        bool used = false;
    };
    QList<Grant> grants_;
    int issued_ = 0;
};

// The user's browser: GETs the authorize URL, reads its 302 and GETs the redirect on the
// loopback port, optionally asking for the site icon first. `host` replaces the redirect's
// "localhost" (for a server on ::1 only). Pages it got, in order, are in `pages`.
class TestBrowser {
public:
    bool open(const QUrl& url);

    bool askForIconFirst = false;
    QString host = QStringLiteral("127.0.0.1");
    // Also sends this extra redirect first (as another local program might).
    std::optional<QByteArray> strayQueryFirst;

    QList<QUrl> opened;
    QStringList redirects;  // the Location values
    QList<QByteArray> pages;
    QList<int> statuses;
    int finished = 0;

private:
    void get(const QUrl& url, std::function<void(QNetworkReply*)> then);
    QNetworkAccessManager network_;
};

}  // namespace velnor::test
