/*
 * Drives a ScreenStack directly: a push hands back a coroutine task, and a pop, a back request or
 * the end of the stack decides when that task completes and with what. The fixture's stack already
 * has a root, so one pushed screen makes the depth two, and errors are diverted into a vector the
 * tests can count. Removed screens are deleted through posted events, which a test must deliver
 * before it checks that a widget is gone. The later tests cover the panel shown for failed builds,
 * the key that exposes a stack only in a shown window, and a wait bounded by a manual clock.
 */
#include "ui/screen_stack.h"
#include "ui/navigator_key.h"

#include "base/error_sink.h"
#include "base/timer.h"

#include "support/manual_time.h"
#include "support/run_sync.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::runSync;

// Deferred deletions wait for an event loop, and none runs between the steps of a test. The null
// receiver delivers them for all objects, and the event type leaves other posted events queued.
void runDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Type mismatches are reported as failed checks; collect them instead of logging.
class ScreenStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The call returns the sink it replaces, kept for TearDown(). The lambda captures `this`,
        // so it must not stay installed longer than the fixture lives.
        previousSink_ = setErrorSink([this](const CapturedError& r) { reports_.push_back(r); });
        stack_.setRoot(new QWidget);
    }
    // Runs before the members are destroyed. An error reported while stack_ goes away then reaches
    // the former sink instead of reports_, which is declared after stack_ and so destroyed before
    // it.
    void TearDown() override { setErrorSink(previousSink_); }

    ScreenStack stack_;
    std::vector<CapturedError> reports_;

private:
    ErrorSink previousSink_;
};

