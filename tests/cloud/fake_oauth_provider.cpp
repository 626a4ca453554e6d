#include "cloud/fake_oauth_provider.h"

#include "base/encodings.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QUrlQuery>

namespace velnor::test {

namespace {

QString s256(const QString& verifier) {
    return QString::fromLatin1(
        QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QStringList namesOf(const QList<std::pair<QString, QString>>& fields) {
    QStringList names;
    for (const auto& field : fields) {
        names << field.first;
    }
    return names;
}

}  // namespace

FakeOAuthProvider::FakeOAuthProvider() {
    server.setRequestHandler(
        [this](const HttpTestServer::Request& request) { return handle(request); });
}

QList<HttpTestServer::Request> FakeOAuthProvider::tokenRequests() const {
    QList<HttpTestServer::Request> found;
    for (const auto& request : server.log()) {
        if (request.path != u"/authorize") {
            found << request;
        }
    }
    return found;
}

std::optional<HttpTestServer::Response> FakeOAuthProvider::handle(
    const HttpTestServer::Request& request) {
    if (request.path == u"/token" || request.path == u"/proxy/token") {
        return token(request, request.path == u"/proxy/token");
    }
    if (request.path != u"/authorize") {
        return std::nullopt;
    }
    if (authorize == Authorize::noAnswer) {
        return HttpTestServer::Response{.hang = true};
    }
    const QString redirectUri = request.queryValue(u"redirect_uri").value_or(QString());
    const QString state = request.queryValue(u"state").value_or(QString());
    Grant grant;
    grant.code = QStringLiteral("code-%1").arg(grants_.size() + 1);
    grant.challenge = request.queryValue(u"code_challenge").value_or(QString());
    grant.redirectUri = redirectUri;
    QUrlQuery back;
    switch (authorize) {
        case Authorize::code:
            back.addQueryItem(QStringLiteral("code"), grant.code);
            back.addQueryItem(QStringLiteral("state"), state);
            break;
        case Authorize::codeAndError:
            back.addQueryItem(QStringLiteral("code"), grant.code);
            [[fallthrough]];
        case Authorize::error:
            back.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
            back.addQueryItem(QStringLiteral("error_description"),
                              QStringLiteral("The user said no"));
            back.addQueryItem(QStringLiteral("state"), state);
            break;
        case Authorize::wrongState:
            back.addQueryItem(QStringLiteral("code"), grant.code);
            back.addQueryItem(QStringLiteral("state"), state + QStringLiteral("x"));
            break;
        case Authorize::noState:
            back.addQueryItem(QStringLiteral("code"), grant.code);
            break;
        case Authorize::noAnswer:
            break;
    }
    grants_ << grant;
    codes << grant.code;
    QUrl location(redirectUri);
    location.setQuery(back);
    HttpTestServer::Response response{302, {}, "text/plain"};
    response.headers = {{"Location", location.toEncoded()}};
    return response;
}

HttpTestServer::Response FakeOAuthProvider::token(const HttpTestServer::Request& request,
                                                  bool proxy) {
    if (request.method != u"POST") {
        return HttpTestServer::jsonError(405, "method");
    }
    if (!request.header("content-type").startsWith("application/x-www-form-urlencoded")) {
        return HttpTestServer::jsonError(400, "content type");
    }
    const auto form = formDecode(request.body);
    const auto value = [&form](const char16_t* name) {
        return formValue(form, name).value_or(QString());
    };
    if (value(u"client_id") != clientId) {
        return HttpTestServer::jsonError(400, "client_id");
    }
    const bool secretSent = formValue(form, u"client_secret").has_value();
    if (proxy ? secretSent
              : (clientSecret.has_value() != secretSent ||
                 (secretSent && value(u"client_secret") != *clientSecret))) {
        return HttpTestServer::jsonError(400, "client_secret");
    }
    if (tokenStatus) {
        return HttpTestServer::jsonError(*tokenStatus, "told to refuse");
    }
    QStringList expectedNames;
    std::optional<QString> keptRefresh;
    if (value(u"grant_type") == u"authorization_code") {
        expectedNames = {"grant_type", "code", "redirect_uri", "code_verifier", "client_id"};
        Grant* grant = nullptr;
        for (Grant& g : grants_) {
            if (g.code == value(u"code")) {
                grant = &g;
            }
        }
        if (!grant || grant->used) {
            return HttpTestServer::jsonError(400, "invalid_grant");
        }
        if (grant->redirectUri != value(u"redirect_uri")) {
            return HttpTestServer::jsonError(400, "redirect_uri");
        }
        if (s256(value(u"code_verifier")) != grant->challenge) {
            return HttpTestServer::jsonError(400, "code_verifier");
        }
        grant->used = true;
        verifiers << value(u"code_verifier");
    } else if (value(u"grant_type") == u"refresh_token") {
        expectedNames = {"grant_type", "refresh_token", "client_id"};
        if (!refreshTokens.contains(value(u"refresh_token"))) {
            return HttpTestServer::jsonError(400, "invalid_grant");
        }
        keptRefresh = value(u"refresh_token");
    } else {
        return HttpTestServer::jsonError(400, "unsupported_grant_type");
    }
    if (secretSent) {
        expectedNames << QStringLiteral("client_secret");
    }
    if (namesOf(form) != expectedNames) {
        return HttpTestServer::jsonError(400, "fields");
    }

    ++issued_;
    QJsonObject answer{{"access_token", QStringLiteral("access-%1").arg(issued_)},
                       {"token_type", "Bearer"}};
    accessTokens << answer.value(u"access_token").toString();
    if (!keptRefresh || rotateRefreshToken) {
        const QString refresh = QStringLiteral("refresh-%1").arg(issued_);
        refreshTokens << refresh;
        answer.insert(QStringLiteral("refresh_token"), refresh);
    }
    if (expiresIn) {
        answer.insert(QStringLiteral("expires_in"), *expiresIn);
    }
    return HttpTestServer::Response{200, QJsonDocument(answer).toJson(QJsonDocument::Compact),
                                    "application/json"};
}

bool TestBrowser::open(const QUrl& url) {
    opened << url;
    get(url, [this](QNetworkReply* reply) {
        const QByteArray location = reply->rawHeader("Location");
        if (location.isEmpty()) {
            ++finished;
            return;
        }
        redirects << QString::fromUtf8(location);
        QUrl target = QUrl::fromEncoded(location);
        target.setHost(host);
        const auto followRedirect = [this, target] {
            get(target, [this](QNetworkReply*) { ++finished; });
        };
        const auto afterStray = [this, target, followRedirect] {
            if (!strayQueryFirst) {
                followRedirect();
                return;
            }
            QUrl stray = target;
            stray.setQuery(QString::fromLatin1(*strayQueryFirst));
            get(stray, [followRedirect](QNetworkReply*) { followRedirect(); });
        };
        if (askForIconFirst) {
            QUrl icon = target;
            icon.setPath(QStringLiteral("/favicon.ico"));
            icon.setQuery(QString());
            get(icon, [afterStray](QNetworkReply*) { afterStray(); });
        } else {
            afterStray();
        }
    });
    return true;
}

void TestBrowser::get(const QUrl& url, std::function<void(QNetworkReply*)> then) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_.get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, then] {
        statuses << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        pages << reply->readAll();
        reply->deleteLater();
        then(reply);
    });
}

}  // namespace velnor::test
