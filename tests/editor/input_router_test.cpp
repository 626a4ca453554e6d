// Scripted input: short tables of pointer steps run against a controller with manual time.
#include "editor/board_controller.h"
#include "editor/canvas_pointer_router.h"

#include "support/editor_fixture.h"
#include "support/pointer_script.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velnor {
namespace {

using test::finger;
using test::InputRig;
using test::penDown;
using test::penMove;
using test::penUp;
using test::Step;

// Takes its controller, router, pen settings, clock and run() from InputRig. The rig is a class of
// its own, so a test can also build fresh ones for each case.
class InputTest : public InputRig, public ::testing::Test {};

// The last pressure is only bounded from below, because the test does not require the final 0.9 to
// arrive unchanged.
TEST_F(InputTest, APenStrokeKeepsItsPressureAndIsOneUndoStep) {
    run({penDown({10, 10}, 0.2), penMove({30, 10}, 0.6), penMove({60, 10}, 0.9), penUp({60, 10})});
    ASSERT_EQ(strokes(), 1);
    const Stroke& s = *controller_.currentPageStrokes().at(0);
    EXPECT_EQ(s.points.first().p, 0.2);
    EXPECT_GT(s.points.last().p, 0.6);
    EXPECT_TRUE(controller_.pointerHasPressure());
    EXPECT_EQ(controller_.undoDepth(), 1);
}

// In auto mode a finger is taken for a palm for a while after the pen was used; the cases at 0.9 s
// and 1.1 s stand on either side of that limit.
TEST_F(InputTest, PalmRulesDecideWhetherAFingerDraws) {
    struct Case {
        const char* name;
        PalmMode mode;
        int afterPenMs;
        bool draws;
    };
    const Case cases[] = {
        {"auto, 0.9 s after the pen: a palm", PalmMode::autoMode, 900, false},
        {"auto, 1.1 s after the pen: draws", PalmMode::autoMode, 1100, true},
        {"off: draws even while the pen is in use", PalmMode::off, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pen_.palmModeSetting = c.mode;
        // The cases share one controller. This removes the strokes of the case before, and the
        // second clearing removes the pen's own tap, so that only the finger's stroke is counted.
        strokeListClear(controller_.currentPageStrokes());
        run({penDown({10, 10}), penUp({10, 10})});
        strokeListClear(controller_.currentPageStrokes());
        const QPointF pan = controller_.paint().panOffset;
        // The clock is moved 8 ms less than the case names, so 900 ms becomes 892,000
        // microseconds.
        clock_.advanceMicros(std::int64_t(c.afterPenMs) * 1000 - 8000);
        run({finger(Step::down, 5, {100, 100}), finger(Step::move, 5, {150, 100}),
             finger(Step::up, 5, {150, 100})});
        EXPECT_EQ(strokes(), c.draws ? 1 : 0);
        EXPECT_EQ(controller_.paint().panOffset, pan) << "a palm does not pan either";
    }
}

// The finger moves by (30, 20) and the page follows by the same amount, without leaving a stroke.
// The pen then draws in the same mode.
TEST_F(InputTest, PenOnlyFingersPanWhileThePenDraws) {
    pen_.palmModeSetting = PalmMode::penOnly;
    run({finger(Step::down, 5, {100, 100}), finger(Step::move, 5, {130, 120}),
         finger(Step::up, 5, {130, 120})});
    EXPECT_EQ(controller_.paint().panOffset, QPointF(30, 20));
    EXPECT_EQ(strokes(), 0);
    run({penDown({10, 10}), penMove({40, 10}), penUp({40, 10})});
    EXPECT_EQ(strokes(), 1);
}

TEST_F(InputTest, TwoPalmTouchesStillPinchZoom) {
    run({penDown({10, 10}), penUp({10, 10}), finger(Step::down, 5, {100, 100}),
         finger(Step::down, 6, {200, 100}), finger(Step::move, 6, {300, 100})});
    // The distance between the fingers grows from 100 to 200, which doubles the zoom. The one
    // stroke counted is the pen's tap.
    EXPECT_NEAR(controller_.paint().zoom, 2.0, 1e-9);
    EXPECT_EQ(strokes(), 1);
}

TEST_F(InputTest, ASecondFingerTurnsADrawingFingerIntoAPinchAndKeepsTheStroke) {
    pen_.palmModeSetting = PalmMode::off;
    run({finger(Step::down, 5, {100, 100}), finger(Step::move, 5, {140, 100}),
         finger(Step::down, 6, {300, 300}), finger(Step::move, 6, {400, 300}),
         finger(Step::up, 5, {140, 100}), finger(Step::up, 6, {300, 300})});
    ASSERT_EQ(strokes(), 1) << "the second finger ends the stroke, it does not erase it";
    // The stroke ends where the first finger was when the second landed; the pinch that follows
    // adds no points to it.
    EXPECT_EQ(controller_.currentPageStrokes().at(0)->points.last().x, 140);
    EXPECT_EQ(controller_.undoDepth(), 1);
    EXPECT_EQ(router_.drawingPointer(), std::nullopt);
    EXPECT_NE(controller_.paint().zoom, 1.0) << "the fingers pinch";
}

// A second pointer landing mid-stroke: whatever the palm mode, the stroke drawn so far is
// on the page as its own undo step, and the newcomer never replaces it.
TEST_F(InputTest, ASecondPointerNeverThrowsAwayTheStrokeInProgress) {
    // Mouse steps carry pointer id 2, apart from the fingers' 5 and 6, so overlapping pointers can
    // be told from one another.
    const Step mouseDown{Step::down, PointerDevice::mouse, 2, {10, 200}, 1};
    const Step mouseMove{Step::move, PointerDevice::mouse, 2, {80, 200}, 1};
    const Step mouseUp{Step::up, PointerDevice::mouse, 2, {80, 200}, 1, 0};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int strokes[3];  // per palm mode: off, auto, pen only
    };
    // A pen that lands during a mouse or finger stroke starts a second stroke, hence the twos. A
    // finger or mouse that lands during another pointer's stroke draws nothing, and the count
    // stays at one.
    const std::vector<Case> cases = {
        {"pen stroke, then a finger",
         {penDown({10, 10}), penMove({60, 10}), finger(Step::down, 5, {200, 200}),
          finger(Step::move, 5, {220, 200}), penMove({90, 10}), penUp({90, 10}),
          finger(Step::up, 5, {220, 200})},
         {1, 1, 1}},
        {"finger stroke, then the pen",
         {finger(Step::down, 5, {10, 10}), finger(Step::move, 5, {60, 10}), penDown({10, 100}),
          penMove({60, 100}), finger(Step::up, 5, {60, 10}), penUp({60, 100})},
         {2, 2, 1}},  // with pen only, the finger panned instead of drawing
        {"mouse stroke, then a finger",
         {mouseDown, mouseMove, finger(Step::down, 5, {200, 200}),
          finger(Step::move, 5, {230, 200}), finger(Step::up, 5, {230, 200}), mouseUp},
         {1, 1, 1}},
        {"mouse stroke, then the pen",
         {mouseDown, mouseMove, penDown({10, 100}), penMove({60, 100}), penUp({60, 100}), mouseUp},
         {2, 2, 2}},
        {"pen stroke, then the mouse",
         {penDown({10, 10}), penMove({60, 10}), mouseDown, mouseMove, mouseUp, penMove({90, 10}),
          penUp({90, 10})},
         {1, 1, 1}},
    };
    // The order has to match the strokes array in Case, which is indexed with the same number.
    const PalmMode modes[] = {PalmMode::off, PalmMode::autoMode, PalmMode::penOnly};
    for (const Case& c : cases) {
        for (int m = 0; m < 3; ++m) {
            SCOPED_TRACE(std::string(c.name) + ", palm mode " + std::to_string(m));
            // A new rig for each pairing of case and mode, so the undo depth counts the strokes of
            // this run alone.
            InputRig rig;
            rig.pen_.palmModeSetting = modes[m];
            // Five seconds pass before the first step, well beyond the 1.1 s after which a finger
            // may draw in auto mode.
            rig.clock_.advanceMicros(5'000'000);
            rig.run(c.steps);
            ASSERT_EQ(rig.strokes(), c.strokes[m]);
            const Stroke& first = *rig.controller_.currentPageStrokes().at(0);
            // Two points or more show that the movement made before the interruption was kept, not
            // just the press.
            EXPECT_GE(first.points.size(), 2);
            EXPECT_EQ(rig.controller_.undoDepth(), c.strokes[m]);
            EXPECT_FALSE(rig.controller_.paint().strokeInProgress);
            // Undoing exactly as many times as there are strokes must empty the page, so no stroke
            // shares a step with another.
            for (int i = 0; i < c.strokes[m]; ++i) {
                rig.controller_.undo();
            }
            EXPECT_EQ(rig.strokes(), 0) << "every stroke is undoable";
            EXPECT_EQ(rig.router_.drawingPointer(), std::nullopt);
        }
    }
}

// A tool of its own, known only to this test: the controller is not edited for it.
class RecordingTool final : public ToolHandler {
public:
    // The list belongs to the test, because the tool itself is handed over to the controller and
    // the calls must still be readable afterwards.
    explicit RecordingTool(QStringList& calls) : calls_(calls) {}
    void press(const ToolPress& p) override {
        calls_ << QStringLiteral("press %1").arg(p.point.x());
    }
    MoveResult move(const ToolPress& p) override {
        calls_ << QStringLiteral("move %1").arg(p.point.x());
        // Reports the move as dealt with by the tool.
        return MoveResult::handled;
    }
    void release() override { calls_ << QStringLiteral("release"); }
    void reset() override { calls_ << QStringLiteral("reset"); }
    CanvasCursor cursor() const override { return CanvasCursor::precise; }

private:
    QStringList& calls_;
};

TEST_F(InputTest, ANewToolIsAHandlerAlone) {
    QStringList calls;
    // The controller takes ownership of the handler, which replaces the one for the text tool.
    controller_.setToolHandler(BoardTool::text, std::make_unique<RecordingTool>(calls));
    controller_.setTool(BoardTool::text);
    run({{Step::down, PointerDevice::mouse, 2, {10, 10}, 1},
         {Step::move, PointerDevice::mouse, 2, {30, 10}, 1},
         {Step::up, PointerDevice::mouse, 2, {30, 10}, 1, 0}});
    // The list is compared whole, so it also shows that choosing the tool does not reset it.
    EXPECT_EQ(calls, (QStringList{"press 10", "move 30", "release"}));
    EXPECT_EQ(router_.canvasCursor(), CanvasCursor::precise);
    EXPECT_EQ(strokes(), 0) << "it draws nothing";
    controller_.addPageAfterCurrent();
    EXPECT_EQ(calls.last(), QStringLiteral("reset")) << "a page change resets it with the rest";
}

// Brush is chosen before pan so that it is the last ink tool. The pen then writes with the brush's
// soft style, not with the pen's, and pan returns on release.
TEST_F(InputTest, APenWritesEvenWithThePanToolAndTheToolComesBack) {
    controller_.setTool(BoardTool::brush);
    controller_.setTool(BoardTool::pan);
    run({penDown({10, 10}), penMove({40, 10}), penUp({40, 10})});
    ASSERT_EQ(strokes(), 1);
    EXPECT_EQ(controller_.currentPageStrokes().at(0)->style, StrokeStyle::softBrush);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pan);
}

