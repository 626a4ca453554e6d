// Presentation mode on the real board screen, offscreen, with manual time: entering and
// leaving, the keys, the taps and the pointer trail, the overlay's controls.
#include "board_screen/board_screen_fixture.h"

#include "base/detach.h"
#include "board_screen/history_timeline_bar.h"
#include "board_screen/lasso_options_bar.h"
#include "board_screen/presentation_overlay.h"
#include "board_screen/selection_toolbar.h"
#include "board_screen/tool_bar.h"
#include "editor/ruler_overlay.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QWindow>

namespace velnor {
namespace {

using namespace std::chrono_literals;

// The tests drive presentation mode in three layers: the key and tap rules as plain functions, the
// pointer trail on its own manual clock, and the whole board screen through the fixture below.
// Screen tests open a board with openPresented or open, act through Qt events or controller calls,
// and read the result back from the screen, its overlay and its controller. Timeouts run on the
// fixture's manual timers, while opacity fades run on Qt's animations in real time, so hiding by
// timeout and fading out are two separate steps. Widgets replaced on a toggle go by deferred
// delete, so flushDeletes must run before they are counted. Screen tests end through close(),
// except the one that closes while presenting.
class PresentationTest : public BoardScreenTest {
protected:
    // Several tests switch the shared interface language to English, while others expect Arabic
    // labels and right-to-left key directions without setting them. Putting "ar" back after each
    // test keeps the order of tests from mattering.
    void TearDown() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        BoardScreenTest::TearDown();
    }

