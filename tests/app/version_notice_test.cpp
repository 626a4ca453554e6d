/*
 * Drives VersionNotice through whole checks without real waiting. The fixture serves
 * /minversion.json from a local HTTP server, hands the notice a manual clock and timers plus
 * callbacks for the window and the page opener, and points LOCALAPPDATA at a temporary folder. A
 * test publishes an answer, starts a check as a detached coroutine, turns the event loop until the
 * notice shows or the check ends, clicks a button, and then reads the JSON file in which shown
 * versions are stored. Version parsing and comparison, and the choice of site address, are tested
 * without the fixture.
 */
#include "app/version_notice.h"

#include "base/detach.h"
#include "base/notifier.h"
#include "base/translation.h"
#include "store/app_data_dir.h"
#include "support/http_test_server.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "ui/modal_overlay.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;

// ManualClock counts in microseconds: 3600 s times 1,000,000. The product is past the signed
// 32-bit range, hence the 64-bit type.
constexpr std::int64_t hourMicros = 3'600'000'000;

TEST(VersionCompare, SuffixesAndUnreadablePiecesDoNotMakeAVersionNewer) {
    struct Case {
        const char* required;
        bool older;
    };
    const Case cases[] = {
        {"1.0.1", true},       {"1.1", true},      {"2", true},        {"1.0.0.1", true},
        {" 1 . 1 ", true},     {"1.0.0", false},   {"0.9", false},     {"1.0", false},
        {"1.0.0-beta", false}, {"1.0.0+7", false}, {"1.0.x", false},   {"1.0.0-2.0", false},
        {"", false},           {"x", false},       {"0.99.99", false}, {"1.0.0+2-9", false},
    };
    // The rows hold only for this own version, so a version bump stops the test here and not in a
    // row of confusing failures.
    ASSERT_EQ(ownVersion(), QStringLiteral("1.0.0"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.required);
        EXPECT_EQ(isVersionOlder(QString::fromLatin1(c.required)), c.older);
    }
    // The text is cut at the first dash, leaving 3.x.12, and the unreadable x keeps its place as
    // 0.
    EXPECT_EQ(parseVersionParts(u"3.x.12-rc.1+b.5"), (std::vector<qint64>{3, 0, 12}));
    // Twenty digits overflow qint64. The piece becomes 0 and not the largest value, which would
    // make a garbled answer look newer.
    EXPECT_EQ(parseVersionParts(u"99999999999999999999.1"), (std::vector<qint64>{0, 1}));
    // The second argument takes the place of the own version.
    EXPECT_FALSE(isVersionOlder(u"1.1", u"1.1.0"));
    // Pieces compare as numbers, 10 over 9. Compared as text, "1.10" would sort before "1.9".
    EXPECT_TRUE(isVersionOlder(u"1.10", u"1.9"));
}

class VersionNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The members are built before SetUp runs, so LOCALAPPDATA already names tmp_ and the next
        // lookup resolves into it.
        resetAppDataDirCache();
        window_.resize(900, 700);
        window_.show();
        publish(R"({"velnor": "1.1", "other": "9"})");
        notice_ = makeNotice();
    }
    void TearDown() override {
        // The notice goes first, while the window, clock and timers it was given still exist.
        notice_.reset();
        // The language is shared by the whole process, and a test here switches it to English.
        uiLanguage().setValue(QStringLiteral("ar"));
        // Widgets given to deleteLater are destroyed only when this event is delivered, so it is
        // sent before the window itself goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The cached path lies in tmp_, which is deleted with the fixture, and a later test must
        // not get it.
        resetAppDataDirCache();
    }

    // The callbacks read context_ and openerWorks_ when they are called, so a test can change
    // either after the notice is built. A second call gives a fresh object over the same stored
    // file.
    std::unique_ptr<VersionNotice> makeNotice() {
        auto notice = std::make_unique<VersionNotice>(
            timers_, clock_,
            [this]() -> QWidget* {
                ++contextChecks_;
                return context_;
            },
            [this](const QUrl& url) {
                opened_.push_back(url);
                return openerWorks_;
            });
        notice->setSiteUrl(server_.url());
        return notice;
    }
    void publish(QByteArray body, int status = 200) {
        server_.route(QStringLiteral("/minversion.json"),
                      HttpTestServer::Response{status, std::move(body), "application/json"});
    }
    QJsonObject entries() const {
        const QString path =
            QDir(tmp_.path()).filePath(QStringLiteral("Velnor/update_notice.json"));
        // A missing file and an unparsable one both read as an empty object, so isEmpty() means
        // that no showing is on record.
        if (!QFile::exists(path)) {
            return {};
        }
        return QJsonDocument::fromJson(test::readFile(path)).object();
    }

    // The notice's buttons while it is shown, else null.
    QPushButton* button(QStringView arabic) const {
        for (ModalOverlay* overlay : window_.findChildren<ModalOverlay*>()) {
            // A closed overlay can remain a child of the window until it is deleted, so being
            // found is not enough.
            if (!overlay->isVisible()) {
                continue;
            }
            for (QPushButton* b : overlay->findChildren<QPushButton*>()) {
                // Buttons are found by their text in the current language, which lets the same
                // lookup serve Arabic and English tests.
                if (b->text() == translate(arabic)) {
                    return b;
                }
            }
        }
        return nullptr;
    }
    QPushButton* laterButton() const { return button(u"لاحقاً"); }
    QPushButton* openButton() const { return button(u"فتح الصفحة"); }
    // Joins the labels of the first visible overlay, one per line, so a test can look for a
    // sentence without knowing which label holds it. Empty when nothing is shown.
    QString shownText() const {
        for (ModalOverlay* overlay : window_.findChildren<ModalOverlay*>()) {
            if (overlay->isVisible()) {
                QStringList texts;
                for (const QLabel* label : overlay->findChildren<QLabel*>()) {
                    texts << label->text();
                }
                return texts.join(u'\n');
            }
        }
        return {};
    }

    void startCheckInBackground(bool* ended) {
        *ended = false;
        // The lambda is a temporary that is gone once the call returns, so it captures nothing:
        // the two pointers are parameters, which are copied into the coroutine's frame. Both
        // targets must outlive the check.
        detach([](VersionNotice* notice, bool* done) -> QCoro::Task<> {
            QCoro::Task<> check = notice->checkForUpdate();
            co_await std::move(check);
            *done = true;
        }(notice_.get(), ended));
    }
    // Starts a check and runs until it has shown the notice or ended.
    void startCheck(bool* ended) {
        startCheckInBackground(ended);
        // A shown notice waits for a click, so waiting for the end alone would never return.
        test::runUntil([&] { return *ended || laterButton() != nullptr; });
    }
    // A whole check answered with "later" when it shows; whether it showed.
    bool checkAnsweringLater() {
        bool ended = false;
        startCheck(&ended);
        if (ended) {
            return false;
        }
        laterButton()->click();
        // The detached task writes to the local flag, so this function must not return before the
        // check has ended.
        test::runUntil([&] { return ended; });
        return true;
    }

    // The order matters: LOCALAPPDATA needs the path of tmp_, the timers need the clock, and
    // notice_ comes last so that it is destroyed before everything it uses.
    QTemporaryDir tmp_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", tmp_.path()};
    test::ManualClock clock_;
    test::ManualTimerSource timers_{clock_};
    HttpTestServer server_;
    QWidget window_;
    // Null stands for the time when there is no window to show the notice in.
    QWidget* context_ = &window_;
    int contextChecks_ = 0;
    std::vector<QUrl> opened_;
    bool openerWorks_ = true;
    std::unique_ptr<VersionNotice> notice_;
};

