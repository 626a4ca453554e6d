// The cloud status chip: its texts and menu from the cloud service's values, its pixels
// rendered into an image, and its choices against in-memory provider clients.
#include "cloud/cloud_status_chip.h"

#include "base/translation.h"
#include "cloud/cloud_service.h"
#include "cloud/elided_text_label.h"
#include "support/fake_cloud_client.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "support/test_pictures.h"
#include "ui/chrome.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

using test::FakeCloudClient;

// Turns a local wall-clock time into microseconds since the epoch. Qt gives milliseconds, hence
// the factor: 09:05 and 12:00 on a day without a clock change lie 10,500,000 ms apart, which is
// 10,500,000,000 here. Starting from local time keeps the expected texts the same in whatever time
// zone the tests run.
std::int64_t localMicros(QDate date, int hour, int minute) {
    return QDateTime(date, QTime(hour, minute)).toMSecsSinceEpoch() * 1000;
}

// Gives each test a service with no clients, a clock at noon on 7 March 2026 and timers that run
// on that clock, so "today" and the length of a press do not depend on real time.
class ChipTest : public ::testing::Test {
protected:
    ChipTest() : clock_(localMicros(QDate(2026, 3, 7), 12, 0)), timers_(clock_) {}
    // Language and layout direction belong to the whole application, so a test that changes them
    // would otherwise alter the texts and sides seen by the next one.
    void TearDown() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // The caller gets the same object that the service holds, and can use it to hold back calls or
    // read which were made. The tests add google first and count on it being badge 0.
    std::shared_ptr<FakeCloudClient> addClient(const char* id) {
        auto client = std::make_shared<FakeCloudClient>(QString::fromUtf8(id));
        cloud_.clients.insert(client->id(), client);
        return client;
    }
    // A chip that is not shown gets no size from a layout, so it is given its size hint here. The
    // badge cells and the rendered picture depend on that size.
    std::unique_ptr<CloudStatusChip> makeChip(Qt::LayoutDirection direction = Qt::RightToLeft) {
        auto chip = std::make_unique<CloudStatusChip>(cloud_, clock_, timers_);
        chip->setLayoutDirection(direction);
        chip->resize(chip->sizeHint());
        return chip;
    }
    // Draws the chip on a transparent image. DrawChildren without the window background flag
    // leaves the widget's ground out, so a pixel the chip does not paint keeps alpha 0, which the
    // tests use to tell "empty" from "painted".
    static QImage picture(CloudStatusChip& chip) {
        QImage image(chip.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        chip.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        // The painter has to let go of the image before it is converted.
        painter.end();
        return image.convertToFormat(QImage::Format_ARGB32);
    }
    // Rows that only tell something have no id and become "-", so a whole menu can be compared
    // with one string such as "- out in:microsoft".
    static QStringList idsOf(QMenu* menu) {
        QStringList ids;
        for (QAction* action : menu->actions()) {
            ids << (action->data().toString().isEmpty() ? QStringLiteral("-")
                                                        : action->data().toString());
        }
        return ids;
    }

    // Each row of the menu: "[text]" for a row of wrapped text, else the choice's id.
    static QStringList rowsOf(QMenu* menu) {
        QStringList rows;
        for (QAction* action : menu->actions()) {
            rows << (labelOf(action) ? QStringLiteral("[%1]").arg(labelOf(action)->fullText())
                                     : action->data().toString());
        }
        return rows;
    }
    // Gives null for an ordinary choice, because its action is no QWidgetAction. The tests use
    // that null to tell choices from rows of wrapped text.
    static ElidedTextLabel* labelOf(QAction* action) {
        auto* row = qobject_cast<QWidgetAction*>(action);
        return row ? qobject_cast<ElidedTextLabel*>(row->defaultWidget()) : nullptr;
    }
    static QList<CloudBoardNotice> noticesOf(const QStringList& texts) {
        QList<CloudBoardNotice> notices;
        for (const QString& text : texts) {
            // The number is the list's size before the append, so the ids run b0, b1, b2 and no
            // two boards share one.
            notices.append({QStringLiteral("b%1").arg(notices.size()), text});
        }
        return notices;
    }

    // The order of these members matters: they are built from top to bottom, the timers take the
    // clock and the service takes the store.
    test::ManualClock clock_;
    test::ManualTimerSource timers_;
    SecureStorage secrets_{test::testSecureStorageService() + QStringLiteral("-chip")};
    CloudService cloud_{secrets_};
};

TEST_F(ChipTest, TheActiveBadgeIsFilledWithADotInTheColourOfTheStatus) {
    addClient("google");
    addClient("microsoft");
    cloud_.activeProvider.setValue(QStringLiteral("google"));
    struct Case {
        SyncStatus status;
        QRgb dot;
    };
    // Idle and synced share a colour: the dot tells whether something is going on or wrong, not
    // whether a sync has just ended.
    const Case cases[] = {{SyncStatus::idle, 0xFF2E7D32},
                          {SyncStatus::synced, 0xFF2E7D32},
                          {SyncStatus::syncing, 0xFFF57C00},
                          {SyncStatus::offline, 0xFF9E9E9E},
                          {SyncStatus::error, 0xFFC62828}};
    for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
        auto chip = makeChip(direction);
        // Two cells of 40 by 34 with margins of 4 and 6 make 88 by 46. It is an ASSERT because the
        // pixel positions below are counted from these cells and would mean nothing at another
        // size.
        ASSERT_EQ(chip->size(), QSize(4 + 40 + 40 + 4, 6 + 34 + 6));
        for (const Case& c : cases) {
            SCOPED_TRACE(int(c.status) + 10 * int(direction));
            // The same chip is kept for all statuses, so its picture has to follow a change of the
            // value and not just the state it was made with.
            cloud_.status.setValue(c.status);
            const QImage image = picture(*chip);
            const QRect google = chip->badgeCell(0);
            const QRect microsoft = chip->badgeCell(1);
            // Badge 0 is the first from the start side: on the right when the layout runs right to
            // left, on the left otherwise.
            EXPECT_EQ(direction == Qt::RightToLeft, google.left() > microsoft.left())
                << "clients in order from the start side";
            // QRect::center() rounds down. In a cell 40 wide and 34 high it gives offset 19, 16,
            // so one more step leads to 20, 17, just past the middle.
            const QPoint centre = google.center() + QPoint(1, 1);
            // Ten pixels to the left lies inside the filled badge but outside the 13 by 13 square
            // where the letter is looked for below.
            EXPECT_EQ(image.pixel(centre + QPoint(-10, 0)), 0xFF1F2A44u) << "filled";
            int white = 0;
            for (int x = -6; x <= 6; ++x) {
                for (int y = -6; y <= 6; ++y) {
                    // Counts only pure white, so the blended edges of the letter are left out.
                    // That is why a little over 15 of the 169 pixels is enough.
                    white += image.pixel(centre + QPoint(x, y)) == 0xFFFFFFFFu ? 1 : 0;
                }
            }
            EXPECT_GT(white, 15) << "a white G";
            // The dot sits at the bottom corner on the end side, 1 beyond the box.
            const QRect box = google.adjusted(3, 0, -3, 0);
            // The dot reaches 1 pixel past the box and its centre is 5 further in, so from right
            // to left the pixel read is box.left() + 4, box.bottom() - 4.
            const QPoint dot = direction == Qt::RightToLeft
                                   ? QPoint(box.left() - 1 + 5, box.bottom() + 1 - 5)
                                   : QPoint(box.right() + 1 - 5, box.bottom() + 1 - 5);
            EXPECT_EQ(image.pixel(dot), c.dot);
            // The mirrored spot on the start side. Without this check a dot drawn in both corners,
            // or one that ignores the direction, could pass.
            const QPoint otherCorner = direction == Qt::RightToLeft
                                           ? QPoint(box.right() + 1 - 5, box.bottom() + 1 - 5)
                                           : QPoint(box.left() - 1 + 5, box.bottom() + 1 - 5);
            EXPECT_NE(image.pixel(otherCorner), c.dot);

            // The other badge: grey ring, nothing inside, no dot.
            const QPoint other = microsoft.center() + QPoint(1, 1);
            EXPECT_EQ(qAlpha(image.pixel(other + QPoint(-12, 0))), 0) << "transparent centre";
            // The ring's top, where the curve leaves a little of the pixel uncovered.
            const QRgb ring = image.pixel(QPoint(other.x(), microsoft.top()));
            // Colour and coverage are checked apart, since the smoothed edge changes the alpha but
            // not the colour. The alpha may fall to 0xE0, 224 of 255.
            EXPECT_EQ(qRgb(qRed(ring), qGreen(ring), qBlue(ring)), qRgb(0x9E, 0x9E, 0x9E));
            EXPECT_GE(qAlpha(ring), 0xE0) << "grey border";
        }
    }
}

