/*
 * Runs ErrorReports against a local HTTP server, a temporary app data folder and a hand-moved
 * clock. Errors go in through reportError, pass a consent question, join the queue stored in
 * report.json and are posted from there one after another until one fails. Tests check both ends:
 * what the server received and the exact bytes left on disk. Time passes for the timers only when
 * a test advances it, while network and disk work is real, so tests pump events until a condition
 * holds. Report settings, the navigator key, the error hook and the language reach beyond one
 * test, so the fixture or the test puts them back.
 */
#include "app/error_reports.h"

#include "app/error_capture.h"
#include "app/error_report_dialog.h"
#include "app/json_members.h"
#include "base/detach.h"
#include "base/translation.h"
#include "store/app_data_dir.h"
#include "support/held_workers.h"
#include "support/http_test_server.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/shown_modal.h"
#include "support/test_env.h"
#include "support/work_left.h"
#include "ui/modal_overlay.h"
#include "ui/navigator_key.h"
#include "ui/screen_stack.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::keysInOrder;
using test::runSync;
using test::runUntil;
using test::textMember;

// Tests look for this value in two ways: it must open a posted body as the member "k", and it must
// be absent from report.json, the error log and the consent dialog.
constexpr char kReportAccessKey[] = "0123456789abcdef0123456789abcdef";
// The order matters, because lists from keysInOrder are compared with it element by element.
// "typeDescription" is left out: it follows these keys in the report shown for consent and is
// removed before the report is stored or posted.
const QStringList reportKeys = {"app",  "build", "release", "platform", "os",    "install",
                                "kind", "type",  "time",    "message",  "stack", "context"};

// The number makes each error distinct. An error equal to one already offered is not offered again
// in the same run, so a loop with a fixed text would ask just once.
CleanedError errorNumber(int n) {
    return CleanedError{QStringLiteral("async"), QStringLiteral("failure number %1").arg(n),
                        QStringLiteral("at step %1").arg(n)};
}

// Status 204 means no content, so it gets an empty body; the other statuses carry a short text.
HttpTestServer::Response answer(int status, HttpTestServer::Headers headers = {}) {
    HttpTestServer::Response response;
    response.status = status;
    response.body = status == 204 ? QByteArray() : QByteArray("ok");
    response.contentType = "text/plain";
    response.headers = std::move(headers);
    return response;
}

