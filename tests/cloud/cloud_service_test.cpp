// Runs against the real secret store of the test session.
#include "cloud/cloud_service.h"

#include "base/translation.h"
#include "store/store_errors.h"
#include "support/fake_cloud_client.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::runSync;

// The store key of the active provider's id. The fixture's cleanup and the tests share it, so what
// is removed around a test is the same entry that the test writes and the service restores from.
const QString kActive = QString::fromUtf16(secure_entries::activeProvider);

using FakeClient = test::FakeCloudClient;

// A store in which only reading fails. Writes and removals finish without effect, so a
// SecureStorageError seen by a test that uses it can come only from the read.
class FailingStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString) const override {
        // Thrown inside a coroutine, so the error is kept in the task and reaches whoever awaits
        // it, not the code that merely calls read().
        throw SecureStorageError(QStringLiteral("no secret service"));
        // Never reached, but it must stay: the co_return makes this function a coroutine. Without
        // it the body would be a plain function that throws straight at the call.
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString, QString) const override { co_return; }
    QCoro::Task<> remove(QString) const override { co_return; }
};

class CloudServiceTest : public ::testing::Test {
protected:
    // The entry lives in the real store and outlasts the process, so it is removed before a test
    // as well as after it. A run that was cut off would otherwise leave a provider for the next
    // one to restore.
    void SetUp() override { runSync(secrets_.remove(kActive)); }
    void TearDown() override { runSync(secrets_.remove(kActive)); }

    // The suffix gives this fixture a service name of its own, apart from the tests below that use
    // the plain name and from the chip's tests, so their entries do not mix.
    SecureStorage secrets_{test::testSecureStorageService() + QStringLiteral("-cloud")};
};

TEST_F(CloudServiceTest, RestoresAStoredSignedInProviderAndIsReadyEitherWay) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        bool signedIn;
        std::optional<QString> active;
    };
    // The restored provider needs three things at once: a stored id, a client for that id and a
    // client that is signed in. Each of the rows without an active provider lacks exactly one of
    // them.
    const Case cases[] = {
        {"nothing stored", std::nullopt, true, std::nullopt},
        {"signed in", QStringLiteral("google"), true, QStringLiteral("google")},
        {"tokens gone", QStringLiteral("google"), false, std::nullopt},
        {"unknown provider", QStringLiteral("dropbox"), true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) {
            runSync(secrets_.write(kActive, *c.stored));
        } else {
            // The store keeps its value from row to row, so a row with nothing stored has to
            // remove the entry instead of just skipping the write.
            runSync(secrets_.remove(kActive));
        }
        auto cloud = createCloudService(secrets_);
        cloud->clients.insert(QStringLiteral("google"),
                              std::make_shared<FakeClient>(QStringLiteral("google"), c.signedIn));
        // The raw setting is read back as stored, whether or not it can be used: "dropbox" comes
        // back here although the service has no such client and ends with no active provider.
        EXPECT_EQ(runSync(readActiveProviderSetting(secrets_)), c.stored);
        // Readiness marks the end of the restore, not the creation of the service. It has to
        // become true in the rows that restore nothing too, or code waiting for it would wait for
        // ever.
        EXPECT_FALSE(cloud->ready.value());
        runSync(restoreActiveProvider(*cloud));
        EXPECT_TRUE(cloud->ready.value());
        EXPECT_EQ(cloud->activeProvider.value(), c.active);
        EXPECT_EQ(cloud->activeCloudClient() != nullptr, c.active.has_value());
    }
}

TEST(CloudService, AFailingKeyringStillMakesTheServiceReadyAndPassesTheFailureOn) {
    FailingStore failing;
    auto cloud = createCloudService(failing);
    // Both halves matter: the caller receives the store's error, and ready is set all the same. A
    // restore that set ready only after a successful read would pass this line and fail the next.
    EXPECT_THROW(runSync(restoreActiveProvider(*cloud)), SecureStorageError);
    EXPECT_TRUE(cloud->ready.value());
    EXPECT_EQ(cloud->activeProvider.value(), std::nullopt);
}

