// The two drive clients against fake Drive and Graph servers on 127.0.0.1, with their
// tokens in the real secret store of the test session.
#include "cloud/drive_clients.h"

#include "cloud/fake_drives.h"
#include "store/store_errors.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::DriveFault;
using test::FakeGoogleDrive;
using test::FakeGraph;
using test::HttpTestServer;
using test::requestsWith;
using test::runSync;

const QString kExpired = QStringLiteral("انتهت صلاحية تسجيل الدخول، يرجى تسجيل الدخول مجدداً");
const QString kSyncFailed = QStringLiteral("تعذرت المزامنة");
const QString kOffline = QStringLiteral("لا يوجد اتصال، والمحتوى محفوظ على الجهاز");

QString failed(int status) {
    return QStringLiteral("فشل الاتصال بالخدمة السحابية (%1)").arg(status);
}

// How an operation ended: "ok", "none" (a download of nothing), "expired: …", "network" or
// the failure's text.
template <typename F>
QString outcomeOf(F&& run) {
    try {
        run();
        return QStringLiteral("ok");
    } catch (const CloudAuthExpiredError& error) {
        return QStringLiteral("expired: ") + error.message();
    } catch (const CloudNetworkError&) {
        return QStringLiteral("network");
    } catch (const UserFacingError& error) {
        return error.message();
    }
}

class DriveClientTest : public ::testing::Test {
protected:
    void SetUp() override { test::storeFakeDriveTokens(tokens_); }
    void TearDown() override {
        runSync(secrets_.remove(QStringLiteral("tokens_google")));
        runSync(secrets_.remove(QStringLiteral("tokens_microsoft")));
    }

    std::unique_ptr<ProviderAuth> auth(const char* provider) {
        return test::fakeDriveAuth(QString::fromLatin1(provider), tokens_, http_);
    }

    QString download(CloudClient& client, const QString& name) {
        return runSync(client.downloadText(name)).value_or(QStringLiteral("none"));
    }

    SecureStorage secrets_{test::testSecureStorageService() + QStringLiteral("-drives")};
    test::ManualClock clock_{1'765'000'000'123'456};
    CloudTokenStore tokens_{secrets_, clock_};
    std::shared_ptr<CloudHttp> http_ = std::make_shared<CloudHttp>();
    FakeGoogleDrive drive_;
    FakeGraph graph_;
    GoogleDriveClient google_{auth("google"), QUrl(drive_.server.url())};
    OneDriveClient onedrive_{auth("microsoft"), QUrl(graph_.server.url())};
};

TEST_F(DriveClientTest, GoogleLooksANameUpWithTheQueryInOrderAndOneTokenThenReadsTheMedia) {
    drive_.put(QStringLiteral("b1.meta.json"), "{\"title\":\"سبورة\"}");
    EXPECT_EQ(download(google_, QStringLiteral("b1.meta.json")),
              QStringLiteral("{\"title\":\"سبورة\"}"));

    const QList<HttpTestServer::Request> log = drive_.server.log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].path, QStringLiteral("/drive/v3/files"));
    EXPECT_EQ(log[0].query, (FormFields{{"spaces", "appDataFolder"},
                                        {"q", "name = 'b1.meta.json' and trashed = false"},
                                        {"fields", "files(id)"},
                                        {"pageSize", "1"}}));
    EXPECT_EQ(log[0].rawQuery,
              "spaces=appDataFolder&q=name+%3D+%27b1.meta.json%27+and+trashed+%3D+"
              "false&fields=files%28id%29&pageSize=1");
    EXPECT_EQ(log[1].path, QStringLiteral("/drive/v3/files/") + drive_.files[0].id);
    EXPECT_EQ(log[1].query, (FormFields{{"alt", "media"}}));
    for (const auto& request : log) {
        EXPECT_EQ(request.header("authorization"), "Bearer drive-token");
    }
    EXPECT_EQ(download(google_, QStringLiteral("missing.meta.json")), QStringLiteral("none"));
}

TEST_F(DriveClientTest, GoogleListsEveryPageInOrder) {
    QStringList expected;
    for (int i = 0; i < 2345; ++i) {
        expected << QStringLiteral("f%1.whiteboard.json").arg(i);
        drive_.put(expected.back(), "{}");
    }
    EXPECT_EQ(runSync(google_.listNames()), expected);
    const QList<HttpTestServer::Request> log = drive_.server.log();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].query, (FormFields{{"spaces", "appDataFolder"},
                                        {"q", "trashed = false"},
                                        {"fields", "nextPageToken,files(name)"},
                                        {"pageSize", "1000"}}));
    EXPECT_EQ(log[1].queryValue(u"pageToken"), QStringLiteral("t1000"));
    EXPECT_EQ(log[2].queryValue(u"pageToken"), QStringLiteral("t2000"));
    EXPECT_EQ(log[2].query.last().first, QStringLiteral("pageToken"));
}

