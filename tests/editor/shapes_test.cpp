/*
 * Checks what adding a shape at a board point does to the controller: the element it makes, the
 * selection, undo, an open history preview and the read-only state. The fixture counts the
 * controller's notifications and takes a history snapshot of its one-stroke page, which the
 * preview test later opens as entry 0. Time is manual, so the expected id can be worked out from
 * the clock. Where a test checks the notification count, it zeroes it after its own setup.
 */
#include "editor/shapes.h"

#include "editor/board_controller.h"
#include "support/editor_fixture.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

// A controller over manual time with one page holding stroke "A", shown with its entry.
class ShapesTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    ShapesTest() {
        QObject::connect(&controller_, &Notifier::changed, [this] { ++notifications_; });
        test::makePages(controller_, {"A"});
        controller_.takeHistorySnapshot(/*force=*/true);
    }

    int notifications_ = 0;
};

TEST_F(ShapesTest, AddShapeAtMakesOneSelectedUndoableShape) {
    controller_.setSelection({u"A"_qs}, {}, u"t1"_qs);
    notifications_ = 0;
    int contentChanges = 0;
    QObject::connect(&controller_.contentEdits(), &Notifier::changed, [&] { ++contentChanges; });

    addShapeAt(controller_, ShapeKind::hexagon, QPointF(300, 200));
    ASSERT_EQ(controller_.currentPageElements().size(), 1);
    const auto* shape = elementAs<ShapeElement>(controller_.currentPageElements()[0].get());
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->id, QStringLiteral("sh_%1").arg(clock_.nowMicros()));
    EXPECT_EQ(shape->shape, ShapeKind::hexagon);
    // The given point is the centre of a 160 x 110 box: 300 - 80 = 220 and 200 - 55 = 145.
    EXPECT_EQ(QRectF(shape->x, shape->y, shape->width, shape->height), QRectF(220, 145, 160, 110));
    EXPECT_FALSE(shape->locked);
    EXPECT_EQ(shape->rotation, 0);
    EXPECT_FALSE(shape->fill);
    EXPECT_EQ(shape->stroke, Argb(0xFF14213D));
    EXPECT_EQ(shape->strokeWidth, 3.0);
    EXPECT_TRUE(shape->text.isEmpty());
    EXPECT_EQ(controller_.paint().selectedElementIds, QSet<QString>{shape->id});
    EXPECT_TRUE(controller_.paint().selectedStrokeIds.isEmpty());
    EXPECT_FALSE(controller_.paint().focusedElementId);
    EXPECT_EQ(controller_.undoDepth(), 1);
    EXPECT_EQ(contentChanges, 1);
    // The new element, its selection and its undo entry reach listeners as one notification.
    EXPECT_EQ(notifications_, 1);

    // A second shape in the same microsecond still gets its own id.
    addShapeAt(controller_, ShapeKind::rect, QPointF(0, 0));
    ASSERT_EQ(controller_.currentPageElements().size(), 2);
    const QString secondId = controller_.currentPageElements()[1]->id;
    EXPECT_NE(secondId, shape->id);
    EXPECT_EQ(controller_.currentPageElements()[1]->x, -80);

    controller_.undo();
    EXPECT_EQ(controller_.currentPageElements().size(), 1);
    EXPECT_TRUE(controller_.paint().selectedElementIds.isEmpty()) << "the undone shape is pruned";
    controller_.redo();
    EXPECT_EQ(controller_.currentPageElements().size(), 2);
}

TEST_F(ShapesTest, AddShapeAtDuringAPreviewAddsToTheLivePage) {
    clock_.advanceMicros(20'000'000);
    test::commitStroke(controller_, test::stroke("s1"));
    // Entry 0 holds only stroke A. Two strokes and the shape at the end show that the addition
    // closed the preview and went to the page with s1.
    controller_.previewHistory(0);
    addShapeAt(controller_, ShapeKind::star, QPointF(100, 100));
    EXPECT_FALSE(controller_.previewing());
    EXPECT_EQ(controller_.currentPageStrokes().size(), 2);
    EXPECT_EQ(controller_.currentPageElements().size(), 1);
}

TEST_F(ShapesTest, AddShapeAtDoesNothingWhileReadOnly) {
    controller_.setReadOnly(true);
    // Zeroed after the switch to read-only, so that only the addition could raise the count.
    notifications_ = 0;
    addShapeAt(controller_, ShapeKind::ellipse, QPointF(100, 100));
    EXPECT_TRUE(controller_.currentPageElements().isEmpty());
    EXPECT_FALSE(controller_.canUndo());
    EXPECT_EQ(notifications_, 0);
}

}  // namespace
}  // namespace velnor
