// The two drive clients against fake Drive and Graph servers on 127.0.0.1, with their
// tokens in the real secret store of the test session.
#include "cloud/drive_clients.h"

#include "cloud/fake_drives.h"
#include "store/store_errors.h"
#include "support/captured_errors.h"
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

TEST_F(DriveClientTest,
       GoogleLooksANameUpNewestFirstWithTheQueryInOrderAndOneTokenThenReadsTheMedia) {
    drive_.put(QStringLiteral("b1.meta.json"), "{\"title\":\"سبورة\"}");
    EXPECT_EQ(download(google_, QStringLiteral("b1.meta.json")),
              QStringLiteral("{\"title\":\"سبورة\"}"));

    const QList<HttpTestServer::Request> log = drive_.server.log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].path, QStringLiteral("/drive/v3/files"));
    EXPECT_EQ(log[0].query, (FormFields{{"spaces", "appDataFolder"},
                                        {"q", "name = 'b1.meta.json' and trashed = false"},
                                        {"fields", "files(id)"},
                                        {"pageSize", "1"},
                                        {"orderBy", "modifiedTime desc"}}));
    EXPECT_EQ(log[0].rawQuery,
              "spaces=appDataFolder&q=name+%3D+%27b1.meta.json%27+and+trashed+%3D+"
              "false&fields=files%28id%29&pageSize=1&orderBy=modifiedTime+desc");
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

// A text whose bytes differ along its length, so a range sent twice or out of place shows.
QString patternedText(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char('a' + (i * 7 + i / 4096) % 26);
    }
    return QString::fromLatin1(bytes);
}

// A byte range PUT to an upload session, by its Content-Range.
struct SentRange {
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = 0;
    QByteArray body;
};

