// Token records and PKCE values; the store runs against the real secret store of the test
// session.
#include "cloud/cloud_token_store.h"
#include "cloud/pkce.h"

#include "base/iso_time.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::runSync;

std::int64_t isoMicros(const char* text) {
    const std::optional<std::int64_t> micros = parseIsoTime(QString::fromLatin1(text));
    EXPECT_TRUE(micros.has_value()) << text;
    return micros.value_or(0);
}

class CloudTokenStoreTest : public ::testing::Test {
protected:
    void SetUp() override { runSync(secrets_.remove(key_)); }
    void TearDown() override { runSync(secrets_.remove(key_)); }

    SecureStorage secrets_{test::testSecureStorageService() + QStringLiteral("-tokens")};
    test::ManualClock clock_;
    CloudTokenStore store_{secrets_, clock_};
    const QString key_ = QString::fromUtf16(secure_entries::tokensGoogle);
};

TEST_F(CloudTokenStoreTest, StoresTheRecordAsKeyOrderedJsonAndReadsItBack) {
    const CloudTokenRecord bare{QStringLiteral("A"), std::nullopt,
                                isoMicros("2024-05-01T10:00:00Z")};
    runSync(store_.saveTokenRecord(QStringLiteral("google"), bare));
    EXPECT_EQ(
        runSync(secrets_.read(key_)),
        QStringLiteral(
            R"({"accessToken":"A","refreshToken":null,"expiresAt":"2024-05-01T10:00:00.000Z"})"));
    EXPECT_EQ(runSync(store_.loadStoredTokens(QStringLiteral("google"))), bare);

    // A refresh token, microseconds and text that JSON must escape survive the round trip.
    const CloudTokenRecord full{QStringLiteral("a\"b\\c"), QStringLiteral("رمز"),
                                isoMicros("2024-05-01T10:00:00.123456Z")};
    runSync(store_.saveTokenRecord(QStringLiteral("google"), full));
    EXPECT_EQ(runSync(store_.loadStoredTokens(QStringLiteral("google"))), full);

    runSync(store_.deleteTokenRecord(QStringLiteral("google")));
    EXPECT_EQ(runSync(secrets_.read(key_)), std::nullopt);
    EXPECT_EQ(runSync(store_.loadStoredTokens(QStringLiteral("google"))), std::nullopt);
    EXPECT_NO_THROW(runSync(store_.deleteTokenRecord(QStringLiteral("google"))));
}

TEST_F(CloudTokenStoreTest, DamagedRecordsReadAsNoneAndStayStored) {
    struct Case {
        const char* name;
        const char* stored;
        bool readable;
    };
    const Case cases[] = {
        {"access token missing", R"({"refreshToken":null,"expiresAt":"2024-05-01T10:00:00Z"})",
         false},
        {"not json", "not json", false},
        {"an array", R"(["A"])", false},
        {"access token a number", R"({"accessToken":5,"expiresAt":"2024-05-01T10:00:00Z"})", false},
        {"refresh token a number",
         R"({"accessToken":"A","refreshToken":7,"expiresAt":"2024-05-01T10:00:00Z"})", false},
        {"unreadable time", R"({"accessToken":"A","refreshToken":null,"expiresAt":"tomorrow"})",
         false},
        {"time a number", R"({"accessToken":"A","expiresAt":1714557600000})", false},
        {"refresh token absent", R"({"accessToken":"A","expiresAt":"2024-05-01T10:00:00Z"})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runSync(secrets_.write(key_, QString::fromUtf8(c.stored)));
        const auto record = runSync(store_.loadStoredTokens(QStringLiteral("google")));
        EXPECT_EQ(record.has_value(), c.readable);
        if (record) {
            EXPECT_EQ(record->refreshToken, std::nullopt);
        }
        EXPECT_EQ(runSync(secrets_.read(key_)), QString::fromUtf8(c.stored));
    }
}

TEST_F(CloudTokenStoreTest, ATokenCountsAsExpiredTwoMinutesEarly) {
    const CloudTokenRecord record{QStringLiteral("A"), std::nullopt,
                                  isoMicros("2024-05-01T10:00:00Z")};
    clock_.setMicros(record.expiresAt - 120'000'000);
    EXPECT_FALSE(store_.isTokenExpired(record));
    clock_.advanceMicros(1000);
    EXPECT_TRUE(store_.isTokenExpired(record));
}

TEST(Pkce, ChallengeMatchesTheRfcVector) {
    EXPECT_EQ(codeChallengeOf(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    EXPECT_EQ(codeChallengeOf(randomUrlSafeString(64)).size(), 43);
}

TEST(Pkce, RandomStringsHaveTheLengthAndAlphabetAndDiffer) {
    static const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]*$"));
    for (int n : {64, 24, 1, 3}) {
        SCOPED_TRACE(n);
        const QString a = randomUrlSafeString(n);
        const QString b = randomUrlSafeString(n);
        EXPECT_EQ(a.size(), n);
        EXPECT_TRUE(urlSafe.match(a).hasMatch()) << a.toStdString();
        if (n >= 24) {
            EXPECT_NE(a, b);
        }
    }
    // Every character of the alphabet turns up, "-" and "_" included, and never "=".
    QString many;
    for (int i = 0; i < 64; ++i) {
        many += randomUrlSafeString(64);
    }
    EXPECT_TRUE(many.contains(u'-'));
    EXPECT_TRUE(many.contains(u'_'));
    EXPECT_FALSE(many.contains(u'='));
    EXPECT_TRUE(urlSafe.match(many).hasMatch());
}

}  // namespace
}  // namespace velnor