TEST_F(InputTest, TheSideButtonGivesATemporaryLassoExceptInSimpleMode) {
    // The two button bits are combined: the tip touches while the side button is held.
    run({penDown({10, 10}, 0.5, primaryButton | primaryStylusButton)});
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::lasso);
    EXPECT_TRUE(controller_.temporaryToolActive());
    run({penUp({10, 10})});
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pen)
        << "nothing selected: the lasso ends";

    // In simple mode the same press is not turned into a lasso and simply writes with the pen.
    controller_.setSimpleMode(true);
    controller_.setTool(BoardTool::pen);
    run({penDown({10, 10}, 0.5, primaryButton | primaryStylusButton), penMove({50, 10}),
         penUp({50, 10})});
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pen);
    EXPECT_EQ(strokes(), 1);

    // Simple mode is still on here, so an eraser on the side button is allowed where the lasso is
    // not.
    pen_.penButtonSetting = PenButtonAction::eraser;
    run({penDown({10, 10}, 0.5, primaryButton | primaryStylusButton)});
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::eraser);
    run({penUp({10, 10})});
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pen);
}

// Scrolling changes the zoom only with the control flag set. A scroll of 400 divides it by e, from
// 1 to about 0.368, and the pan is adjusted to hold the point under the pointer.
TEST_F(InputTest, ControlScrollZoomsAboutThePointer) {
    router_.onScroll({200, 100}, 400, false);
    EXPECT_EQ(controller_.paint().zoom, 1.0);
    router_.onScroll({200, 100}, 400, true);
    EXPECT_NEAR(controller_.paint().zoom, 1 / std::exp(1.0), 1e-12);
    // The board point under the pointer stays under it.
    EXPECT_NEAR(controller_.screenToBoard({200, 100}).x(), 200, 1e-9);
    // Twenty scrolls of 4000 would go far below the limit, so the zoom has to stop exactly at
    // minZoom.
    for (int i = 0; i < 20; ++i) {
        router_.onScroll({0, 0}, 4000, true);
    }
    EXPECT_EQ(controller_.paint().zoom, BoardController::minZoom);
}