TEST_F(DriveClientTest, GoogleUpdatesAnExistingNameAndCreatesANewOneAsMultipart) {
    drive_.put(QStringLiteral("old.whiteboard.json"), "{}");
    runSync(google_.uploadText(QStringLiteral("old.whiteboard.json"), QStringLiteral("{\"v\":2}")));
    EXPECT_EQ(drive_.requests("PATCH").size(), 1);
    EXPECT_EQ(drive_.requests("POST").size(), 0);
    const HttpTestServer::Request patch = drive_.requests("PATCH").first();
    EXPECT_EQ(patch.path, QStringLiteral("/upload/drive/v3/files/") + drive_.files[0].id);
    EXPECT_EQ(patch.query, (FormFields{{"uploadType", "media"}}));
    EXPECT_EQ(patch.header("content-type"), "application/json; charset=UTF-8");
    EXPECT_EQ(drive_.find("old.whiteboard.json")->bytes, "{\"v\":2}");

    const QString text = QStringLiteral("{\"title\":\"لوحة\"}\r\n--not-a-boundary");
    runSync(google_.uploadText(QStringLiteral("new.meta.json"), text));
    ASSERT_EQ(drive_.requests("POST").size(), 1);
    const HttpTestServer::Request post = drive_.requests("POST").first();
    EXPECT_EQ(post.path, QStringLiteral("/upload/drive/v3/files"));
    EXPECT_EQ(post.query, (FormFields{{"uploadType", "multipart"}}));
    const QByteArray b = "wb" + QByteArray::number(clock_.nowMicros());
    EXPECT_TRUE(QRegularExpression("^wb\\d+$").match(QString::fromLatin1(b)).hasMatch());
    EXPECT_EQ(post.header("content-type"), "multipart/related; boundary=" + b);
    const QByteArray head = "Content-Type: application/json; charset=UTF-8\r\n\r\n";
    EXPECT_EQ(post.body, "--" + b + "\r\n" + head +
                             R"({"name":"new.meta.json","parents":["appDataFolder"]})" + "\r\n--" +
                             b + "\r\n" + head + text.toUtf8() + "\r\n--" + b + "--");
    EXPECT_EQ(download(google_, QStringLiteral("new.meta.json")), text);
}

TEST_F(DriveClientTest, AMultipartBoundaryNeverOccursInTheText) {
    const QByteArray now = QByteArray::number(clock_.nowMicros());
    const QString text = QStringLiteral("{\"t\":\"--wb%1 --wb%2\"}")
                             .arg(QString::fromLatin1(now))
                             .arg(clock_.nowMicros() + 1);
    runSync(google_.uploadText(QStringLiteral("n.meta.json"), text));
    ASSERT_EQ(drive_.requests("POST").size(), 1);
    const QByteArray expected = "wb" + QByteArray::number(clock_.nowMicros() + 2);
    EXPECT_EQ(drive_.requests("POST").first().header("content-type"),
              "multipart/related; boundary=" + expected);
    EXPECT_EQ(download(google_, QStringLiteral("n.meta.json")), text);
}

TEST_F(DriveClientTest, GoogleDeletesOnlyWhatTheLookupFinds) {
    runSync(google_.deleteFile(QStringLiteral("gone.meta.json")));
    EXPECT_EQ(drive_.requests("DELETE").size(), 0);
    EXPECT_EQ(drive_.server.log().size(), 1);

    drive_.put(QStringLiteral("a.meta.json"), "{}");
    runSync(google_.deleteFile(QStringLiteral("a.meta.json")));
    EXPECT_EQ(drive_.find("a.meta.json"), nullptr);
    ASSERT_EQ(drive_.requests("DELETE").size(), 1);
    EXPECT_TRUE(drive_.requests("DELETE").first().query.isEmpty());
}

struct StatusCase {
    const char* what;
    // Which operation: "list", "download", "upload", "delete".
    const char* operation;
    DriveFault fault;
    QString outcome;
};

// Runs `c` against a client whose folder holds only "x.meta.json", with only c's fault.
template <typename Fake>
QString runCase(CloudClient& client, Fake& fake, const StatusCase& c) {
    const QString name = QStringLiteral("x.meta.json");
    fake.files.clear();
    fake.put(name, "{}");
    fake.faults = {c.fault};
    const QString op = QString::fromLatin1(c.operation);
    return outcomeOf([&] {
        if (op == u"list") {
            runSync(client.listNames());
        } else if (op == u"download") {
            if (!runSync(client.downloadText(name))) {
                throw UserFacingError(QStringLiteral("none"));
            }
        } else if (op == u"upload") {
            runSync(client.uploadText(name, QStringLiteral("{}")));
        } else {
            runSync(client.deleteFile(name));
        }
    });
}