TEST_F(ChipTest, TooltipsSayTheStateAndTheLastSync) {
    addClient("google");
    addClient("microsoft");
    auto chip = makeChip();
    const QStringList none = {QStringLiteral("Google Drive: غير متصل، اضغط للربط"),
                              QStringLiteral("OneDrive: غير متصل، اضغط للربط")};
    EXPECT_EQ(chip->badges().at(0).tooltip, none.at(0));
    EXPECT_EQ(chip->badges().at(1).tooltip, none.at(1));

    cloud_.activeProvider.setValue(QStringLiteral("google"));
    cloud_.status.setValue(SyncStatus::synced);
    // The clock stands at 12:00 on the same day, so the second line says "today" and gives only
    // the time.
    cloud_.lastSync.setValue(localMicros(QDate(2026, 3, 7), 9, 5));
    EXPECT_EQ(chip->badges().at(0).tooltip,
              QStringLiteral("Google Drive: متصل وتمت المزامنة\nآخر مزامنة: اليوم 09:05"));
    EXPECT_EQ(chip->badges().at(1).tooltip, none.at(1));
    EXPECT_TRUE(chip->toolTip().isEmpty()) << "the button has no tooltip of its own";

    const struct {
        SyncStatus status;
        const char* text;
    } states[] = {{SyncStatus::idle, "متصل"},
                  {SyncStatus::syncing, "جارٍ المزامنة"},
                  {SyncStatus::offline, "متصل، لكن لا يوجد اتصال بالإنترنت"},
                  {SyncStatus::error, "خطأ في المزامنة"}};
    // Without a time the second line goes away entirely, so each text below is the whole tooltip.
    cloud_.lastSync.setValue(std::nullopt);
    for (const auto& s : states) {
        cloud_.status.setValue(s.status);
        EXPECT_EQ(chip->badges().at(0).tooltip,
                  QStringLiteral("Google Drive: ") + QString::fromUtf8(s.text));
    }

    uiLanguage().setValue(QStringLiteral("en"));
    // The chip was made while the language was Arabic. The badge must be worded in the current
    // language, not the one in use when the chip was created.
    EXPECT_EQ(chip->badges().at(1).tooltip,
              QStringLiteral("OneDrive: Not connected, tap to connect"));

    // A long press shows the badge's tooltip and opens no menu.
    uiLanguage().setValue(QStringLiteral("ar"));
    chip->show();
    const QPoint onOneDrive = chip->badgeCell(1).center();
    QTest::mousePress(chip.get(), Qt::LeftButton, {}, onOneDrive);
    // The press counts as long at exactly 500 ms: nothing at 499, the text one millisecond later.
    // The timers are moved by hand, so the test does not really wait.
    timers_.advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(chip->longPressText().isEmpty());
    timers_.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(chip->longPressText(), none.at(1));
    // The release that ends a long press must not count as a click as well, or the menu would open
    // on top of the tooltip's text.
    QTest::mouseRelease(chip.get(), Qt::LeftButton, {}, onOneDrive);
    EXPECT_FALSE(chip->accountMenu()->isVisible());
    QTest::mouseClick(chip.get(), Qt::LeftButton, {}, onOneDrive);
    EXPECT_TRUE(chip->accountMenu()->isVisible()) << "a short press opens the menu";
    chip->accountMenu()->hide();
}