// Holds the surroundings of one ErrorReports at a time. Members are built from top to bottom
// before SetUp runs, so the temporary folder exists before LOCALAPPDATA is pointed at it, and the
// clock exists before the timers that refer to it.
class ErrorReportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // LOCALAPPDATA already names the temporary folder here, so a path cached earlier in the
        // process would lead to the wrong place.
        resetAppDataDirCache();
        server_.route(QStringLiteral("/exec"), answer(200));
    }
    void TearDown() override {
        // The report settings' reads and the error log's writes end while this folder is here.
        test::finishPoolWork();
        // A test may install a hook that holds a reference to the ErrorReports, so the hook goes
        // before reports_ is destroyed below.
        setErrorOfferHook({});
        uiLanguage().setValue(QStringLiteral("ar"));
        reports_.reset();
        // Objects given to deleteLater normally wait for an event loop. Sending their delete
        // events here, with no particular receiver, ends them before the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The temporary folder is about to go away, so the next test must not find its path in the
        // cache.
        resetAppDataDirCache();
    }

    QString endpoint() const { return server_.url() + QStringLiteral("/exec"); }
    // Nothing listens on the port, so a post fails quickly with a refused connection instead of
    // waiting for the time limit.
    QString offlineEndpoint() const {
        return QStringLiteral("http://127.0.0.1:%1/exec").arg(test::unusedLocalPort());
    }
    QString reportPath() const {
        return QDir(tmp_.path()).filePath(QStringLiteral("Velnor/report.json"));
    }
    QByteArray stored() const { return test::readFile(reportPath()); }
    // Reads the queue from disk, not from the object, and writes each report back as compact JSON.
    // RapidJSON keeps members in document order, so callers can compare bytes and key order. A
    // missing or unreadable file also gives an empty list.
    std::vector<QByteArray> storedQueue() const {
        rapidjson::Document document;
        const QByteArray bytes = stored();
        document.Parse(bytes.constData(), size_t(bytes.size()));
        std::vector<QByteArray> queue;
        if (document.IsObject() && document.HasMember("queue") && document["queue"].IsArray()) {
            for (const auto& report : document["queue"].GetArray()) {
                rapidjson::StringBuffer buffer;
                rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
                report.Accept(writer);
                queue.emplace_back(buffer.GetString(), qsizetype(buffer.GetSize()));
            }
        }
        return queue;
    }

    // Reports whose consent dialog answers at once, recording what it was asked.
    ErrorReports& makeReports(QString endpoint, bool consent = true) {
        // The assignment destroys the ErrorReports of an earlier call, so a reference returned
        // before is dead from here on. The context lambda reads context_ each time it is asked,
        // which lets a test take the window away and give it back later.
        reports_ = std::make_unique<ErrorReports>(
            timers_, clock_, [this]() -> QWidget* { return context_; },
            [this, consent](QWidget*, ReportJson report) -> QCoro::Task<bool> {
                // Recorded before the answer, so asked_ counts refused questions too.
                asked_.push_back(report);
                co_return consent;
            });
        reports_->setBuildValues(endpoint, QString::fromLatin1(kReportAccessKey));
        return *reports_;
    }
    // Reports with the real consent dialog over the test window.
    ErrorReports& makeReportsWithDialog(QString endpoint) {
        window_.resize(900, 700);
        window_.show();
        // With no consent function given, the real dialog is used; it opens over window_, which is
        // therefore shown first.
        reports_ = std::make_unique<ErrorReports>(timers_, clock_,
                                                  [this]() -> QWidget* { return &window_; });
        reports_->setBuildValues(endpoint, QString::fromLatin1(kReportAccessKey));
        return *reports_;
    }
    // Gives nullptr while no such dialog is open, which tests use to tell the pause between two
    // dialogs.
    ErrorReportDialog* dialog() const { return test::shownInModal<ErrorReportDialog>(window_); }
    void waitForFlush(ErrorReports& reports) {
        runUntil([&] { return !reports.isFlushing(); });
    }

    QTemporaryDir tmp_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", tmp_.path()};
    test::ManualClock clock_;
    test::ManualTimerSource timers_{clock_};
    HttpTestServer server_;
    QWidget window_;
    QWidget* context_ = &window_;
    std::vector<ReportJson> asked_;
    std::unique_ptr<ErrorReports> reports_;
};

// Each case starts a fresh ErrorReports on a given file. Unusable parts fall back one by one: an
// enabled flag of "no" counts as true while the identifier "x" beside it is kept. A file that
// cannot be parsed loses everything and is written anew.
TEST_F(ErrorReportsTest, TheFirstLoadTakesWhatIsStoredAndStoresANewIdentifierAtOnce) {
    const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    struct Case {
        const char* name;
        std::optional<QByteArray> file;  // nothing: no file
        const char* installId;           // nullptr: a new one
        bool enabled;
        int queued;
        // False means the load must leave the file byte for byte as it was, even when the
        // identifier in memory is new, as in the case of the empty identifier.
        bool writtenAtLoad;
    };
    // In the mixed queue, 1, "r" and null are dropped and two objects remain, hence 2. In the last
    // case the byte C3 announces a two-byte character, but 28 cannot continue one, so the text is
    // not valid UTF-8.
    const Case cases[] = {
        {"first start", std::nullopt, nullptr, true, 0, true},
        {"a stored installation", R"({"installId":"abc","enabled":false,"queue":[{"b":1,"a":2}]})",
         "abc", false, 1, false},
        {"an empty identifier is replaced with the next save", R"({"installId":""})", nullptr, true,
         0, false},
        {"an identifier that is not a text", R"({"installId":7,"enabled":false})", nullptr, false,
         0, true},
        {"only objects of the queue count",
         R"({"installId":"x","queue":[1,"r",{"m":"a"},null,{"m":"b"}]})", "x", true, 2, false},
        {"an enabled flag that is not a boolean", R"({"installId":"x","enabled":"no"})", "x", true,
         0, false},
        {"a damaged file", R"({"installId":"x",)", nullptr, true, 0, true},
        {"invalid UTF-8", "{\"installId\":\"\xC3\x28\"}", nullptr, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(reportPath());
        if (c.file) {
            test::writeFile(reportPath(), *c.file);
        }
        // A new object per case, since one object loads its settings just once.
        ErrorReports& reports = makeReports(endpoint());
        runSync(reports.loadReportSettings());
        runSync(reports.loadReportSettings());  // once per run
        if (c.installId) {
            EXPECT_EQ(reports.installId(), QString::fromLatin1(c.installId));
        } else {
            EXPECT_TRUE(hex32.match(reports.installId()).hasMatch())
                << reports.installId().toStdString();
        }
        EXPECT_EQ(reports.errorReportsEnabled().value(), c.enabled);
        EXPECT_EQ(int(reports.sendQueue().size()), c.queued);
        if (c.writtenAtLoad) {
            EXPECT_EQ(textMember(stored(), "installId"), reports.installId());
        } else {
            EXPECT_EQ(stored(), *c.file) << "the load alone does not rewrite it";
        }
    }
    // The first start's file exactly.
    QFile::remove(reportPath());
    ErrorReports& first = makeReports(endpoint());
    runSync(first.loadReportSettings());
    // Compares whole bytes, so the member order and the absence of spaces are fixed as well. Only
    // the identifier is random and is taken from the object.
    EXPECT_EQ(stored(), QByteArray(R"({"installId":")") + first.installId().toLatin1() +
                            R"(","enabled":true,"queue":[]})");
    EXPECT_NE(generateInstallId(), generateInstallId());
}