    // A board of `pages` pages, shown on its first, presenting once `present`.
    BoardScreen* openPresented(const QString& id, int pages = 2, bool present = true) {
        BoardScreen* screen = open(id);
        // The count starts at 1 because the opened board already has one page: pages = 3 adds two,
        // and pages = 1 adds none.
        for (int i = 1; i < pages; ++i) {
            screen->controller().addPageAfterCurrent();
        }
        // The tests count pages from index 0. Starting elsewhere would break checks such as the "1
        // / 2" counter and the missing previous button.
        screen->controller().selectPage(0);
        window_.activateWindow();
        // Qt reports a focus widget only while a window is active, so the tests that send keys to
        // the focused board depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
        pump();
        if (present) {
            screen->togglePresentation();
            pump();
        }
        return screen;
    }
    // Deleted widgets are gone once the event loop has run their deferred deletes.
    void flushDeletes() {
        // Qt does not deliver deferred deletes from an ordinary round of event processing, so they
        // are sent by hand. The null receiver means those of every object.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pump();
    }
    // Advances by the full time the controls stay up, so they hide whenever they were last shown.
    // The page counter, the trail and everything else on these timers ages by the same amount. The
    // ASSERT ends this helper only, so the calling test carries on after a failure here.
    void hideControls(BoardScreen* screen) {
        timers_.advance(BoardScreen::controlsShownFor);
        ASSERT_FALSE(screen->controlsShown());
    }
    // Leaves presentation, then the board. Time passes meanwhile: a save the test's own
    // time steps started waits for it.
    void close() {
        // The first back request ends presentation and keeps the board, so a presented board needs
        // a second one to close. Without this step the request below would only leave
        // presentation.
        if (screen_ && screen_->presenting()) {
            stack_->requestBack();
            pump();
        }
        stack_->requestBack();
        // Each round lets 50 ms of manual time pass and sends the deferred deletes, because the
        // closing board waits on both. It is done once the screen is gone, no board is still
        // closing and the pushed task, if there is one, has finished.
        test::runUntil([this] {
            timers_.advance(50ms);
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !screen_ && closingBoardCount().value() == 0 && (!pushed_ || pushed_->isReady());
        });
    }
    // Call it only while presenting, since the overlay is null otherwise. Each time presentation
    // is entered there is a new overlay, so a reference kept from before a toggle must not be used
    // after it.
    PresentationOverlay& overlay(BoardScreen* screen) {
        EXPECT_NE(screen->presentationOverlay(), nullptr);
        return *screen->presentationOverlay();
    }
    // A pen on a tablet, sent to the window so that Qt picks the widget under it.
    void penThroughWindow(QPointF from, QPointF to) {
        test::penStrokeThroughWindow(window_.windowHandle(), from, to);
    }
    // The mouse as the platform sends it: Qt picks the widget under it.
    QPoint inWindow(QWidget* widget) const {
        return widget->mapTo(&window_, widget->rect().center());
    }
    void clickInWindow(QPoint at) {
        // The click is given to the window and not to a widget, so anything lying over the target
        // would take it. That is what tells a control that can really be reached from one that
        // merely exists.
        QTest::mouseClick(window_.windowHandle(), Qt::LeftButton, {}, at);
        pump();
    }
    void moveInWindow(QPoint from, QPoint to) {
        // Five moves go out, at 0, 1/4, 2/4, 3/4 and 4/4 of the way. Multiplying before dividing
        // leaves the rounding to the end, so the last move lands exactly on `to`.
        for (int i = 0; i <= 4; ++i) {
            QTest::mouseMove(window_.windowHandle(), from + (to - from) * i / 4);
        }
    }
    // The search goes through the whole widget tree and also finds hidden widgets and those still
    // waiting for their deferred delete. A count of 0 therefore means destroyed, not just hidden.
    template <typename T>
    int count() {
        return int(window_.findChildren<T*>().size());
    }
};

// An empty action means that presentationKeyAction leaves the key alone. Left and Right swap
// meaning with the direction, whereas Down, Space and Up have one meaning in both.
TEST(PresentationRules, KeysFollowTheTextDirectionAndTapsAreShortAndStill) {
    using A = PresentationKeyAction;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        Qt::LayoutDirection direction;
        std::optional<A> action;
    };
    // The keypad modifier is let through, since arrow keys can carry it, but Control with Right
    // gives no action. PageDown gives none here either, although it does turn the page on the real
    // screen in a later test, so that step does not come from this function.
    const Case cases[] = {
        {Qt::Key_Left, {}, Qt::RightToLeft, A::nextPage},
        {Qt::Key_Right, {}, Qt::RightToLeft, A::previousPage},
        {Qt::Key_Left, {}, Qt::LeftToRight, A::previousPage},
        {Qt::Key_Right, {}, Qt::LeftToRight, A::nextPage},
        {Qt::Key_Down, {}, Qt::RightToLeft, A::nextPage},
        {Qt::Key_Space, {}, Qt::LeftToRight, A::nextPage},
        {Qt::Key_Up, {}, Qt::LeftToRight, A::previousPage},
        {Qt::Key_Escape, {}, Qt::RightToLeft, A::showControls},
        {Qt::Key_Right, Qt::KeypadModifier, Qt::LeftToRight, A::nextPage},
        {Qt::Key_Control, Qt::ControlModifier, Qt::LeftToRight, std::nullopt},
        {Qt::Key_Shift, Qt::ShiftModifier, Qt::LeftToRight, std::nullopt},
        {Qt::Key_Right, Qt::ControlModifier, Qt::LeftToRight, std::nullopt},
        {Qt::Key_PageDown, {}, Qt::LeftToRight, std::nullopt},
        {Qt::Key_A, {}, Qt::LeftToRight, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(presentationKeyAction(c.key, c.modifiers, c.direction), c.action)
            << "key " << c.key << " modifiers " << c.modifiers.toInt();
    }
    // Both limits are exclusive: 349 ms and 19.99 pixels still make a tap, while 350 ms or 20
    // pixels alone is enough to rule one out.
    EXPECT_TRUE(isPresentationTap(349, 19.99));
    EXPECT_FALSE(isPresentationTap(350, 0));
    EXPECT_FALSE(isPresentationTap(0, 20));
}

TEST(PresentationPointerTrailTest, PointsFadeOutAfterTheirLifetimeAndTheTimerStops) {
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    PresentationPointerTrail trail(clock, timers);
    int notified = 0;
    QObject::connect(&trail, &Notifier::changed, [&notified] { ++notified; });
    // This point is added at 0 ms and starts the timer. The following two are both added at 100
    // ms, so they expire together.
    trail.addTrailPoint({10, 10});
    timers.advance(100ms);
    trail.addTrailPoint({20, 10});
    // Ending a stroke keeps its points but marks the next one as a start, so the points at (20,
    // 10) and (50, 50) are not part of one stroke.
    trail.endTrailStroke();
    trail.addTrailPoint({50, 50});
    ASSERT_EQ(trail.points().size(), 3);
    EXPECT_TRUE(trail.points().at(0).startsStroke);
    EXPECT_FALSE(trail.points().at(1).startsStroke);
    EXPECT_TRUE(trail.points().at(2).startsStroke) << "a new stroke after the end";
    EXPECT_TRUE(trail.timerActive());
    trail.endTrailStroke();
    // lastPoint belongs to the stroke under way, so it is empty after the end even though three
    // points are still fading.
    EXPECT_FALSE(trail.lastPoint());

    // The first point goes at the first tick after it is 1200 ms old, the rest 96 ms later.
    timers.advance(1100ms);
    EXPECT_EQ(trail.points().size(), 3) << "1200 ms old is not yet too old";
    // The clock goes from 1200 to 1216 ms. The first point is now 1216 ms old and goes, while the
    // two others are 1116 ms old and stay.
    timers.advance(16ms);
    EXPECT_EQ(trail.points().size(), 2);
    // At 1312 ms the points added at 100 ms are 1212 ms old. Their limit passed at 1300 ms, but
    // they go only with the tick that follows it.
    timers.advance(96ms);
    EXPECT_TRUE(trail.points().isEmpty());
    EXPECT_FALSE(trail.timerActive());
    // Nothing may stay queued in the timer source either, or an idle trail would go on waking up
    // the application.
    EXPECT_EQ(timers.pending(), 0u);

    // A stroke under way keeps the timer while its points expire.
    trail.addTrailPoint({1, 1});
    // 1300 ms covers the 1200 ms lifetime and the tick after it. endTrailStroke was not called for
    // this point, so the stroke still counts as under way with no points left.
    timers.advance(1300ms);
    EXPECT_TRUE(trail.points().isEmpty());
    EXPECT_TRUE(trail.timerActive());
    // Clearing also ends the open stroke. If it only dropped the points, the timer would keep
    // running as it did just above.
    trail.clearTrail();
    EXPECT_FALSE(trail.timerActive());

    trail.addTrailPoint({1, 1});
    // Disposing stops the timer but leaves the point that is already there, which is why the size
    // below is 1 and not 0. Later points are refused without a notification.
    trail.disposePresentationPointerTrail();
    EXPECT_FALSE(trail.timerActive());
    const int before = notified;
    trail.addTrailPoint({2, 2});
    EXPECT_EQ(trail.points().size(), 1) << "a disposed trail takes nothing more";
    EXPECT_EQ(notified, before);
}

// Brings the board into as many temporary states as possible before entering (history preview,
// selection, ruler, eyedropper, open pages panel, moved top panel), then checks that entering ends
// each of them and that leaving rebuilds the chrome without bringing those states back.
TEST_F(PresentationTest, EnteringLeavesTheBoardToTheAudienceAndLeavingBringsTheChromeBack) {
    BoardScreen* screen = openPresented(QStringLiteral("b_enter"), 2, false);
    BoardController& c = screen->controller();
    // Two strokes are drawn with a snapshot after each. The live page therefore holds two, which
    // is the count expected once entering has ended the preview.
    penStroke(screen, {100, 100}, {300, 200});
    c.takeHistorySnapshot(true);
    penStroke(screen, {100, 300}, {300, 400});
    c.takeHistorySnapshot(true);
    c.previewHistory(0);
    ASSERT_TRUE(c.previewing());
    c.exitHistoryPreview();
    c.setTool(BoardTool::lasso);
    c.selectByRect(QRectF(0, 0, 1000, 800));
    ASSERT_TRUE(c.hasSelection());
    c.setRulerShown(true);
    c.setEyedropperArmed(true);
    c.previewHistory(0);
    ASSERT_TRUE(c.previewing());
    screen->togglePagesPanel();
    ASSERT_TRUE(screen->pagesPanelOpen());
    screen->topPanel()->dragPanelBy({120, 90});
    screen->topPanel()->dropPanel();
    // Kept as a value because the panel itself is destroyed on entering. The panel built on
    // leaving must take up this place again.
    const QPoint topSpot = screen->topPanel()->pos();
    ASSERT_NE(screen->boardView()->toolBar(), nullptr);

    screen->togglePresentation();
    // Without this the counts of 0 below would still find the old bars and panels waiting to be
    // deleted.
    flushDeletes();
    EXPECT_TRUE(screen->presenting());
    EXPECT_FALSE(c.eyedropperArmed());
    EXPECT_FALSE(c.previewing()) << "back on the live page";
    EXPECT_EQ(c.currentPageStrokes().size(), 2);
    EXPECT_FALSE(screen->pagesPanelOpen());
    EXPECT_FALSE(c.hasSelection());
    EXPECT_FALSE(c.ruler().shown);
    EXPECT_TRUE(c.readOnly());
    EXPECT_EQ(c.paint().currentTool, BoardTool::pan);
    EXPECT_TRUE(screen->controlsShown());
    EXPECT_TRUE(screen->pageCounterShown());

    // The chrome is gone; the canvas, hints and the layers that stay are there.
    EXPECT_EQ(count<ToolBar>(), 0);
    EXPECT_EQ(count<HistoryTimelineBar>(), 0);
    EXPECT_EQ(count<LassoOptionsBar>(), 0);
    EXPECT_EQ(count<BoardTopBar>(), 0);
    EXPECT_EQ(count<FloatingPanel>(), 0) << "no top, pages, timeline or tool panel";
    EXPECT_EQ(screen->topBar(), nullptr);
    BoardView* view = screen->boardView();
    // The canvas lives through the toggle, unlike the bars around it, so a canvas pointer taken
    // before entering can still be used afterwards. Other tests hold one across a toggle.
    EXPECT_EQ(screen->canvas(), view->canvas()) << "the same canvas";
    EXPECT_EQ(count<SelectionToolbar>(), 1);
    EXPECT_EQ(count<RulerOverlay>(), 1);
    ASSERT_NE(view->cropSlot(), nullptr);
    EXPECT_FALSE(view->cropSlot()->isVisible());
    EXPECT_TRUE(view->cropSlot()->children().isEmpty());
    EXPECT_EQ(view->zoomPanel(), nullptr);
    EXPECT_NE(view->toolHintBanner(), nullptr);
    EXPECT_NE(view->connectorHintBanner(), nullptr);

    screen->togglePresentation();
    flushDeletes();
    EXPECT_FALSE(screen->presenting());
    EXPECT_FALSE(c.readOnly());
    EXPECT_EQ(c.paint().currentTool, BoardTool::pan) << "the tool stays pan";
    // Both timers are stopped on leaving and not left to run out, so neither can fire for an
    // overlay that is gone.
    EXPECT_FALSE(screen->controlsTimerActive());
    EXPECT_FALSE(screen->pageCounterTimerActive());
    EXPECT_EQ(screen->presentationOverlay(), nullptr);
    EXPECT_EQ(screen->trailView(), nullptr);
    ASSERT_NE(screen->topPanel(), nullptr);
    pump();
    EXPECT_EQ(screen->topPanel()->pos(), topSpot) << "back where it was moved to";
    EXPECT_NE(view->toolBar(), nullptr);
    EXPECT_NE(view->zoomPanel(), nullptr);
    EXPECT_EQ(count<BoardTopBar>(), 1);
    penStroke(screen, {400, 400}, {500, 500});
    // The count going from 2 to 3 shows that read-only mode was really lifted, beyond what the
    // flag says.
    EXPECT_EQ(c.currentPageStrokes().size(), 3) << "editable again";
    close();
}

TEST_F(PresentationTest, TheMenuEntryComesFirstAndEntersPresentation) {
    BoardScreen* screen = openPresented(QStringLiteral("b_menu"), 1, false);
    const QList<BoardMenuEntry> menu = screen->buildBoardMenu();
    // Fatal, because the entries at index 0 and 2 are read below.
    ASSERT_GE(menu.size(), 3);
    EXPECT_EQ(menu.at(0).id, QStringLiteral("present"));
    EXPECT_EQ(QString::fromUtf16(menu.at(0).label), QStringLiteral("وضع العرض"));
    EXPECT_EQ(menu.at(2).id, QStringLiteral("layers"));
    screen->boardMenuAction(QStringLiteral("present"));
    EXPECT_TRUE(screen->presenting());
    // The entry toggles: the same id that entered presentation also leaves it.
    screen->boardMenuAction(QStringLiteral("present"));
    EXPECT_FALSE(screen->presenting());
    close();
}

// Keys go to the focused canvas as the platform sends them.
TEST_F(PresentationTest, PageKeysFollowTheTextDirectionAndEscapeOnlyShowsTheControls) {
    // Three pages leave room for a step either way from the middle one, on which every case
    // starts.
    BoardScreen* screen = openPresented(QStringLiteral("b_keys"), 3);
    BoardController& c = screen->controller();
    QWidget* board = QApplication::focusWidget();
    ASSERT_EQ(board, screen->canvas()) << "the board has the focus";
    // `step` is the expected change from page index 1, so 1 ends on page 2, -1 on page 0, and 0
    // means that the key is ignored.
    struct Case {
        const char* language;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int step;
    };
    const Case cases[] = {
        {"ar", Qt::Key_Left, {}, 1},
        {"ar", Qt::Key_Right, {}, -1},
        {"en", Qt::Key_Right, {}, 1},
        {"en", Qt::Key_Left, {}, -1},
        {"en", Qt::Key_Down, {}, 1},
        {"ar", Qt::Key_Up, {}, -1},
        {"ar", Qt::Key_Space, {}, 1},
        {"ar", Qt::Key_PageDown, {}, 1},
        {"ar", Qt::Key_PageUp, {}, -1},
        {"ar", Qt::Key_Control, Qt::ControlModifier, 0},
        {"ar", Qt::Key_Shift, Qt::ShiftModifier, 0},
        {"ar", Qt::Key_B, {}, 0},
    };
    for (const Case& k : cases) {
        // The language sets the text direction, so the same arrow key swaps between next and
        // previous from one row to another.
        uiLanguage().setValue(QString::fromLatin1(k.language));
        // The page is chosen before time is advanced, because a page change flashes the counter.
        // The other way round, the counter would already be visible when the key is sent.
        c.selectPage(1);
        hideControls(screen);
        timers_.advance(BoardScreen::pageCounterShownFor);
        ASSERT_FALSE(screen->pageCounterShown());
        QTest::keyClick(board, k.key, k.modifiers);
        EXPECT_EQ(c.currentPage(), 1 + k.step) << k.language << " key " << k.key;
        EXPECT_EQ(screen->pageCounterShown(), k.step != 0) << "a page change flashes the counter";
        EXPECT_FALSE(screen->controlsShown()) << "a page key does not show the controls";
        EXPECT_TRUE(screen->presenting());
    }
    uiLanguage().setValue(QStringLiteral("ar"));

    // A held key repeats like presses; Space on the last page does nothing.
    c.selectPage(0);
    // The last argument marks the event as an auto-repeat. Two of them must move from page 0 to
    // page 2, so repeats are neither dropped nor merged.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(board, &repeat);
    QApplication::sendEvent(board, &repeat);
    EXPECT_EQ(c.currentPage(), 2);
    // Stepping stops at the last page and does not wrap round to the first.
    QTest::keyClick(board, Qt::Key_Space);
    EXPECT_EQ(c.currentPage(), 2);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier);
    // Releases are not handled. If they were, one key stroke would turn two pages.
    EXPECT_FALSE(screen->handlePresentationKey(&release));

