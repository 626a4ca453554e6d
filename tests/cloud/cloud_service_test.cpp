// Runs against the real secret store of the test session.
#include "cloud/cloud_service.h"

#include "support/fake_cloud_client.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::runSync;

const QString kActive = QString::fromUtf16(secure_entries::activeProvider);

using FakeClient = test::FakeCloudClient;

class FailingStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString) const override {
        throw SecureStorageError(QStringLiteral("no secret service"));
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString, QString) const override { co_return; }
    QCoro::Task<> remove(QString) const override { co_return; }
};

class CloudServiceTest : public ::testing::Test {
protected:
    void SetUp() override { runSync(secrets_.remove(kActive)); }
    void TearDown() override { runSync(secrets_.remove(kActive)); }

    SecureStorage secrets_{test::testSecureStorageService() + QStringLiteral("-cloud")};
};

TEST_F(CloudServiceTest, RestoresAStoredSignedInProviderAndIsReadyEitherWay) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        bool signedIn;
        std::optional<QString> active;
    };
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
            runSync(secrets_.remove(kActive));
        }
        auto cloud = createCloudService(secrets_);
        cloud->clients.insert(QStringLiteral("google"),
                              std::make_shared<FakeClient>(QStringLiteral("google"), c.signedIn));
        EXPECT_EQ(runSync(readActiveProviderSetting(secrets_)), c.stored);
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
    EXPECT_THROW(runSync(restoreActiveProvider(*cloud)), SecureStorageError);
    EXPECT_TRUE(cloud->ready.value());
    EXPECT_EQ(cloud->activeProvider.value(), std::nullopt);
}

TEST(CloudService, AProviderCountsAsActiveOnlyWithAClient) {
    SecureStorage secrets(test::testSecureStorageService());
    CloudService cloud(secrets);
    cloud.activeProvider.setValue(QStringLiteral("microsoft"));
    EXPECT_EQ(cloud.activeCloudClient(), nullptr);
    cloud.clients.insert(QStringLiteral("microsoft"),
                         std::make_shared<FakeClient>(QStringLiteral("microsoft"), true));
    EXPECT_NE(cloud.activeCloudClient(), nullptr);
}

}  // namespace
}  // namespace velnor
