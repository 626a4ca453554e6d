#include "platform/web_font_loader.h"

#include "support/http_test_server.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;

const QString kLatoFile = QStringLiteral("/usr/share/fonts/truetype/lato/Lato-Regular.ttf");

QByteArray latoBytes() {
    QFile file(kLatoFile);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing " << kLatoFile.toStdString()
                      << ": scripts/setup installs fonts-lato";
        return {};
    }
    return file.readAll();
}

HttpTestServer::Response fontResponse(QByteArray bytes) {
    return HttpTestServer::Response{200, std::move(bytes), "font/ttf"};
}

// The server path a family is fetched from, as the client sends it.
QString pathOf(const WebFontLoader& loader, const QString& family) {
    const std::optional<QUrl> url = loader.fontUrl(family);
    EXPECT_TRUE(url.has_value()) << family.toStdString();
    return url ? url->path(QUrl::FullyEncoded) : QString();
}

// Runs the event loop until `done`; real time only bounds a hang.
bool pumpUntil(const std::function<bool()>& done) {
    QDeadlineTimer limit(test::kHangGuardMs);
    while (!done() && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return done();
}

class WebFontLoaderTest : public ::testing::Test {
protected:
    WebFontLoaderTest() { EXPECT_TRUE(loader_.setBaseUrl(server_.url())); }

    bool request(const QString& family) { return test::runSync(loader_.request(family)); }

    const QByteArray lato_ = latoBytes();
    HttpTestServer server_;
    test::ManualClock clock_;
    test::ManualTimerSource timers_{clock_};
    WebFontLoader loader_{timers_};
};

TEST(WebFontSources, TheElevenFamiliesMapToSafeFixedFiles) {
    const QStringList expected = {
        QStringLiteral("Cairo"),       QStringLiteral("Tajawal"),
        QStringLiteral("Amiri"),       QStringLiteral("Noto Naskh Arabic"),
        QStringLiteral("Roboto"),      QStringLiteral("Open Sans"),
        QStringLiteral("Lato"),        QStringLiteral("Merriweather"),
        QStringLiteral("Roboto Mono"), QStringLiteral("Caveat"),
        QStringLiteral("Pacifico")};
    QStringList families;
    QStringList keys;
    const QRegularExpression safeKey(QStringLiteral("^[a-z]+(-[a-z]+)*$"));
    for (const WebFontSource& source : webFontSources()) {
        SCOPED_TRACE(source.family.toStdString());
        families.append(source.family);
        keys.append(source.key);
        EXPECT_TRUE(safeKey.match(source.key).hasMatch());
        EXPECT_TRUE(source.path.endsWith(QStringLiteral(".ttf")));
        EXPECT_FALSE(source.path.contains(QStringLiteral("..")));
        EXPECT_FALSE(source.path.startsWith(u'/'));
        EXPECT_EQ(webFontSourceFor(source.family), &source);
    }
    EXPECT_EQ(families, expected);
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), expected.size());
}