TEST(CloudService, AProviderCountsAsActiveOnlyWithAClient) {
    SecureStorage secrets(test::testSecureStorageService());
    CloudService cloud(secrets);
    cloud.activeProvider.setValue(QStringLiteral("microsoft"));
    // The id alone is not enough. The same service answers differently once the client is inserted
    // below, so the result must follow the current clients and not one remembered from when the id
    // was set.
    EXPECT_EQ(cloud.activeCloudClient(), nullptr);
    cloud.clients.insert(QStringLiteral("microsoft"),
                         std::make_shared<FakeClient>(QStringLiteral("microsoft"), true));
    EXPECT_NE(cloud.activeCloudClient(), nullptr);
}

// The notifications of a cloud service, in order, each with the value it changed to.
class NotificationLog {
public:
    // The lambdas keep this object and the service by reference and are connected without a
    // context object, so the log must stay where it is and no value may change after it is gone.
    // Each entry reads the value at the moment of the signal, which is why a log shows order as
    // well as content.
    explicit NotificationLog(CloudService& cloud) {
        QObject::connect(&cloud.status, &Notifier::changed, [this, &cloud] {
            log << QStringLiteral("status ") + enumName(cloud.status.value());
        });
        QObject::connect(&cloud.activeProvider, &Notifier::changed, [this, &cloud] {
            log << QStringLiteral("activeProvider ") +
                       cloud.activeProvider.value().value_or(QStringLiteral("-"));
        });
        QObject::connect(&cloud.lastError, &Notifier::changed, [this, &cloud] {
            log << QStringLiteral("lastError ") +
                       cloud.lastError.value().value_or(QStringLiteral("-"));
        });
        QObject::connect(&cloud.lastSync, &Notifier::changed, [this, &cloud] {
            // An empty value is logged as "-", so a reset to nothing can be told from a new time.
            log << QStringLiteral("lastSync ") + (cloud.lastSync.value()
                                                      ? QString::number(*cloud.lastSync.value())
                                                      : QStringLiteral("-"));
        });
    }
    QStringList log;
};

TEST_F(CloudServiceTest, FailuresMapOntoStatusErrorAndProvider) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        SyncStatus status;
        std::optional<QString> lastError;
        std::optional<QString> active;
        std::optional<QString> stored;
    };
    const QString google = QStringLiteral("google");
    const QString old = QStringLiteral("older failure");
    // Only the expired sign-in drops the provider, in memory and in the store. Being offline sets
    // the status but leaves the older error in place. Errors of the cloud's own types show their
    // text, while a foreign exception gets a general message, so the address and token in its text
    // do not reach the user.
    const Case cases[] = {
        {"expired sign-in", std::make_exception_ptr(CloudAuthExpiredError(QStringLiteral("x"))),
         SyncStatus::error, QStringLiteral("x"), std::nullopt, std::nullopt},
        {"no network", std::make_exception_ptr(CloudNetworkError()), SyncStatus::offline, old,
         google, google},
        {"status error",
         std::make_exception_ptr(CloudError(QStringLiteral("فشل الاتصال بالخدمة السحابية (500)"))),
         SyncStatus::error, QStringLiteral("فشل الاتصال بالخدمة السحابية (500)"), google, google},
        {"board missing", std::make_exception_ptr(BoardMissingError(QStringLiteral("y"))),
         SyncStatus::error, QStringLiteral("y"), google, google},
        {"foreign failure",
         std::make_exception_ptr(std::runtime_error("Error transferring https://host/x?token=1")),
         SyncStatus::error, QStringLiteral("تعذرت المزامنة"), google, google},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cloud = createCloudService(secrets_);
        cloud->clients.insert(google, std::make_shared<FakeClient>(google));
        // The stored setting and the value in memory are set separately, and both anew for each
        // row, because the expired sign-in row leaves the store empty for the row after it.
        runSync(cloud->saveActiveProvider(google));
        cloud->activeProvider.setValue(google);
        // A known earlier error shows whether the handler replaced the text or left it alone,
        // which an empty start could not tell apart in the offline row.
        cloud->lastError.setValue(old);
        cloud->handleSyncError(c.failure);
        // handleSyncError returns without a task to wait for, so the removal of the setting may
        // still be running. Reading the store before it has finished could still find the old id.
        runSync(cloud->settingRemovalFinished());
        EXPECT_EQ(cloud->status.value(), c.status);
        EXPECT_EQ(cloud->lastError.value(), c.lastError);
        EXPECT_EQ(cloud->activeProvider.value(), c.active);
        EXPECT_EQ(runSync(readActiveProviderSetting(secrets_)), c.stored);
    }
}