// Follows one report from building to the wire. The settings are loaded first so that the report
// can carry the installation's identifier.
TEST_F(ErrorReportsTest, APostCarriesTheKeyFirstAndTheReportsKeysInOrder) {
    ErrorReports& reports = makeReports(endpoint());
    runSync(reports.loadReportSettings());
    const ReportJson report = withoutTypeDescription(reports.buildErrorReport(
        errorNumber(1), classifyError(QStringLiteral("async"), QStringLiteral("x"))));
    EXPECT_EQ(keysInOrder(report), reportKeys);
    ASSERT_TRUE(runSync(reports.postReport(report)));

    // A fatal check, because front() on an empty log is undefined.
    ASSERT_EQ(server_.log().size(), 1);
    const HttpTestServer::Request& request = server_.log().front();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.path, QStringLiteral("/exec"));
    EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));
    // Checks the raw text as well as the parsed keys, so nothing, not even a space, may come
    // before the key.
    EXPECT_TRUE(request.body.startsWith(QByteArray(R"({"k":")") + kReportAccessKey + '"'))
        << request.body.toStdString();
    EXPECT_EQ(keysInOrder(request.body), QStringList{"k"} + reportKeys);
    EXPECT_EQ(textMember(request.body, "install"), reports.installId());
    EXPECT_EQ(textMember(request.body, "platform"), QStringLiteral("windows"));
    EXPECT_EQ(textMember(request.body, "message"), QStringLiteral("failure number 1"));
    // Accepts UTC times with three or six digits after the second, such as 12:00:00.123Z or
    // 12:00:00.123456Z.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?Z$)"))
            .match(textMember(request.body, "time"))
            .hasMatch());
}

TEST_F(ErrorReportsTest, OnlyAStatusFrom200To399CountsAsDelivered) {
    // The redirect's target would answer 200, so following it would also count as delivered. The
    // request list checked in the loop is what tells the two apart.
    server_.route(QStringLiteral("/elsewhere"), answer(200));
    const QByteArray elsewhere = (server_.url() + QStringLiteral("/elsewhere")).toLatin1();
    struct Case {
        const char* name;
        HttpTestServer::Response response;
        bool delivered;
    };
    HttpTestServer::Response dropped = answer(200);
    dropped.drop = true;
    // Announces success but ends after 10 of 1000 bytes. A status of 200 alone is thus not enough;
    // the answer has to arrive whole.
    HttpTestServer::Response cutShort = answer(200);
    cutShort.body = QByteArray(1000, 'x');
    cutShort.truncateAt = 10;
    const Case cases[] = {
        {"200", answer(200), true},
        {"204", answer(204), true},
        {"302 is not followed", answer(302, {{"Location", elsewhere}}), true},
        {"399", answer(399), true},
        {"400", answer(400), false},
        {"404", answer(404), false},
        {"500", answer(500), false},
        {"a dropped connection", dropped, false},
        {"a body cut short", cutShort, false},
    };
    ErrorReports& reports = makeReports(endpoint());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a request left from the case before cannot satisfy the check
        // on /exec.
        server_.clearRequests();
        server_.route(QStringLiteral("/exec"), c.response);
        EXPECT_EQ(runSync(reports.postReport(R"({"a":1})")), c.delivered);
        // Qt itself sends a request again once when its connection drops unanswered.
        EXPECT_TRUE(server_.requests().contains(QStringLiteral("/exec")));
        EXPECT_FALSE(server_.requests().contains(QStringLiteral("/elsewhere")))
            << "a redirect is not followed";
    }
    // This replaces the object behind the reference used in the loop above, which must not be
    // touched after this point.
    ErrorReports& offline = makeReports(offlineEndpoint());
    EXPECT_FALSE(runSync(offline.postReport(R"({"a":1})"))) << "a refused connection";
}

