// The ruler: which strokes it guides and where, its handles' moves and turns with the snap
// to 15°, the badge's text, and, through the real window offscreen, that strokes pass
// through it to the canvas while its handles take their own presses.
#include "editor/ruler_overlay.h"

#include "editor/board_canvas.h"
#include "editor/board_controller.h"

#include "support/editor_fixture.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <numbers>

namespace velnor {
namespace {

constexpr double kDegree = std::numbers::pi / 180;

class RulerTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    RulerTest() {
        controller_.setViewport(QSizeF(800, 600));
        controller_.setTool(BoardTool::pen);
    }
    // Draws a stroke by the controller from `from` to `to` (screen points) in 10 steps.
    void drawStroke(QPointF from, QPointF to) {
        controller_.handlePointerDown(from, 0.5);
        for (int i = 1; i <= 10; ++i) {
            controller_.handlePointerMove(from + (to - from) * (i / 10.0), 0.5);
        }
        controller_.handlePointerUp();
    }
    double angleDegrees() const { return controller_.ruler().angle / kDegree; }
};

TEST_F(RulerTest, GuidesStrokesStartingNearItAlongItsAxis) {
    controller_.setRulerShown(true);
    ASSERT_EQ(controller_.ruler().centre, QPointF(400, 300));
    struct Case {
        const char* name;
        QPointF start;
        bool guided;
    } cases[] = {
        {"36 px from the axis", {400, 336}, true},
        {"37 px from the axis", {400, 337}, false},
        {"on the axis 280 px along", {680, 300}, true},
        {"on the axis 281 px along", {681, 300}, false},
    };
    for (const Case& c : cases) {
        const int before = controller_.ruler().strokeCount;
        drawStroke(c.start, c.start + QPointF(-100, 40));
        const Stroke& s = *controller_.currentPageStrokes().items().last();
        EXPECT_EQ(controller_.ruler().strokeCount - before, c.guided ? 1 : 0) << c.name;
        EXPECT_EQ(std::abs(s.points.last().y - 300) < 1e-9, c.guided) << c.name;
    }
    // Dragged past the end, the guided points stop 260 px from the centre.
    drawStroke(QPointF(500, 310), QPointF(900, 320));
    const Stroke& s = *controller_.currentPageStrokes().items().last();
    for (const StrokePoint& p : s.points) {
        EXPECT_LE(p.x, 660 + 1e-9);
        EXPECT_NEAR(p.y, 300, 1e-9);
    }
    EXPECT_NEAR(s.points.last().x, 660, 1e-9);

    controller_.setRulerShown(false);
    const int before = controller_.ruler().strokeCount;
    drawStroke(QPointF(400, 300), QPointF(500, 340));
    EXPECT_EQ(controller_.ruler().strokeCount, before) << "hidden, nothing is guided";
}

TEST_F(RulerTest, ShowingMovingAndViewChanges) {
    BoardController fresh(EditorEnvironment{clock_, timers_, settings_});
    fresh.setRulerShown(true);
    EXPECT_EQ(fresh.ruler().centre, QPointF(240, 320)) << "no canvas width yet";

    controller_.setRulerShown(true);
    EXPECT_TRUE(controller_.ruler().shown);
    EXPECT_EQ(controller_.ruler().centre, QPointF(400, 300));
    controller_.moveRuler(QPointF(-1000, 50));
    EXPECT_EQ(controller_.ruler().centre, QPointF(0, 350));
    controller_.moveRuler(QPointF(900, 900));
    EXPECT_EQ(controller_.ruler().centre, QPointF(800, 600));

    controller_.panView(QPointF(120, -40));
    controller_.zoomAbout(QPointF(100, 100), 2);
    EXPECT_EQ(controller_.ruler().centre, QPointF(800, 600)) << "it stays on the screen";
    EXPECT_FALSE(controller_.canUndo()) << "nothing of the ruler is undoable";
}

TEST_F(RulerTest, TheRotateHandleSnapsNearFifteenDegreeMultiples) {
    controller_.setRulerShown(true);
    const QPointF centre = controller_.ruler().centre;
    const auto onCircle = [centre](double radians) {
        return centre + QPointF(std::cos(radians), std::sin(radians)) * 260;
    };
    // One drag each, from where the handle is to a point at the asked angle.
    struct Case {
        double to, gives;
    } cases[] = {{44, 45}, {41, 41}, {-14, -15}, {91, 90}, {92.5, 92.5}, {0.5, 0}};
    for (const Case& c : cases) {
        const QPointF handle = onCircle(controller_.ruler().angle);
        controller_.beginRulerTurn();
        controller_.rotateRulerByHandle((onCircle(c.to * kDegree) - handle) / 2);
        controller_.rotateRulerByHandle(onCircle(c.to * kDegree) - handle);
        EXPECT_NEAR(angleDegrees(), c.gives, 1e-9) << c.to;
        EXPECT_EQ(controller_.ruler().centre, centre);
    }
}

TEST_F(RulerTest, ASlowDragLeavesASnappedAngle) {
    controller_.setRulerShown(true);
    // Straight down from the handle in 1-px steps, as a slow hand gives them.
    controller_.beginRulerTurn();
    QPointF total;
    double largest = 0;
    for (int step = 1; step <= 95; ++step) {
        total += QPointF(0, 1);
        controller_.rotateRulerByHandle(total);
        largest = std::max(largest, angleDegrees());
    }
    EXPECT_GE(largest, 20);
    EXPECT_NEAR(angleDegrees(), std::atan2(95.0, 260.0) / kDegree, 1e-9);
}

TEST(RulerBadgeText, ReadsTheAxisModuloHalfATurn) {
    struct Case {
        double degrees;
        const char* text;
    } cases[] = {{-30, "150°"}, {150, "150°"}, {179.96, "0°"}, {12.34, "12.3°"}, {45, "45°"},
                 {0, "0°"},     {180, "0°"},   {-0.02, "0°"},  {12.5, "12.5°"},  {359.9, "179.9°"}};
    for (const Case& c : cases) {
        EXPECT_EQ(rulerBadgeText(c.degrees * kDegree), QString::fromUtf8(c.text)) << c.degrees;
    }
}

// The canvas and the ruler overlay in one window, as the board view stacks them.
class RulerWindowTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    RulerWindowTest() {
        pen_.palmModeSetting = PalmMode::off;
        host_.resize(800, 600);
        canvas_->setGeometry(host_.rect());
        controller_.setTool(BoardTool::pen);
        host_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host_));
        controller_.setRulerShown(true);
    }
    QWindow* window() const { return host_.windowHandle(); }

    PenSettings pen_;
    QWidget host_;
    BoardCanvas* canvas_ = new BoardCanvas(sharedController_, pen_, &host_);
    RulerOverlay* overlay_ = new RulerOverlay(sharedController_, &host_);
};