TEST_F(CloudServiceTest, SwitchingSignsInAndSetsTheProviderLast) {
    auto cloud = createCloudService(secrets_);
    auto microsoft = std::make_shared<FakeClient>(QStringLiteral("microsoft"), false);
    cloud->clients.insert(QStringLiteral("microsoft"), microsoft);
    // Set before the log is attached, so the log holds only what the switch itself changes.
    cloud->lastError.setValue(QStringLiteral("older failure"));
    NotificationLog notes(*cloud);
    runSync(cloud->switchCloudProvider(QStringLiteral("microsoft")));
    // The provider comes last so that whoever reacts to its change already finds the old error
    // cleared and the status back at idle.
    EXPECT_EQ(notes.log, (QStringList{QStringLiteral("status syncing"),
                                      QStringLiteral("lastError -"), QStringLiteral("status idle"),
                                      QStringLiteral("activeProvider microsoft")}));
    EXPECT_EQ(microsoft->calls, QStringList{QStringLiteral("signIn")});
    EXPECT_EQ(runSync(readActiveProviderSetting(secrets_)), QStringLiteral("microsoft"));

    notes.log.clear();
    // There is no client for this id, so the switch must do nothing at all: not even a passing
    // "syncing" may appear in the log.
    runSync(cloud->switchCloudProvider(QStringLiteral("dropbox")));
    EXPECT_TRUE(notes.log.isEmpty()) << notes.log.join(u", ").toStdString();
}

TEST_F(CloudServiceTest, ARefusedSignInKeepsTheWorkingProvider) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        QString lastError;
    };
    // The first row uses the error type that ends the session when a sync reports it. Here it
    // comes from the provider being tried, so it must not sign the user out of the one that works.
    const Case cases[] = {
        {"refused token request",
         std::make_exception_ptr(CloudAuthExpiredError(QStringLiteral("انتهت صلاحية الدخول"))),
         QStringLiteral("انتهت صلاحية الدخول")},
        {"time-out", std::make_exception_ptr(CloudError(QStringLiteral("انتهت مهلة تسجيل الدخول"))),
         QStringLiteral("انتهت مهلة تسجيل الدخول")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cloud = createCloudService(secrets_);
        const QString google = QStringLiteral("google");
        cloud->clients.insert(google, std::make_shared<FakeClient>(google));
        auto microsoft = std::make_shared<FakeClient>(QStringLiteral("microsoft"), false);
        cloud->clients.insert(QStringLiteral("microsoft"), microsoft);
        runSync(cloud->saveActiveProvider(google));
        cloud->activeProvider.setValue(google);
        microsoft->failNext(QStringLiteral("signIn"), c.failure);
        runSync(cloud->switchCloudProvider(QStringLiteral("microsoft")));
        // Waits for a removal that should not have been started. Without it, a wrongly removed
        // setting could go unnoticed because the store was read too early.
        runSync(cloud->settingRemovalFinished());
        EXPECT_EQ(cloud->status.value(), SyncStatus::error);
        EXPECT_EQ(cloud->lastError.value(), c.lastError);
        EXPECT_EQ(cloud->activeProvider.value(), google);
        EXPECT_EQ(runSync(readActiveProviderSetting(secrets_)), google);
    }
}