TEST_F(ErrorReportsTest, AServerThatNeverAnswersGivesFalseAfterTwelveSeconds) {
    HttpTestServer::Response hang = answer(200);
    hang.hang = true;
    server_.route(QStringLiteral("/exec"), hang);
    ErrorReports& reports = makeReports(endpoint());
    std::optional<bool> result;
    // Started without waiting, because the post cannot end until the test itself moves the clock.
    // The lambda captures nothing: its closure is gone after this statement, while the parameters
    // live on in the coroutine and refer to locals that outlast it.
    detach([](ErrorReports& r, std::optional<bool>& out) -> QCoro::Task<> {
        out = co_await r.postReport(R"({"a":1})");
    }(reports, result));
    // The request has to reach the server before time moves, so that the time limit is measured on
    // a post that is really waiting for its answer.
    runUntil([&] { return server_.waiting() == 1; });
    // One millisecond short of 12 s must change nothing; the next millisecond ends the post with
    // false.
    timers_.advance(11999ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result.has_value());
    timers_.advance(1ms);
    runUntil([&] { return result.has_value(); });
    EXPECT_FALSE(*result);
    // No timer may be left behind once the post has ended.
    EXPECT_EQ(timers_.pending(), 0u);
}

// Two flushes over the same stored queue. The first meets a 500 on report 1, so 2 and 3 are not
// tried and all three stay. The second delivers them in order and leaves an empty queue on disk.
TEST_F(ErrorReportsTest, AFlushStopsAtTheFirstFailureAndKeepsTheRest) {
    test::writeFile(
        reportPath(),
        R"({"installId":"x","enabled":true,"queue":[{"m":"1","z":0,"a":0},{"m":"2"},{"m":"3"}]})");
    server_.route(QStringLiteral("/exec"), answer(500));
    ErrorReports& reports = makeReports(endpoint());
    runSync(reports.loadReportSettings());
    runSync(reports.flushReportQueue());
    EXPECT_EQ(server_.log().size(), 1) << "nothing after the failed report";
    EXPECT_EQ(reports.sendQueue().size(), 3u);

    server_.clearRequests();
    // A 302 counts as delivered without a visit to its target, so the address given here does not
    // matter.
    server_.route(QStringLiteral("/exec"), answer(302, {{"Location", "http://127.0.0.1:1/"}}));
    runSync(reports.flushReportQueue());
    ASSERT_EQ(server_.log().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(textMember(server_.log()[i].body, "m"), QString::number(i + 1));
    }
    // The stored report lists m, z, a. Sorting would give a, m, z; the post must keep the stored
    // order and put "k" in front.
    const QStringList storedOrder = {"k", "m", "z", "a"};
    EXPECT_EQ(keysInOrder(server_.log()[0].body), storedOrder) << "as stored, not sorted";
    EXPECT_TRUE(reports.sendQueue().empty());
    EXPECT_EQ(stored(), QByteArray(R"({"installId":"x","enabled":true,"queue":[]})"));
}

TEST_F(ErrorReportsTest, AConsentedReportIsStoredWithoutItsDescriptionAndSent) {
    ErrorReports& reports = makeReports(endpoint());
    // The text before the colon decides the category: the report's type becomes the Arabic name
    // for a connection problem, with a sentence describing it.
    runSync(reports.reportError(
        CleanedError{QStringLiteral("async"), QStringLiteral("SocketException: image"), {}}));
    ASSERT_EQ(asked_.size(), 1u);
    // The person asked sees the extra description, while the body checked below has to come
    // without it.
    EXPECT_EQ(keysInOrder(asked_[0]), reportKeys + QStringList{"typeDescription"});
    EXPECT_EQ(textMember(asked_[0], "type"), QString::fromUtf16(u"الاتصال بالإنترنت"));
    EXPECT_EQ(textMember(asked_[0], "typeDescription"),
              QString::fromUtf16(u"تعذّر الاتصال بالخادم أو انقطع أثناء جلب البيانات."));
    runUntil([&] { return server_.log().size() == 1 && !reports.isFlushing(); });
    EXPECT_EQ(keysInOrder(server_.log()[0].body), QStringList{"k"} + reportKeys);
    EXPECT_TRUE(storedQueue().empty()) << "delivered";

    // The same error again is not offered again in this run.
    timers_.advance(600ms);
    runSync(reports.reportError(
        CleanedError{QStringLiteral("async"), QStringLiteral("SocketException: image"), {}}));
    EXPECT_EQ(asked_.size(), 1u);
    EXPECT_FALSE(stored().contains(kReportAccessKey));
}