TEST_F(ChipTest, TheMenuListsTheErrorTheLastSyncAndTheProvidersInOrder) {
    struct Case {
        const char* name;
        bool clients;
        const char* active;
        bool error;
        bool synced;
        const char* ids;
    };
    // The first "-" is the error and the second the last sync. The row "nothing active" has a time
    // set but shows one "-" only: the last sync is told just while a provider is active. Without
    // clients the single "-" is the sentence that signing in is not available.
    const Case cases[] = {
        {"google active with everything", true, "google", true, true, "- - out in:microsoft"},
        {"google active, never synced", true, "google", false, false, "out in:microsoft"},
        {"nothing active", true, nullptr, true, true, "- in:google in:microsoft"},
        {"no clients", false, nullptr, false, false, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service lives through all rows, so clients from the row before have to go, or "no
        // clients" would still find two.
        cloud_.clients.clear();
        if (c.clients) {
            addClient("google");
            addClient("microsoft");
        }
        cloud_.activeProvider.setValue(
            c.active ? std::optional<QString>(QString::fromUtf8(c.active)) : std::nullopt);
        // Text that looks like markup, so that a label which interprets it would show something
        // else than the error's own characters.
        cloud_.lastError.setValue(c.error ? std::optional<QString>(QStringLiteral("<b>A & B</b>"))
                                          : std::nullopt);
        cloud_.lastSync.setValue(
            c.synced ? std::optional<std::int64_t>(localMicros(QDate(2026, 3, 6), 23, 59))
                     : std::nullopt);
        auto chip = makeChip();
        QMenu* menu = chip->accountMenu();
        EXPECT_EQ(idsOf(menu), QString::fromUtf8(c.ids).split(u' '));
        for (QAction* action : menu->actions()) {
            // A row can be chosen exactly when it has an id, so rows that only inform are
            // disabled.
            EXPECT_EQ(action->isEnabled(), !action->data().toString().isEmpty());
        }
        if (c.error) {
            auto* row = qobject_cast<QWidgetAction*>(menu->actions().at(0));
            ASSERT_NE(row, nullptr);
            auto* label = qobject_cast<QLabel*>(row->defaultWidget());
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QStringLiteral("<b>A & B</b>"));
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            // The limit of 280 is for the text itself, so the label's left and right margins are
            // taken off its maximum width first.
            EXPECT_LE(label->maximumWidth() - label->contentsMargins().left() -
                          label->contentsMargins().right(),
                      280);
        }
        if (c.synced && c.active) {
            // Row 1 is right because the only case with both a provider and a time has an error
            // too, which takes row 0.
            EXPECT_EQ(menu->actions().at(1)->text(),
                      QStringLiteral("آخر مزامنة: 2026/03/06 23:59"));
        }
        if (c.active) {
            // The two flags count as 0 or 1 and give the number of rows above the sign-out: 1 + 1
            // = 2 in the first case, 0 in the second.
            EXPECT_EQ(menu->actions().at(c.error + c.synced)->text(),
                      QStringLiteral("تسجيل الخروج"));
            EXPECT_EQ(menu->actions().last()->text(), QStringLiteral("تسجيل الدخول عبر OneDrive"));
        }
        if (!c.clients) {
            // No developer's wording, and nothing to sign in to.
            EXPECT_EQ(
                menu->actions().at(0)->text(),
                QStringLiteral(
                    "تسجيل الدخول غير متاح في هذه النسخة، وتبقى لوحاتك محفوظة على هذا الجهاز."));
            ASSERT_EQ(chip->badges().size(), 1);
            EXPECT_EQ(chip->badges().at(0).providerId, QStringLiteral("none"));
            EXPECT_EQ(
                chip->badges().at(0).tooltip,
                QStringLiteral(
                    "تسجيل الدخول غير متاح في هذه النسخة، وتبقى لوحاتك محفوظة على هذا الجهاز."));
            // One cell instead of two: 4 + 40 + 4 by 6 + 34 + 6.
            EXPECT_EQ(chip->size(), QSize(48, 46));
            // A grey cloud outline on a transparent ground, and no dot.
            const QImage image = picture(*chip);
            const QRect box = chip->badgeCell(0).adjusted(3, 0, -3, 0);
            int grey = 0;
            for (int x = box.center().x() - 9; x <= box.center().x() + 9; ++x) {
                for (int y = box.center().y() - 9; y <= box.center().y() + 9; ++y) {
                    const QRgb p = image.pixel(x, y);
                    // Looks at the 19 by 19 pixels around the middle and counts those that are
                    // mostly opaque and of the outline's grey. Faint edge pixels are left out by
                    // the alpha limit.
                    grey += qAlpha(p) > 0xC0 && qRed(p) == 0x9E && qBlue(p) == 0x9E ? 1 : 0;
                }
            }
            EXPECT_GT(grey, 10);
            // The chip is laid out from right to left here, and this is the pixel where an active
            // badge would have the centre of its dot.
            EXPECT_EQ(qAlpha(image.pixel(box.left() + 4, box.bottom() - 4)), 0);
        }
    }
}