TEST_F(CloudServiceTest, SigningOutResetsInOrderAndForgetsTheSetting) {
    // Nothing active: an id without a client.
    auto cloud = createCloudService(secrets_);
    runSync(cloud->saveActiveProvider(QStringLiteral("microsoft")));
    cloud->activeProvider.setValue(QStringLiteral("microsoft"));
    cloud->lastError.setValue(QStringLiteral("older failure"));
    cloud->lastSync.setValue(1'700'000'000'000'000);
    cloud->status.setValue(SyncStatus::error);
    NotificationLog notes(*cloud);
    runSync(cloud->signOutCloud());
    // The same rule as when switching: error, time and status are settled before the provider
    // changes. The log starts after the four values were set, so these entries are the sign-out's
    // own.
    EXPECT_EQ(notes.log,
              (QStringList{QStringLiteral("lastError -"), QStringLiteral("lastSync -"),
                           QStringLiteral("status idle"), QStringLiteral("activeProvider -")}));
    EXPECT_EQ(runSync(readActiveProviderSetting(secrets_)), std::nullopt);

    // An active client is signed out first; a failure there reaches the caller and changes
    // nothing.
    auto google = std::make_shared<FakeClient>(QStringLiteral("google"));
    cloud->clients.insert(QStringLiteral("google"), google);
    runSync(cloud->saveActiveProvider(QStringLiteral("google")));
    cloud->activeProvider.setValue(QStringLiteral("google"));
    // Only the next signOut fails. The second call below therefore goes through on the same
    // service, which shows that a failed sign-out can be tried again.
    google->failNext(QStringLiteral("signOut"),
                     std::make_exception_ptr(SecureStorageError(QStringLiteral("locked"))));
    EXPECT_THROW(runSync(cloud->signOutCloud()), SecureStorageError);
    EXPECT_EQ(cloud->activeProvider.value(), QStringLiteral("google"));
    runSync(cloud->signOutCloud());
    EXPECT_FALSE(google->signedIn);
    EXPECT_EQ(cloud->activeProvider.value(), std::nullopt);
    EXPECT_EQ(runSync(readActiveProviderSetting(secrets_)), std::nullopt);
}

TEST(CloudService, LastSyncIsTheInjectedClocksNow) {
    SecureStorage secrets(test::testSecureStorageService());
    CloudService cloud(secrets);
    test::ManualClock clock(1'765'740'000'123'456);
    // The clock stands still unless a test moves it, so both calls below store the same number.
    cloud.clock = &clock;
    NotificationLog notes(cloud);
    cloud.setLastSyncedNow();
    cloud.setLastSyncedNow();
    EXPECT_EQ(cloud.lastSync.value(), 1'765'740'000'123'456);
    EXPECT_EQ(notes.log.size(), 1);  // the same value again notifies nothing
}

// A build offers a provider only with its client id; a sign-in ask names exactly those, in
// the service's order, and a build with none says that signing in is not available.
TEST(CloudService, ASignInAskNamesTheProvidersTheBuildOffers) {
    SecureStorage secrets(test::testSecureStorageService());
    const struct {
        const char* name;
        bool google;
        bool microsoft;
        const char16_t* arabic;
        const char* english;
    } builds[] = {
        {"Google only", true, false, u"سجّل الدخول بحساب Google Drive لاستيراد الملفات",
         "Sign in with Google Drive to import files"},
        {"OneDrive only", false, true, u"سجّل الدخول بحساب OneDrive لاستيراد الملفات",
         "Sign in with OneDrive to import files"},
        {"both", true, true, u"سجّل الدخول بحساب Google Drive أو OneDrive لاستيراد الملفات",
         "Sign in with Google Drive or OneDrive to import files"},
        {"none", false, false,
         u"تسجيل الدخول غير متاح في هذه النسخة، وتبقى لوحاتك محفوظة على هذا الجهاز.",
         "Signing in is not available in this version; your boards stay saved on this device."},
    };
    for (const auto& build : builds) {
        SCOPED_TRACE(build.name);
        CloudConfig config;
        // An empty client id means that the build does not offer the provider, so the four rows
        // cover each mix of the two ids.
        config.googleClientId = build.google ? QStringLiteral("google-id") : QString();
        config.microsoftClientId = build.microsoft ? QStringLiteral("microsoft-id") : QString();
        const auto cloud = createCloudService(secrets, config);
        for (const char* language : {"ar", "en"}) {
            // The language is shared by the whole program, and the text is made in the language
            // set at the time of the call, so one service serves both languages.
            uiLanguage().setValue(QString::fromLatin1(language));
            // The names replace {0}: with both ids the Arabic text reads "Google Drive أو
            // OneDrive". With none, the whole sentence gives way to the one saying that signing in
            // is not available, and {0} is not used.
            EXPECT_EQ(
                signInAsk(*cloud, u"سجّل الدخول بحساب {0} لاستيراد الملفات"),
                isArabicUi() ? QString::fromUtf16(build.arabic) : QString::fromUtf8(build.english))
                << language;
        }
    }
    // Put back to Arabic, which the tests that follow expect to find.
    uiLanguage().setValue(QStringLiteral("ar"));
}

}  // namespace
}  // namespace velnor
