#include "app/feature_flags.h"

#include "base/detach.h"
#include "store/app_data_dir.h"
#include "support/http_test_server.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;

QJsonValue jsonOf(const char* text) {
    // Wrapped, so that scalars parse too.
    const QByteArray wrapped = QByteArray("[") + text + "]";
    return QJsonDocument::fromJson(wrapped).array().at(0);
}

// Runs the event loop until `done` holds; a bounded number of waits, never a sleep.
template <typename Pred>
bool processUntil(Pred done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
    return done();
}

QCoro::Task<> fetchAndMark(FeatureFlags* flags, bool* finished) {
    QCoro::Task<> fetch = flags->fetchFeatureFlags();
    co_await std::move(fetch);
    *finished = true;
}

TEST(FeatureFlagParse, BooleansAndPerProductObjects) {
    struct Case {
        const char* json;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"true", true},
        {"false", false},
        {R"({"velnor": true, "default": false})", true},
        {R"({"velnor": false, "default": true})", false},
        {R"({"default": false})", false},
        {R"({"other": true, "default": false})", false},
        {R"({"velnor": "yes", "default": true})", true},
        {R"({"velnor": 1})", std::nullopt},
        {R"({"velnor": null, "default": null})", std::nullopt},
        {"{}", std::nullopt},
        {R"("false")", std::nullopt},
        {"0", std::nullopt},
        {"null", std::nullopt},
        {"[true]", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(parseFeatureFlag(jsonOf(c.json)), c.expected);
    }
    EXPECT_EQ(parseFeatureFlag(QJsonValue(QJsonValue::Undefined)), std::nullopt);
}

TEST(FeatureFlagSite, HttpsOnlyExceptLoopbackAndAlwaysTheFixedPath) {
    struct Case {
        const char* site;
        const char* flagFile;  // "" when refused
    };
    const Case cases[] = {
        {"https://example.org", "https://example.org/features.json"},
        {"HTTPS://Example.org:8443/", "https://example.org:8443/features.json"},
        {"https://example.org/a/b?x=1#y", "https://example.org/features.json"},
        {"https://user:secret@example.org", "https://example.org/features.json"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/features.json"},
        {"http://localhost", "http://localhost/features.json"},
        {"http://[::1]:9", "http://[::1]:9/features.json"},
        {"http://example.org", ""},
        {"http://127.0.0.1.example.org", ""},
        {"ftp://127.0.0.1", ""},
        {"file:///features.json", ""},
        {"example.org", ""},
        {"", ""},
    };
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    ValueNotifier<bool> audio(true);
    FeatureFlags flags(timers, audio);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        flags.setSiteUrl(QStringLiteral("https://before.example"));
        flags.setSiteUrl(QString::fromLatin1(c.site));
        EXPECT_EQ(flags.flagFileUrl().toString(), QString::fromLatin1(c.flagFile));
    }
}

class FeatureFlagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppDataDirCache();
        flags_->setSiteUrl(server_.url());
    }
    void TearDown() override { resetAppDataDirCache(); }

    QString cachePath() const {
        return QDir(tmp_.path() + QStringLiteral("/Velnor"))
            .filePath(QStringLiteral("features.json"));
    }
    QJsonObject cache() const {
        return QJsonDocument::fromJson(test::readFile(cachePath())).object();
    }
    void serve(QByteArray body, int status = 200, QByteArray type = "application/json") {
        server_.route(QStringLiteral("/features.json"),
                      HttpTestServer::Response{status, std::move(body), std::move(type)});
    }

    QTemporaryDir tmp_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", tmp_.path()};
    test::ManualClock clock_;
    test::ManualTimerSource timers_{clock_};
    HttpTestServer server_;
    ValueNotifier<bool> audio_{true};
    std::unique_ptr<FeatureFlags> flags_ = std::make_unique<FeatureFlags>(timers_, audio_);
};