TEST_F(VersionNoticeTest, ANewerPublishedVersionIsOfferedOnceADayAcrossRestarts) {
    uiLanguage().setValue(QStringLiteral("en"));
    bool ended = false;
    startCheck(&ended);
    ASSERT_FALSE(ended);
    EXPECT_TRUE(shownText().contains(QStringLiteral(
        "Your version 1.0.0 is older than the required version 1.1. Update the app from the "
        "source you installed it from.")))
        << shownText().toStdString();
    EXPECT_TRUE(shownText().contains(QStringLiteral("A newer version is available")));
    EXPECT_TRUE(notice_->dialogOpen());
    // A second check while the notice is open stops at once, without a request.
    const qsizetype requests = server_.requests().size();
    test::runSync(notice_->checkForUpdate());
    EXPECT_EQ(server_.requests().size(), requests);

    laterButton()->click();
    test::runUntil([&] { return ended; });
    EXPECT_FALSE(notice_->dialogOpen());
    const QJsonValue stored = entries().value(QStringLiteral("shown_1.1"));
    ASSERT_TRUE(stored.isDouble());
    EXPECT_EQ(qint64(stored.toDouble()), clock_.nowMicros() / 1000);
    // Milliseconds since 1970 are past 2^31 - 1, so a stamp cut to 32 bits would fail here.
    EXPECT_GT(stored.toDouble(), 2147483647.0);

    // 23 hours after the showing the day is not over. The next step makes it 25, and the silent
    // check in between must not have renewed the stamp, or only 2 hours would have passed.
    clock_.advanceMicros(23 * hourMicros);
    EXPECT_FALSE(checkAnsweringLater());
    clock_.advanceMicros(2 * hourMicros);
    notice_ = makeNotice();  // a restart: a new object over the same file
    EXPECT_TRUE(checkAnsweringLater());

    // The stamp belongs to one version, so 1.2 is offered at once although 1.1 was shown at this
    // same moment.
    publish(R"({"velnor": "1.2"})");
    EXPECT_TRUE(checkAnsweringLater());
    const QJsonObject both = entries();
    EXPECT_TRUE(both.contains(QStringLiteral("shown_1.1")));
    EXPECT_TRUE(both.contains(QStringLiteral("shown_1.2")));
    EXPECT_TRUE(opened_.empty());
}