    QTest::keyClick(board, Qt::Key_Escape);
    EXPECT_TRUE(screen->controlsShown());
    EXPECT_TRUE(screen->presenting()) << "Escape never leaves";

    // Not presenting, the arrows are nobody's.
    screen->togglePresentation();
    // Up would go from page 2 to page 1 while presenting. Staying on 2 shows that the keys are
    // handled only in that mode.
    QTest::keyClick(board, Qt::Key_Up);
    EXPECT_EQ(c.currentPage(), 2);
    close();
}

TEST_F(PresentationTest, AOnePageBoardIgnoresEveryPageKeyAndHasNoStepsOrCounter) {
    BoardScreen* screen = openPresented(QStringLiteral("b_one_page"), 1);
    EXPECT_FALSE(screen->pageCounterShown());
    PresentationOverlay& o = overlay(screen);
    EXPECT_FALSE(o.nextButton()->isVisible());
    EXPECT_FALSE(o.previousButton()->isVisible());
    EXPECT_FALSE(o.pageCounter()->isVisible());
    for (Qt::Key key :
         {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Space, Qt::Key_PageDown}) {
        // There is neither a next nor a previous page, so the keys have nowhere to go. The counter
        // must stay hidden as well, since it answers to page changes and not to key presses.
        QTest::keyClick(screen->canvas(), key);
        EXPECT_EQ(screen->controller().currentPage(), 0);
        EXPECT_FALSE(screen->pageCounterShown());
    }
    close();
}