TEST_F(ChipTest, LastSyncTextIsTodayOrTheFullDate) {
    const QDate today(2026, 3, 7);
    clock_.setMicros(localMicros(today, 0, 30));
    // Only 31 minutes have passed, yet the full date is shown: what counts is the calendar day,
    // not the distance in hours.
    EXPECT_EQ(lastSyncText(localMicros(today.addDays(-1), 23, 59), clock_),
              QStringLiteral("2026/03/06 23:59"));
    EXPECT_EQ(lastSyncText(localMicros(today, 0, 1), clock_), QStringLiteral("اليوم 00:01"));
    // Month, day, hour and minute keep two digits, as 07:04 shows.
    EXPECT_EQ(lastSyncText(localMicros(QDate(2025, 11, 30), 7, 4), clock_),
              QStringLiteral("2025/11/30 07:04"));
}

TEST_F(ChipTest, ChoosingAnotherProviderKeepsTheActiveOneUntilItsSignInSucceeds) {
    auto google = addClient("google");
    auto microsoft = addClient("microsoft");
    cloud_.activeProvider.setValue(QStringLiteral("google"));
    auto chip = makeChip();
    // The sign-in stays open until releaseHeld(), which gives the test time to look at the state
    // in between.
    microsoft->hold(QStringLiteral("signIn"));
    QAction* in = chip->accountMenu()->actions().last();
    ASSERT_EQ(in->data().toString(), QStringLiteral("in:microsoft"));
    in->trigger();
    EXPECT_EQ(microsoft->calls, QStringList{QStringLiteral("signIn")});
    // The sign-in has been asked for but not answered. Dropping google already here would leave
    // the user with no provider if the sign-in then failed.
    EXPECT_EQ(cloud_.activeProvider.value(), QStringLiteral("google"));
    microsoft->releaseHeld();
    // The rest of the switch goes on in the event loop, so the loop has to run until the value
    // changes. A check straight after the release could come too early.
    test::runUntil([&] { return cloud_.activeProvider.value() == QStringLiteral("microsoft"); });
    EXPECT_EQ(chip->badges().at(1).active, true);
    // The menu follows the change by itself: the chip is still the one made while google was
    // active.
    EXPECT_EQ(idsOf(chip->accountMenu()), (QStringList{"out", "in:google"}));

    // Sign-out asks nothing.
    onCloudChipSelected(cloud_, QStringLiteral("out"));
    // Signing out finishes later as well, so the test waits for the empty provider before it looks
    // at the calls and the menu.
    test::runUntil([&] { return !cloud_.activeProvider.value(); });
    EXPECT_TRUE(microsoft->calls.contains(QStringLiteral("signOut")));
    EXPECT_EQ(idsOf(chip->accountMenu()), (QStringList{"in:google", "in:microsoft"}));
}