DriveFault onRequest(const char* method, const char* piece, std::optional<int> status) {
    DriveFault fault;
    fault.when = requestsWith(QString::fromLatin1(method), QString::fromLatin1(piece));
    fault.status = status;
    return fault;
}

DriveFault dropped(const char* method, const char* piece) {
    DriveFault fault = onRequest(method, piece, std::nullopt);
    fault.drop = true;
    fault.count = -1;  // Qt sends a request again once when the first is cut off
    return fault;
}

DriveFault notUtf8(const char* method, const char* piece) {
    DriveFault fault = onRequest(method, piece, std::nullopt);
    fault.badUtf8 = true;
    return fault;
}

DriveFault notJson(const char* method, const char* piece) {
    DriveFault fault = onRequest(method, piece, std::nullopt);
    fault.badJson = true;
    return fault;
}

TEST_F(DriveClientTest, GoogleStatusesAndBrokenAnswers) {
    // "name =" picks the lookup, "/files/id" the request on the file itself.
    const StatusCase cases[] = {
        {"lookup 500", "download", onRequest("GET", "name =", 500), failed(500)},
        {"lookup 404", "download", onRequest("GET", "name =", 404), failed(404)},
        {"media 404", "download", onRequest("GET", "/files/id", 404), "none"},
        {"media 500", "download", onRequest("GET", "/files/id", 500), failed(500)},
        {"lookup 401", "download", onRequest("GET", "name =", 401), "expired: " + kExpired},
        {"listing 401", "list", onRequest("GET", "trashed", 401), "expired: " + kExpired},
        {"patch 401", "upload", onRequest("PATCH", "", 401), "expired: " + kExpired},
        {"patch 503", "upload", onRequest("PATCH", "", 503), failed(503)},
        {"delete 401", "delete", onRequest("DELETE", "", 401), "expired: " + kExpired},
        {"delete 404", "delete", onRequest("DELETE", "", 404), "ok"},
        {"delete 500", "delete", onRequest("DELETE", "", 500), failed(500)},
        {"media not UTF-8", "download", notUtf8("GET", "/files/id"), kSyncFailed},
        {"listing not JSON", "list", notJson("GET", "trashed"), kSyncFailed},
        {"listing dropped", "list", dropped("GET", "trashed"), "network"},
        {"media dropped", "download", dropped("GET", "/files/id"), "network"},
        {"upload dropped", "upload", dropped("PATCH", ""), "network"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runCase(google_, drive_, c), c.outcome);
    }
}

TEST_F(DriveClientTest, GraphListsPagesThroughItsOwnNextLinksOnly) {
    QStringList expected;
    for (int i = 0; i < 450; ++i) {
        expected << QStringLiteral("f%1.whiteboard.json").arg(i);
        graph_.put(expected.back(), "{}");
    }
    EXPECT_EQ(runSync(onedrive_.listNames()), expected);
    const QList<HttpTestServer::Request> log = graph_.server.log();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].target,
              QStringLiteral("/v1.0/me/drive/special/approot/children?$select=name&$top=200"));
    EXPECT_EQ(log[1].queryValue(u"$skiptoken"), QStringLiteral("200"));
    EXPECT_EQ(log[2].queryValue(u"$skiptoken"), QStringLiteral("400"));

    // A nextLink to another port is another origin: not followed, and the listing fails.
    HttpTestServer elsewhere;
    graph_.nextLinkBase = elsewhere.url();
    EXPECT_EQ(outcomeOf([&] { runSync(onedrive_.listNames()); }), kSyncFailed);
    EXPECT_TRUE(elsewhere.log().isEmpty());

    // A folder that does not exist yet lists as empty.
    graph_.fail(onRequest("GET", "children", 404));
    EXPECT_EQ(runSync(onedrive_.listNames()), QStringList());
}

TEST_F(DriveClientTest, GraphPutsJsonAndDownloadsThroughARedirectWithoutTheToken) {
    const QString text = QStringLiteral("{\"title\":\"لوحة\"}");
    runSync(onedrive_.uploadText(QStringLiteral("b1.meta.json"), text));
    runSync(onedrive_.uploadText(QStringLiteral("b1.meta.json"), text));
    const QList<HttpTestServer::Request> puts = graph_.requests("PUT");
    ASSERT_EQ(puts.size(), 2);
    for (const auto& put : puts) {
        EXPECT_EQ(put.target,
                  QStringLiteral("/v1.0/me/drive/special/approot:/b1.meta.json:/content"));
        EXPECT_EQ(put.header("content-type"), "application/json");
        EXPECT_EQ(put.header("authorization"), "Bearer drive-token");
        EXPECT_EQ(put.body, text.toUtf8());
    }

    EXPECT_EQ(download(onedrive_, QStringLiteral("b1.meta.json")), text);
    ASSERT_EQ(graph_.contentHost.log().size(), 1);
    EXPECT_TRUE(graph_.contentHost.log()[0].header("authorization").isEmpty());
    EXPECT_EQ(graph_.requests("GET").first().header("authorization"), "Bearer drive-token");
    EXPECT_EQ(download(onedrive_, QStringLiteral("other.meta.json")), QStringLiteral("none"));

    runSync(onedrive_.deleteFile(QStringLiteral("b1.meta.json")));
    EXPECT_EQ(graph_.requests("DELETE").first().target,
              QStringLiteral("/v1.0/me/drive/special/approot:/b1.meta.json"));
    EXPECT_FALSE(graph_.bytesOf(QStringLiteral("b1.meta.json")));
}

