#include "editor/ink_tool.h"
#include "editor/board_controller.h"

#include "support/manual_time.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

using namespace std::chrono_literals;

class CaptureTest : public ::testing::Test {
protected:
    CaptureTest() {
        c_.setTool(BoardTool::pen);
        c_.setViewport(QSizeF(1000, 800));
        QObject::connect(&c_, &Notifier::changed, [this] { ++notifications_; });
    }
    const Stroke& committed(int i = -1) {
        const StrokeList& strokes = c_.currentPageStrokes();
        return *strokes.at(i < 0 ? strokes.size() + i : i);
    }
    void wait(int ms) {
        clock_.advanceMicros(std::int64_t(ms) * 1000);
        timers_.advance(std::chrono::milliseconds(0));
    }

    test::ManualClock clock_{1'700'000'000'000'000};
    test::ManualTimerSource timers_{clock_};
    EditorSettings settings_;
    BoardController c_{EditorEnvironment{clock_, timers_, settings_}};
    int notifications_ = 0;
};

TEST_F(CaptureTest, AMouseStrokeIsSmoothedCommittedOnceAndEndsWhereThePenLeft) {
    c_.handlePointerDown({100, 100}, 1.0);
    const int afterDown = notifications_;
    for (int x = 110; x <= 200; x += 10) {
        wait(8);
        c_.handlePointerMove({double(x), 100}, 1.0);
    }
    EXPECT_EQ(notifications_, afterDown) << "moves only raise the live revision";
    EXPECT_GT(c_.liveStrokeRevision().value(), 0);
    c_.handlePointerUp();

    ASSERT_EQ(c_.currentPageStrokes().size(), 1);
    const Stroke& s = committed();
    for (const StrokePoint& p : s.points) {
        EXPECT_EQ(p.p, 1.0);
    }
    EXPECT_EQ(QPointF(s.points.last().x, s.points.last().y), QPointF(200, 100));
    EXPECT_EQ(s.style, StrokeStyle::fountain);
    EXPECT_EQ(s.width, 3.0);
    EXPECT_EQ(c_.currentUndoStack().size(), 1u);
    EXPECT_EQ(c_.paint().strokeInProgress, nullptr);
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
        c_.setView({0, 0}, c.zoom);
        c_.handlePointerDown(QPointF(100, 100) * c.zoom, 1.0);
        c_.handlePointerMove(c.second * c.zoom, 1.0);
        const Stroke& live = *c_.paint().strokeInProgress;
        ASSERT_EQ(live.points.size(), c.points);
        if (c.points == 2) {
            EXPECT_NEAR(live.points[1].x, 100 + (c.second.x() - 100) * c.k, 1e-9);
        }
        c_.handlePointerUp();
    }
}

TEST_F(CaptureTest, HighlighterAlphaComesFromTheOpacityWithinItsBounds) {
    c_.setTool(BoardTool::highlighter);
    for (auto [opacity, alpha] : {std::pair{0.4, 102}, {0.15, 38}, {0.05, 20}, {1.0, 254}}) {
        SCOPED_TRACE(opacity);
        c_.setHighlighterOpacity(opacity);
        c_.handlePointerDown({10, 10}, 1.0);
        c_.handlePointerUp();
        EXPECT_EQ(int(committed().color >> 24), alpha);
        EXPECT_EQ(committed().color & 0xFFFFFF, 0xFFEB3Bu);
    }
}

TEST_F(CaptureTest, TheTipIsPredictedOnlyForASteadyPen) {
    c_.handlePointerDown({100, 100}, 0.5);
    wait(8);
    c_.handlePointerMove({110, 100}, 0.5);
    wait(8);
    c_.handlePointerMove({120, 100}, 0.5);
    ASSERT_TRUE(c_.paint().predictedTip.has_value());
    EXPECT_GT(c_.paint().predictedTip->x(), 120);
    EXPECT_LE(c_.paint().predictedTip->x() - 120, 14.0);
    timers_.advance(40ms);
    EXPECT_FALSE(c_.paint().predictedTip.has_value()) << "the tip expires after 40 ms";

    wait(70);
    c_.handlePointerMove({130, 100}, 0.5);
    EXPECT_FALSE(c_.paint().predictedTip.has_value()) << "a pen that rested 70 ms";
    c_.handlePointerUp();
}

TEST_F(CaptureTest, TheRulerGuidesStrokesStartedNearIt) {
    c_.ink().ruler.shown = true;
    c_.ink().ruler.centre = {500, 400};
    c_.ink().ruler.angle = 0;
    c_.handlePointerDown({500, 436}, 1.0);
    EXPECT_TRUE(c_.paint().strokeOnRuler);
    c_.handlePointerMove({900, 450}, 1.0);
    c_.handlePointerUp();
    const Stroke& guided = committed();
    EXPECT_EQ(QPointF(guided.points[0].x, guided.points[0].y), QPointF(500, 400));
    EXPECT_EQ(QPointF(guided.points[1].x, guided.points[1].y), QPointF(760, 400))
        << "held at the end";
    EXPECT_EQ(c_.ink().ruler.strokeCount, 1);

    c_.handlePointerDown({500, 437}, 1.0);
    EXPECT_FALSE(c_.paint().strokeOnRuler);
    c_.handlePointerUp();
}

TEST_F(CaptureTest, APenOverrideReturnsToTheToolBefore) {
    c_.setTool(BoardTool::pan);
    c_.handlePointerDown({10, 10}, 1.0, std::nullopt, BoardTool::pen);
    EXPECT_EQ(c_.paint().currentTool, BoardTool::pen);
    c_.handlePointerMove({40, 10}, 1.0);
    c_.handlePointerUp();
    EXPECT_EQ(c_.paint().currentTool, BoardTool::pan);
    EXPECT_EQ(c_.currentPageStrokes().size(), 1);
}

TEST_F(CaptureTest, RefusedPressesChangeNothingAndNotifyNobody) {
    c_.setLayerLocked(0, true);
    notifications_ = 0;
    c_.handlePointerDown({10, 10}, 1.0);
    EXPECT_EQ(c_.paint().strokeInProgress, nullptr);
    EXPECT_EQ(notifications_, 0);
    c_.setLayerLocked(0, false);
    c_.setReadOnly(true);
    notifications_ = 0;
    c_.handlePointerDown({10, 10}, 1.0);
    EXPECT_EQ(c_.paint().strokeInProgress, nullptr);
    EXPECT_EQ(notifications_, 0);
}

TEST_F(CaptureTest, AHeldShapeCommitsAsTwoUndoSteps) {
    c_.handlePointerDown({10, 10}, 1.0);
    c_.handlePointerMove({60, 10}, 1.0);
    // What the shape recognition does on a hold: keep the raw stroke, show the shape.
    auto shape = std::make_shared<Stroke>(*c_.paint().strokeInProgress);
    shape->id += u"s"_qs;
    c_.ink().showRecognisedShape(shape);
    c_.handlePointerUp();

    ASSERT_EQ(c_.currentUndoStack().size(), 2u);
    EXPECT_TRUE(committed().id.endsWith(u's'));
    c_.currentUndoStack().back()->revert(c_.currentPageContent());
    EXPECT_FALSE(committed().id.endsWith(u's')) << "one undo gives back the hand-drawn stroke";
    c_.currentUndoStack().front()->revert(c_.currentPageContent());
    EXPECT_TRUE(c_.currentPageStrokes().isEmpty());
}

}  // namespace
}  // namespace velnor