TEST_F(ChipTest, TheMenuTellsTheLastErrorThenEachBoardsNoticeInLibraryOrder) {
    addClient("google");
    addClient("microsoft");
    cloud_.activeProvider.setValue(QStringLiteral("google"));
    const QString error = QStringLiteral("تعذر رفع «الجبر»");
    // Not in the order of their ids: the menu keeps the library's.
    const QList<CloudBoardNotice> notices = {
        {QStringLiteral("b2"),
         QStringLiteral("«الجبر»: تغيّرت نسخة السحابة على جهاز آخر ولم تُستبدل")},
        {QStringLiteral("b1"),
         QStringLiteral("«Physics»: صورتان من هذه السبورة تبقيان على هذا الجهاز فقط")}};
    struct Case {
        const char* name;
        int notices;
        bool error;
    };
    // One chip through all of them: between some rows only the notices change.
    const Case cases[] = {
        {"nothing to tell", 0, false},
        {"one board", 1, false},
        {"two boards", 2, false},
        {"the error above two boards", 2, true},
        {"the error above one board", 1, true},
        {"the error alone", 0, true},
    };
    auto chip = makeChip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud_.lastError.setValue(c.error ? std::optional<QString>(error) : std::nullopt);
        // Takes the first notices of the list. From "one board" to "two boards" nothing else
        // changes, so the menu must follow this value on its own and not wait for the error or the
        // provider.
        cloud_.boardNotices.setValue(notices.mid(0, c.notices));
        // Two lists are built side by side: the kinds expected from the menu's data and the rows
        // expected in the real menu. For "the error above one board" the kinds are error, notice,
        // out, in:microsoft.
        QStringList kinds = c.error ? QStringList{QStringLiteral("error")} : QStringList();
        QStringList rows = c.error ? QStringList{u'[' + error + u']'} : QStringList();
        for (int i = 0; i < c.notices; ++i) {
            kinds << QStringLiteral("notice");
            rows << u'[' + notices[i].text + u']';
        }
        kinds << QStringLiteral("out") << QStringLiteral("in:microsoft");
        rows << QStringLiteral("out") << QStringLiteral("in:microsoft");

        QStringList itemKinds;
        // Asks for the items directly, so a wrong order in the data can be told from a fault in
        // turning the items into rows.
        for (const CloudChipMenuItem& item :
             cloudChipMenuItems(cloud_, QStringLiteral("google"), clock_)) {
            // Error and notice rows are known by their flags, which are looked at first. Only the
            // remaining items are compared by id.
            itemKinds << (item.errorRow    ? QStringLiteral("error")
                          : item.noticeRow ? QStringLiteral("notice")
                                           : item.id);
        }
        EXPECT_EQ(itemKinds, kinds);
        EXPECT_EQ(rowsOf(chip->accountMenu()), rows);
        for (QAction* action : chip->accountMenu()->actions()) {
            // Rows of wrapped text are there to be read and stay disabled, while choices stay
            // enabled.
            EXPECT_EQ(action->isEnabled(), labelOf(action) == nullptr);
        }
    }
}

