// The browser sign-in end to end against a fake provider and a test browser on 127.0.0.1,
// with the real secret store of the test session. Time that the sign-in waits on is a
// manual clock; only the network round trips are real.
#include "cloud/provider_auth.h"

#include "cloud/cloud_service.h"
#include "cloud/drive_clients.h"
#include "cloud/fake_oauth_provider.h"
#include "store/store_errors.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::FakeOAuthProvider;
using test::runSync;

const QString kGoogle = QString::fromUtf16(googleProviderId);
const QString kMicrosoft = QString::fromUtf16(microsoftProviderId);

QStringList namesOf(const FormFields& fields) {
    QStringList names;
    for (const auto& field : fields) {
        names << field.first;
    }
    return names;
}

// The text of a failure, or "" when there was none.
template <typename F>
QString failureOf(F&& run) {
    try {
        run();
    } catch (const UserFacingError& error) {
        return error.message();
    }
    return {};
}

class SignInTest : public ::testing::Test {
protected:
    void SetUp() override { clearRecords(); }
    void TearDown() override { clearRecords(); }

    void clearRecords() {
        runSync(secrets_.remove(QStringLiteral("tokens_google")));
        runSync(secrets_.remove(QStringLiteral("tokens_microsoft")));
        runSync(secrets_.remove(QString::fromUtf16(secure_entries::activeProvider)));
    }

    CloudConfig config() {
        CloudConfig c;
        c.googleAuthorizeUrl = fake_.authorizeUrl();
        c.googleTokenUrl = fake_.tokenUrl();
        c.microsoftAuthorizeUrl = fake_.authorizeUrl();
        c.microsoftTokenUrl = fake_.tokenUrl();
        c.googleClientId = fake_.clientId;
        c.microsoftClientId = fake_.clientId;
        c.signIn.openInBrowser = [this](const QUrl& url) { return browser_.open(url); };
        c.signIn.bringWindowToFront = [this] { ++fronted_; };
        c.signIn.timers = &timers_;
        c.signIn.loopback.bind = [this](QTcpServer& server, const QHostAddress& address) {
            const bool listening = failIpv4_ && address == QHostAddress(QHostAddress::LocalHost)
                                       ? false
                                       : server.listen(address, 0);
            bound_ << (listening ? address.toString()
                                 : QStringLiteral("failed ") + address.toString());
            port_ = server.serverPort();
            return listening;
        };
        c.clock = &clock_;
        return c;
    }

    std::unique_ptr<ProviderAuth> auth(const QString& provider, const CloudConfig& c) {
        return std::make_unique<ProviderAuth>(
            provider, provider == kGoogle ? googleOAuthConfig(c) : microsoftOAuthConfig(c), tokens_,
            http_, c.signIn);
    }

    std::optional<CloudTokenRecord> stored(const QString& provider) {
        return runSync(tokens_.loadStoredTokens(provider));
    }

    // Whether something still accepts connections on the sign-in's port.
    bool portAccepts() {
        try {
            runSync(http_->send(
                "GET", QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port_)))));
            return true;
        } catch (const CloudNetworkError&) {
            return false;
        }
    }

    SecureStorage secrets_{test::testSecureStorageService() + QStringLiteral("-signin")};
    test::ManualClock clock_;
    test::ManualTimerSource timers_{clock_};
    CloudTokenStore tokens_{secrets_, clock_};
    std::shared_ptr<CloudHttp> http_ = std::make_shared<CloudHttp>();
    FakeOAuthProvider fake_;
    test::TestBrowser browser_;
    int fronted_ = 0;
    bool failIpv4_ = false;
    QStringList bound_;
    quint16 port_ = 0;
};