TEST_F(PresentationTest, AShortStillTapShowsTheControlsAndADragOnlyPans) {
    BoardScreen* screen = openPresented(QStringLiteral("b_taps"));
    BoardCanvas* canvas = screen->canvas();
    struct Case {
        std::chrono::milliseconds held;
        int moved;
        bool shows;
    };
    // The rows sit on each side of the tap limits: 349 ms with 19 pixels passes, 350 ms fails on
    // time alone and 20 pixels on distance alone.
    const Case cases[] = {{349ms, 19, true}, {350ms, 0, false}, {0ms, 20, false}, {349ms, 0, true}};
    for (const Case& tap : cases) {
        hideControls(screen);
        // The point lies well below the band at the top where a press shows the controls at once.
        // Whatever shows here comes from the tap.
        const QPoint at(500, 400);
        QTest::mousePress(canvas, Qt::LeftButton, {}, at);
        timers_.advance(tap.held);
        // The mouse moves down and the finger below moves sideways by the same amount, so distance
        // is checked along both axes.
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, at + QPoint(0, tap.moved));
        EXPECT_EQ(screen->controlsShown(), tap.shows)
            << "mouse " << tap.held.count() << " ms " << tap.moved << " px";

        hideControls(screen);
        QPointingDevice* touch = QTest::createTouchDevice();
        // Qt sends a touch sequence when the temporary is destroyed at the end of the statement.
        // Press and release have to be separate statements, so that manual time can pass between
        // them.
        QTest::touchEvent(canvas, touch).press(0, at, canvas);
        timers_.advance(tap.held);
        QTest::touchEvent(canvas, touch).release(0, at + QPoint(tap.moved, 0), canvas);
        EXPECT_EQ(screen->controlsShown(), tap.shows)
            << "touch " << tap.held.count() << " ms " << tap.moved << " px";
    }

    // A drag over the trail moves the board and shows nothing.
    hideControls(screen);
    const QPointF pan = screen->controller().paint().panOffset;
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(500, 400));
    // Ten moves of (20, 10) add up to the (200, 100) expected of the pan offset. At 100 ms the
    // drag is short enough for a tap, so the distance alone keeps the controls hidden.
    for (int i = 1; i <= 10; ++i) {
        timers_.advance(10ms);
        QTest::mouseMove(canvas, QPoint(500 + 20 * i, 400 + 10 * i));
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(700, 500));
    EXPECT_EQ(screen->controller().paint().panOffset, pan + QPointF(200, 100));
    EXPECT_FALSE(screen->controlsShown());
    EXPECT_TRUE(screen->presentationPointers().isEmpty());
    close();
}