TEST_F(RulerWindowTest, StrokesAcrossTheBodyReachTheCanvasAndHandlesMoveTheRuler) {
    ASSERT_EQ(controller_.ruler().centre, QPointF(400, 300));
    EXPECT_EQ(overlay_->geometry(), host_.rect());
    EXPECT_EQ(overlay_->moveHandle()->geometry().center(), QPoint(400, 300) - QPoint(1, 1));

    // A mouse stroke over the body, away from the handles.
    QTest::mousePress(window(), Qt::LeftButton, {}, QPoint(300, 310));
    for (int x = 290; x >= 200; x -= 10) {
        QTest::mouseMove(window(), QPoint(x, 315));
    }
    QTest::mouseRelease(window(), Qt::LeftButton, {}, QPoint(200, 315));
    ASSERT_EQ(controller_.currentPageStrokes().size(), 1);
    EXPECT_EQ(controller_.ruler().strokeCount, 1);

    // A finger stroke across the body.
    static QPointingDevice* screen =
        QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    QTest::touchEvent(&host_, screen).press(0, QPoint(500, 290), &host_);
    QTest::touchEvent(&host_, screen).move(0, QPoint(550, 292), &host_);
    QTest::touchEvent(&host_, screen).move(0, QPoint(600, 295), &host_);
    QTest::touchEvent(&host_, screen).release(0, QPoint(600, 295), &host_);
    EXPECT_EQ(controller_.currentPageStrokes().size(), 2);

    // The move handle: the ruler follows and nothing is drawn.
    QTest::mousePress(window(), Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseMove(window(), QPoint(420, 330));
    QTest::mouseMove(window(), QPoint(450, 350));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, QPoint(450, 350));
    EXPECT_EQ(controller_.ruler().centre, QPointF(450, 350));
    EXPECT_EQ(controller_.currentPageStrokes().size(), 2);
    EXPECT_EQ(overlay_->moveHandle()->geometry().topLeft(), QPoint(428, 328));

    // A finger on the rotate handle turns it.
    const QPoint rotate = overlay_->rotateHandle()->geometry().center();
    QTest::touchEvent(&host_, screen).press(0, rotate, &host_);
    QTest::touchEvent(&host_, screen).move(0, rotate + QPoint(0, 100), &host_);
    QTest::touchEvent(&host_, screen).release(0, rotate + QPoint(0, 100), &host_);
    EXPECT_GT(controller_.ruler().angle, 0.3);
    EXPECT_EQ(controller_.currentPageStrokes().size(), 2);

    // The badge sits below the axis, whichever way the ruler points.
    EXPECT_GT(overlay_->badgeRect().center().y(), controller_.ruler().centre.y());
    controller_.setRulerShown(false);
    EXPECT_EQ(overlay_->size(), QSize(0, 0));
    EXPECT_FALSE(overlay_->moveHandle()->isVisible());
}

}  // namespace
}  // namespace velnor