std::optional<SentRange> sentUploadRange(const HttpTestServer::Request& request) {
    static const QRegularExpression form(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
    const QRegularExpressionMatch match =
        form.match(QString::fromLatin1(request.header("content-range")));
    if (request.method != u"PUT" || !match.hasMatch()) {
        return std::nullopt;
    }
    return SentRange{match.captured(1).toLongLong(), match.captured(2).toLongLong(),
                     match.captured(3).toLongLong(), request.body};
}

bool isUploadStatusQuery(const HttpTestServer::Request& request) {
    return (request.method == u"PUT" && request.header("content-range").startsWith("bytes */")) ||
           (request.method == u"GET" && request.path.startsWith(u"/upload/session/"));
}

TEST_F(DriveClientTest, GoogleSendsTextsAbove5MBThroughAResumableSessionAndSmallerOnesInOne) {
    struct Case {
        const char* what;
        qsizetype size;
        bool exists;
        QStringList requests;  // method and uploadType of every upload request
    };
    const Case cases[] = {
        {"new, 5 MB", 5'000'000, false, {"POST multipart"}},
        {"existing, 5 MB", 5'000'000, true, {"PATCH media"}},
        {"new, above", 5'000'001, false, {"POST resumable", "PUT resumable"}},
        {"existing, above", 5'000'001, true, {"PATCH resumable", "PUT resumable"}},
    };
    const QString name = QStringLiteral("big.whiteboard.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drive_.files.clear();
        drive_.server.clearRequests();
        if (c.exists) {
            drive_.put(name, "{}");
        }
        const QString text = patternedText(c.size);
        runSync(google_.uploadText(name, text));

        QStringList uploads;
        for (const HttpTestServer::Request& request : drive_.requests({}, "/upload/")) {
            uploads << request.method + u' ' + request.queryValue(u"uploadType").value_or("");
        }
        ASSERT_EQ(uploads, c.requests);
        ASSERT_EQ(drive_.filesNamed(name).size(), 1u);
        EXPECT_TRUE(drive_.find(name)->bytes == text.toLatin1());
        if (c.size <= 5'000'000) {
            continue;
        }
        const HttpTestServer::Request open = drive_.requests({}, "/upload/").first();
        EXPECT_EQ(open.header("authorization"), "Bearer drive-token");
        EXPECT_EQ(open.header("x-upload-content-length"), "5000001");
        EXPECT_EQ(open.header("x-upload-content-type"), "application/json; charset=UTF-8");
        if (!c.exists) {
            EXPECT_EQ(open.body, R"({"name":"big.whiteboard.json","parents":["appDataFolder"]})");
        }
        const HttpTestServer::Request put = drive_.requests("PUT").first();
        EXPECT_EQ(put.queryValue(u"upload_id"), QStringLiteral("up%1").arg(drive_.sessions.size()));
        EXPECT_EQ(put.header("content-range"), "bytes 0-5000000/5000001");
    }
}

TEST_F(DriveClientTest, GraphSendsTextsAbove4MBInFragmentsOfAnUploadSessionWithoutTheToken) {
    const QString name = QStringLiteral("big.whiteboard.json");
    // The defaults: a 4 MB text in one PUT, one byte more in a session.
    EXPECT_EQ(onedrive_.fragmentBytes % oneDriveFragmentUnit, 0);
    EXPECT_LT(onedrive_.fragmentBytes, 60 * 1024 * 1024);
    runSync(onedrive_.uploadText(name, patternedText(4'000'000)));
    EXPECT_EQ(graph_.requests("PUT", ":/content").size(), 1);
    EXPECT_TRUE(graph_.requests("POST").isEmpty());
    const QString above = patternedText(4'000'001);
    runSync(onedrive_.uploadText(name, above));
    EXPECT_EQ(graph_.requests("PUT", ":/content").size(), 1);
    EXPECT_EQ(graph_.requests("POST", ":/createUploadSession").size(), 1);
    EXPECT_TRUE(graph_.bytesOf(name) == above.toLatin1());

    // Smaller fragments: every one but the last a multiple of 320 KiB, answered 202; the
    // last makes the file (201).
    onedrive_.fragmentBytes = oneDriveFragmentUnit;
    onedrive_.simpleUploadLimit = 1000;
    graph_.files.clear();
    graph_.server.clearRequests();
    const QString text = patternedText(3 * oneDriveFragmentUnit + 1234);
    runSync(onedrive_.uploadText(name, text));
    const QList<HttpTestServer::Request> log = graph_.server.log();
    ASSERT_EQ(log.size(), 5);
    EXPECT_EQ(log[0].method, QStringLiteral("POST"));
    EXPECT_EQ(log[0].path, QStringLiteral("/v1.0/me/drive/special/approot:/big.whiteboard.json:/"
                                          "createUploadSession"));
    EXPECT_EQ(log[0].header("authorization"), "Bearer drive-token");
    EXPECT_EQ(log[0].body, R"({"item":{"@microsoft.graph.conflictBehavior":"replace"}})");
    QStringList ranges;
    for (const HttpTestServer::Request& put : log.mid(1)) {
        EXPECT_TRUE(put.header("authorization").isEmpty());
        EXPECT_EQ(put.target, QStringLiteral("/upload/session/2?tempauth=secret-2"));
        ranges << QString::fromLatin1(put.header("content-range"));
    }
    EXPECT_EQ(ranges, (QStringList{"bytes 0-327679/984274", "bytes 327680-655359/984274",
                                   "bytes 655360-983039/984274", "bytes 983040-984273/984274"}));
    EXPECT_TRUE(graph_.bytesOf(name) == text.toLatin1());

    // An existing file is replaced in place.
    const QString again = patternedText(oneDriveFragmentUnit + 1);
    runSync(onedrive_.uploadText(name, again));
    EXPECT_EQ(graph_.files.size(), 1u);
    EXPECT_TRUE(graph_.bytesOf(name) == again.toLatin1());
}

TEST_F(DriveClientTest, AnInterruptedUploadGoesOnFromTheBytesTheSessionHas) {
    google_.simpleUploadLimit = 1000;
    onedrive_.simpleUploadLimit = 1000;
    onedrive_.fragmentBytes = oneDriveFragmentUnit;
    const qint64 total = 1'000'000;
    const QString text = patternedText(total);
    const QString name = QStringLiteral("cut.whiteboard.json");
    struct Case {
        const char* what;
        bool google;
        bool exists;
        test::UploadCut cut;
        // Where the session stood when asked, and the outcome.
        qint64 resumeAt;
        QString outcome;
        int statusQueries;
    };
    const qint64 second = oneDriveFragmentUnit;
    const Case cases[] = {
        {"Drive, new", true, false, {0, 300'000}, 300'000, "ok", 1},
        {"Drive, existing", true, true, {0, 300'000}, 300'000, "ok", 1},
        {"Drive, nothing arrives", true, false, {0, 0}, 0, "network", uploadStallLimit},
        {"Graph, second fragment", false, false, {second, 1000}, second + 1000, "ok", 1},
        {"Graph, existing", false, true, {second, 1000}, second + 1000, "ok", 1},
        {"Graph, nothing arrives", false, false, {second, 0}, second, "network", uploadStallLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeDrive& fake = c.google ? static_cast<test::FakeDrive&>(drive_) : graph_;
        drive_.files.clear();
        graph_.files.clear();
        if (c.exists) {
            c.google ? drive_.put(name, "{}") : graph_.put(name, "{}");
        }
        fake.server.clearRequests();
        fake.uploadCut = c.cut;
        CloudClient& client =
            c.google ? static_cast<CloudClient&>(google_) : static_cast<CloudClient&>(onedrive_);
        EXPECT_EQ(outcomeOf([&] { runSync(client.uploadText(name, text)); }), c.outcome);
        fake.uploadCut.reset();

        const QList<HttpTestServer::Request> log = fake.server.log();
        qsizetype asked = -1;
        int queries = 0;
        for (qsizetype i = 0; i < log.size(); ++i) {
            if (isUploadStatusQuery(log[i])) {
                asked = asked < 0 ? i : asked;
                ++queries;
                EXPECT_EQ(log[i].body, QByteArray());
                if (log[i].method == u"PUT") {
                    EXPECT_EQ(log[i].header("content-range"), "bytes */1000000");
                    EXPECT_EQ(log[i].header("content-length"), "0");
                } else {
                    EXPECT_TRUE(log[i].header("authorization").isEmpty());
                }
            }
        }
        EXPECT_EQ(queries, c.statusQueries);
        ASSERT_GE(asked, 0);
        if (c.outcome != u"ok") {
            continue;
        }
        // After the question, each missing byte is sent once, in order, and none before.
        qint64 next = c.resumeAt;
        QByteArray resent;
        for (const HttpTestServer::Request& request : log.mid(asked + 1)) {
            if (!request.path.startsWith(u"/upload/")) {
                continue;  // the lookup for duplicates after a create
            }
            const std::optional<SentRange> range = sentUploadRange(request);
            ASSERT_TRUE(range) << request.method.toStdString();
            EXPECT_EQ(range->first, next);
            EXPECT_EQ(range->total, total);
            next = range->last + 1;
            resent += range->body;
            EXPECT_TRUE(request.header("authorization").isEmpty() == !c.google);
        }
        EXPECT_EQ(next, total);
        EXPECT_TRUE(resent == text.toLatin1().mid(c.resumeAt));
        if (c.google) {
            ASSERT_EQ(drive_.filesNamed(name).size(), 1u);
            EXPECT_TRUE(drive_.find(name)->bytes == text.toLatin1());
        } else {
            EXPECT_TRUE(graph_.bytesOf(name) == text.toLatin1());
        }
    }
}

TEST_F(DriveClientTest, DriveSessionAddressesOffTheApiHostGetNoBytes) {
    HttpTestServer elsewhere;
    google_.simpleUploadLimit = 1000;
    drive_.sessionBase = elsewhere.url();
    const QString text = patternedText(5000);
    // The refusal is the plain sync failure: no address in it.
    EXPECT_EQ(outcomeOf([&] { runSync(google_.uploadText("s.whiteboard.json", text)); }),
              kSyncFailed);
    EXPECT_TRUE(elsewhere.log().isEmpty());
    EXPECT_TRUE(drive_.files.empty());
}

// Graph gives personal accounts' upload sessions on a content host of their own.
TEST_F(DriveClientTest, AGraphUploadSessionOnAnotherHostTakesTheBytesWithoutTheToken) {
    onedrive_.simpleUploadLimit = 1000;
    graph_.uploadUrlBase = graph_.contentHost.url();
    const QString text = patternedText(5000);
    test::CapturedErrors errors;
    runSync(onedrive_.uploadText("s.whiteboard.json", text));
    EXPECT_TRUE(graph_.bytesOf("s.whiteboard.json") == text.toLatin1());
    EXPECT_EQ(graph_.requests("POST", "createUploadSession").size(), 1);
    ASSERT_FALSE(graph_.contentHost.log().isEmpty());
    for (const HttpTestServer::Request& put : graph_.contentHost.log()) {
        EXPECT_TRUE(put.path.startsWith(u"/upload/session/")) << put.path.toStdString();
        EXPECT_TRUE(put.header("authorization").isEmpty());
    }
    EXPECT_EQ(errors.messages(), QStringList()) << "nothing logged, the session's address least";
}

TEST_F(DriveClientTest, AGoogleCreateSentAgainLeavesOneFile) {
    // The service stores the create, then the connection drops before the answer: Qt sends
    // the request again on a new connection.
    struct Case {
        const char* what;
        qsizetype size;
        int drops;
        QString outcome;
    };
    const Case cases[] = {
        {"multipart, answered the second time", 100, 1, "ok"},
        {"multipart, never answered", 100, -1, "network"},
        {"resumable, answered the second time", 5000, 1, "ok"},
    };
    google_.simpleUploadLimit = 1000;
    const QString name = QStringLiteral("twice.meta.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drive_.files.clear();
        drive_.server.clearRequests();
        drive_.dropAfterCreate = c.drops;
        const QString text = patternedText(c.size);
        EXPECT_EQ(outcomeOf([&] { runSync(google_.uploadText(name, text)); }), c.outcome);
        drive_.dropAfterCreate = 0;
        // The fake did store the create more than once for multipart.
        if (c.size < 1000) {
            EXPECT_GE(drive_.requests("POST").size(), 2);
        }
        ASSERT_EQ(drive_.filesNamed(name).size(), 1u);
        EXPECT_TRUE(drive_.find(name)->bytes == text.toLatin1());
        EXPECT_EQ(download(google_, name), text);
    }
}

TEST_F(DriveClientTest, GoogleTakesTheNewestFileOfANameThatHasTwo) {
    const QString name = QStringLiteral("dup.meta.json");
    drive_.add(name, "{\"v\":\"older\"}");
    drive_.add(QStringLiteral("other.meta.json"), "{}");
    drive_.add(name, "{\"v\":\"newer\"}");
    EXPECT_EQ(download(google_, name), QStringLiteral("{\"v\":\"newer\"}"));
    EXPECT_EQ(runSync(google_.listNames()), (QStringList{name, "other.meta.json"}));

    runSync(google_.uploadText(name, QStringLiteral("{\"v\":3}")));
    ASSERT_EQ(drive_.filesNamed(name).size(), 2u);
    EXPECT_EQ(drive_.filesNamed(name)[0]->bytes, "{\"v\":\"older\"}");
    EXPECT_EQ(drive_.filesNamed(name)[1]->bytes, "{\"v\":3}");
    EXPECT_EQ(download(google_, name), QStringLiteral("{\"v\":3}"));

    // Deleting the name deletes every file of it.
    runSync(google_.deleteFile(name));
    EXPECT_TRUE(drive_.filesNamed(name).empty());
    EXPECT_EQ(drive_.requests("DELETE").size(), 2);
    EXPECT_EQ(download(google_, name), QStringLiteral("none"));
}

// The files of a listing as "name=version", "name=none" without one.
QStringList entriesOf(const QList<CloudFileEntry>& files) {
    QStringList entries;
    for (const CloudFileEntry& file : files) {
        entries << file.name + u'=' + file.version.value_or(QStringLiteral("none"));
    }
    return entries;
}

// The version of `name` in the client's listing; "absent" when it lists no such name.
QString listedVersion(CloudClient& client, const QString& name) {
    for (const CloudFileEntry& file : runSync(client.listFilesUntil({}))) {
        if (file.name == name) {
            return file.version.value_or(QStringLiteral("none"));
        }
    }
    return QStringLiteral("absent");
}

TEST_F(DriveClientTest, AnUploadsVersionIsTheLookupsAndTheListingsUntilAnotherClientWrites) {
    google_.simpleUploadLimit = 1000;
    onedrive_.simpleUploadLimit = 1000;
    onedrive_.fragmentBytes = oneDriveFragmentUnit;
    struct Case {
        const char* what;
        bool google;
        bool exists;
        // Above 1000 bytes a session; above one fragment, Graph's last answer is the second's.
        qsizetype size;
        // Drive: creates stored whose answers are lost; Qt sends the last PUT again.
        int drops = 0;
    };
    const Case cases[] = {
        {"Drive, multipart create", true, false, 100},
        {"Drive, media update", true, true, 100},
        {"Drive, resumable create", true, false, oneDriveFragmentUnit + 1234},
        {"Drive, resumable update", true, true, oneDriveFragmentUnit + 1234},
        {"Drive, resumable create answered again", true, false, 5000, 1},
        {"Graph, PUT create", false, false, 100},
        {"Graph, PUT replace", false, true, 100},
        {"Graph, session create", false, false, oneDriveFragmentUnit + 1234},
        {"Graph, session replace", false, true, oneDriveFragmentUnit + 1234},
    };
    const QString name = QStringLiteral("v.whiteboard.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeDrive& fake = c.google ? static_cast<test::FakeDrive&>(drive_) : graph_;
        CloudClient& client =
            c.google ? static_cast<CloudClient&>(google_) : static_cast<CloudClient&>(onedrive_);
        const auto write = [&](const QByteArray& bytes) {
            c.google ? drive_.put(name, bytes) : graph_.put(name, bytes);
        };
        drive_.files.clear();
        graph_.files.clear();
        if (c.exists) {
            write("{}");
        }
        fake.server.clearRequests();
        fake.clearBodyReads();

        const QString text = patternedText(c.size);
        drive_.dropAfterCreate = c.drops;
        const std::optional<QString> uploaded = runSync(client.uploadTextForVersion(name, text));
        drive_.dropAfterCreate = 0;
        ASSERT_TRUE(uploaded);
        EXPECT_EQ(uploaded, fake.versionOf(name));
        if (c.google) {
            EXPECT_EQ(*uploaded, FakeGoogleDrive::md5Of(text.toLatin1()));
            const HttpTestServer::Request sent = drive_.requests({}, "/upload/").first();
            EXPECT_EQ(sent.queryValue(u"fields"), QStringLiteral("id,md5Checksum"));
            ASSERT_EQ(drive_.filesNamed(name).size(), 1u);
        }
        EXPECT_EQ(runSync(client.fileVersion(name)), uploaded);
        EXPECT_EQ(listedVersion(client, name), *uploaded);

        // Another device writes the file.
        write("{\"from\":\"another device\"}");
        const std::optional<QString> changed = runSync(client.fileVersion(name));
        ASSERT_TRUE(changed);
        EXPECT_NE(changed, uploaded);
        EXPECT_EQ(changed, fake.versionOf(name));
        EXPECT_EQ(listedVersion(client, name), *changed);
        // Versions come from metadata alone.
        EXPECT_EQ(fake.bodyReads(name), 0);
        EXPECT_EQ(download(client, name), QStringLiteral("{\"from\":\"another device\"}"));
        EXPECT_EQ(fake.bodyReads(name), 1);
    }
}

TEST_F(DriveClientTest, AFileVersionIsOneMetadataRequestAndNoneForAMissingFile) {
    const QString name = QStringLiteral("x.meta.json");
    EXPECT_EQ(runSync(google_.fileVersion(name)), std::nullopt);
    EXPECT_EQ(runSync(onedrive_.fileVersion(name)), std::nullopt);
    const QList<HttpTestServer::Request> asked = drive_.server.log();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].method, QStringLiteral("GET"));
    EXPECT_EQ(asked[0].path, QStringLiteral("/drive/v3/files"));
    EXPECT_EQ(asked[0].query, (FormFields{{"spaces", "appDataFolder"},
                                          {"q", "name = 'x.meta.json' and trashed = false"},
                                          {"fields", "files(id,md5Checksum)"},
                                          {"pageSize", "1"},
                                          {"orderBy", "modifiedTime desc"}}));
    ASSERT_EQ(graph_.server.log().size(), 1);
    EXPECT_EQ(graph_.server.log()[0].method, QStringLiteral("GET"));
    EXPECT_EQ(graph_.server.log()[0].target,
              QStringLiteral("/v1.0/me/drive/special/approot:/x.meta.json?$select=eTag"));
    EXPECT_EQ(graph_.server.log()[0].header("authorization"), "Bearer drive-token");

    // An unsafe name is refused before anything is sent.
    drive_.server.clearRequests();
    graph_.server.clearRequests();
    for (CloudClient* client :
         {static_cast<CloudClient*>(&google_), static_cast<CloudClient*>(&onedrive_)}) {
        EXPECT_EQ(outcomeOf([&] { runSync(client->fileVersion("a/b.meta.json")); }), kSyncFailed);
        EXPECT_EQ(outcomeOf([&] { runSync(client->uploadTextForVersion("a:b.meta.json", "{}")); }),
                  kSyncFailed);
    }
    EXPECT_TRUE(drive_.server.log().isEmpty());
    EXPECT_TRUE(graph_.server.log().isEmpty());
}

TEST_F(DriveClientTest, VersionStatusesAndAnswersWithoutOne) {
    struct Case {
        const char* what;
        bool google;
        // "version" or "upload".
        const char* operation;
        DriveFault fault;
        // The outcome, or the version: "none", "stored" (the fake's).
        QString outcome;
    };
    const Case cases[] = {
        {"Drive lookup 500", true, "version", onRequest("GET", "name =", 500), failed(500)},
        {"Drive lookup 401", true, "version", onRequest("GET", "name =", 401),
         "expired: " + kExpired},
        {"Drive lookup not JSON", true, "version", notJson("GET", "name ="), kSyncFailed},
        {"Drive lookup finding nothing", true, "version", onRequest("GET", "name =", std::nullopt),
         "none"},
        {"Drive update answer without md5", true, "upload", onRequest("PATCH", "", std::nullopt),
         "none"},
        {"Drive update answer not JSON", true, "upload", notJson("PATCH", ""), "none"},
        {"Drive update 503", true, "upload", onRequest("PATCH", "", 503), failed(503)},
        {"Graph item 404", false, "version", onRequest("GET", "approot:/", 404), "none"},
        {"Graph item 500", false, "version", onRequest("GET", "approot:/", 500), failed(500)},
        {"Graph item 401", false, "version", onRequest("GET", "approot:/", 401),
         "expired: " + kExpired},
        {"Graph item not JSON", false, "version", notJson("GET", "approot:/"), kSyncFailed},
        {"Graph item without eTag", false, "version", onRequest("GET", "approot:/", std::nullopt),
         "none"},
        {"Graph PUT answer without eTag", false, "upload", onRequest("PUT", "", std::nullopt),
         "none"},
        {"Graph PUT answer not UTF-8", false, "upload", notUtf8("PUT", ""), "none"},
        {"Graph PUT 500", false, "upload", onRequest("PUT", "", 500), failed(500)},
        {"Graph, no fault", false, "version", onRequest("", "never", std::nullopt), "stored"},
    };
    const QString name = QStringLiteral("x.meta.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeDrive& fake = c.google ? static_cast<test::FakeDrive&>(drive_) : graph_;
        CloudClient& client =
            c.google ? static_cast<CloudClient&>(google_) : static_cast<CloudClient&>(onedrive_);
        drive_.files.clear();
        graph_.files.clear();
        c.google ? drive_.put(name, "{}") : graph_.put(name, "{}");
        fake.faults = {c.fault};
        std::optional<QString> version;
        QString outcome = outcomeOf([&] {
            version = QString::fromLatin1(c.operation) == u"version"
                          ? runSync(client.fileVersion(name))
                          : runSync(client.uploadTextForVersion(name, "{\"v\":2}"));
        });
        if (outcome == u"ok") {
            outcome = !version                          ? QStringLiteral("none")
                      : version == fake.versionOf(name) ? QStringLiteral("stored")
                                                        : *version;
        }
        EXPECT_EQ(outcome, c.outcome);
        fake.faults.clear();
    }
}

TEST_F(DriveClientTest, ListingsGiveEveryPagesVersionsAndNoneToADriveNameWithTwoFiles) {
    // The two files of "dup" are on different pages of Drive's listing.
    const QString dup = QStringLiteral("dup.meta.json");
    drive_.add(dup, "{\"v\":\"older\"}");
    QStringList expected{dup + QStringLiteral("=none")};
    for (int i = 0; i < 999; ++i) {
        const QString name = QStringLiteral("f%1.whiteboard.json").arg(i);
        drive_.add(name, QByteArray::number(i));
        expected << name + u'=' + FakeGoogleDrive::md5Of(QByteArray::number(i));
    }
    drive_.add(dup, "{\"v\":\"newer\"}");
    drive_.add(QStringLiteral("last.meta.json"), "{}");
    expected << QStringLiteral("last.meta.json=") + FakeGoogleDrive::md5Of("{}");
    EXPECT_EQ(entriesOf(runSync(google_.listFilesUntil({}))), expected);
    const QList<HttpTestServer::Request> pages = drive_.requests("GET");
    ASSERT_EQ(pages.size(), 2);
    for (const HttpTestServer::Request& page : pages) {
        EXPECT_EQ(page.queryValue(u"fields"),
                  QStringLiteral("nextPageToken,files(name,md5Checksum)"));
    }
    // Readers take the newest: so does fileVersion.
    EXPECT_EQ(runSync(google_.fileVersion(dup)), FakeGoogleDrive::md5Of("{\"v\":\"newer\"}"));
    // The names are listNames' own.
    QStringList names;
    for (const CloudFileEntry& file : runSync(google_.listFilesUntil({}))) {
        names << file.name;
    }
    EXPECT_EQ(names, runSync(google_.listNames()));

    expected.clear();
    for (int i = 0; i < 450; ++i) {
        const QString name = QStringLiteral("g%1.whiteboard.json").arg(i);
        graph_.put(name, "{}");
        expected << name + u'=' + *graph_.versionOf(name);
    }
    EXPECT_EQ(entriesOf(runSync(onedrive_.listFilesUntil({}))), expected);
    const QList<HttpTestServer::Request> children = graph_.requests("GET", "children");
    ASSERT_EQ(children.size(), 3);
    EXPECT_EQ(children[0].target, QStringLiteral("/v1.0/me/drive/special/approot/children?"
                                                 "$select=name,eTag&$top=200"));
    EXPECT_EQ(children[2].queryValue(u"$select"), QStringLiteral("name,eTag"));
    // A folder that does not exist yet lists as empty.
    graph_.fail(onRequest("GET", "children", 404));
    EXPECT_TRUE(runSync(onedrive_.listFilesUntil({})).isEmpty());
    EXPECT_EQ(drive_.bodyReads(dup), 0);
    EXPECT_TRUE(graph_.contentHost.log().isEmpty());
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

TEST(DriveAddresses, DriveSessionsStayOnTheApiOriginAndGraphSessionsGoWhereGraphSays) {
    const QUrl drive(QStringLiteral("https://www.googleapis.com"));
    const QUrl graph(QStringLiteral("https://graph.microsoft.com"));
    const QUrl loopbackApi(QStringLiteral("http://127.0.0.1:4100"));
    struct Case {
        const char* url;
        bool drive;
        bool graph;
    };
    const Case cases[] = {
        {"https://www.googleapis.com/upload/drive/v3/files?upload_id=x", true, true},
        {"https://www.googleapis.com:443/upload/drive/v3/files?upload_id=x", true, true},
        {"http://www.googleapis.com/upload/drive/v3/files?upload_id=x", false, false},
        {"https://www.googleapis.com:8443/upload", false, true},
        {"https://user@www.googleapis.com/upload", false, false},
        {"https://www.googleapis.com/upload#x", false, false},
        {"https://evil.example/upload/drive/v3/files?upload_id=x", false, true},
        {"https://graph.microsoft.com/v1.0/upload/x", false, true},
        {"https://api.onedrive.com/rup/abc", false, true},
        {"https://sn3302.up.1drv.com/up/abc", false, true},
        {"https://contoso-my.sharepoint.com/personal/x/_api/v2.0/uploadSession?guid=1", false,
         true},
        // Graph names the host: personal accounts' content is on hosts of its own.
        {"https://my.microsoftpersonalcontent.com/personal/x/_api/v2.0/uploadSession?x=1", false,
         true},
        {"https://sn3302.up.1drv.com:444/up/abc", false, true},
        {"http://sn3302.up.1drv.com/up/abc", false, false},
        {"https://user@sn3302.up.1drv.com/up/abc", false, false},
        {"https://sn3302.up.1drv.com/up/abc#x", false, false},
        {"https://127.0.0.1/up", false, false},
        {"http://localhost:4100/up", false, false},
        {"ftp://api.onedrive.com/rup", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const QUrl url(QString::fromLatin1(c.url), QUrl::StrictMode);
        EXPECT_EQ(isDriveSessionUrl(url, drive), c.drive);
        EXPECT_EQ(isOneDriveUploadUrl(url, graph), c.graph);
    }
    // Loopback test servers: Drive the same port only, Graph any server of this machine.
    EXPECT_TRUE(isDriveSessionUrl(QUrl("http://127.0.0.1:4100/upload"), loopbackApi));
    EXPECT_TRUE(isOneDriveUploadUrl(QUrl("http://127.0.0.1:4100/upload"), loopbackApi));
    EXPECT_FALSE(isDriveSessionUrl(QUrl("http://127.0.0.1:4101/upload"), loopbackApi));
    EXPECT_TRUE(isOneDriveUploadUrl(QUrl("http://127.0.0.1:4101/upload"), loopbackApi));
    EXPECT_TRUE(isOneDriveUploadUrl(QUrl("http://localhost:4102/upload"), loopbackApi));
    EXPECT_FALSE(isOneDriveUploadUrl(QUrl("http://127.0.0.1:4101/upload#x"), loopbackApi));
}

}  // namespace
}  // namespace velnor
