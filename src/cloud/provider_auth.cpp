/*
 * Runs the OAuth sign-in and keeps the resulting tokens usable. signInWithBrowser opens the
 * browser, waits in runLoopbackRedirect for the local server to receive the redirect, checks it
 * and trades the code for tokens. getAccessToken later reads the stored record and refreshes it
 * when it has expired. Both go through requestToken, whose answer tokenRecordOf turns into a
 * record or an exception. The token store may disappear during a wait, so requireTokenStore comes
 * before its next use.
 */
#include "cloud/provider_auth.h"

#include "base/translation.h"
#include "cloud/pkce.h"
#include "store/store_errors.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <coroutine>

namespace velnor {

namespace {

// The provider's own words are shown only up to this length.
constexpr qsizetype maxProviderMessage = 300;

// One general text for a wrong state, a missing code and a malformed token answer, so the message
// does not tell which it was.
QString invalidResponseText() {
    return QStringLiteral("استجابة تسجيل الدخول غير صالحة");
}

// Resumes the waiting coroutine with the redirect's query, or with nothing when the time
// runs out first. A redirect arrives inside the server's socket handler, so it resumes from
// the event loop, never from within that handler.
class RedirectWait {
public:
    void complete(const FormFields& params) {
        // The first outcome wins: a second redirect, or one after the timeout, changes nothing.
        if (state_->params || state_->timedOut) {
            return;
        }
        state_->params = params;
        // The lambda holds the shared state, so it can still run after this object has gone. If
        // the redirect came before anyone waited, it finds no handle and does nothing, and
        // await_ready then skips the suspension.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [state = state_] { resume(*state); },
            Qt::QueuedConnection);
    }

    auto wait(TimerSource& timers, std::chrono::milliseconds limit) {
        struct Awaiter {
            std::shared_ptr<State> state;
            TimerSource& timers;
            std::chrono::milliseconds limit;
            bool await_ready() const noexcept { return state->params.has_value(); }
            void await_suspend(std::coroutine_handle<> h) {
                state->waiting = h;
                state->timer = timers.schedule(limit, [state = state] {
                    // The timer may fire after the redirect has arrived but before its queued
                    // resume has run. The params check then leaves the resume to the queued call.
                    if (!state->params) {
                        state->timedOut = true;
                        resume(*state);
                    }
                });
            }
            std::optional<FormFields> await_resume() const {
                state->timer.cancel();
                return state->params;
            }
        };
        return Awaiter{state_, timers, limit};
    }

private:
    struct State {
        std::optional<FormFields> params;
        bool timedOut = false;
        std::coroutine_handle<> waiting;
        TimerHandle timer;
    };