TEST_F(SignInTest, BothProvidersSignInThroughTheBrowserAndStoreTheirTokens) {
    struct Case {
        QString provider;
        QByteArray rawScope;
        FormFields extras;
    };
    const Case cases[] = {
        {kGoogle,
         "scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.appdata",
         {{"access_type", "offline"}, {"prompt", "consent"}}},
        {kMicrosoft,
         "scope=Files.ReadWrite.AppFolder+offline_access",
         {{"prompt", "select_account"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider.toStdString());
        fake_.server.clearRequests();
        browser_.pages.clear();
        const auto before = clock_.nowMicros();
        runSync(auth(c.provider, config())->signInWithBrowser());

        ASSERT_EQ(fake_.server.log().size(), 2);
        const auto& authorize = fake_.server.log()[0];
        EXPECT_EQ(authorize.path, QStringLiteral("/authorize"));
        const QStringList standard{
            "response_type", "client_id",      "redirect_uri",         "scope",
            "state",         "code_challenge", "code_challenge_method"};
        EXPECT_EQ(namesOf(authorize.query), standard + namesOf(c.extras));
        EXPECT_EQ(authorize.query.mid(standard.size()), c.extras);
        EXPECT_TRUE(authorize.rawQuery.contains("&" + c.rawScope + "&"))
            << authorize.rawQuery.data();
        const QString redirectUri = authorize.queryValue(u"redirect_uri").value();
        EXPECT_EQ(redirectUri, QStringLiteral("http://localhost:%1").arg(port_));
        EXPECT_EQ(authorize.queryValue(u"response_type"), QStringLiteral("code"));
        EXPECT_EQ(authorize.queryValue(u"client_id"), fake_.clientId);
        EXPECT_EQ(authorize.queryValue(u"state")->size(), 24);
        EXPECT_EQ(authorize.queryValue(u"code_challenge")->size(), 43);
        EXPECT_EQ(authorize.queryValue(u"code_challenge_method"), QStringLiteral("S256"));

        const auto& token = fake_.server.log()[1];
        EXPECT_EQ(token.path, QStringLiteral("/token"));
        const FormFields form = formDecode(token.body);
        EXPECT_EQ(namesOf(form), (QStringList{"grant_type", "code", "redirect_uri", "code_verifier",
                                              "client_id"}));
        EXPECT_EQ(formValue(form, u"redirect_uri"), redirectUri);
        EXPECT_EQ(formValue(form, u"code_verifier")->size(), 64);

        const auto record = stored(c.provider);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->accessToken, fake_.accessTokens.last());
        EXPECT_EQ(record->refreshToken, fake_.refreshTokens.last());
        EXPECT_EQ(record->expiresAt, before + 3599'000'000LL);

        // authorize and the redirect; the browser may read the last answer after the sign-in.
        test::runUntil([&] { return browser_.pages.size() >= 2; });
        EXPECT_TRUE(
            browser_.pages.last().contains(QStringLiteral("تم تسجيل الدخول بنجاح").toUtf8()));
        EXPECT_FALSE(portAccepts());
    }
    EXPECT_EQ(fronted_, 2);
    EXPECT_EQ(bound_, (QStringList{"127.0.0.1", "127.0.0.1"}));
}

TEST_F(SignInTest, TheSecretGoesOnlyToTheProvidersOwnTokenUrl) {
    struct Case {
        const char* name;
        bool proxy;
        std::optional<QString> secret;
        std::optional<int> expiresIn;
        QString path;
        std::int64_t lifetimeSeconds;
    };
    const Case cases[] = {
        {"proxy, no secret", true, std::nullopt, 1800, "/proxy/token", 1800},
        {"proxy keeps a configured secret home", true, "s3cret", 1800, "/proxy/token", 1800},
        {"own client with a secret", false, "s3cret", std::nullopt, "/token", 3600},
        {"own client without one", false, std::nullopt, 59, "/token", 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.server.clearRequests();
        fake_.clientSecret = c.proxy ? std::nullopt : c.secret;
        fake_.expiresIn = c.expiresIn;
        CloudConfig cfg = config();
        if (c.proxy) {
            cfg.googleTokenProxyUrl = fake_.proxyUrl();
        }
        cfg.googleClientSecret = c.secret.value_or(QString());
        const auto before = clock_.nowMicros();
        runSync(auth(kGoogle, cfg)->signInWithBrowser());
        const auto requests = fake_.tokenRequests();
        ASSERT_EQ(requests.size(), 1);
        const auto& token = requests.front();
        EXPECT_EQ(token.path, c.path);
        EXPECT_EQ(formValue(formDecode(token.body), u"client_secret"),
                  c.proxy ? std::nullopt : c.secret);
        EXPECT_EQ(stored(kGoogle)->expiresAt, before + c.lifetimeSeconds * 1'000'000);
    }
}

TEST_F(SignInTest, OnlyARedirectWithTheSentStateCountsAndItsErrorTextToo) {
    using Authorize = FakeOAuthProvider::Authorize;
    struct Case {
        const char* name;
        Authorize authorize;
        std::optional<QByteArray> strayFirst;
        QString failure;
        bool successPage;
    };
    const QString invalid = QStringLiteral("استجابة تسجيل الدخول غير صالحة");
    const Case cases[] = {
        {"the provider refuses", Authorize::error, std::nullopt, "The user said no", false},
        {"code and error: the error wins", Authorize::codeAndError, std::nullopt,
         "The user said no", true},
        {"another state", Authorize::wrongState, std::nullopt, invalid, true},
        {"no state", Authorize::noState, std::nullopt, invalid, true},
        {"a stray error without the state first", Authorize::code,
         QByteArray("error=x&error_description=Injected+text"), invalid, false},
        {"a stray code with a guessed state first", Authorize::code,
         QByteArray("code=evil&state=guess"), invalid, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.server.clearRequests();
        fake_.authorize = c.authorize;
        browser_.strayQueryFirst = c.strayFirst;
        browser_.pages.clear();
        browser_.statuses.clear();
        const int finishedBefore = browser_.finished;
        const auto signIn = auth(kMicrosoft, config());
        EXPECT_EQ(failureOf([&] { runSync(signIn->signInWithBrowser()); }), c.failure);
        EXPECT_TRUE(fake_.tokenRequests().isEmpty());
        EXPECT_EQ(stored(kMicrosoft), std::nullopt);
        EXPECT_FALSE(portAccepts());
        // The sign-in may end before the browser has read the answer to the redirect it
        // handled. The browser's whole visit ends first, so that no late answer of this row
        // lands among the pages of the next.
        test::runUntil([&] { return browser_.finished > finishedBefore; });
        // The page the first handled redirect got.
        const QByteArray page = browser_.pages[1];
        EXPECT_EQ(page.contains(QStringLiteral("تم تسجيل الدخول بنجاح").toUtf8()), c.successPage)
            << "pages: " << browser_.pages.join("\n----\n").toStdString() << " statuses "
            << browser_.statuses.size() << " " << browser_.statuses.value(1) << " "
            << browser_.statuses.value(2);
    }
}

TEST_F(SignInTest, ASiteIconRequestGetsAnEmptyPageAndTheWaitGoesOn) {
    browser_.askForIconFirst = true;
    runSync(auth(kGoogle, config())->signInWithBrowser());
    ASSERT_TRUE(stored(kGoogle).has_value());
    // authorize (302), the icon, the redirect.
    test::runUntil([&] { return browser_.pages.size() >= 3; });
    ASSERT_EQ(browser_.pages.size(), 3);
    EXPECT_EQ(browser_.statuses, (QList<int>{302, 200, 200}));
    EXPECT_TRUE(browser_.pages[1].isEmpty());

    const QString page = QString::fromUtf8(browser_.pages[2]);
    EXPECT_TRUE(page.startsWith(u"<!doctype html>"));
    EXPECT_TRUE(page.contains(u"<html dir=\"rtl\" lang=\"ar\">"));
    EXPECT_TRUE(page.contains(u"<meta charset=\"utf-8\">"));
    EXPECT_TRUE(page.contains(u"<title>تسجيل الدخول</title>"));
    EXPECT_TRUE(page.contains(u"setTimeout(function(){window.close()},1200)"));
    EXPECT_TRUE(page.contains(
        u"font-family:Segoe UI,Tahoma,sans-serif;text-align:center;padding-top:80px"));
    EXPECT_FALSE(page.contains(fake_.codes.last()));
    const QUrl redirect(browser_.redirects.last());
    EXPECT_FALSE(page.contains(QUrlQuery(redirect).queryItemValue(QStringLiteral("state"))));
    EXPECT_EQ(QString::fromUtf8(oauthResultPage(false)).contains(u"تعذر تسجيل الدخول"), true);
}

TEST_F(SignInTest, TimeOutAndAnUnopenableBrowserEndTheSignInWithThePortClosed) {
    fake_.authorize = FakeOAuthProvider::Authorize::noAnswer;
    CloudConfig waiting = config();
    waiting.signIn.wait = std::chrono::seconds(300);
    waiting.signIn.openInBrowser = [this](const QUrl& url) {
        browser_.open(url);
        // Once the sign-in waits, let the five minutes pass.
        QTimer::singleShot(0, [this] { timers_.advance(std::chrono::seconds(300)); });
        return true;
    };
    EXPECT_EQ(failureOf([&] { runSync(auth(kGoogle, waiting)->signInWithBrowser()); }),
              QStringLiteral("انتهت مهلة تسجيل الدخول"));
    EXPECT_FALSE(portAccepts());

    CloudConfig realOpener = config();
    realOpener.signIn.openInBrowser = nullptr;  // QDesktopServices, which offscreen refuses
    EXPECT_EQ(failureOf([&] { runSync(auth(kGoogle, realOpener)->signInWithBrowser()); }),
              QStringLiteral("تعذر فتح المتصفح لتسجيل الدخول"));
    EXPECT_FALSE(portAccepts());
    EXPECT_EQ(fronted_, 0);
    EXPECT_EQ(stored(kGoogle), std::nullopt);
    EXPECT_EQ(SignInSettings{}.wait, std::chrono::seconds(300));
}

TEST_F(SignInTest, FallsBackToIpv6WhenTheIpv4BindFails) {
    failIpv4_ = true;
    browser_.host = QStringLiteral("::1");
    runSync(auth(kMicrosoft, config())->signInWithBrowser());
    EXPECT_EQ(bound_, (QStringList{"failed 127.0.0.1", "::1"}));
    EXPECT_TRUE(stored(kMicrosoft).has_value());
    EXPECT_EQ(fake_.server.log()[0].queryValue(u"redirect_uri"),
              QStringLiteral("http://localhost:%1").arg(port_));
}

TEST_F(SignInTest, AccessTokensAreRefreshedOnlyNearExpiryAndARefusalSignsOut) {
    struct Case {
        const char* name;
        std::int64_t expiresInSeconds;
        std::optional<QString> refreshToken;
        std::optional<int> tokenStatus;
        bool closedPort;
        int tokenRequests;
        std::optional<QString> result;  // "new": a refreshed token; "old": the stored one
        QString failure;
        bool recordKept;
    };
    const QString expired = QStringLiteral("انتهت صلاحية تسجيل الدخول، يرجى تسجيل الدخول مجدداً");
    const Case cases[] = {
        {"expiring in 100 s: refreshed", 100, "refresh-old", std::nullopt, false, 1, "new", "",
         true},
        {"expiring in 130 s: used as it is", 130, "refresh-old", std::nullopt, false, 0, "old", "",
         true},
        {"refresh refused with 400", 100, "refresh-old", 400, false, 1, std::nullopt, "", false},
        {"refresh refused with 401", 100, "refresh-old", 401, false, 1, std::nullopt, "", false},
        {"provider fails with 500", 100, "refresh-old", 500, false, 1, std::nullopt,
         QStringLiteral("فشل الحصول على صلاحية الوصول (500)"), true},
        {"provider unreachable", 100, "refresh-old", std::nullopt, true, 0, std::nullopt,
         QStringLiteral("لا يوجد اتصال، والمحتوى محفوظ على الجهاز"), true},
        {"expired without a refresh token", 100, std::nullopt, std::nullopt, false, 0, std::nullopt,
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.server.clearRequests();
        fake_.accessTokens.clear();
        fake_.refreshTokens = QStringList{QStringLiteral("refresh-old")};
        fake_.tokenStatus = c.tokenStatus;
        CloudConfig cfg = config();
        if (c.closedPort) {
            cfg.googleTokenUrl =
                QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(test::unusedLocalPort()));
        }
        const CloudTokenRecord old{QStringLiteral("old"), c.refreshToken,
                                   clock_.nowMicros() + c.expiresInSeconds * 1'000'000};
        runSync(tokens_.saveTokenRecord(kGoogle, old));
        const auto signIn = auth(kGoogle, cfg);

        std::optional<QString> token;
        QString failure = failureOf([&] { token = runSync(signIn->getAccessToken()); });
        EXPECT_EQ(failure, c.failure);
        if (c.closedPort) {
            EXPECT_THROW(runSync(signIn->getAccessToken()), CloudNetworkError);
        }
        EXPECT_EQ(fake_.tokenRequests().size(), c.tokenRequests);
        const bool refreshed = c.result == u"new";
        if (c.failure.isEmpty()) {
            EXPECT_EQ(token, refreshed ? std::optional(fake_.accessTokens.value(0)) : c.result);
        }
        const auto record = stored(kGoogle);
        EXPECT_EQ(record.has_value(), c.recordKept);
        if (record && refreshed) {
            EXPECT_EQ(record->accessToken, fake_.accessTokens.value(0));
            EXPECT_EQ(record->refreshToken, QStringLiteral("refresh-old"));
            EXPECT_EQ(record->expiresAt, clock_.nowMicros() + 3599'000'000LL);
        } else if (record) {
            EXPECT_EQ(*record, old);
        }
        if (!record) {
            EXPECT_EQ(failureOf([&] { runSync(signIn->requireAccessToken()); }), expired);
        }
    }
}

TEST_F(SignInTest, NoSecretReachesALogOrAnErrorText) {
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
    QStringList errors;
    const auto signIn = auth(kGoogle, config());
    runSync(signIn->signInWithBrowser());
    clock_.advanceMicros(3599'000'000LL);
    const std::optional<QString> refreshed = runSync(signIn->getAccessToken());
    EXPECT_EQ(refreshed, fake_.accessTokens.last());
    fake_.tokenStatus = 500;
    clock_.advanceMicros(3599'000'000LL);
    errors << failureOf([&] { runSync(signIn->getAccessToken()); });
    fake_.tokenStatus = 400;
    errors << failureOf([&] { runSync(signIn->getAccessToken()); });
    try {
        runSync(signIn->requireAccessToken());
    } catch (const std::exception& error) {
        errors << QString::fromUtf8(error.what());
    }
    qInstallMessageHandler(previous);

    ASSERT_EQ(fake_.accessTokens.size(), 2);
    const QStringList secrets =
        fake_.accessTokens + fake_.refreshTokens + fake_.codes + fake_.verifiers;
    ASSERT_EQ(fake_.verifiers.size(), 1);
    for (const QString& text : messages + errors) {
        for (const QString& secret : secrets) {
            EXPECT_FALSE(text.contains(secret)) << text.toStdString();
        }
        EXPECT_FALSE(text.contains(u"localhost:")) << text.toStdString();
    }
}

class CloudServiceSignInTest : public SignInTest {};

TEST_F(CloudServiceSignInTest, OnlyProvidersWithAClientIdGetAClient) {
    struct Case {
        const char* name;
        QString googleId;
        QString microsoftId;
        QStringList clients;
    };
    const Case cases[] = {
        {"none", "", "", {}},
        {"google only", "g", "", {"google"}},
        {"microsoft only", "", "m", {"microsoft"}},
        {"both", "g", "m", {"google", "microsoft"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudConfig cfg = config();
        cfg.googleClientId = c.googleId;
        cfg.microsoftClientId = c.microsoftId;
        const auto cloud = createCloudService(secrets_, cfg);
        EXPECT_EQ(cloud->clients.keys(), c.clients);
        for (const auto& client : cloud->clients) {
            EXPECT_EQ(client->displayName(), providerDisplayName(client->id()));
        }
    }
    EXPECT_EQ(createCloudService(secrets_)->clients.size(), 0);
    EXPECT_EQ(providerDisplayName(u"google"), QStringLiteral("Google Drive"));
    EXPECT_EQ(providerDisplayName(u"microsoft"), QStringLiteral("OneDrive"));
}

TEST_F(CloudServiceSignInTest, SwitchingSignsInStoresTheProviderAndANewServiceRestoresIt) {
    const auto cloud = createCloudService(secrets_, config());
    const std::shared_ptr<CloudClient> client = cloud->clients.value(kMicrosoft);
    ASSERT_TRUE(client);
    EXPECT_FALSE(runSync(client->isSignedIn()));
    runSync(cloud->switchCloudProvider(kMicrosoft));
    EXPECT_EQ(cloud->activeProvider.value(), kMicrosoft);
    EXPECT_EQ(cloud->status.value(), SyncStatus::idle);
    EXPECT_EQ(cloud->lastError.value(), std::nullopt);
    EXPECT_EQ(runSync(secrets_.read(QString::fromUtf16(secure_entries::activeProvider))),
              kMicrosoft);
    EXPECT_TRUE(runSync(client->isSignedIn()));
    EXPECT_EQ(runSync(static_cast<ProviderCloudClient&>(*client).requireAccessToken()),
              fake_.accessTokens.last());

    const auto restarted = createCloudService(secrets_, config());
    runSync(restoreActiveProvider(*restarted));
    EXPECT_EQ(restarted->activeProvider.value(), kMicrosoft);
    EXPECT_TRUE(restarted->ready.value());

    // A refused sign-in to the other provider leaves this one active and stored.
    fake_.tokenStatus = 400;
    runSync(restarted->switchCloudProvider(kGoogle));
    EXPECT_EQ(restarted->activeProvider.value(), kMicrosoft);
    EXPECT_EQ(restarted->status.value(), SyncStatus::error);
    EXPECT_EQ(restarted->lastError.value(), QStringLiteral("فشل الحصول على صلاحية الوصول (400)"));
    EXPECT_EQ(runSync(secrets_.read(QString::fromUtf16(secure_entries::activeProvider))),
              kMicrosoft);

    runSync(restarted->signOutCloud());
    EXPECT_FALSE(runSync(client->isSignedIn()));
    EXPECT_EQ(runSync(secrets_.read(QStringLiteral("tokens_microsoft"))), std::nullopt);
    EXPECT_EQ(runSync(secrets_.read(QString::fromUtf16(secure_entries::activeProvider))),
              std::nullopt);
}

}  // namespace
}  // namespace velnor
