#pragma once

#include "base/encodings.h"
#include "cloud/cloud_config.h"
#include "cloud/cloud_http.h"
#include "cloud/cloud_token_store.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

namespace velnor {

// What the sign-in redirect brought back.
struct OAuthCallbackResult {
    // The redirect's query. Holds the authorization code: never log it.
    FormFields params;
    QString redirectUri;
};

// The page the browser shows after the redirect: fixed Arabic text, right to left, closing
// itself after 1200 ms. It never repeats anything of the request.
QByteArray oauthResultPage(bool success);

// Answers one request to the loopback server: a redirect (with "code" or "error") gets the
// result page and goes to `onRedirect`; anything else (a site icon) an empty page.
LoopbackAnswer handleOAuthCallback(const LoopbackRequest& request,
                                   const std::function<void(const FormFields&)>& onRedirect);

// The token record a token endpoint's answer gives, its expiry counted from `nowMicros`:
// 400 and 401 throw CloudAuthExpiredError, another status than 200 or an answer without an
// access token CloudError. Without a refresh token of its own, the record keeps
// `keepRefreshToken`.
CloudTokenRecord tokenRecordOf(const CloudHttpResponse& response,
                               std::optional<QString> keepRefreshToken, std::int64_t nowMicros);

// Signs the user in to one provider through the system browser (authorization code with
// PKCE S256 and a loopback redirect), keeps its token record and hands out valid access
// tokens. No token, code, verifier, secret, form or answer ever reaches a log or an error
// text. UI thread; the token store and the HTTP client must outlive it.
class ProviderAuth {
public:
    ProviderAuth(QString providerId, OAuthClientConfig config, const CloudTokenStore& tokens,
                 std::shared_ptr<CloudHttp> http, SignInSettings settings = {});

    const QString& providerId() const { return providerId_; }
    const OAuthClientConfig& config() const { return config_; }
    // Throws CloudError once the token store has gone (with the cloud service that owns it).
    const CloudTokenStore& tokenStore() const;
    // The HTTP client its requests go through, shared with the provider's file requests.
    const std::shared_ptr<CloudHttp>& http() const { return http_; }

    // The whole interactive sign-in; on success the provider's new token record is stored.
    QCoro::Task<> signInWithBrowser();
    // A usable access token, refreshed when it is about to expire; none when the user must
    // sign in again. Network failures and other refusals reach the caller with the record
    // kept.
    QCoro::Task<std::optional<QString>> getAccessToken();
    // getAccessToken, or CloudAuthExpiredError when it gives none.
    QCoro::Task<QString> requireAccessToken();
    // Posts a token request (the fields plus the client id, and the secret only to the
    // provider's own token URL). 400 and 401 throw CloudAuthExpiredError.
    QCoro::Task<CloudTokenRecord> requestToken(FormFields fields,
                                               std::optional<QString> keepRefreshToken);
    // Serves the loopback redirect while the browser signs in; the server is closed when
    // this ends, however it ends.
    QCoro::Task<OAuthCallbackResult> runLoopbackRedirect(QString challenge, QString state);
    // The authorization URL with the standard parameters in their fixed order, then the
    // provider's extras, form-encoded.
    QUrl buildAuthorizeParams(const QString& redirectUri, const QString& challenge,
                              const QString& state) const;

    bool openInBrowser(const QUrl& url) const;
    void bringWindowToFront() const;

private:
    // Throws once the token store has gone.
    void requireTokenStore() const;

    QString providerId_;
    OAuthClientConfig config_;
    const CloudTokenStore& tokens_;
    // The token store belongs to the cloud service, which may go while a sign-in or a
    // refresh waits for an answer.
    LifeWatch tokensLife_;
    std::shared_ptr<CloudHttp> http_;
    SignInSettings settings_;
};

}  // namespace velnor
