// Runs against the real secret store of the test session (gnome-keyring over D-Bus).
#include "platform/secure_storage.h"

#include "support/run_sync.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::runSync;

class SecureStorageTest : public ::testing::Test {
protected:
    SecureStorage storage_{test::testSecureStorageService()};
};

TEST_F(SecureStorageTest, WritesReadsReplacesAndRemoves) {
    const QString key = QStringLiteral("roundtrip");
    runSync(storage_.remove(key));
    EXPECT_EQ(runSync(storage_.read(key)), std::nullopt);

    runSync(storage_.write(key, QStringLiteral("قيمة سرية {\"a\":1}")));
    EXPECT_EQ(runSync(storage_.read(key)), QStringLiteral("قيمة سرية {\"a\":1}"));

    runSync(storage_.write(key, QStringLiteral("second")));
    EXPECT_EQ(runSync(storage_.read(key)), QStringLiteral("second"));

    runSync(storage_.remove(key));
    EXPECT_EQ(runSync(storage_.read(key)), std::nullopt);
}

TEST_F(SecureStorageTest, RemovingAMissingEntrySucceeds) {
    EXPECT_NO_THROW(runSync(storage_.remove(QStringLiteral("never-written"))));
}

TEST_F(SecureStorageTest, ServicesKeepTheirEntriesApart) {
    const SecureStorage other(test::testSecureStorageService() + QStringLiteral("-other"));
    const QString key = QStringLiteral("shared-name");
    runSync(storage_.write(key, QStringLiteral("mine")));
    runSync(other.remove(key));
    EXPECT_EQ(runSync(other.read(key)), std::nullopt);
    EXPECT_EQ(runSync(storage_.read(key)), QStringLiteral("mine"));
    runSync(storage_.remove(key));
}

TEST_F(SecureStorageTest, EmptyValueIsStoredNotAbsent) {
    const QString key = QStringLiteral("empty");
    runSync(storage_.write(key, QString()));
    const auto value = runSync(storage_.read(key));
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(value->isEmpty());
    runSync(storage_.remove(key));
}

}  // namespace
}  // namespace velnor
