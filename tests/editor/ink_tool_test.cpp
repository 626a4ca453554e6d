/*
 * Feeds pointer presses, moves and releases straight to the controller and checks the stroke that
 * results, both while it is live in paint().strokeInProgress and once it is committed to the page.
 * A press starts the stroke, moves add smoothed points, and the release commits it and makes it
 * undoable. Time is manual, because tip prediction depends on the pauses between samples. The
 * other tests cover the ruler, a tool lent for one stroke, refused presses and a shape shown in
 * place of the drawn stroke.
 */
#include "editor/ink_tool.h"
#include "editor/board_controller.h"

#include "support/editor_fixture.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

using namespace std::chrono_literals;

// Starts each test with the pen and a known viewport. The counter is connected last, so this setup
// is not counted.
class CaptureTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    CaptureTest() {
        controller_.setTool(BoardTool::pen);
        controller_.setViewport(QSizeF(1000, 800));
        QObject::connect(&controller_, &Notifier::changed, [this] { ++notifications_; });
    }
    // A negative index counts from the end, so the default of -1 gives the newest stroke. The page
    // must hold at least one, and the reference is only good while that stroke stays there.
    const Stroke& committed(int i = -1) {
        const StrokeList& strokes = controller_.currentPageStrokes();
        return *strokes.at(i < 0 ? strokes.size() + i : i);
    }
    // Moves the clock on but gives the timers a step of zero; a test that wants a timer to run out
    // advances timers_ itself.
    void wait(int ms) {
        clock_.advanceMicros(std::int64_t(ms) * 1000);
        timers_.advance(std::chrono::milliseconds(0));
    }

    int notifications_ = 0;
};

TEST_F(CaptureTest, AMouseStrokeIsSmoothedCommittedOnceAndEndsWhereThePenLeft) {
    controller_.handlePointerDown({100, 100}, 1.0);
    const int afterDown = notifications_;
    for (int x = 110; x <= 200; x += 10) {
        wait(8);
        controller_.handlePointerMove({double(x), 100}, 1.0);
    }
    EXPECT_EQ(notifications_, afterDown) << "moves only raise the live revision";
    EXPECT_GT(controller_.liveStrokeRevision().value(), 0);
    controller_.handlePointerUp();

    ASSERT_EQ(controller_.currentPageStrokes().size(), 1);
    const Stroke& s = committed();
    // The input pressure is 1.0 throughout, and smoothing must not alter it.
    for (const StrokePoint& p : s.points) {
        EXPECT_EQ(p.p, 1.0);
    }
    // Smoothed points trail the pointer, so the release has to bring the line to the last raw
    // position.
    EXPECT_EQ(QPointF(s.points.last().x, s.points.last().y), QPointF(200, 100));
    EXPECT_EQ(s.style, StrokeStyle::fountain);
    EXPECT_EQ(s.width, 3.0);
    EXPECT_EQ(controller_.undoDepth(), 1);
    EXPECT_EQ(controller_.paint().strokeInProgress, nullptr);
}