TEST_F(VersionNoticeTest, AnswersThatAreNotANewerVersionTextChangeNothing) {
    struct Case {
        const char* name;
        QByteArray body;
        int status = 200;
        bool hang = false;
    };
    // The 404 and the late answer carry a body that would otherwise bring up the notice, so only
    // the status or the delay can be what stops it.
    const Case cases[] = {
        {.name = "a number in place of the text", .body = R"({"velnor": 1.1})"},
        {.name = "an empty text", .body = R"({"velnor": ""})"},
        {.name = "another product only", .body = R"({"other": "2"})"},
        {.name = "not an object", .body = R"(["1.1"])"},
        {.name = "broken JSON", .body = R"({"velnor": "1.1")"},
        {.name = "the own version", .body = R"({"velnor": "1.0.0"})"},
        {.name = "404", .body = R"({"velnor": "1.1"})", .status = 404},
        {.name = "an answer taking 11 s", .body = R"({"velnor": "1.1"})", .hang = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer::Response response{c.status, c.body, "application/json"};
        response.hang = c.hang;
        server_.route(QStringLiteral("/minversion.json"), response);
        bool ended = false;
        startCheckInBackground(&ended);
        if (c.hang) {
            // Manual time moves only by advance(), so the request has to be pending at the server
            // before the time limit is made to pass.
            test::runUntil([&] { return server_.waiting() == 1; });
            timers_.advance(10s);
        }
        test::runUntil([&] { return ended; });
        EXPECT_EQ(laterButton(), nullptr);
        // An unusable answer must not use up the day's showing.
        EXPECT_TRUE(entries().isEmpty());
    }
}

TEST_F(VersionNoticeTest, WithoutAWindowForThirtySecondsNothingShowsAndTheDayStillCounts) {
    context_ = nullptr;
    bool ended = false;
    startCheckInBackground(&ended);
    test::runUntil([&] { return contextChecks_ == 1; });
    // The window is looked for at 0 s and again at 27 s, with nothing in between, and the check is
    // over by 30 s.
    timers_.advance(27s - 1ms);
    EXPECT_EQ(contextChecks_, 1);
    timers_.advance(1ms);
    EXPECT_EQ(contextChecks_, 2) << "one more look at the limit";
    EXPECT_FALSE(ended);
    timers_.advance(3s);
    test::runUntil([&] { return ended; });
    EXPECT_EQ(laterButton(), nullptr);
    // The stamp is written although nobody saw the notice, so the version counts as shown for the
    // day.
    EXPECT_TRUE(entries().value(QStringLiteral("shown_1.1")).isDouble());
}

TEST_F(VersionNoticeTest, AWindowThatComesWhileTheNoticeWaitsShowsItAtOnce) {
    Notifier contextChanged;
    context_ = nullptr;
    notice_ = std::make_unique<VersionNotice>(
        timers_, clock_,
        [this]() -> QWidget* {
            ++contextChecks_;
            return context_;
        },
        [](const QUrl&) { return true; }, &contextChanged);
    notice_->setSiteUrl(server_.url());
    bool ended = false;
    startCheckInBackground(&ended);
    test::runUntil([&] { return contextChecks_ == 1; });
    // One second short of the timed look at 27 s, so the second look below can come only from the
    // notification.
    timers_.advance(26s);
    EXPECT_EQ(contextChecks_, 1);
    context_ = &window_;
    contextChanged.notify();
    test::runUntil([&] { return laterButton() != nullptr; });  // with no more time passing
    EXPECT_EQ(contextChecks_, 2);
    laterButton()->click();
    test::runUntil([&] { return ended; });
    EXPECT_TRUE(entries().value(QStringLiteral("shown_1.1")).isDouble());
}

TEST_F(VersionNoticeTest, OpeningThePageGoesToTheSitesRootAndAFailureAsksAgainNextTime) {
    openerWorks_ = false;
    // The "url" in the answer must have no effect: the page opened is the root of the configured
    // site.
    publish(R"({"velnor": "2", "url": "https://elsewhere.example/"})");
    bool ended = false;
    startCheck(&ended);
    ASSERT_NE(openButton(), nullptr);
    openButton()->click();
    test::runUntil([&] { return ended; });
    EXPECT_FALSE(notice_->dialogOpen());
    // The opener returned false, so no stamp is stored and the check below may show the notice
    // again with no time passed.
    EXPECT_TRUE(entries().isEmpty());

    openerWorks_ = true;
    startCheck(&ended);
    ASSERT_NE(openButton(), nullptr);
    openButton()->click();
    test::runUntil([&] { return ended; });
    // The callback records the address before it reports failure, so the failed attempt counts
    // too.
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_EQ(opened_.back(), QUrl(server_.url() + QStringLiteral("/")));
    EXPECT_TRUE(entries().value(QStringLiteral("shown_2")).isDouble());
}

TEST_F(VersionNoticeTest, TheTimerChecksAtOnceThenEveryThreeHoursAndStartsOnce) {
    // The own version keeps the notice closed. An open one would end the later checks without a
    // request, and the count would stand still.
    publish(R"({"velnor": "1.0.0"})");
    const auto fetches = [this] {
        return server_.requests().count(QStringLiteral("/minversion.json"));
    };
    notice_->startUpdateNoticeTimer();
    // The repeated call must neither fetch again nor set a second timer, which would double the
    // counts below.
    notice_->startUpdateNoticeTimer();
    test::runUntil([&] { return fetches() == 1 && server_.waiting() == 0; });
    timers_.advance(3h - 1ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(fetches(), 1);
    timers_.advance(1ms);
    test::runUntil([&] { return fetches() == 2; });
    timers_.advance(3h);
    test::runUntil([&] { return fetches() == 3; });
}

TEST(VersionNoticeSite, OnlyAnAcceptedSiteIsAsked) {
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    VersionNotice notice(timers, clock);
    notice.setSiteUrl(QStringLiteral("https://example.org/some/page?x=1"));
    // Scheme and host are kept, while the page and its query are replaced.
    EXPECT_EQ(notice.minVersionUrl(), QUrl(QStringLiteral("https://example.org/minversion.json")));
    notice.setSiteUrl(QStringLiteral("http://example.org"));
    // Plain HTTP to another host is refused, and the refusal also clears the site accepted before.
    EXPECT_TRUE(notice.minVersionUrl().isEmpty());
    test::runSync(notice.checkForUpdate());  // no site: ends at once
}

}  // namespace
}  // namespace velnor