TEST_F(ChipTest, WhileBoardsNeedAttentionTheActiveBadgeSaysHowMany) {
    addClient("google");
    addClient("microsoft");
    struct Case {
        const char* name;
        const char* language;
        const char* active;
        int notices;
        const char* line;
    };
    // The Arabic wording depends on the number: one and two have forms of their own without a
    // digit, three is written as "3" with the plural. The last row has no active provider, so the
    // line has no single badge to belong to.
    const Case cases[] = {
        {"one board", "ar", "google", 1, "سبورة واحدة تحتاج إلى انتباهك"},
        {"two boards", "ar", "google", 2, "سبورتان تحتاجان إلى انتباهك"},
        {"three boards", "ar", "microsoft", 3, "3 سبورات تحتاج إلى انتباهك"},
        {"eleven boards, in English", "en", "google", 11, "11 boards need your attention"},
        {"nobody signed in: every badge says it", "ar", nullptr, 1,
         "سبورة واحدة تحتاج إلى انتباهك"},
    };
    auto chip = makeChip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uiLanguage().setValue(QString::fromLatin1(c.language));
        cloud_.activeProvider.setValue(
            c.active ? std::optional<QString>(QString::fromLatin1(c.active)) : std::nullopt);
        // Emptied first so that the tooltips kept in "before" are free of the line left by the row
        // above. The expected text is then just that tooltip, a line break and the new line.
        cloud_.boardNotices.setValue({});
        const QList<CloudBadge> before = chip->badges();
        // The texts do not matter here, only how many there are: three notices are three times
        // "!".
        cloud_.boardNotices.setValue(noticesOf(QStringList(c.notices, QStringLiteral("!"))));
        ASSERT_EQ(chip->badges().size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            // With a provider active only its badge carries the line. The other one must keep
            // exactly the tooltip it had.
            const bool says = !c.active || before[i].providerId == QString::fromLatin1(c.active);
            EXPECT_EQ(
                chip->badges()[i].tooltip,
                says ? before[i].tooltip + u'\n' + QString::fromUtf8(c.line) : before[i].tooltip)
                << before[i].providerId.toStdString();
        }
        // The line is in the accessible name too, so someone who cannot hover over a badge still
        // learns of it.
        EXPECT_TRUE(chip->accessibleName().contains(QString::fromUtf8(c.line)));
    }
}