// The queue holds at most 60 reports and gives up the oldest. With 61 consents, number 1 is
// dropped and numbers 2 to 61 remain for the next start.
TEST_F(ErrorReportsTest, SixtyOneConsentsOfflineKeepTheNewestSixtyForTheNextStart) {
    {
        ErrorReports& offline = makeReports(offlineEndpoint());
        for (int i = 1; i <= 61; ++i) {
            runSync(offline.reportError(errorNumber(i)));
            // Lets the pause between two questions pass, so each error is asked about before the
            // next one comes in.
            timers_.advance(600ms);
        }
        EXPECT_EQ(asked_.size(), 61u);
        // The flush must have ended before the file is read and before this object is replaced
        // below.
        waitForFlush(offline);
    }
    const std::vector<QByteArray> queue = storedQueue();
    ASSERT_EQ(queue.size(), 60u);
    EXPECT_EQ(textMember(queue.front(), "message"), QStringLiteral("failure number 2"));
    EXPECT_EQ(textMember(queue.back(), "message"), QStringLiteral("failure number 61"));
    EXPECT_FALSE(stored().contains("typeDescription"));
    EXPECT_FALSE(stored().contains(kReportAccessKey));

    // The next start, with a server: oldest first, each in its stored key order.
    reports_ = std::make_unique<ErrorReports>(timers_, clock_);
    // Loads the settings and then sends the stored queue without any new error being reported.
    reports_->initErrorReporting(endpoint(), QString::fromLatin1(kReportAccessKey));
    runUntil([&] { return server_.log().size() == 60 && !reports_->isFlushing(); });
    for (int i = 0; i < 60; ++i) {
        // Request 0 carries failure number 2, because number 1 fell out of the full queue, and
        // request 59 carries number 61.
        EXPECT_EQ(textMember(server_.log()[i].body, "message"),
                  QStringLiteral("failure number %1").arg(i + 2));
        EXPECT_EQ(keysInOrder(server_.log()[i].body), QStringList{"k"} + reportKeys);
    }
    EXPECT_TRUE(storedQueue().empty());
}

// The first error opens its dialog at once and the other six have to wait. Five places are kept
// for waiting reports, so when number 7 arrives the oldest waiting one, number 2, is dropped and 3
// to 7 remain.
TEST_F(ErrorReportsTest, SevenErrorsInABurstAskAboutTheFirstThenTheLastFive) {
    ErrorReports& reports = makeReportsWithDialog(endpoint());
    for (int i = 1; i <= 7; ++i) {
        runSync(reports.reportError(errorNumber(i)));
    }
    std::vector<QString> shown;
    // The limit of seven rounds keeps the loop finite even if dialogs kept coming; six are
    // expected.
    for (int round = 0; round < 7 && dialog(); ++round) {
        ErrorReportDialog* open = dialog();
        shown.push_back(textMember(open->report(), "message"));
        if (round == 0) {
            // A tap outside and Escape leave it open.
            ModalOverlay* overlay = ModalOverlay::of(open);
            // The point lies near the corner of the overlay, outside the dialog.
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
            QTest::keyClick(overlay, Qt::Key_Escape);
            ASSERT_EQ(dialog(), open);
        }
        QTest::mouseClick(open->refuseButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog(), nullptr) << "600 ms pass before the next one";
        // Moves past the pause, after which the next waiting report gets its dialog before the
        // loop looks again.
        timers_.advance(600ms);
    }
    const std::vector<QString> expected = {u"failure number 1"_qs, u"failure number 3"_qs,
                                           u"failure number 4"_qs, u"failure number 5"_qs,
                                           u"failure number 6"_qs, u"failure number 7"_qs};
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(reports.pendingReports().empty());
    EXPECT_FALSE(reports.isShowingDialog());
    EXPECT_TRUE(storedQueue().empty()) << "nothing was consented";
    EXPECT_TRUE(server_.log().isEmpty());
}

