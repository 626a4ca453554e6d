// Runs against the real secret store of the test session (gnome-keyring over D-Bus).
#include "platform/secure_storage.h"

#include "support/run_sync.h"
#include "support/test_env.h"

#include <qt6keychain/keychain.h>
#include <QEventLoop>

#include <memory>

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

// The entry as the platform store holds it, past SecureStorage's own reading.
std::optional<QString> rawEntry(const QString& service, const QString& key) {
    QKeychain::ReadPasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(key);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    if (job.error() == QKeychain::EntryNotFound) {
        return std::nullopt;
    }
    EXPECT_EQ(job.error(), QKeychain::NoError) << job.errorString().toStdString();
    return job.textData();
}

// Every entry of `key` in the platform store: the key itself, then its parts in order.
QStringList rawEntries(const QString& service, const QString& key) {
    QStringList found;
    if (const auto value = rawEntry(service, key)) {
        found << *value;
    }
    for (int generation = 0; generation < 4; ++generation) {
        for (int i = 0; i < 40; ++i) {
            if (const auto part = rawEntry(
                    service, QStringLiteral("%1~part%2.%3").arg(key).arg(generation).arg(i))) {
                found << *part;
            }
        }
    }
    return found;
}

TEST(SecureStorageParts, LargeValuesAreKeptInPartsUnderTheLimitAndStaleOnesGo) {
    const QString service = test::testSecureStorageService() + QStringLiteral("-parts");
    const SecureStorage storage(service, SecureStorageOptions{16});
    const QString key = QStringLiteral("tokens_microsoft");
    runSync(storage.remove(key));

    struct Case {
        const char* name;
        QString value;
        int entries;  // the key and its parts
    };
    const Case cases[] = {
        // 40 two-byte letters: 80 bytes in parts of 16.
        {"arabic over the limit", QString(40, QChar(0x0633)), 6},
        {"shorter, fewer parts", QStringLiteral("abcdefghijklmnopqrstuvwxyz"), 3},
        {"surrogate pairs stay whole", QString::fromUtf8("😀😀😀😀😀😀😀"), 3},
        {"fits whole", QStringLiteral("sixteen bytes ok"), 1},
        {"looks like a header", QStringLiteral("\x01velnor-parts:"), 2},
        {"empty", QString(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runSync(storage.write(key, c.value));
        EXPECT_EQ(runSync(storage.read(key)), c.value);
        const QStringList entries = rawEntries(service, key);
        EXPECT_EQ(entries.size(), c.entries);
        for (const QString& entry : entries) {
            EXPECT_LE(entry.toUtf8().size(), 24);  // a header is short too
            EXPECT_FALSE(entry.contains(QChar(0xFFFD)));
        }
        // A store that never splits still reads what this one wrote.
        EXPECT_EQ(runSync(SecureStorage(service).read(key)), c.value);
    }

    runSync(storage.write(key, QString(100, u'x')));
    EXPECT_EQ(rawEntries(service, key).size(), 8);
    runSync(storage.remove(key));
    EXPECT_TRUE(rawEntries(service, key).isEmpty());
}

// The object only names a service: a task started on it goes on to its end when the object
// goes first, here between the entries of a value kept in parts.
TEST(SecureStorageParts, ATaskGoesOnWhenTheObjectItWasStartedOnIsGone) {
    const QString service = test::testSecureStorageService() + QStringLiteral("-gone");
    const QString key = QStringLiteral("outlived");
    const QString value = QStringLiteral("0123456789abcdefghij");  // three parts of 8
    auto startedThenGone = [&](auto call) {
        auto storage = std::make_unique<SecureStorage>(service, SecureStorageOptions{8});
        auto task = call(*storage);
        storage.reset();
        return task;
    };
    runSync(startedThenGone([&](const SecureStorage& s) { return s.write(key, value); }));
    EXPECT_EQ(rawEntries(service, key).size(), 4);
    EXPECT_EQ(runSync(startedThenGone([&](const SecureStorage& s) { return s.read(key); })), value);
    runSync(startedThenGone([&](const SecureStorage& s) { return s.remove(key); }));
    EXPECT_TRUE(rawEntries(service, key).isEmpty());
}

TEST(SecureStorageParts, AMissingPartReadsAsNoEntry) {
    const QString service = test::testSecureStorageService() + QStringLiteral("-parts");
    const SecureStorage storage(service, SecureStorageOptions{8});
    const QString key = QStringLiteral("split");
    runSync(storage.write(key, QStringLiteral("0123456789abcdefghij")));
    const QString header = rawEntry(service, key).value();
    QKeychain::DeletePasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(QStringLiteral("split~part%1.1").arg(header.section(u':', 1, 1)));
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    ASSERT_EQ(job.error(), QKeychain::NoError);
    EXPECT_EQ(runSync(storage.read(key)), std::nullopt);
    runSync(storage.remove(key));
    EXPECT_TRUE(rawEntries(service, key).isEmpty());
#ifndef Q_OS_WIN
    EXPECT_EQ(SecureStorageOptions{}.partBytes, 0);
#else
    EXPECT_EQ(SecureStorageOptions{}.partBytes, 2000);
#endif
}

}  // namespace
}  // namespace velnor