    static void resume(State& state) {
        // The handle is taken out before it is used, so the coroutine is resumed at most once for
        // this wait.
        if (auto h = std::exchange(state.waiting, {})) {
            h.resume();
        }
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Carries only the status number, never the body of the answer.
QString tokenFailureText(int status) {
    return QStringLiteral("فشل الحصول على صلاحية الوصول (%1)").arg(status);
}

}  // namespace

QByteArray oauthResultPage(bool success) {
    const QString message =
        success
            ? QStringLiteral("تم تسجيل الدخول بنجاح. يمكنك إغلاق هذه النافذة والعودة إلى التطبيق.")
            : QStringLiteral("تعذر تسجيل الدخول. يمكنك إغلاق هذه النافذة والعودة إلى التطبيق.");
    return QStringLiteral(
               "<!doctype html><html dir=\"rtl\" lang=\"ar\"><head><meta charset=\"utf-8\">"
               "<title>تسجيل الدخول</title></head>"
               "<body style=\"font-family:Segoe UI,Tahoma,sans-serif;text-align:center;"
               "padding-top:80px\"><h2>%1</h2>"
               "<script>setTimeout(function(){window.close()},1200)</script></body></html>")
        .arg(message)
        .toUtf8();
}

LoopbackAnswer handleOAuthCallback(const LoopbackRequest& request,
                                   const std::function<void(const FormFields&)>& onRedirect) {
    const bool hasCode = formValue(request.query, u"code").has_value();
    const bool hasError = formValue(request.query, u"error").has_value();
    LoopbackAnswer answer{"text/html; charset=utf-8", {}};
    // The page depends only on whether a code is present; the state is compared later, in
    // signInWithBrowser. onRedirect merely queues the resume, so this answer is returned to the
    // server before the sign-in goes on and closes it.
    if (hasCode || hasError) {
        answer.body = oauthResultPage(hasCode);
        onRedirect(request.query);
    }
    return answer;
}

CloudTokenRecord tokenRecordOf(const CloudHttpResponse& response,
                               std::optional<QString> keepRefreshToken, std::int64_t nowMicros) {
    // Kept apart from other failures because getAccessToken deletes the stored record on this
    // exception and on no other.
    if (response.status == 400 || response.status == 401) {
        throw CloudAuthExpiredError(tokenFailureText(response.status));
    }
    if (response.status != 200) {
        throw CloudError(tokenFailureText(response.status));
    }

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    // A failed parse gives an empty object, so the lookups below are harmless and one check covers
    // bad JSON, a non-object and a missing or empty token.
    const QJsonObject answer = document.object();
    const QJsonValue access = answer.value(u"access_token");
    if (error.error != QJsonParseError::NoError || !document.isObject() || !access.isString() ||
        access.toString().isEmpty()) {
        throw CloudError(invalidResponseText());
    }
    // One hour applies when expires_in is absent or not a number, which includes a number sent as
    // a string. Otherwise 3599.9 becomes 3599 and -5 becomes 0. The upper bound also keeps the
    // product with 1'000'000 below well inside 64 bits.
    std::int64_t expiresIn = 3600;
    const QJsonValue expires = answer.value(u"expires_in");
    if (expires.isDouble()) {
        // A day count in seconds at most ten years out; the integer part, as sent.
        expiresIn = std::int64_t(std::trunc(std::clamp(expires.toDouble(), 0.0, 315'360'000.0)));
    }
    CloudTokenRecord record;
    record.accessToken = access.toString();
    const QJsonValue refresh = answer.value(u"refresh_token");
    // A refresh answer may leave out the refresh token, which means the old one stays in use. On a
    // first sign-in there is none to keep, and the record has no refresh token.
    record.refreshToken = refresh.isString() && !refresh.toString().isEmpty()
                              ? std::optional<QString>(refresh.toString())
                              : std::move(keepRefreshToken);
    record.expiresAt = nowMicros + expiresIn * 1'000'000;
    return record;
}

ProviderAuth::ProviderAuth(QString providerId, OAuthClientConfig config,
                           const CloudTokenStore& tokens, std::shared_ptr<CloudHttp> http,
                           SignInSettings settings)
    : providerId_(std::move(providerId)),
      config_(std::move(config)),
      tokens_(tokens),
      tokensLife_(tokens.lifeWatch()),
      http_(std::move(http)),
      settings_(std::move(settings)) {}

// The verifier stays in this coroutine while the browser gets only its hash. It is sent with the
// code in the token request, so a code is of no use to a program that merely saw the redirect.
QCoro::Task<> ProviderAuth::signInWithBrowser() {
    const QString verifier = randomUrlSafeString(64);
    const QString challenge = codeChallengeOf(verifier);
    const QString state = randomUrlSafeString(24);
    const OAuthCallbackResult result = co_await runLoopbackRedirect(challenge, state);
    const FormFields& params = result.params;

    // Nothing of a redirect counts before its state matches: any local program can reach
    // the port, and must neither end the sign-in with its own text nor slip in a code.
    if (formValue(params, u"state") != state) {
        // A redirect without any state ends here too, as an empty optional never equals a string.
        throw CloudError(invalidResponseText());
    }
    if (const std::optional<QString> error = formValue(params, u"error")) {
        // The description is preferred, then the error code, then the general text, each used only
        // if something is left after trimming.
        QString message = formValue(params, u"error_description").value_or(QString()).trimmed();
        if (message.isEmpty()) {
            message = error->trimmed();
        }
        if (message.isEmpty()) {
            message = invalidResponseText();
        }
        throw CloudError(message.left(maxProviderMessage));
    }
    const std::optional<QString> code = formValue(params, u"code");
    if (!code || code->isEmpty()) {
        throw CloudError(invalidResponseText());
    }
    FormFields fields{{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                      {QStringLiteral("code"), *code},
                      {QStringLiteral("redirect_uri"), result.redirectUri},
                      {QStringLiteral("code_verifier"), verifier}};
    const CloudTokenRecord record = co_await requestToken(std::move(fields), std::nullopt);
    requireTokenStore();
    co_await tokens_.saveTokenRecord(providerId_, record);
}

// No record gives no token, and a record that has not expired is used as it is. An expired one is
// refreshed; if it has no refresh token, or the provider refuses with 400 or 401, it is deleted
// and the result is empty. Any other exception passes through before the record is touched, so the
// next call can try again.
QCoro::Task<std::optional<QString>> ProviderAuth::getAccessToken() {
    const std::optional<CloudTokenRecord> record = co_await tokens_.loadStoredTokens(providerId_);
    requireTokenStore();
    if (!record) {
        co_return std::nullopt;
    }
    if (!tokens_.isTokenExpired(*record)) {
        co_return record->accessToken;
    }
    if (!record->refreshToken) {
        co_await tokens_.deleteTokenRecord(providerId_);
        co_return std::nullopt;
    }
    FormFields fields{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                      {QStringLiteral("refresh_token"), *record->refreshToken}};
    // C++ does not allow co_await inside a catch block, so the refusal is only noted there and the
    // record is deleted afterwards.
    bool refused = false;
    CloudTokenRecord fresh;
    try {
        fresh = co_await requestToken(std::move(fields), record->refreshToken);
    } catch (const CloudAuthExpiredError&) {
        refused = true;
    }
    requireTokenStore();
    if (refused) {
        co_await tokens_.deleteTokenRecord(providerId_);
        co_return std::nullopt;
    }
    // Saved before the token is handed out: the provider may have replaced the refresh token, and
    // the old one may then no longer work.
    co_await tokens_.saveTokenRecord(providerId_, fresh);
    co_return fresh.accessToken;
}

QCoro::Task<QString> ProviderAuth::requireAccessToken() {
    std::optional<QString> token = co_await getAccessToken();
    if (!token) {
        throw CloudAuthExpiredError(
            QStringLiteral("انتهت صلاحية تسجيل الدخول، يرجى تسجيل الدخول مجدداً"));
    }
    co_return *std::move(token);
}

QCoro::Task<CloudTokenRecord> ProviderAuth::requestToken(FormFields fields,
                                                         std::optional<QString> keepRefreshToken) {
    // A configured proxy replaces the provider's token URL, and the secret below is then left out
    // of the form.
    const QUrl target = config_.tokenProxyUrl.value_or(config_.tokenUrl);
    fields.append({QStringLiteral("client_id"), config_.clientId});
    if (!config_.tokenProxyUrl && config_.clientSecret && !config_.clientSecret->isEmpty()) {
        fields.append({QStringLiteral("client_secret"), *config_.clientSecret});
    }
    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
    const CloudHttpResponse response =
        co_await http_->send(QByteArrayLiteral("POST"), request, formEncode(fields));
    // The clock is reached through the token store, so the store must still be there after the
    // wait for the network.
    requireTokenStore();
    co_return tokenRecordOf(response, std::move(keepRefreshToken), tokens_.clock().nowMicros());
}

// The strings are taken by value because the coroutine keeps its parameters across suspension,
// where a reference could outlive the caller's string.
QCoro::Task<OAuthCallbackResult> ProviderAuth::runLoopbackRedirect(QString challenge,
                                                                   QString state) {
    // Declared before the server, whose handler refers to it, so it is destroyed after the server
    // on every way out.
    RedirectWait redirect;
    LoopbackServer server(
        [&redirect](const LoopbackRequest& request) {
            return handleOAuthCallback(
                request, [&redirect](const FormFields& params) { redirect.complete(params); });
        },
        settings_.loopback);
    // Must come before the URI is built, since the port is known only once the server listens, and
    // before the browser opens, so that a quick redirect finds it.
    server.listen();
    // Also when the server listens on ::1 only: the name is what providers register.
    const QString redirectUri = QStringLiteral("http://localhost:%1").arg(server.port());

    if (!openInBrowser(buildAuthorizeParams(redirectUri, challenge, state))) {
        throw CloudError(QStringLiteral("تعذر فتح المتصفح لتسجيل الدخول"));
    }
    TimerSource& timers = settings_.timers ? *settings_.timers : qtTimerSource();
    std::optional<FormFields> params = co_await redirect.wait(timers, settings_.wait);
    if (!params) {
        throw CloudError(QStringLiteral("انتهت مهلة تسجيل الدخول"));
    }
    try {
        bringWindowToFront();
    } catch (...) {
        // Only a convenience: the sign-in goes on either way.
    }
    // By now the result page has been handed to its socket, and close() lets it finish while the
    // port stops accepting. On a throw the server's destructor does the same.
    server.close();
    co_return OAuthCallbackResult{*std::move(params), redirectUri};
}

const CloudTokenStore& ProviderAuth::tokenStore() const {
    requireTokenStore();
    return tokens_;
}

// tokens_ is a plain reference and cannot show that its store has gone; tokensLife_ can. Call this
// after a co_await and before using tokens_ again.
void ProviderAuth::requireTokenStore() const {
    if (!tokensLife_) {
        throw CloudError(translate(u"تعذرت المزامنة"));
    }
}

QUrl ProviderAuth::buildAuthorizeParams(const QString& redirectUri, const QString& challenge,
                                        const QString& state) const {
    FormFields fields{{QStringLiteral("response_type"), QStringLiteral("code")},
                      {QStringLiteral("client_id"), config_.clientId},
                      {QStringLiteral("redirect_uri"), redirectUri},
                      {QStringLiteral("scope"), config_.scopes.join(u' ')},
                      {QStringLiteral("state"), state},
                      {QStringLiteral("code_challenge"), challenge},
                      {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}};
    // Extras are appended without looking for duplicates, so one that repeats a standard name is
    // sent as a second field.
    fields += config_.extraParams;
    QUrl url = config_.authorizeUrl;
    // Replaces any query the configured URL already has. The fields are already encoded, and
    // strict mode takes them as they are instead of trying to correct them.
    url.setQuery(QString::fromLatin1(formEncode(fields)), QUrl::StrictMode);
    return url;
}

bool ProviderAuth::openInBrowser(const QUrl& url) const {
    // A function given in the settings takes the place of the system browser; false from either
    // ends the sign-in in runLoopbackRedirect.
    return settings_.openInBrowser ? settings_.openInBrowser(url) : openInSystemBrowser(url);
}

void ProviderAuth::bringWindowToFront() const {
    if (settings_.bringWindowToFront) {
        settings_.bringWindowToFront();
    }
}

}  // namespace velnor