TEST_F(PresentationTest, APressNearTheTopOrAThirdFingerShowsTheControlsAtOnce) {
    BoardScreen* screen = openPresented(QStringLiteral("b_top_band"));
    BoardCanvas* canvas = screen->canvas();
    // The band ends just before 72: a press at y 71 shows the controls without waiting for the
    // release, and one at y 72 does not.
    for (const auto& [y, shows] : {std::pair{71, true}, std::pair{72, false}}) {
        hideControls(screen);
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(500, y));
        EXPECT_EQ(screen->controlsShown(), shows) << "y " << y;
        // Holding for longer than the 350 ms tap limit keeps the release from counting as a tap,
        // which would show the controls for another reason.
        timers_.advance(400ms);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(500, y));
    }

    hideControls(screen);
    QPointingDevice* touch = QTest::createTouchDevice();
    QTest::touchEvent(canvas, touch).press(0, QPoint(300, 300), canvas);
    // A finger that stays down has to be listed as stationary in every later event, otherwise the
    // sequence would no longer contain it.
    QTest::touchEvent(canvas, touch).stationary(0).press(1, QPoint(400, 300), canvas);
    EXPECT_FALSE(screen->controlsShown()) << "two fingers pinch";
    EXPECT_EQ(screen->presentationPointers().size(), 2);
    QTest::touchEvent(canvas, touch).stationary(0).stationary(1).press(2, QPoint(500, 300), canvas);
    EXPECT_TRUE(screen->controlsShown()) << "the third finger";
    timers_.advance(400ms);
    QTest::touchEvent(canvas, touch)
        .release(0, QPoint(300, 300), canvas)
        .release(1, QPoint(400, 300), canvas)
        .release(2, QPoint(500, 300), canvas);
    EXPECT_TRUE(screen->presentationPointers().isEmpty());

    // A cancel ends every finger, also one it does not list.
    QTest::touchEvent(canvas, touch).press(0, QPoint(300, 300), canvas);
    QTest::touchEvent(canvas, touch).stationary(0).press(1, QPoint(400, 300), canvas);
    ASSERT_EQ(screen->presentationPointers().size(), 2);
    // The event carries no touch points, so going through its points would remove nobody. The
    // handler has to drop every pointer it tracks.
    QTouchEvent cancel(QEvent::TouchCancel, touch);
    QApplication::sendEvent(canvas, &cancel);
    EXPECT_TRUE(screen->presentationPointers().isEmpty());
    close();
}

TEST_F(PresentationTest, TheControlsAndTheCounterHideOnTheirTimers) {
    BoardScreen* screen = openPresented(QStringLiteral("b_timers"));
    EXPECT_TRUE(screen->controlsShown());
    EXPECT_TRUE(screen->pageCounterShown());
    timers_.advance(1000ms);
    // y 30 is inside the top band, so this restarts the 3000 ms of the controls at 1000 ms. The
    // counter keeps its own deadline at 1800 ms.
    QTest::mouseClick(screen->canvas(), Qt::LeftButton, {}, QPoint(300, 30));  // again at 1000 ms
    timers_.advance(799ms);
    EXPECT_TRUE(screen->pageCounterShown());
    timers_.advance(1ms);
    EXPECT_FALSE(screen->pageCounterShown()) << "1800 ms after entering";
    timers_.advance(2199ms);
    EXPECT_TRUE(screen->controlsShown());
    // 1000 + 799 + 1 + 2199 + 1 = 4000 ms, which is 3000 ms after the click at 1000 ms.
    timers_.advance(1ms);
    EXPECT_FALSE(screen->controlsShown()) << "3000 ms after the last showing event";

    // Every page change flashes the counter, however it came.
    screen->controller().selectPage(1);
    EXPECT_TRUE(screen->pageCounterShown());
    timers_.advance(1000ms);
    // The second change restarts the counter's time. It is still up 1799 ms after this one, which
    // is 2799 ms after the first.
    screen->controller().selectPage(0);
    timers_.advance(1799ms);
    EXPECT_TRUE(screen->pageCounterShown());
    timers_.advance(1ms);
    EXPECT_FALSE(screen->pageCounterShown());
    EXPECT_FALSE(screen->controlsShown()) << "a page change does not show the controls";
    close();
}