TEST_F(FeatureFlagsTest, AValidFlagIsAppliedAndCachedAsFetchedAnythingElseChangesNothing) {
    enum class Outcome { ignored, on, off };
    struct Case {
        const char* name;
        QByteArray body;
        bool initial = true;
        Outcome outcome = Outcome::ignored;
        const char* cached = nullptr;  // the "audio" value the cache then holds
        int status = 200;
        QByteArray type = "application/json";
        qsizetype truncateAt = -1;
    };
    const Case cases[] = {
        {.name = "false switches off",
         .body = R"({"audio": false})",
         .outcome = Outcome::off,
         .cached = "false"},
        {.name = "velnor true over default false",
         .body = R"({"audio": {"velnor": true, "default": false}})",
         .initial = false,
         .outcome = Outcome::on,
         .cached = R"({"velnor": true, "default": false})"},
        {.name = "only default false",
         .body = R"({"audio": {"default": false}})",
         .outcome = Outcome::off,
         .cached = R"({"default": false})"},
        {.name = "the declared charset decodes the body",
         .body = QStringEncoder(QStringEncoder::Utf16LE).encode(u"{\"audio\": false}"),
         .outcome = Outcome::off,
         .cached = "false",
         .type = "application/json; charset=\"UTF-16LE\""},
        {.name = "a lower-case UTF-8 charset",
         .body = R"({"audio": false})",
         .outcome = Outcome::off,
         .cached = "false",
         .type = "application/json;charset=utf-8"},
        {.name = "a Latin-1 charset",
         .body = "{\"audio\": false, \"x\": \"\xE9\"}",
         .outcome = Outcome::off,
         .cached = "false",
         .type = "application/json; charset=ISO-8859-1"},
        {.name = "a text is ignored", .body = R"({"audio": "false"})"},
        {.name = "a number is ignored", .body = R"({"audio": 0})"},
        {.name = "no audio key", .body = R"({"video": false})"},
        {.name = "an object without a boolean", .body = R"({"audio": {"other": false}})"},
        {.name = "not an object", .body = R"([{"audio": false}])"},
        {.name = "broken JSON", .body = R"({"audio": false)"},
        {.name = "invalid UTF-8", .body = "{\"audio\": false, \"x\": \"\xC3\x28\"}"},
        {.name = "an unknown charset",
         .body = R"({"audio": false})",
         .type = "application/json; charset=x-nope"},
        {.name = "404", .body = R"({"audio": false})", .status = 404},
        {.name = "201 is not 200", .body = R"({"audio": false})", .status = 201},
        {.name = "a body cut short after a valid prefix",
         .body = R"({"audio": false}     )",
         .truncateAt = 17},
    };
    const QByteArray oldCache = R"({"audio":"old","keep":1})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(cachePath(), oldCache);
        audio_.setValue(c.initial);
        server_.route(QStringLiteral("/features.json"),
                      HttpTestServer::Response{c.status, c.body, c.type, c.truncateAt});
        int changes = 0;
        const auto connection =
            QObject::connect(&audio_, &Notifier::changed, [&changes] { ++changes; });
        test::runSync(flags_->fetchFeatureFlags());
        QObject::disconnect(connection);

        if (c.outcome != Outcome::ignored) {
            EXPECT_EQ(audio_.value(), c.outcome == Outcome::on);
            EXPECT_EQ(changes, 1);
            EXPECT_EQ(cache().value(u"audio"), jsonOf(c.cached)) << "stored unparsed";
            EXPECT_EQ(cache().value(u"keep"), QJsonValue(1)) << "other keys survive";
        } else {
            EXPECT_EQ(audio_.value(), c.initial);
            EXPECT_EQ(changes, 0);
            EXPECT_EQ(test::readFile(cachePath()), oldCache) << "the cache is not touched";
        }
    }
    EXPECT_EQ(server_.requests(),
              QStringList(qsizetype(std::size(cases)), QStringLiteral("/features.json")));
}

