/*
 * Tests the message queue alone and then inside the widget that shows it, with a manual clock in
 * place of real waiting. Messages queued with show() take turns, each for a fixed time, while
 * replace() takes over the display at once and leaves the waiting ones in line. The host turns the
 * queue's current message into a label at the bottom of its window, and the free functions find
 * that host from a widget in the same window.
 */
#include "ui/modal_overlay.h"
#include "ui/snack_bar_host.h"
#include "ui/snack_queue.h"

#include "support/manual_time.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <optional>

namespace velnor {
namespace {

using namespace std::chrono_literals;

class SnackQueueTest : public ::testing::Test {
protected:
    std::optional<QString> current() const { return queue_.current(); }

    // Declaration order matters: the timers are built on the clock and the queue on the timers,
    // and destruction runs the other way.
    test::ManualClock clock_;
    test::ManualTimerSource timers_{clock_};
    SnackQueue queue_{timers_};
};

TEST_F(SnackQueueTest, AMessageStaysForFourSeconds) {
    int changes = 0;
    QObject::connect(&queue_, &Notifier::changed, [&] { ++changes; });
    queue_.show(QStringLiteral("a"));
    EXPECT_EQ(current(), QStringLiteral("a"));
    timers_.advance(3999ms);
    EXPECT_EQ(current(), QStringLiteral("a"));
    timers_.advance(1ms);
    EXPECT_EQ(current(), std::nullopt);
    // One change for appearing and one for expiring.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(timers_.pending(), 0u);
}

TEST_F(SnackQueueTest, ShowQueuesWhileReplaceShowsAtOnce) {
    queue_.show(QStringLiteral("a"));
    queue_.show(QStringLiteral("b"));
    EXPECT_EQ(current(), QStringLiteral("a"));
    EXPECT_EQ(queue_.waiting(), 1);

    timers_.advance(3000ms);
    // "a" would have ended at 4000 ms. "c" starts at 3000 and must last until 7000, so the old
    // timer may not cut it short; only then does "b" appear.
    queue_.replace(QStringLiteral("c"));
    EXPECT_EQ(current(), QStringLiteral("c"));
    timers_.advance(3999ms);  // the replacement has its own full time
    EXPECT_EQ(current(), QStringLiteral("c"));
    timers_.advance(1ms);
    EXPECT_EQ(current(), QStringLiteral("b"));  // the waiting one kept its turn

    queue_.hideCurrent();
    EXPECT_EQ(current(), std::nullopt);
    queue_.replace(QStringLiteral("d"));  // with nothing shown, replace just shows
    EXPECT_EQ(current(), QStringLiteral("d"));
}

TEST(SnackBarHost, ShowsPlainTextAlongTheBottomUnderModalsUntilItsTimeIsUp) {
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    QWidget window;
    window.resize(600, 400);
    window.show();
    auto* host = new SnackBarHost(&window, timers);
    auto* child = new QWidget(&window);
    EXPECT_EQ(SnackBarHost::of(child), host);
    EXPECT_FALSE(host->isVisible());

    auto modal = showModalDialog(&window, new QLabel(QStringLiteral("dialog")), OutsideTap::closes);
    const QString markup = QStringLiteral("<b>bold</b> & <a href='x'>link</a>");
    host->messages().show(markup);
    ASSERT_TRUE(host->isVisible());
    auto* label = host->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), markup);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(host->geometry().bottom(), window.rect().bottom());
    EXPECT_EQ(host->width(), window.width());
    auto* overlay = window.findChild<ModalOverlay*>();
    ASSERT_NE(overlay, nullptr);
    // Qt paints later siblings above earlier ones, so the lower index puts the bar under the
    // dialog. The message is shown after the dialog opened, so a host that raised itself on
    // showing would fail here.
    EXPECT_LT(window.children().indexOf(host), window.children().indexOf(overlay));

    window.resize(700, 500);
    EXPECT_EQ(host->geometry().bottom(), window.rect().bottom());
    EXPECT_EQ(host->width(), 700);

    timers.advance(SnackQueue::displayTime);
    EXPECT_FALSE(host->isVisible());
    // Closes the dialog and delivers its deferred deletion while the window still exists.
    overlay->closeWith();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(SnackBarHost, ShowSnackQueuesBehindTheMessageShownWhileTheStateFormReplacesIt) {
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    QWidget window;
    // The window is never shown, so the test reads the queue and not the host's visibility.
    auto* host = new SnackBarHost(&window, timers);
    auto* child = new QWidget(&window);
    showSnack(child, QStringLiteral("first"));
    showSnack(child, QStringLiteral("second"));
    EXPECT_EQ(host->messages().current(), QStringLiteral("first"));
    EXPECT_EQ(host->messages().waiting(), 1);
    timers.advance(SnackQueue::displayTime);
    EXPECT_EQ(host->messages().current(), QStringLiteral("second"));
    // "second" has only just begun its time and is dropped from the display at once.
    showSnackForState(child, QStringLiteral("now"));
    EXPECT_EQ(host->messages().current(), QStringLiteral("now"));

    QWidget lone;
    showSnack(&lone, QStringLiteral("nowhere"));  // no snack bar: nothing happens
}

}  // namespace
}  // namespace velnor