// The menu as it opens: the error in red, then each board's notice in the colour of what
// waits for the user, wrapped and cut to the menu's width, starting on the leading side.
TEST_F(ChipTest, TheNoticesAreDrawnBelowTheErrorFromTheLeadingSide) {
    addClient("google");
    addClient("microsoft");
    cloud_.activeProvider.setValue(QStringLiteral("google"));
    struct Language {
        const char* code;
        Qt::LayoutDirection direction;
        const char* error;
        const char* shortNotice;
        const char* longNotice;
    };
    const Language languages[] = {
        {"ar", Qt::RightToLeft, "تعذر رفع «الجبر»",
         "«الجبر»: تغيّرت نسخة السحابة على جهاز آخر ولم تُستبدل",
         "«ملخص دروس الفيزياء للفصل الثاني مع التمارين والحلول المفصلة والمراجع كلها»: تغيّرت "
         "نسخة السحابة على جهاز آخر، فحُفظت بجانبها باسم «ملخص دروس الفيزياء للفصل الثاني مع "
         "التمارين والحلول المفصلة والمراجع كلها (نسخة)»"},
        {"en", Qt::LeftToRight, "Could not upload «Algebra»",
         "«Algebra»: The cloud copy was changed on another device and was not replaced",
         "«Physics lesson summary for the second term with worked exercises and all of their "
         "references»: The cloud copy was changed on another device and was kept beside this "
         "board as «Physics lesson summary for the second term with worked exercises (copy)»"},
    };
    // Letters have smoothed edges, so a range around the colour is accepted: red from 94 to 182,
    // green from 46 to 134 and blue below 70.
    const auto isCaution = [](QRgb c) {
        return std::abs(qRed(c) - 0x8A) < 45 && std::abs(qGreen(c) - 0x5A) < 45 && qBlue(c) < 70;
    };
    const auto isDanger = [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90; };
    for (const Language& language : languages) {
        SCOPED_TRACE(language.code);
        // Language and direction are set before the chip and its menu are made, and the direction
        // is set for the application as well as for the chip.
        uiLanguage().setValue(QString::fromLatin1(language.code));
        QApplication::setLayoutDirection(language.direction);
        cloud_.lastError.setValue(QString::fromUtf8(language.error));
        cloud_.boardNotices.setValue(noticesOf(
            {QString::fromUtf8(language.shortNotice), QString::fromUtf8(language.longNotice)}));
        auto chip = makeChip(language.direction);
        QMenu* menu = chip->accountMenu();
        menu->popup(QPoint(0, 0));
        // The rows get their final places only when the menu is shown, so both the picture and the
        // labels' geometry are taken after this. If it never shows, the rest has nothing to
        // measure.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        const QImage image = test::drawnImage(*menu);
        const QList<QAction*> actions = menu->actions();
        ASSERT_GE(actions.size(), 3);
        // Starts above the first possible row, so an error row at the very top, at 0, still counts
        // as below it.
        int previousBottom = -1;
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(row);
            ElidedTextLabel* label = labelOf(actions[row]);
            ASSERT_NE(label, nullptr);
            // The label's place in the menu is used directly as a place in the picture of the
            // menu.
            const QRect area = label->geometry();
            EXPECT_GT(area.top(), previousBottom) << "in order, one below the other";
            previousBottom = area.bottom();
            // The part of the label that may hold text. The sides of the letters are measured
            // against it and not against the label's outer edge.
            const QRect content = area.marginsRemoved(label->contentsMargins());
            // One pass over the row's pixels collects three things: the box around all dark
            // pixels, the box around the red ones and the number in the notices' colour.
            QRect ink, red;
            int caution = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QRgb c = image.pixel(x, y);
                    // Anything darker than 200 counts as part of a letter. Each such pixel widens
                    // the box, so at the end its left and right are the outermost ink of the row.
                    if (qGray(c) < 200) {
                        ink = ink.united(QRect(x, y, 1, 1));
                    }
                    red = isDanger(c) ? red.united(QRect(x, y, 1, 1)) : red;
                    caution += isCaution(c) ? 1 : 0;
                }
            }
            ASSERT_FALSE(ink.isNull()) << "its letters";
            // A single red pixel in a notice is enough to fail, while the notices' colour has to
            // appear more than 20 times, so a few blended edge pixels of the error do not pass for
            // it.
            EXPECT_EQ(!red.isNull(), row == 0) << "only the error is red";
            EXPECT_EQ(caution > 20, row > 0) << "the notices in their own colour";
            // One pixel of tolerance on both sides for smoothed edges. Text running past its
            // margins by more than that fails.
            EXPECT_GE(ink.left(), content.left() - 1);
            EXPECT_LE(ink.right(), content.right() + 1);
            if (language.direction == Qt::RightToLeft) {
                // The widest line has to begin within 3 pixels of the leading edge, which text
                // that is centred or set from the wrong side would miss if it is short.
                EXPECT_GE(ink.right(), content.right() - 3) << "from the right";
            } else {
                EXPECT_LE(ink.left(), content.left() + 3) << "from the left";
            }
        }
        // The long one wraps to the menu's width and is cut on its third line.
        ElidedTextLabel* longRow = labelOf(actions[2]);
        // text() holds the lines as they were broken, so two line breaks mean three lines.
        // fullText(), which the other tests compare, is the uncut notice.
        EXPECT_EQ(longRow->text().count(u'\n'), 2);
        EXPECT_TRUE(longRow->text().endsWith(QChar(0x2026)));
        // 280 for the text and at most 40 for the margins around it.
        EXPECT_LE(longRow->width(), 280 + 40);
        test::keepPicture(
            *menu, QStringLiteral("cloud-chip-notices-") + QString::fromLatin1(language.code));
        // The popup is closed before the next language makes a chip and a menu of its own.
        menu->hide();
    }
}

}  // namespace
}  // namespace velnor