TEST_F(ErrorReportsTest, TheDialogShowsEverythingThatIsSentButNotTheKey) {
    ErrorReports& reports = makeReportsWithDialog(endpoint());
    runSync(reports.reportError(CleanedError{QStringLiteral("qt"), QStringLiteral("paint failed"),
                                             QStringLiteral("at Board::paint")}));
    ErrorReportDialog* open = dialog();
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(open->preview()->isVisible()) << "collapsed at first";
    QTest::mouseClick(open->previewToggle(), Qt::LeftButton);
    EXPECT_TRUE(open->preview()->isVisible());
    EXPECT_EQ(open->preview()->layoutDirection(), Qt::LeftToRight);
    EXPECT_TRUE(open->preview()->textInteractionFlags() & Qt::TextSelectableByMouse);

    const QString preview = open->preview()->text();
    const QStringList lines = preview.split(QLatin1Char('\n'));
    // Fatal, because the lines below are read by index.
    ASSERT_GT(lines.size(), 5);
    EXPECT_EQ(lines[0], QString::fromUtf16(u"نوع المشكلة: عرض الشاشة"));
    EXPECT_EQ(lines[1], QString::fromUtf16(u"التطبيق: Velnor (20261007-0939)"));
    EXPECT_EQ(lines[2], QString::fromUtf16(u"النظام: windows"));
    EXPECT_EQ(lines[3], QString::fromUtf16(u"نص الخطأ: paint failed"));
    // The empty line parts the readable summary from the JSON. The comparison at the end of this
    // test cuts the text at this place.
    EXPECT_EQ(lines[4], QString());
    for (const QString& key : reportKeys) {
        EXPECT_TRUE(preview.contains(QLatin1Char('"') + key + QStringLiteral("\":")))
            << key.toStdString();
    }
    EXPECT_TRUE(preview.contains(QStringLiteral("at Board::paint")));
    EXPECT_TRUE(preview.contains(reports.installId()));
    EXPECT_FALSE(preview.contains(QStringLiteral("typeDescription")));
    // Looks through all labels of the dialog, not just the preview, for both the key's value and
    // its member name.
    for (const QLabel* label : open->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(QString::fromLatin1(kReportAccessKey)));
        EXPECT_FALSE(label->text().contains(QStringLiteral("\"k\"")));
    }

    // In English every text follows, the category included; the preview stays left to right.
    uiLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(open->layoutDirection(), Qt::LeftToRight);
    EXPECT_TRUE(
        open->preview()->text().startsWith(QStringLiteral("Problem type: Screen display\n")));
    EXPECT_EQ(open->sendButton()->text(), QStringLiteral("Send"));
    uiLanguage().setValue(QStringLiteral("ar"));
    EXPECT_EQ(open->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(open->preview()->layoutDirection(), Qt::LeftToRight);

    // What the preview lists is what the consent sends.
    QTest::mouseClick(open->sendButton(), Qt::LeftButton);
    runUntil([&] { return server_.log().size() == 1 && !reports.isFlushing(); });
    const QByteArray body = server_.log()[0].body;
    // Takes what follows the first empty line, that is, the JSON alone; the 2 skips both line
    // breaks. The text was read before the language changed, which does not matter for the keys.
    const QString listed = preview.mid(preview.indexOf(QStringLiteral("\n\n")) + 2);
    // mid(1) leaves out the leading "k", the one member that is posted without being shown.
    EXPECT_EQ(keysInOrder(listed.toUtf8()), keysInOrder(body).mid(1));
    EXPECT_EQ(keysInOrder(body).front(), QStringLiteral("k"));
}

// The switch governs new offers only. An error raised while it is off still reaches the error log,
// and a report already in the queue is still delivered.
TEST_F(ErrorReportsTest, ReportsSwitchedOffOfferNothingButLogAndStillDeliver) {
    test::writeFile(reportPath(), R"({"installId":"x","enabled":false,"queue":[{"m":"old"}]})");
    ErrorReports& reports = makeReports(endpoint());
    // Connects handled errors to this object, so the empty asked_ below shows that the switch
    // stopped the offer and not a missing hook. TearDown removes the hook before the object dies.
    setErrorOfferHook([&reports](const CleanedError& e) { detach(reports.reportError(e)); });
    reports.initErrorReporting(endpoint(), QString::fromLatin1(kReportAccessKey));
    handleReportedError(QStringLiteral("async"), QStringLiteral("while off"), {});
    runUntil([&] { return server_.log().size() == 1 && !reports.isFlushing(); });
    waitForErrorLog();
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(textMember(server_.log()[0].body, "m"), QStringLiteral("old"));
    EXPECT_TRUE(test::readFile(errorLogPath()).contains("async: while off"));
    EXPECT_FALSE(test::readFile(errorLogPath()).contains(kReportAccessKey));
    EXPECT_EQ(stored(), QByteArray(R"({"installId":"x","enabled":false,"queue":[]})"));
}