TEST(WebFontSources, BaseAddressesOtherThanHttpsOrLoopbackAreRefused) {
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    WebFontLoader loader(timers);
    EXPECT_EQ(loader.fontUrl(QStringLiteral("Cairo"))->toString(),
              QStringLiteral("https://cdn.jsdelivr.net/npm/@expo-google-fonts/cairo@0.4.2/"
                             "400Regular/Cairo_400Regular.ttf"));
    struct Row {
        const char* name;
        const char* base;
        bool accepted;
        const char* latoUrl;
    };
    const Row rows[] = {
        {"https folder without a slash", "https://fonts.example/npm", true,
         "https://fonts.example/npm/@expo-google-fonts/lato@0.4.1/400Regular/Lato_400Regular.ttf"},
        {"loopback over http", "http://127.0.0.1:8123/", true,
         "http://127.0.0.1:8123/@expo-google-fonts/lato@0.4.1/400Regular/Lato_400Regular.ttf"},
        {"localhost over http", "http://localhost:8123/f/", true,
         "http://localhost:8123/f/@expo-google-fonts/lato@0.4.1/400Regular/Lato_400Regular.ttf"},
        {"IPv6 loopback", "http://[::1]:8123/", true,
         "http://[::1]:8123/@expo-google-fonts/lato@0.4.1/400Regular/Lato_400Regular.ttf"},
        {"plain http elsewhere", "http://fonts.example/", false, nullptr},
        {"a host named like loopback", "http://127.0.0.1.example/", false, nullptr},
        {"a local file", "file:///usr/share/fonts/", false, nullptr},
        {"another scheme", "ftp://fonts.example/", false, nullptr},
        {"credentials in the address", "https://user:secret@fonts.example/", false, nullptr},
        {"a query", "https://fonts.example/?x=1", false, nullptr},
        {"not an address", "::not a url::", false, nullptr},
        {"empty", "", false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(loader.setBaseUrl(QString::fromUtf8(row.base)), row.accepted);
        const std::optional<QUrl> url = loader.fontUrl(QStringLiteral("Lato"));
        if (row.accepted) {
            ASSERT_TRUE(url.has_value());
            EXPECT_EQ(url->toString(), QString::fromUtf8(row.latoUrl));
        } else {
            EXPECT_FALSE(url.has_value());
            EXPECT_FALSE(test::runSync(loader.request(QStringLiteral("Lato"))));
        }
    }
}

TEST_F(WebFontLoaderTest, LoadsAFamilyOnceAndSharesAFetchInFlight) {
    server_.route(pathOf(loader_, QStringLiteral("Lato")), fontResponse(lato_));
    EXPECT_FALSE(loader_.isLoaded(QStringLiteral("Lato")));
    EXPECT_FALSE(loader_.registeredFamily(QStringLiteral("Lato")));

    QCoro::Task<bool> first = loader_.request(QStringLiteral("Lato"));
    QCoro::Task<bool> second = loader_.request(QStringLiteral("Lato"));
    test::runSync(loader_.waitForPendingFontLoads());
    EXPECT_TRUE(loader_.isLoaded(QStringLiteral("Lato")));
    EXPECT_TRUE(test::runSync(std::move(first)));
    EXPECT_TRUE(test::runSync(std::move(second)));
    EXPECT_EQ(server_.requests().size(), 1) << "the second request waited for the first";

    EXPECT_EQ(loader_.registeredFamily(QStringLiteral("Lato")), QStringLiteral("Lato"));
    EXPECT_TRUE(request(QStringLiteral("Lato")));
    EXPECT_EQ(server_.requests().size(), 1) << "a loaded family is not fetched again";
}

TEST_F(WebFontLoaderTest, NamesOutsideTheTableAreNeverRequested) {
    const QStringList names = {QStringLiteral("../../x"),
                               QStringLiteral("Evil Font"),
                               QStringLiteral("Default"),
                               QStringLiteral("lato"),
                               QStringLiteral(" Lato"),
                               QStringLiteral("Lato/../../etc/passwd"),
                               QStringLiteral("http://evil.example/x.ttf"),
                               QString()};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(loader_.fontUrl(name));
        EXPECT_FALSE(request(name));
        EXPECT_FALSE(loader_.isLoaded(name));
    }
    EXPECT_TRUE(server_.requests().isEmpty());
}

TEST_F(WebFontLoaderTest, FailedFetchesLoadNothingAndAreTriedAgain) {
    WebFontLimits small;
    small.maxBytes = 4096;
    struct Row {
        const char* name;
        HttpTestServer::Response response;
        WebFontLimits limits = {};
    };
    const Row rows[] = {
        {"not found", HttpTestServer::Response{404, "no such font", "text/plain"}},
        {"server error", HttpTestServer::Response{500, lato_, "font/ttf"}},
        {"truncated body", HttpTestServer::Response{200, lato_, "font/ttf", lato_.size() / 2}},
        {"not a font", fontResponse("<html>hello</html>")},
        {"empty body", fontResponse({})},
        {"larger than the cap", fontResponse(lato_), small},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HttpTestServer server;
        WebFontLoader loader(timers_, row.limits);
        ASSERT_TRUE(loader.setBaseUrl(server.url()));
        const QString path = pathOf(loader, QStringLiteral("Lato"));
        server.route(path, row.response);

        EXPECT_FALSE(test::runSync(loader.request(QStringLiteral("Lato"))));
        EXPECT_FALSE(loader.isLoaded(QStringLiteral("Lato")));
        EXPECT_FALSE(loader.registeredFamily(QStringLiteral("Lato")));
        // Qt may send a request again by itself when the server drops the connection
        // early, so only the path is checked, not how often it came.
        ASSERT_FALSE(server.requests().isEmpty());
        EXPECT_EQ(server.requests().count(path), server.requests().size());

        if (row.limits.maxBytes >= lato_.size()) {
            server.route(path, fontResponse(lato_));
            server.clearRequests();
            EXPECT_TRUE(test::runSync(loader.request(QStringLiteral("Lato"))));
            EXPECT_TRUE(server.requests().contains(path)) << "tried again";
        }
    }
}