TEST_F(CaptureTest, SmoothingFollowsDistanceOnScreen) {
    struct Case {
        const char* name;
        double zoom;
        QPointF second;
        int points;
        double k;  // share of the way to the new sample
    };
    const Case cases[] = {
        {"0.5 px at zoom 1 is dropped", 1, {100.5, 100}, 1, 0},
        {"1 px at zoom 2 is kept", 2, {100.5, 100}, 2, 0.43},
        {"10 px is capped", 1, {110, 100}, 2, 0.85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller_.setView({0, 0}, c.zoom);
        // The handlers take screen positions, so with the view at the origin a board point is
        // multiplied by the zoom.
        controller_.handlePointerDown(QPointF(100, 100) * c.zoom, 1.0);
        controller_.handlePointerMove(c.second * c.zoom, 1.0);
        const Stroke& live = *controller_.paint().strokeInProgress;
        ASSERT_EQ(live.points.size(), c.points);
        if (c.points == 2) {
            EXPECT_NEAR(live.points[1].x, 100 + (c.second.x() - 100) * c.k, 1e-9);
        }
        controller_.handlePointerUp();
    }
}

TEST_F(CaptureTest, HighlighterAlphaComesFromTheOpacityWithinItsBounds) {
    controller_.setTool(BoardTool::highlighter);
    // The opacity itself is kept within 0.15..0.85.
    for (auto [opacity, alpha] : {std::pair{0.4, 102}, {0.15, 38}, {0.05, 38}, {1.0, 217}}) {
        SCOPED_TRACE(opacity);
        controller_.setHighlighterOpacity(opacity);
        controller_.handlePointerDown({10, 10}, 1.0);
        controller_.handlePointerUp();
        EXPECT_EQ(int(committed().color >> 24), alpha);
        EXPECT_EQ(committed().color & 0xFFFFFF, 0xFFEB3Bu);
    }
}

// Prediction needs evenly timed movement, here 10 px every 8 ms. The tip lies ahead of the last
// sample, but by no more than 14.
TEST_F(CaptureTest, TheTipIsPredictedOnlyForASteadyPen) {
    controller_.handlePointerDown({100, 100}, 0.5);
    wait(8);
    controller_.handlePointerMove({110, 100}, 0.5);
    wait(8);
    controller_.handlePointerMove({120, 100}, 0.5);
    ASSERT_TRUE(controller_.paint().predictedTip.has_value());
    EXPECT_GT(controller_.paint().predictedTip->x(), 120);
    EXPECT_LE(controller_.paint().predictedTip->x() - 120, 14.0);
    timers_.advance(40ms);
    EXPECT_FALSE(controller_.paint().predictedTip.has_value()) << "the tip expires after 40 ms";

    wait(70);
    controller_.handlePointerMove({130, 100}, 0.5);
    EXPECT_FALSE(controller_.paint().predictedTip.has_value()) << "a pen that rested 70 ms";
    controller_.handlePointerUp();
}

// Only the distance at the press decides: 36 from the centre line is guided, 37 is not. A guided
// stroke stays on the line even when the pointer drifts to 50 away, and stops 260 from the centre,
// so x = 900 is held at 760.
TEST_F(CaptureTest, TheRulerGuidesStrokesStartedNearIt) {
    controller_.ink().ruler.shown = true;
    controller_.ink().ruler.centre = {500, 400};
    controller_.ink().ruler.angle = 0;
    controller_.handlePointerDown({500, 436}, 1.0);
    EXPECT_TRUE(controller_.paint().strokeOnRuler);
    controller_.handlePointerMove({900, 450}, 1.0);
    controller_.handlePointerUp();
    const Stroke& guided = committed();
    EXPECT_EQ(QPointF(guided.points[0].x, guided.points[0].y), QPointF(500, 400));
    EXPECT_EQ(QPointF(guided.points[1].x, guided.points[1].y), QPointF(760, 400))
        << "held at the end";
    EXPECT_EQ(controller_.ink().ruler.strokeCount, 1);

    controller_.handlePointerDown({500, 437}, 1.0);
    EXPECT_FALSE(controller_.paint().strokeOnRuler);
    controller_.handlePointerUp();
}

// The fourth argument lends a tool for one press; pan is current again after the release, while
// the stroke stays.
TEST_F(CaptureTest, APenOverrideReturnsToTheToolBefore) {
    controller_.setTool(BoardTool::pan);
    controller_.handlePointerDown({10, 10}, 1.0, std::nullopt, BoardTool::pen);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pen);
    controller_.handlePointerMove({40, 10}, 1.0);
    controller_.handlePointerUp();
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pan);
    EXPECT_EQ(controller_.currentPageStrokes().size(), 1);
}

TEST_F(CaptureTest, RefusedPressesChangeNothingAndNotifyNobody) {
    controller_.setLayerLocked(0, true);
    // Locking the layer may itself notify, so the count starts after it. The layer is unlocked
    // again before read-only is set, so that each refusal is tested alone.
    notifications_ = 0;
    controller_.handlePointerDown({10, 10}, 1.0);
    EXPECT_EQ(controller_.paint().strokeInProgress, nullptr);
    EXPECT_EQ(notifications_, 0);
    controller_.setLayerLocked(0, false);
    controller_.setReadOnly(true);
    notifications_ = 0;
    controller_.handlePointerDown({10, 10}, 1.0);
    EXPECT_EQ(controller_.paint().strokeInProgress, nullptr);
    EXPECT_EQ(notifications_, 0);
}

TEST_F(CaptureTest, AHeldShapeCommitsAsTwoUndoSteps) {
    controller_.handlePointerDown({10, 10}, 1.0);
    controller_.handlePointerMove({60, 10}, 1.0);
    // What the shape recognition does on a hold: keep the raw stroke, show the shape.
    auto shape = std::make_shared<Stroke>(*controller_.paint().strokeInProgress);
    shape->id += u"s"_qs;
    controller_.ink().showRecognisedShape(shape);
    controller_.handlePointerUp();

    // The hand-drawn stroke is one step and its replacement by the shape is the next, which is why
    // the first undo shows the raw stroke and the second empties the page.
    ASSERT_EQ(controller_.undoDepth(), 2);
    EXPECT_TRUE(committed().id.endsWith(u's'));
    controller_.undo();
    EXPECT_FALSE(committed().id.endsWith(u's')) << "one undo gives back the hand-drawn stroke";
    controller_.undo();
    EXPECT_TRUE(controller_.currentPageStrokes().isEmpty());
}

}  // namespace
}  // namespace velnor