TEST_F(FeatureFlagsTest, AFetchedFalseHoldsForTheNextRunOffline) {
    serve(R"({"audio": false})");
    test::runSync(flags_->refreshFeatureFlags());
    EXPECT_FALSE(audio_.value());

    struct Run {
        const char* name;
        QByteArray cache;
        bool expected;
    };
    const Run runs[] = {
        {"the cache just written", {}, false},
        {"a cached per-product object", R"({"audio":{"default":false}})", false},
        {"a damaged cache", R"({"audio":)", true},
        {"a cached text", R"({"audio":"false"})", true},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        if (!run.cache.isEmpty()) {
            test::writeFile(cachePath(), run.cache);
        }
        ValueNotifier<bool> nextRun(true);
        FeatureFlags offline(timers_, nextRun);
        offline.setSiteUrl(QStringLiteral("http://127.0.0.1:%1").arg(test::unusedLocalPort()));
        test::runSync(offline.refreshFeatureFlags());
        EXPECT_EQ(nextRun.value(), run.expected);
    }
}

TEST_F(FeatureFlagsTest, AHungResponseIsAbandonedAfterTenSecondsAndChangesNothing) {
    server_.route(QStringLiteral("/features.json"),
                  HttpTestServer::Response{200, R"({"audio": false})", "application/json", -1,
                                           /*hang=*/true});
    bool finished = false;
    detach(fetchAndMark(flags_.get(), &finished));
    ASSERT_TRUE(processUntil([&] { return !server_.requests().isEmpty(); }));

    timers_.advance(9999ms);
    EXPECT_FALSE(finished) << "still waiting before the deadline";
    timers_.advance(1ms);
    ASSERT_TRUE(processUntil([&] { return finished; }));
    EXPECT_TRUE(audio_.value());
    EXPECT_FALSE(QFileInfo::exists(cachePath()));
    EXPECT_EQ(timers_.pending(), 0u);
}

TEST_F(FeatureFlagsTest, DestroyingTheFlagsEndsARunningFetchQuietly) {
    server_.route(QStringLiteral("/features.json"),
                  HttpTestServer::Response{200, R"({"audio": false})", "application/json", -1,
                                           /*hang=*/true});
    bool finished = false;
    detach(fetchAndMark(flags_.get(), &finished));
    ASSERT_TRUE(processUntil([&] { return !server_.requests().isEmpty(); }));
    flags_.reset();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(audio_.value());
    EXPECT_EQ(timers_.pending(), 0u);
}

TEST_F(FeatureFlagsTest, RefreshStartsOnceWithTheCacheFirstThenFetchesEveryThreeHours) {
    test::writeFile(cachePath(), R"({"audio":false})");
    serve(R"({"audio": true})");
    flags_->startFeatureFlagRefresh();
    EXPECT_FALSE(audio_.value()) << "the cache applies before the network answers";
    flags_->startFeatureFlagRefresh();
    EXPECT_EQ(timers_.pending(), 2u) << "one periodic timer and one request deadline";

    ASSERT_TRUE(processUntil([&] { return audio_.value(); }));
    EXPECT_EQ(server_.requests().size(), 1);
    EXPECT_EQ(timers_.pending(), 1u);

    serve(R"({"audio": {"velnor": false}})");
    timers_.advance(std::chrono::hours(3) - 1ms);
    EXPECT_EQ(server_.requests().size(), 1);
    timers_.advance(1ms);
    ASSERT_TRUE(processUntil([&] { return !audio_.value(); }));
    EXPECT_EQ(server_.requests().size(), 2);
    EXPECT_EQ(cache().value(u"audio"), QJsonValue(QJsonObject{{"velnor", false}}));
}

TEST_F(FeatureFlagsTest, WithoutAValidSiteNothingIsRequested) {
    serve(R"({"audio": false})");
    flags_->setSiteUrl(QStringLiteral("http://example.org"));
    test::runSync(flags_->refreshFeatureFlags());
    EXPECT_TRUE(server_.requests().isEmpty());
    EXPECT_TRUE(audio_.value());
}

}  // namespace
}  // namespace velnor