TEST_F(WebFontLoaderTest, AnUnreachableServerFailsAndTheFamilyIsTriedAgain) {
    ASSERT_TRUE(
        loader_.setBaseUrl(QStringLiteral("http://127.0.0.1:%1/").arg(test::unusedLocalPort())));
    EXPECT_FALSE(request(QStringLiteral("Lato")));
    EXPECT_FALSE(loader_.isLoaded(QStringLiteral("Lato")));

    ASSERT_TRUE(loader_.setBaseUrl(server_.url()));
    server_.route(pathOf(loader_, QStringLiteral("Lato")), fontResponse(lato_));
    EXPECT_TRUE(request(QStringLiteral("Lato")));
    EXPECT_EQ(server_.requests().size(), 1);
}

TEST_F(WebFontLoaderTest, AFetchThatTakesTooLongIsAbandonedAtTheTimeLimit) {
    HttpTestServer::Response hanging = fontResponse(lato_);
    hanging.hang = true;
    server_.route(pathOf(loader_, QStringLiteral("Lato")), hanging);

    QCoro::Task<bool> task = loader_.request(QStringLiteral("Lato"));
    ASSERT_TRUE(pumpUntil([&] { return !server_.requests().isEmpty(); }));
    timers_.advance(WebFontLimits{}.timeLimit - 1ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(task.isReady()) << "still waiting before the limit";
    timers_.advance(1ms);
    EXPECT_FALSE(test::runSync(std::move(task)));
    EXPECT_FALSE(loader_.isLoaded(QStringLiteral("Lato")));
}

TEST_F(WebFontLoaderTest, TheCacheFolderServesFontsOfflineAndReplacesADamagedCopy) {
    QTemporaryDir dir;
    const QString cacheDir = dir.filePath(QStringLiteral("fonts"));
    const QString cached = QDir(cacheDir).filePath(QStringLiteral("lato.ttf"));
    server_.route(pathOf(loader_, QStringLiteral("Lato")), fontResponse(lato_));
    loader_.setCacheDir(cacheDir);
    ASSERT_TRUE(request(QStringLiteral("Lato")));
    EXPECT_EQ(test::readFile(cached), lato_);
    EXPECT_FALSE(QFile::exists(cached + QStringLiteral(".tmp")));

    {
        // Next run, offline: the cached file is enough.
        WebFontLoader offline(timers_);
        offline.setBaseUrl(QStringLiteral("http://127.0.0.1:%1/").arg(test::unusedLocalPort()));
        offline.setCacheDir(cacheDir);
        EXPECT_TRUE(test::runSync(offline.request(QStringLiteral("Lato"))));
        EXPECT_EQ(offline.registeredFamily(QStringLiteral("Lato")), QStringLiteral("Lato"));
    }
    EXPECT_EQ(server_.requests().size(), 1);

    // A cached file Qt cannot register is dropped and fetched afresh.
    test::writeFile(cached, "this is no font");
    WebFontLoader next(timers_);
    next.setBaseUrl(server_.url());
    next.setCacheDir(cacheDir);
    EXPECT_TRUE(test::runSync(next.request(QStringLiteral("Lato"))));
    EXPECT_EQ(server_.requests().size(), 2);
    EXPECT_EQ(test::readFile(cached), lato_);
}

}  // namespace
}  // namespace velnor