TEST_F(InputTest, MousePanningAndCancelledStrokes) {
    // The middle button pans whatever the tool: from (10, 10) to (25, 30) the page moves by (15,
    // 20).
    run({{Step::down, PointerDevice::mouse, 2, {10, 10}, 1, middleButton},
         {Step::move, PointerDevice::mouse, 2, {25, 30}, 1, middleButton},
         {Step::up, PointerDevice::mouse, 2, {25, 30}, 1, 0}});
    EXPECT_EQ(controller_.paint().panOffset, QPointF(15, 20));
    EXPECT_EQ(strokes(), 0);

    run({penDown({10, 10}), penMove({40, 10}), {Step::cancel, PointerDevice::pen, 1, {40, 10}}});
    EXPECT_EQ(strokes(), 1) << "a cancel still commits the stroke";
}

TEST_F(InputTest, TheCursorFollowsTheDeviceAndTool) {
    EXPECT_EQ(router_.canvasCursor(), CanvasCursor::basic);
    // After pen input the cursor is hidden, even once the pen has been lifted.
    run({penDown({1, 1}), penUp({1, 1})});
    EXPECT_EQ(router_.canvasCursor(), CanvasCursor::none);
    // A mouse move without buttons makes the mouse the latest device again; without it the cursor
    // would stay hidden and the pan tool's hand would not show.
    run({{Step::move, PointerDevice::mouse, 2, {5, 5}, 1, 0}});
    controller_.setTool(BoardTool::pan);
    EXPECT_EQ(router_.canvasCursor(), CanvasCursor::grab);
    // The armed eyedropper takes precedence over the cursor of the current tool, which is still
    // pan.
    controller_.setEyedropperArmed(true);
    EXPECT_EQ(router_.canvasCursor(), CanvasCursor::precise);
}

}  // namespace
}  // namespace velnor