TEST_F(DriveClientTest, GraphStatusesAndBrokenAnswers) {
    const StatusCase cases[] = {
        {"delete 404", "delete", onRequest("DELETE", "", 404), "ok"},
        {"delete 401", "delete", onRequest("DELETE", "", 401), "expired: " + kExpired},
        {"delete 503", "delete", onRequest("DELETE", "", 503), failed(503)},
        {"put 201", "upload", onRequest("PUT", "", 201), "ok"},
        {"put 401", "upload", onRequest("PUT", "", 401), "expired: " + kExpired},
        {"put 302", "upload", onRequest("PUT", "", 302), failed(302)},
        {"content 404", "download", onRequest("GET", "content", 404), "none"},
        {"content 500", "download", onRequest("GET", "content", 500), failed(500)},
        {"listing 500", "list", onRequest("GET", "children", 500), failed(500)},
        {"listing 401", "list", onRequest("GET", "children", 401), "expired: " + kExpired},
        {"listing not JSON", "list", notJson("GET", "children"), kSyncFailed},
        {"listing not UTF-8", "list", notUtf8("GET", "children"), kSyncFailed},
        {"content dropped", "download", dropped("GET", "content"), "network"},
        {"delete dropped", "delete", dropped("DELETE", ""), "network"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runCase(onedrive_, graph_, c), c.outcome);
    }
}

TEST_F(DriveClientTest, UnsafeNamesAreRefusedBeforeAnythingIsSent) {
    const QString names[] = {"a'b.whiteboard.json",
                             "..\\x.whiteboard.json",
                             "a/b.meta.json",
                             "x?y.meta.json",
                             "k#l.meta.json",
                             "a:b.meta.json",
                             "",
                             QString(121, u'a') + ".whiteboard.json!",
                             ".hidden.meta.json",
                             "CON.meta.json"};
    for (CloudClient* client :
         {static_cast<CloudClient*>(&google_), static_cast<CloudClient*>(&onedrive_)}) {
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(outcomeOf([&] { runSync(client->downloadText(name)); }), kSyncFailed);
            EXPECT_EQ(outcomeOf([&] { runSync(client->uploadText(name, "{}")); }), kSyncFailed);
            EXPECT_EQ(outcomeOf([&] { runSync(client->deleteFile(name)); }), kSyncFailed);
        }
    }
    EXPECT_TRUE(drive_.server.log().isEmpty());
    EXPECT_TRUE(graph_.server.log().isEmpty());

    // The longest board id with its ending passes.
    const QString longest = QString(120, u'b') + ".whiteboard.json";
    EXPECT_TRUE(isSafeCloudFileName(longest));
    EXPECT_FALSE(isSafeCloudFileName(longest + u'x'));
    runSync(google_.uploadText(longest, "{}"));
    runSync(onedrive_.uploadText(longest, "{}"));
    EXPECT_TRUE(drive_.find(longest));
    EXPECT_TRUE(graph_.bytesOf(longest));
}

TEST(DriveAddresses, QueryLiteralsAreEscapedAndItemNamesAreOneSegment) {
    EXPECT_EQ(driveNameQuery(u"a'b\\c"), QStringLiteral("name = 'a\\'b\\\\c' and trashed = false"));
    EXPECT_EQ(driveNameQuery(u"plain.json"),
              QStringLiteral("name = 'plain.json' and trashed = false"));
    const QUrl base(QStringLiteral("https://graph.example/"));
    EXPECT_EQ(
        oneDriveItemUrl(base, u"a/b?c#d:e f").toEncoded(),
        "https://graph.example/v1.0/me/drive/special/approot:/a%2Fb%3Fc%23d%3Ae%20f:/content");
    EXPECT_EQ(oneDriveItemUrl(base, u"a/b").path(QUrl::FullyEncoded),
              QStringLiteral("/v1.0/me/drive/special/approot:/a%2Fb:/content"));
}

}  // namespace
}  // namespace velnor