TEST_F(PresentationTest, TheTrailFollowsThePointerFadesAndLeavesWithPresentation) {
    BoardScreen* screen = openPresented(QStringLiteral("b_trail"));
    BoardCanvas* canvas = screen->canvas();
    // The trail belongs to the screen and not to its view: it can still be read after leaving,
    // when the view is gone.
    PresentationPointerTrail& trail = screen->trail();
    PointerTrailView* view = screen->trailView();
    ASSERT_NE(view, nullptr);
    // The view covers the whole screen, so without this attribute it would take the mouse events
    // meant for the canvas.
    EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(view->geometry(), screen->rect());

    // The trail's paints, and the canvas's behind it, cover only the trail's points.
    QRegion trailPainted;
    QRegion canvasPainted;
    // Collects the regions that a widget is asked to paint. Returning false lets the painting go
    // on as usual. Its parent owns it, so it goes with the watched widget, and the region it
    // points to must live at least as long.
    struct Recorder : QObject {
        QRegion* into;
        Recorder(QRegion* r, QObject* parent) : QObject(parent), into(r) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) {
                *into += static_cast<QPaintEvent*>(e)->region();
            }
            return false;
        }
    };
    // The fades end first: they repaint the controls and the board behind them.
    PresentationOverlay& o = overlay(screen);
    for (QPropertyAnimation* fade : {o.endBarFade(), o.pageCounterFade()}) {
        // Jumping to the end finishes a fade at once. The pump below then delivers the repaints
        // this causes before the recorders are installed.
        fade->setCurrentTime(fade->duration());
    }
    pump();
    view->installEventFilter(new Recorder(&trailPainted, view));
    canvas->installEventFilter(new Recorder(&canvasPainted, canvas));
    penThroughWindow({400, 300}, {460, 324});
    ASSERT_EQ(trail.points().size(), 9);
    EXPECT_TRUE(trail.points().at(0).startsStroke);
    EXPECT_FALSE(trail.points().at(1).startsStroke);
    EXPECT_EQ(trail.points().at(8).position, QPointF(460, 324));
    pump();
    // The box around the stroke grown by 12 pixels on each side: x from 388 to 472 and y from 288
    // to 336.
    const QRect covered = QRect(QPoint(400, 300), QPoint(460, 324)).adjusted(-12, -12, 12, 12);
    EXPECT_FALSE(trailPainted.isEmpty());
    EXPECT_TRUE(covered.contains(trailPainted.boundingRect()))
        << "not the whole screen: " << trailPainted.boundingRect().width();
    EXPECT_TRUE(covered.contains(canvasPainted.boundingRect()))
        << canvasPainted.boundingRect().width();
    EXPECT_FALSE(trail.lastPoint()) << "the pen is up";

    // A mouse drag leaves its points, which fade out after the last pointer-up.
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(400, 300));
    for (int i = 1; i <= 5; ++i) {
        timers_.advance(16ms);
        QTest::mouseMove(canvas, QPoint(400 + 10 * i, 300 + 4 * i));
    }
    EXPECT_EQ(trail.points().last().position, QPointF(450, 320));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(450, 320));
    EXPECT_FALSE(trail.lastPoint());
    EXPECT_TRUE(trail.timerActive());
    // One lifetime of 1200 ms plus a 16 ms tick, counted from the last move, so even the newest
    // point is too old by then.
    timers_.advance(1216ms);
    EXPECT_TRUE(trail.points().isEmpty());
    EXPECT_FALSE(trail.timerActive());

    // Leaving empties it at once.
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseMove(canvas, QPoint(420, 300));
    ASSERT_FALSE(trail.points().isEmpty());
    // The button is still down here, so leaving has to end the stroke itself and cannot wait for a
    // release. That release comes afterwards and reaches a board that no longer presents.
    screen->togglePresentation();
    EXPECT_TRUE(trail.points().isEmpty());
    EXPECT_FALSE(trail.timerActive());
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(420, 300));
    close();
}

// Sent to the window, so the widget under the pointer is what Qt picks: the trail lets a
// finger and the pen through to the canvas, where nothing is drawn on a presented board.
TEST_F(PresentationTest, AFingerAndAPenOverTheTrailReachTheCanvasAndOnlyTheFingerPans) {
    BoardScreen* screen = openPresented(QStringLiteral("b_trail_pen"));
    const QPointF pan = screen->controller().paint().panOffset;
    QPointingDevice* touch = QTest::createTouchDevice();
    QWindow* window = window_.windowHandle();
    QTest::touchEvent(window, touch).press(0, QPoint(500, 400));
    QTest::touchEvent(window, touch).move(0, QPoint(560, 430));
    QTest::touchEvent(window, touch).release(0, QPoint(560, 430));
    EXPECT_EQ(screen->controller().paint().panOffset, pan + QPointF(60, 30)) << "a finger pans";

    // Manual time stands still in this test, so no point fades between the two counts and the
    // difference is the pen's alone.
    const qsizetype before = screen->trail().points().size();
    EXPECT_EQ(before, 2) << "the finger's press and move";
    penThroughWindow({300, 300}, {500, 400});
    EXPECT_EQ(screen->controller().currentPageStrokes().size(), 0);
    EXPECT_EQ(screen->trail().points().size(), before + 9) << "the canvas saw every pen event";
    EXPECT_TRUE(screen->presentationPointers().isEmpty());
    close();
}