TEST_F(ScreenStackTest, APushedScreensResultReachesTheAwaitingCaller) {
    struct Row {
        const char* name;
        QVariant popped;
        std::optional<bool> expected;
        bool reported;
    };
    // Two rows end in nullopt for different reasons: an invalid variant is a normal empty result,
    // while the string "true" is not converted to bool and costs one report.
    const Row rows[] = {
        {"popped with a value", QVariant(true), true, false},
        {"popped without a value", QVariant(), std::nullopt, false},
        {"popped with a value of another type", QVariant(QStringLiteral("true")), std::nullopt,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reports_.clear();
        QWidget* root = stack_.root();
        // The QPointer becomes null by itself when the widget is deleted, which the last check of
        // the loop needs.
        QPointer<QWidget> screen = new QWidget;
        auto task = stack_.push<bool>(screen);
        EXPECT_EQ(stack_.currentScreen(), screen.data());
        EXPECT_EQ(stack_.depth(), 2);
        EXPECT_FALSE(task.isReady());

        EXPECT_TRUE(stack_.pop(row.popped));
        EXPECT_TRUE(task.isReady());  // resumed inside pop()
        EXPECT_EQ(runSync(std::move(task)), row.expected);
        EXPECT_EQ(stack_.currentScreen(), root);
        EXPECT_EQ(reports_.size(), row.reported ? 1u : 0u);
        // Deletion may be put off past pop(), so the screen is expected to be gone only after this
        // call.
        runDeferredDeletes();
        EXPECT_TRUE(screen.isNull());
    }
}

// Without a type argument no type is checked: the popped variant comes back as it is, wrapped in
// an optional.
TEST_F(ScreenStackTest, AnUntypedPushGivesTheVariant) {
    auto task = stack_.push(new QWidget);
    stack_.pop(QVariant(42));
    EXPECT_EQ(runSync(std::move(task)), std::optional<QVariant>(QVariant(42)));
}

TEST_F(ScreenStackTest, ABackRequestAsksTheGuardFirst) {
    struct Row {
        const char* name;
        bool hasGuard;
        bool allows;
        bool pops;
    };
    const Row rows[] = {
        {"no guard", false, false, true},
        {"guard allows", true, true, true},
        {"guard refuses", true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* screen = new QWidget;
        int asked = 0;
        if (row.hasGuard) {
            // A coroutine lambda reads its captures from the closure object and not from its own
            // frame, so that object must exist until the guard has finished.
            setPopGuard(screen, [&asked, allows = row.allows]() -> QCoro::Task<bool> {
                ++asked;
                co_return allows;
            });
        }
        auto pushed = stack_.push(screen);

        // The result tells whether the screen left: with a guard that refuses, it is false, the
        // pusher keeps waiting and the screen stays on top.
        EXPECT_EQ(runSync(stack_.maybePop()), row.pops);
        EXPECT_EQ(asked, row.hasGuard ? 1 : 0);
        EXPECT_EQ(pushed.isReady(), row.pops);
        EXPECT_EQ(stack_.currentScreen(), row.pops ? stack_.root() : screen);
        if (row.pops) {
            EXPECT_EQ(runSync(std::move(pushed)), std::nullopt);
        } else {
            // The refused screen is still there. A direct pop() does not wait for a guard, so it
            // brings the stack back to its root.
            stack_.pop();
        }
    }
}

TEST_F(ScreenStackTest, AGuardThatWaitsPopsOnlyItsOwnScreen) {
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    auto below = stack_.push(new QWidget);
    auto* top = new QWidget;
    setPopGuard(top, [&timers]() -> QCoro::Task<bool> {
        co_await sleepFor(timers, 100ms);
        co_return true;
    });
    auto pushed = stack_.push(top);

    // Three screens are stacked here. The pop() below takes `top` and leaves two, then the guard
    // says yes at 100 ms for a screen that has gone. The request must therefore give false:
    // popping whatever is on top by then would remove `below` and leave a depth of one.
    auto back = stack_.maybePop();
    EXPECT_FALSE(back.isReady());
    stack_.pop();  // the screen leaves by itself while its guard still runs
    timers.advance(100ms);

    EXPECT_FALSE(runSync(std::move(back)));
    EXPECT_EQ(stack_.depth(), 2);
    EXPECT_FALSE(below.isReady());
    // Completes `below`, so no pusher is still waiting when the test's locals go.
    stack_.pop();
}

TEST_F(ScreenStackTest, TheRootNeverPopsButCanBeReplaced) {
    QPointer<QWidget> first = stack_.root();
    // The root is tried in three ways: a pop with a value, a back request and the Escape key. Each
    // must leave it in place.
    EXPECT_FALSE(stack_.pop(QVariant(1)));
    EXPECT_FALSE(runSync(stack_.maybePop()));
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_EQ(stack_.currentScreen(), first.data());
    EXPECT_EQ(stack_.depth(), 1);

    auto* pushed = new QWidget;
    auto task = stack_.push(pushed);
    auto* second = new QWidget;
    // Replaces only the bottom of the stack. The old root is deleted, but the pushed screen and
    // its waiting task are untouched, and the new root appears once that screen is popped.
    stack_.setRoot(second);
    EXPECT_EQ(stack_.root(), second);
    EXPECT_EQ(stack_.currentScreen(), pushed);  // a screen above the root stays on top
    runDeferredDeletes();
    EXPECT_TRUE(first.isNull());

    stack_.pop();
    EXPECT_EQ(stack_.currentScreen(), second);
}

TEST_F(ScreenStackTest, EscapeThatTheScreenLeavesIsABackRequest) {
    auto* screen = new QWidget;
    auto* field = new QLineEdit(screen);
    new QVBoxLayout(screen);
    screen->layout()->addWidget(field);
    auto task = stack_.push(screen);

    // A line edit has no use for Escape and ignores it, so Qt passes the key on to the parent
    // widgets, where it becomes a back request.
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(runSync(std::move(task)), std::nullopt);
    EXPECT_EQ(stack_.depth(), 1);
}

TEST_F(ScreenStackTest, AScreenWhoseBuildFailsIsReplacedByTheErrorPanel) {
    struct Row {
        const char* name;
        ScreenBuilder build;
        const char* reported;  // the message reported, or null
    };
    // The throwing lambdas need their explicit return type: with no return statement they would
    // deduce void, which does not fit a builder that gives a widget.
    const Row rows[] = {
        {"built", [] { return new QLineEdit; }, nullptr},
        {"throws an exception", []() -> QWidget* { throw std::runtime_error("no fonts"); },
         "no fonts"},
        {"throws something else", []() -> QWidget* { throw 7; }, "unknown exception"},
        {"gives nothing", []() -> QWidget* { return nullptr; }, "a screen builder gave no screen"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reports_.clear();
        auto task = stack_.push(row.build);
        // A failed build still adds a screen, so the pusher has something to wait on and the user
        // something to leave.
        ASSERT_EQ(stack_.depth(), 2);
        QWidget* shown = stack_.currentScreen();
        if (!row.reported) {
            EXPECT_NE(qobject_cast<QLineEdit*>(shown), nullptr);
            EXPECT_TRUE(reports_.empty());
        } else {
            EXPECT_EQ(shown->objectName(), QStringLiteral("errorPanel"));
            // Exactly one report for each failure. A std::exception supplies its what() text; a
            // thrown int has none and a null result throws nothing, so those two get fixed
            // messages.
            ASSERT_EQ(reports_.size(), 1u);
            EXPECT_EQ(reports_[0].kind, QStringLiteral("qt"));
            EXPECT_EQ(reports_[0].message, QString::fromUtf8(row.reported));
        }
        // The panel leaves as any screen does, with nothing for the pusher.
        EXPECT_TRUE(runSync(stack_.maybePop()));
        EXPECT_FALSE(runSync(std::move(task)).has_value());
        runDeferredDeletes();
    }
}

TEST(ErrorPanel, ShowsTheFixedSentenceCalmly) {
    // The panel has no parent here, so the test owns it.
    const std::unique_ptr<QWidget> panel(buildErrorPanel());
    panel->resize(400, 300);
    // Showing the panel activates its layouts; the geometry checks at the end need real positions.
    panel->show();
    auto* text = panel->findChild<QLabel*>(QStringLiteral("errorPanelText"));
    ASSERT_NE(text, nullptr);
    // The same Arabic sentence in every language: never looked up.
    EXPECT_EQ(text->text(), QString::fromUtf16(u"حدث خطأ غير متوقع. أعد فتح الشاشة."));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(text->font().pixelSize(), 15);
    // rgba() puts alpha in the top byte, so this is black at 0xDD, or 221 of 255.
    EXPECT_EQ(text->palette().color(QPalette::WindowText).rgba(), 0xDD000000u);
    EXPECT_EQ(text->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_TRUE(panel->autoFillBackground());

    auto* scroll = panel->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->isAncestorOf(text));
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(text->parentWidget()->layout()->contentsMargins(), QMargins(16, 16, 16, 16));
    // Right to left: the sentence starts at the right margin.
    EXPECT_EQ(text->parentWidget()->width() - text->geometry().right() - 1, 16);
}

TEST(ScreenStackLifetime, PushersResumeWithNothingWhenTheStackGoesAway) {
    auto stack = std::make_unique<ScreenStack>();
    stack->setRoot(new QWidget);
    auto task = stack->push<int>(new QWidget);
    stack.reset();
    // Resuming inside the destructor would run the pusher's code against a half-destroyed stack.
    // The task completes later, once runSync() waits for it.
    EXPECT_FALSE(task.isReady());  // not inside the destructor
    EXPECT_EQ(runSync(std::move(task)), std::nullopt);
}

TEST(NavigatorKey, GivesTheStackOnlyOnceItsWindowIsShown) {
    // This key is shared by the whole application, so the test expects it empty at the start and
    // leaves it empty at the end.
    NavigatorKey& key = appNavigatorKey();
    EXPECT_EQ(key.currentContext(), nullptr);
    {
        QWidget window;
        // The window owns the stack and deletes it at the end of the block, with no detach call on
        // the key.
        auto* stack = new ScreenStack(&window);
        key.attach(stack);
        EXPECT_EQ(key.currentContext(), nullptr);
        window.show();
        EXPECT_EQ(key.currentContext(), stack);
        EXPECT_EQ(ScreenStack::of(stack), stack);
    }
    EXPECT_EQ(key.currentContext(), nullptr);  // the stack went with its window
}

TEST(NavigatorKey, TellsEachChangeOfItsContextAndOnlyThose) {
    NavigatorKey key;
    std::vector<ScreenStack*> told;  // the context at each notification
    // The context is read inside the notification, so the key must already hold its new value when
    // it tells of a change.
    QObject::connect(&key.contextChanged(), &Notifier::changed,
                     [&] { told.push_back(key.currentContext()); });
    QWidget first;
    QWidget second;
    auto* stack = new ScreenStack(&first);
    key.attach(stack);
    EXPECT_TRUE(told.empty()) << "attached to a hidden window: still no context";
    first.show();
    stack->show();  // a child's own show is no change
    first.hide();
    first.show();
    stack->setParent(&second);  // into a hidden window
    second.show();
    key.attach(nullptr);
    key.attach(stack);
    delete stack;
    // In order: first shown, hidden, shown again, stack moved to the hidden window, that window
    // shown, detached, attached again, deleted. Attaching in a hidden window and the stack's own
    // show() add no entry.
    const std::vector<ScreenStack*> expected = {stack, nullptr, stack, nullptr,
                                                stack, nullptr, stack, nullptr};
    EXPECT_EQ(told, expected);
    EXPECT_EQ(key.currentContext(), nullptr);
}

TEST(ContextWait, ResumesOnALaterTurnAfterAChangeOrAtItsLimit) {
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    Notifier changed;
    struct Run {
        int wakes = 0;
        bool expired = false;
    };
    // The coroutine keeps references to `timers` and `run`, so both must outlive the task. Results
    // go into Run so that the test can read them while the coroutine is suspended.
    const auto waitTwice = [](const Notifier* changed, TimerSource& timers,
                              Run& run) -> QCoro::Task<> {
        ContextWait wait(changed, timers, 5s);
        while (!wait.expired()) {
            co_await wait.next();
            ++run.wakes;
        }
        run.expired = true;
    };
    Run run;
    auto task = waitTwice(&changed, timers, run);
    changed.notify();
    EXPECT_EQ(run.wakes, 0) << "not inside the notification";
    // The notification only schedules the wake, so the event loop has to turn before the coroutine
    // goes on.
    test::runUntil([&] { return run.wakes == 1; });
    // The clock has not moved yet, so 4999 ms stay just inside the 5 s limit and one more reaches
    // it. That gives two wakes: one for the change, one for the limit.
    timers.advance(4999ms);
    EXPECT_FALSE(run.expired);
    timers.advance(1ms);
    EXPECT_EQ(run.wakes, 2);
    EXPECT_TRUE(run.expired);

    Run alone;  // without a notifier only the limit ends it
    auto limited = waitTwice(nullptr, timers, alone);
    // This wait was given no notifier, so the change must not wake it; its single wake comes from
    // the limit.
    changed.notify();
    timers.advance(5s);
    EXPECT_EQ(alone.wakes, 1);
    EXPECT_TRUE(alone.expired);
}

}  // namespace
}  // namespace velnor