// An address that is not accepted or a missing key leaves the object unconfigured. Reports,
// flushes and suggestions then end without a post, and the stored file keeps its exact bytes.
TEST_F(ErrorReportsTest, WithoutAnEndpointOrKeyNothingIsOfferedOrPostedAndTheQueueStays) {
    const QByteArray file = R"({"installId":"x","enabled":true,"queue":[{"m":"old"}]})";
    struct Case {
        const char* name;
        QString endpoint;
        QString key;
    };
    const Case cases[] = {
        {"no endpoint", QString(), QString::fromLatin1(kReportAccessKey)},
        {"http to a host that is not loopback", QStringLiteral("http://example.org/exec"),
         QString::fromLatin1(kReportAccessKey)},
        {"no key", endpoint(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(reportPath(), file);
        // Starts without an endpoint so that the values under test come in through
        // initErrorReporting.
        ErrorReports& reports = makeReports(QString());
        reports.initErrorReporting(c.endpoint, c.key);
        runSync(reports.reportError(errorNumber(1)));
        runSync(reports.flushReportQueue());
        EXPECT_FALSE(reports.isConfigured());
        EXPECT_FALSE(runSync(reports.submitSuggestion({}, QStringLiteral("app"), u"a text"_qs)));
        EXPECT_TRUE(asked_.empty());
        EXPECT_EQ(stored(), file);
    }
    EXPECT_TRUE(server_.log().isEmpty());
    // The counterpart to the refused http address: an https address on another host is accepted
    // unchanged.
    EXPECT_EQ(acceptedReportEndpoint(QStringLiteral("https://example.org/macros/s/x/exec")),
              QStringLiteral("https://example.org/macros/s/x/exec"));
}

// An error, a change of the switch and a suggestion all arrive before the file has been read. Each
// has to wait and then work with the stored values, not with defaults that would overwrite them.
TEST_F(ErrorReportsTest, CallsDuringTheFirstLoadWaitForWhatIsStored) {
    const QByteArray file =
        R"({"installId":"stored-id","enabled":false,"queue":[{"m":"a","z":1},{"m":"b"}]})";
    test::writeFile(reportPath(), file);
    ErrorReports& reports = makeReports(endpoint());
    bool loaded = false;
    bool switched = false;
    // Empty until the suggestion has ended, so the wait below can tell "not finished" from
    // "finished with false".
    std::optional<bool> suggested;
    // The read waits behind held workers, so every call below comes while it is in flight.
    auto workers = std::make_unique<test::HeldWorkers>();
    detach([](ErrorReports& r, bool& done) -> QCoro::Task<> {
        co_await r.loadReportSettings();
        done = true;
    }(reports, loaded));
    // Proves that the read is really held back; otherwise the calls below would run after the load
    // and show nothing.
    ASSERT_FALSE(loaded) << "the first load is still reading";
    detach(reports.reportError(errorNumber(1)));
    detach([](ErrorReports& r, bool& done) -> QCoro::Task<> {
        co_await r.setErrorReportsEnabled(false);
        done = true;
    }(reports, switched));
    detach([](ErrorReports& r, std::optional<bool>& out) -> QCoro::Task<> {
        out = co_await r.submitSuggestion({}, QStringLiteral("app"), QStringLiteral("hello there"));
    }(reports, suggested));
    // Lets the workers go, so the read and then the calls waiting for it can finish.
    workers.reset();
    runUntil([&] { return loaded && switched && suggested.has_value(); });

    EXPECT_TRUE(asked_.empty()) << "the stored switch is off";
    // The single post is the suggestion. It goes out although reports are switched off, and the
    // two stored reports are not sent along with it.
    ASSERT_EQ(server_.log().size(), 1);
    EXPECT_EQ(textMember(server_.log()[0].body, "install"), QStringLiteral("stored-id"));
    const std::vector<QByteArray> queue = storedQueue();
    ASSERT_EQ(queue.size(), 2u);
    // Still in its stored key order, so saving the switch did not drop or rearrange the queue.
    EXPECT_EQ(queue[0], QByteArray(R"({"m":"a","z":1})"));
    EXPECT_EQ(textMember(stored(), "installId"), QStringLiteral("stored-id"));
    EXPECT_FALSE(reports.errorReportsEnabled().value());
}

TEST_F(ErrorReportsTest, TheUsersChoiceOfTheSwitchOutlivesTheLoad) {
    test::writeFile(reportPath(), R"({"installId":"x","enabled":false,"queue":[]})");
    ErrorReports& reports = makeReports(endpoint());
    // The switch is flipped while the first read is still waiting for a worker.
    auto workers = std::make_unique<test::HeldWorkers>();
    bool switched = false;
    detach([](ErrorReports& r, bool& done) -> QCoro::Task<> {
        co_await r.setErrorReportsEnabled(true);
        done = true;
    }(reports, switched));
    // Setting the switch must not finish, or write the file, before the load has ended.
    ASSERT_FALSE(switched);
    workers.reset();
    runUntil([&] { return switched; });
    EXPECT_TRUE(reports.errorReportsEnabled().value());
    // The identifier comes from the file and the flag from the user, so the load's false did not
    // replace the newer choice.
    EXPECT_EQ(stored(), QByteArray(R"({"installId":"x","enabled":true,"queue":[]})"));
}

// With no widget to show the question on, the loop looks again after each of six waits, 12 s in
// all, and then stops. The report is kept, and the next reported error starts the loop again with
// the older report first.
TEST_F(ErrorReportsTest, WithoutAContextTheLoopGivesUpAfterSixWaitsAndTheReportWaits) {
    context_ = nullptr;
    ErrorReports& reports = makeReports(endpoint());
    // Returns while the loop is still waiting for a context, so the test can move the clock from
    // here.
    runSync(reports.reportError(errorNumber(1)));
    EXPECT_TRUE(reports.isShowingDialog());
    timers_.advance(11999ms);
    EXPECT_TRUE(reports.isShowingDialog()) << "the last look comes 12 s after the first";
    timers_.advance(1ms);
    EXPECT_FALSE(reports.isShowingDialog());
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(reports.pendingReports().size(), 1u);

    context_ = &window_;
    runSync(reports.reportError(errorNumber(2)));
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(textMember(asked_[0], "message"), QStringLiteral("failure number 1"));
    // The second question follows the first after the usual 600 ms pause.
    timers_.advance(600ms);
    ASSERT_EQ(asked_.size(), 2u);
    EXPECT_EQ(textMember(asked_[1], "message"), QStringLiteral("failure number 2"));
    // Both reports were consented to, so their sending has to end before the fixture is taken
    // down.
    waitForFlush(reports);
}

TEST_F(ErrorReportsTest, AReportWaitingForTheNavigatorIsAskedWhenItsWindowIsShown) {
    QWidget appWindow;
    // The stack belongs to appWindow, which is not shown yet, so the navigator has no usable
    // context at first.
    auto* stack = new ScreenStack(&appWindow);
    appNavigatorKey().attach(stack);
    // An empty context source makes ErrorReports ask the application's navigator key instead of a
    // function from the test.
    reports_ = std::make_unique<ErrorReports>(
        timers_, clock_, ErrorReports::ContextSource(),
        [this](QWidget* context, ReportJson report) -> QCoro::Task<bool> {
            EXPECT_EQ(context, appNavigatorKey().currentContext());
            asked_.push_back(report);
            co_return false;
        });
    reports_->setBuildValues(endpoint(), QString::fromLatin1(kReportAccessKey));
    runSync(reports_->reportError(errorNumber(1)));
    // Stays below the 12 s after which the loop would give up, so the report is still being waited
    // on when the window appears.
    timers_.advance(11s);
    EXPECT_TRUE(asked_.empty());
    appWindow.show();
    runUntil([&] { return !asked_.empty(); });  // with no more time passing
    EXPECT_EQ(textMember(asked_[0], "message"), QStringLiteral("failure number 1"));
    // The key outlives this test while the stack goes with appWindow, so it must let go of the
    // stack first.
    appNavigatorKey().attach(nullptr);
}

}  // namespace
}  // namespace velnor