TEST_F(PresentationTest, TheOverlayPlacesItsControlsByDirectionAndSteps) {
    BoardScreen* screen = openPresented(QStringLiteral("b_overlay"));
    PresentationOverlay& o = overlay(screen);
    const int w = screen->width();
    const int h = screen->height();
    EXPECT_TRUE(o.exitButton()->isVisible());
    EXPECT_DOUBLE_EQ(o.exitOpacityEffect()->opacity(), 0.55);
    EXPECT_EQ(o.exitButton()->text(), QStringLiteral("خروج"));
    EXPECT_EQ(o.exitButton()->pos(), QPoint(8, 8)) << "the end edge is the left in Arabic";
    EXPECT_EQ(o.endBar()->text(), QStringLiteral("إنهاء العرض"));
    EXPECT_EQ(o.endBar()->y(), 10);
    // Centring in whole pixels may round either way, hence the tolerance of 1.
    EXPECT_NEAR(o.endBar()->geometry().center().x(), w / 2, 1);
    // The fade's target is checked and not the current opacity, because the animation runs in real
    // time and may be anywhere on its way.
    EXPECT_EQ(o.endBarFade()->endValue().toDouble(), 1.0);
    EXPECT_FALSE(o.endBar()->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(o.nextButton()->isVisible());
    EXPECT_FALSE(o.previousButton()->isVisible()) << "none on the first page";
    EXPECT_EQ(o.nextButton()->toolTip(), QStringLiteral("الصفحة التالية"));
    EXPECT_EQ(o.previousButton()->toolTip(), QStringLiteral("الصفحة السابقة"));
    EXPECT_EQ(o.nextButton()->x(), 12);
    EXPECT_NEAR(o.nextButton()->geometry().center().y(), h / 2, 1);
    EXPECT_EQ(o.pageCounter()->text(), QStringLiteral("1 / 2"));
    // The counter stays left-to-right in Arabic too, so the current page keeps its place before
    // the total.
    EXPECT_EQ(o.pageCounter()->layoutDirection(), Qt::LeftToRight);
    EXPECT_TRUE(o.pageCounter()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge, 14
    // pixels above the lower end of the screen. right() is used the same way further down.
    EXPECT_EQ(o.pageCounter()->geometry().bottom() + 1, h - 14);
    EXPECT_EQ(o.pageCounterFade()->endValue().toDouble(), 1.0);
    for (QWidget* control :
         {static_cast<QWidget*>(o.exitButton()), static_cast<QWidget*>(o.endBar()),
          static_cast<QWidget*>(o.pageCounter()), static_cast<QWidget*>(o.nextButton())}) {
        EXPECT_LT(control->width() * control->height(), w * h / 20) << "its own size";
        // A control that took the focus on a click would take the keyboard away from the canvas,
        // and the page keys would stop working.
        EXPECT_EQ(control->focusPolicy(), Qt::NoFocus);
    }

    // A tap on next steps and shows the controls for three seconds more.
    timers_.advance(2000ms);
    // At 2000 ms the click sets a new deadline at 5000 ms. The first one, at 3000 ms, must no
    // longer hide the controls.
    QTest::mouseClick(o.nextButton(), Qt::LeftButton);
    EXPECT_EQ(screen->controller().currentPage(), 1);
    EXPECT_EQ(o.pageCounter()->text(), QStringLiteral("2 / 2"));
    EXPECT_FALSE(o.nextButton()->isVisible()) << "none on the last page";
    ASSERT_TRUE(o.previousButton()->isVisible());
    EXPECT_EQ(o.previousButton()->x(), w - 12 - PresentationOverlay::stepButtonSize);
    timers_.advance(2999ms);
    EXPECT_TRUE(screen->controlsShown());
    timers_.advance(1ms);
    EXPECT_FALSE(screen->controlsShown());
    EXPECT_EQ(o.endBarFade()->endValue().toDouble(), 0.0);
    // The spy is set up before the event loop runs again, so the end of the fade cannot be missed.
    // Manual time does not move the fade, so this waits in real time, for at most five seconds.
    QSignalSpy faded(o.endBarFade(), &QPropertyAnimation::finished);
    ASSERT_TRUE(faded.wait(5000));
    EXPECT_FALSE(o.endBar()->isVisible()) << "hidden, it takes no pointer";
    EXPECT_FALSE(o.previousButton()->isVisible());
    EXPECT_TRUE(o.exitButton()->isVisible()) << "the exit button always shows";

    // In English the exit button and the next button are on the right.
    uiLanguage().setValue(QStringLiteral("en"));
    screen->showPresentationControlsFor3s();
    EXPECT_EQ(o.exitButton()->text(), QStringLiteral("Exit"));
    EXPECT_EQ(o.exitButton()->geometry().right() + 1, w - 8);
    EXPECT_EQ(o.previousButton()->x(), 12);
    EXPECT_EQ(o.previousButton()->toolTip(), QStringLiteral("Previous page"));

    QTest::mouseClick(o.endBar(), Qt::LeftButton);
    EXPECT_FALSE(screen->presenting());
    // From here on `o` refers to a deleted overlay. The next round asks the screen for the new
    // one.
    flushDeletes();
    EXPECT_EQ(count<PresentationOverlay>(), 0);
    EXPECT_EQ(count<PointerTrailView>(), 0);
    screen->togglePresentation();
    QTest::mouseClick(overlay(screen).exitButton(), Qt::LeftButton);
    EXPECT_FALSE(screen->presenting());
    close();
}

// Each click goes to the window; one click on a control that shows acts.
TEST_F(PresentationTest, OneClickOnAShownControlActs) {
    BoardScreen* screen = openPresented(QStringLiteral("b_one_click"), 3);
    BoardController& c = screen->controller();
    PresentationOverlay& o = overlay(screen);
    ASSERT_TRUE(o.nextButton()->isVisible());
    clickInWindow(inWindow(o.nextButton()));
    EXPECT_EQ(c.currentPage(), 1) << "the arrow shown on entering";

    // Hidden, the arrow comes back under a mouse on its way to it, and the click it
    // gets there turns the page.
    hideControls(screen);
    ASSERT_FALSE(o.nextButton()->isVisible());
    // A hidden button keeps its geometry, so its place can still be worked out.
    const QPoint arrow = inWindow(o.nextButton());
    // The path ends 80 pixels beside the arrow's centre. The controls must come back because the
    // mouse moves over the board, before it reaches the button.
    moveInWindow(QPoint(500, 300), arrow + QPoint(80, 0));
    EXPECT_TRUE(screen->controlsShown()) << "a moving mouse shows the controls";
    ASSERT_TRUE(o.nextButton()->isVisible());
    clickInWindow(inWindow(o.nextButton()));
    EXPECT_EQ(c.currentPage(), 2);
    EXPECT_TRUE(screen->presenting());

    // A mouse at rest lets them go.
    hideControls(screen);
    // moveInWindow ended at this same spot. A mouse event whose position has not changed must not
    // count as movement, or a resting mouse would keep the controls up.
    QTest::mouseMove(window_.windowHandle(), arrow + QPoint(80, 0));
    EXPECT_FALSE(screen->controlsShown()) << "no move, no controls";

    // The end bar fading out is still drawn and ends at the first tap of a finger, which
    // has no hover to bring it back first.
    screen->showPresentationControlsFor3s();
    pump();
    // The manual timeout has passed, but the fade has only just begun in real time, so the bar is
    // logically hidden and still on screen.
    hideControls(screen);
    ASSERT_TRUE(o.endBar()->isVisible()) << "fading out";
    QPointingDevice* touch = QTest::createTouchDevice();
    const QPoint bar = inWindow(o.endBar());
    QTest::touchEvent(window_.windowHandle(), touch).press(0, bar);
    QTest::touchEvent(window_.windowHandle(), touch).release(0, bar);
    pump();
    EXPECT_FALSE(screen->presenting()) << "one tap on the fading end bar ends";

    screen->togglePresentation();
    pump();
    clickInWindow(inWindow(overlay(screen).exitButton()));
    EXPECT_FALSE(screen->presenting()) << "one click on the exit button ends";

    // Escape, as the platform sends it to the focused board, brings the controls back
    // and a click on the end bar then ends at once.
    screen->togglePresentation();
    pump();
    hideControls(screen);
    // Sent to the window so that Qt passes it on to the focused widget. This also shows that the
    // earlier clicks left the focus on the board.
    QTest::keyClick(window_.windowHandle(), Qt::Key_Escape);
    pump();
    EXPECT_TRUE(screen->presenting()) << "Escape never leaves";
    ASSERT_TRUE(overlay(screen).endBar()->isVisible());
    clickInWindow(inWindow(overlay(screen).endBar()));
    EXPECT_FALSE(screen->presenting()) << "one click on the end bar ends";
    timers_.advance(1s);
    pump();
    // The stack holds the board and the screen below it. A tap or click handled twice could have
    // closed the board along with presentation.
    EXPECT_EQ(stack_->depth(), 2) << "presentation, not the board";
    close();
}

TEST_F(PresentationTest, LeavingGivesBackTheZoomAndScrollTheUserHad) {
    BoardScreen* screen = openPresented(QStringLiteral("b_view_back"), 2, false);
    BoardController& c = screen->controller();
    // Gives the page some content, so that fitting it on entering has something to work with.
    penStroke(screen, {300, 300}, {360, 330});
    struct Case {
        double zoom;
        QPointF pan;
        // When false, presentation is left before the event loop runs. The pump after leaving must
        // then not let a pending fit replace the view that was given back.
        bool fitRuns;  // the fit on entering ran before leaving
    };
    const Case cases[] = {
        {0.73, {-40, 25}, true}, {0.93, {120, -60}, true}, {2.5, {-700, -500}, false}};
    for (const Case& v : cases) {
        SCOPED_TRACE(v.zoom);
        c.setView(v.pan, v.zoom);
        screen->togglePresentation();
        if (v.fitRuns) {
            pump();
            ASSERT_NE(c.paint().zoom, v.zoom) << "fitted to the audience's screen";
        }
        screen->togglePresentation();
        pump();
        // Equal to the stored values, with no tolerance for drift: the old view is put back and
        // not worked out again from the fitted one.
        EXPECT_DOUBLE_EQ(c.paint().zoom, v.zoom);
        EXPECT_EQ(c.paint().panOffset, v.pan);
    }

    // Leaving by the end bar and by the exit button gives it back too.
    c.setView({15, 35}, 0.8);
    screen->togglePresentation();
    pump();
    clickInWindow(inWindow(overlay(screen).endBar()));
    EXPECT_DOUBLE_EQ(c.paint().zoom, 0.8);
    EXPECT_EQ(c.paint().panOffset, QPointF(15, 35));
    screen->togglePresentation();
    pump();
    clickInWindow(inWindow(overlay(screen).exitButton()));
    EXPECT_DOUBLE_EQ(c.paint().zoom, 0.8);
    EXPECT_EQ(c.paint().panOffset, QPointF(15, 35));

    // A page turned while presenting keeps the view its page change gave it.
    screen->togglePresentation();
    pump();
    // Left means next in Arabic, so this goes from page 0 to page 1. The saved view belongs to the
    // page that was left and no longer applies.
    QTest::keyClick(screen->canvas(), Qt::Key_Left);
    ASSERT_EQ(c.currentPage(), 1);
    pump();
    // Read after the pump, once the page change has settled its view. Leaving must keep this zoom
    // and not go back to 0.8.
    const double fitted = c.paint().zoom;
    screen->togglePresentation();
    pump();
    EXPECT_DOUBLE_EQ(c.paint().zoom, fitted);
    close();
}

TEST_F(PresentationTest, ALimitedBoardPresentsWithThePanTool) {
    BoardScreen* screen = open(QStringLiteral("b_limited_present"), /*limited=*/true);
    // Starting from the pen makes the switch to pan visible. On a board that already had pan the
    // check would prove nothing.
    screen->controller().setTool(BoardTool::pen);
    ASSERT_EQ(screen->controller().paint().currentTool, BoardTool::pen);
    screen->togglePresentation();
    EXPECT_EQ(screen->controller().paint().currentTool, BoardTool::pan);
    EXPECT_TRUE(screen->controller().readOnly());
    close();
}

// An unreadable board is never saved: leaving presentation must not make it editable, or
// what is drawn afterwards would be lost without a word.
TEST_F(PresentationTest, LeavingKeepsAnUnreadableBoardReadOnly) {
    const QString id = QStringLiteral("b_present_damaged");
    // Written before the board is opened, so that loading fails and the board is read-only from
    // the start, for a reason that has nothing to do with presentation.
    test::writeFile(local_.boards().boardFile(id), "not a board");
    BoardScreen* screen = open(id);
    ASSERT_TRUE(screen->controller().readOnly());
    screen->togglePresentation();
    screen->togglePresentation();
    flushDeletes();
    EXPECT_TRUE(screen->controller().readOnly());
    // The chrome is rebuilt on leaving, but a board that is still read-only gets no tool bar.
    EXPECT_EQ(screen->boardView()->toolBar(), nullptr);
    penStroke(screen, {100, 100}, {300, 200});
    EXPECT_EQ(screen->controller().currentPageStrokes().size(), 0);
    close();
    // The bytes are compared after closing, which is when a save would have replaced them.
    EXPECT_EQ(test::readFile(local_.boards().boardFile(id)), QByteArray("not a board"));
}

TEST_F(PresentationTest, ClosingWhilePresentingLeavesNoTimerToFire) {
    BoardScreen* screen = openPresented(QStringLiteral("b_close_presenting"));
    // The press and move without a release keep a stroke under way. All three timers, for the
    // trail, the controls and the counter, are then running when the board closes.
    QTest::mousePress(screen->canvas(), Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseMove(screen->canvas(), QPoint(420, 300));
    ASSERT_TRUE(screen->trail().timerActive());
    ASSERT_TRUE(screen->controlsTimerActive());
    ASSERT_TRUE(screen->pageCounterTimerActive());
    // Leaves the board directly, without the back request that would end presentation first, so
    // closing alone has to stop the timers. The task is started without waiting for it, and
    // settle() lets it finish.
    detach(screen->saveAndLeaveBoard());
    settle();
    EXPECT_EQ(stack_->depth(), 1);
    EXPECT_TRUE(traceLines().contains(QStringLiteral("dispose 10: pointer trail")));
    // Ten seconds are far beyond every timeout used here, so a timer left running would fire
    // within them.
    timers_.advance(10s);  // under ASan, any run into the removed screen fails here
    pump();
}

}  // namespace
}  // namespace velnor
