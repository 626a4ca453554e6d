// Grabbing handles, table lines, the selection and elements, and what moving, resizing and
// rotating then do to the page and its undo stack; through the controller and, for the
// pointer layer's grabs, through the real pointer router.
#include "editor/board_controller.h"
#include "editor/image_caches.h"
#include "editor/lasso_tool.h"
#include "editor/transform_gesture.h"
#include "model/board_json.h"
#include "render/geometry.h"
#include "render/selection_overlays.h"

#include "editor/test_elements.h"
#include "support/editor_fixture.h"
#include "support/pointer_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velnor {
namespace {

using test::finger;
using test::Step;
using test::threeRowTable;

// Gives the stroke exactly two points, so a test can work out where it must land by adding the
// drag's offset to both ends.
StrokePtr segmentStroke(const char* id, QPointF a, QPointF b, bool locked = false) {
    auto s = test::stroke(id);
    s->points = {StrokePoint{a.x(), a.y(), 0.5}, StrokePoint{b.x(), b.y(), 0.5}};
    s->locked = locked;
    return s;
}

// The rotation is stored in degrees beside an unturned x, y, width and height, so elementRect
// gives the same box whatever the angle.
std::shared_ptr<ImageElement> rotatablePicture(const char* id, double x, double y, double w,
                                               double h, double rotation = 0, bool locked = false) {
    return std::make_shared<ImageElement>(QString::fromLatin1(id), x, y, w, h,
                                          QStringLiteral("a.png"), QString(), 10, 10, locked,
                                          rotation);
}

std::shared_ptr<ShapeElement> rotatableShape(const char* id, double x, double y, double w, double h,
                                             double rotation = 0) {
    auto s = std::make_shared<ShapeElement>();
    s->id = QString::fromLatin1(id);
    s->x = x;
    s->y = y;
    s->width = w;
    s->height = h;
    s->rotation = rotation;
    return s;
}

// Leaves the font size at its default, which the font test relies on: its 80 for a 2.5 times wider
// box and 64 for a doubled one both start from 32.
std::shared_ptr<TextElement> hiTextBoxAt(const char* id, double x, double y) {
    auto t = std::make_shared<TextElement>();
    t->id = QString::fromLatin1(id);
    t->text = QStringLiteral("Hi");
    t->x = x;
    t->y = y;
    t->width = 100;
    t->height = 40;
    return t;
}

// The file text takes in what an element saves, so comparing two of these strings catches a change
// to any saved field, not just to the box.
QString json(const BoardElement& element) {
    return QString::fromUtf8(elementToJson(element));
}

// The rig supplies the controller, the settings, the pointer script runner and the stroke count.
// Tests either call the controller directly through drag, or use run to go through the router,
// which matters where fingers, pinches, cancels or hold times decide the outcome.
class GrabTest : public ::testing::Test, protected test::InputRig {
protected:
    GrabTest() { controller_.setViewport(QSizeF(1000, 1000)); }

    // Swaps in a single new page and makes it current. The undo history starts afresh with it:
    // tests that call this in a loop expect a depth of 1 on each pass, not a growing one.
    void setPage(QList<StrokePtr> strokes, QList<ElementPtr> elements) {
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage(std::move(strokes), std::move(elements)));
        controller_.replacePages(std::move(pages), 0);
    }
    // Returns null for an unknown id, but json and boundsOf dereference the result unchecked, so
    // they need an id that is on the page.
    ElementPtr element(const char* id) const {
        for (const ElementPtr& e : controller_.currentPageElements()) {
            if (e->id == QLatin1String(id)) {
                return e;
            }
        }
        return nullptr;
    }
    // The namespace has to be spelled out because this member hides the free function of the same
    // name.
    QString json(const char* id) const { return velnor::json(*element(id)); }
    // Everything on the page: each stroke's points, each element's file text.
    QString pageText() const {
        // Strokes and elements are listed in page order, so an undo that restores the right items
        // in the wrong places also shows up as a difference.
        QStringList parts;
        for (const StrokePtr& s : controller_.currentPageStrokes().items()) {
            QString text = s->id;
            for (const StrokePoint& p : s->points) {
                text += QStringLiteral(" %1,%2").arg(p.x).arg(p.y);
            }
            parts << text;
        }
        for (const ElementPtr& e : controller_.currentPageElements()) {
            parts << velnor::json(*e);
        }
        return parts.join(u'\n');
    }
    void select(QSet<QString> strokes, QSet<QString> elements) {
        controller_.setSelection(std::move(strokes), std::move(elements));
    }
    // A press, its moves and the release through the controller, with the current tool.
    void drag(std::initializer_list<QPointF> points) {
        // Needs at least one point. The release carries no position, so the gesture ends where the
        // last move left it. The points are screen pixels, which equal board units only with the
        // view at the origin and zoom 1.
        auto it = points.begin();
        controller_.handlePointerDown(*it, 1);
        for (++it; it != points.end(); ++it) {
            controller_.handlePointerMove(*it, 1);
        }
        controller_.handlePointerUp();
    }
    // The box goes in unturned and the angle separately, leaving hitHandle to account for the
    // rotation; the point is in board units.
    std::optional<int> handleAt(const BoardElement& e, QPointF p, bool pictureOrShape) {
        return controller_.transform().hitHandle(elementRect(e), p, pictureOrShape, e.rotation);
    }
    QRectF boundsOf(const char* id) const { return elementRect(*element(id)); }
};

// The reach is fixed on the screen, so in board units it is 24 divided by the zoom: 12 at zoom 2
// and 48 at zoom 0.5. Each of those limits is tried just inside and just outside.
TEST_F(GrabTest, HandlesAreFoundWithinTwentyFourScreenPixelsInTheirOrder) {
    struct Row {
        const char* name;
        double zoom;
        ElementPtr element;
        QPointF point;
        bool pictureOrShape;
        std::optional<int> expected;
    };
    // Corners are 0 to 3, edges 4 to 7, move 8 and rotate 9. Edge handles need room on the screen:
    // a height of 30 is 60 pixels at zoom 2, where there are none, and 90 at zoom 3, where there
    // are. Above the top edge, move sits at 40 and rotate at 84 for zoom 1, so y = -62 is 22 from
    // both and shows which one wins a tie.
    const Row rows[] = {
        {"zoom 2 reaches 12 units", 2, rotatablePicture("p", 0, 0, 200, 200), {12, 0}, true, 0},
        {"zoom 2 not 12.5",
         2,
         rotatablePicture("p", 0, 0, 200, 200),
         {12.5, 0},
         true,
         std::nullopt},
        {"zoom 0.5 reaches 48 units",
         0.5,
         rotatablePicture("p", 0, 0, 200, 200),
         {200, 248},
         true,
         2},
        {"zoom 0.5 not 48.5",
         0.5,
         rotatablePicture("p", 0, 0, 200, 200),
         {200, 248.5},
         true,
         std::nullopt},
        {"100 x 30 at zoom 2: no edge handle",
         2,
         rotatablePicture("p", 0, 0, 100, 30),
         {100, 15},
         true,
         std::nullopt},
        {"100 x 30 at zoom 3: the right edge",
         3,
         rotatablePicture("p", 0, 0, 100, 30),
         {100, 15},
         true,
         5},
        {"a text box has no edge handles", 1, hiTextBoxAt("t", 0, 0), {50, 0}, false, std::nullopt},
        {"nor a move handle", 1, hiTextBoxAt("t", 0, 0), {50, -40}, false, std::nullopt},
        {"but a rotate handle", 1, hiTextBoxAt("t", 0, 0), {50, -84}, false, 9},
        {"the move handle", 1, rotatablePicture("p", 0, 0, 200, 200), {100, -40}, true, 8},
        {"move and rotate equally far: rotate",
         1,
         rotatablePicture("p", 0, 0, 200, 200),
         {100, -62},
         true,
         9},
        // A box stored with a negative height puts a corner beside the rotate handle.
        {"corner and rotate equally far: rotate",
         1,
         rotatableShape("s", 0, 0, 20, -84),
         {5, -84},
         false,
         9},
        {"the corner alone", 1, rotatableShape("s", 0, 0, 20, -84), {-3, -84}, false, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The zoom must be set before the lookup, since it decides both the reach and whether edge
        // handles exist.
        controller_.setView({0, 0}, row.zoom);
        EXPECT_EQ(handleAt(*row.element, row.point, row.pictureOrShape), row.expected);
    }
}

TEST_F(GrabTest, EveryHandleOfARotatedShapeReactsWhereItIsDrawn) {
    const auto s = rotatableShape("s", 100, 100, 200, 120, 30);
    const QRectF r = elementRect(*s);
    const QPointF c = r.center();
    // The position in this array is the handle number hitHandle returns: corners clockwise from
    // the top left, edges clockwise from the top, then move and rotate.
    const QPointF unrotated[10] = {r.topLeft(),
                                   r.topRight(),
                                   r.bottomRight(),
                                   r.bottomLeft(),
                                   QPointF(c.x(), r.top()),
                                   QPointF(r.right(), c.y()),
                                   QPointF(c.x(), r.bottom()),
                                   QPointF(r.left(), c.y()),
                                   moveHandlePosition(r, 1),
                                   rotateHandlePosition(r, 1)};
    controller_.setView({0, 0}, 1);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        // The painter turns the frame about the box's centre, as the element is turned.
        const QPointF drawn = toBoardFromElement(*s, unrotated[i]);
        EXPECT_EQ(handleAt(*s, drawn, true), i);
        // Even the handle nearest the centre, the top edge's at 60 units, travels about 31 units
        // in a turn of 30 degrees (2 x 60 x sin 15). That is beyond the reach of 24, so its old
        // spot must no longer answer with the same number.
        if (i < 8) {
            EXPECT_NE(handleAt(*s, unrotated[i], true), i) << "the unrotated spot";
        }
    }
}

// Columns are 50 and 70 wide and rows 20, 30 and 40 high, which puts the inner lines at x = 50 and
// at y = 20 and y = 50. The reach for a line is also measured in screen pixels: 7.9 grabs and 9
// does not, at zoom 0.5 as at zoom 4.
TEST_F(GrabTest, ALassoPressNearAColumnLineDragsItAtAnyZoomWithinItsLimits) {
    struct Row {
        double zoom;
        double screenOffset;
        double rotation;
        bool drags;
    };
    // The last row presses exactly where the column line would be without the turn. In the turned
    // table's own frame that point is (85, 55), 5 units from the second row line, and still no
    // line drag begins.
    const Row rows[] = {{0.5, 7.9, 0, true}, {1, 7.9, 0, true}, {4, 7.9, 0, true},
                        {0.5, 9, 0, false},  {4, 9, 0, false},  {1, 0, 90, false}};
    controller_.setTool(BoardTool::lasso);
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("zoom %1, %2 px, %3 deg")
                         .arg(row.zoom)
                         .arg(row.screenOffset)
                         .arg(row.rotation)
                         .toStdString());
        setPage({}, {threeRowTable("b", 0, 0, row.rotation)});
        select({}, {QStringLiteral("b")});
        controller_.setView({0, 0}, row.zoom);
        // Column line 0 is at x = 50; y = 70 is 20 units from both row lines beside it.
        controller_.handlePointerDown(QPointF(50 * row.zoom + row.screenOffset, 70 * row.zoom), 1);
        const TransformGesture& t = controller_.transform();
        // Both outcomes go through one check, so the rows that must not drag also fail if a line
        // drag starts by mistake.
        EXPECT_EQ(t.transformMode == TransformKind::tableLine, row.drags);
        if (row.drags) {
            EXPECT_EQ(t.tableLineKind, 1);
            EXPECT_EQ(t.tableLineIndex, 0);
        }
        // Ends the gesture before the next pass replaces the page, so that no drag is left running
        // on a table that has gone.
        controller_.handlePointerUp();
    }

    controller_.setView({0, 0}, 1);
    setPage({}, {threeRowTable("b", 0, 0)});
    select({}, {QStringLiteral("b")});
    // Asks for a first column of 50 + 5000 = 5050, which is held at 2000. The second column keeps
    // its 70, so the table grows to 2070 instead of sharing out a fixed width.
    drag({{50, 70}, {5050, 70}});
    // The raw pointer does not own the table, and a drag may put another object on the page, so it
    // is looked up again after each one.
    auto* b = static_cast<TableElement*>(element("b").get());
    EXPECT_EQ(b->colWidths, (QList<double>{2000, 70}));
    EXPECT_EQ(b->width, 2070);
    select({}, {QStringLiteral("b")});
    // This row is already at the minimum of 20, so the drag changes nothing and must leave no undo
    // step.
    drag({{30, 20}, {30, -5000}});  // the line under the first row
    b = static_cast<TableElement*>(element("b").get());
    EXPECT_EQ(b->rowHeights, (QList<double>{20, 30, 40}));
    select({}, {QStringLiteral("b")});
    // The second row shrinks from 30 to 20 and stops there, which takes the table's height from 90
    // to 80.
    drag({{30, 50}, {30, -5000}});  // under the second row
    b = static_cast<TableElement*>(element("b").get());
    EXPECT_EQ(b->rowHeights, (QList<double>{20, 20, 40}));
    EXPECT_EQ(b->height, 80);
    // One step for the column and one for the second row.
    EXPECT_EQ(controller_.undoDepth(), 2) << "the first row was already at 20";
}

// Pictures scale evenly from the side or corner opposite the grabbed handle, while shapes take
// width and height separately. Neither gets a side below 24 units. A corner may cross its anchor
// and flip the box to the other side, but the shape's edge stops short of it.
TEST_F(GrabTest, ResizingKeepsTheAspectOrResizesShapesFreely) {
    controller_.setTool(BoardTool::lasso);
    controller_.setView({0, 0}, 1);
    struct Row {
        const char* name;
        ElementPtr element;
        QPointF press;
        QPointF to;
        QRectF expected;
    };
    // For the picture's edge, width 10 would make the height 5, so the scale is held at 24 / 100
    // and gives 48 by 24, centred on y = 50, hence top 38. For its corner the larger ratio wins:
    // 300 / 200 = 1.5 beats 1.1, giving 300 by 150. Past the anchor, 50 / 200 = 0.25 beats 20 /
    // 100, so 50 by 25 lies up and left of (100, 100).
    const Row rows[] = {
        {"picture's right edge to x = 10",
         rotatablePicture("e", 0, 0, 200, 100),
         {200, 50},
         {10, 50},
         {0, 38, 48, 24}},
        {"picture's corner keeps the aspect",
         rotatablePicture("e", 0, 0, 200, 100),
         {200, 100},
         {300, 110},
         {0, 0, 300, 150}},
        {"picture's corner past the anchor",
         rotatablePicture("e", 100, 100, 200, 100),
         {300, 200},
         {50, 80},
         {50, 75, 50, 25}},
        {"shape's top-left corner just past the bottom-right",
         rotatableShape("e", 0, 0, 100, 100),
         {0, 0},
         {110, 105},
         {100, 100, 24, 24}},
        {"shape's top-left corner far past it",
         rotatableShape("e", 0, 0, 100, 100),
         {0, 0},
         {150, 180},
         {100, 100, 50, 80}},
        {"shape's top edge stops 24 above the bottom",
         rotatableShape("e", 0, 0, 100, 100),
         {50, 0},
         {50, 300},
         {0, 76, 100, 24}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setPage({}, {row.element});
        select({}, {QStringLiteral("e")});
        // Each press is exactly on the handle, so the pointer's end point can be read directly as
        // the new edge or corner.
        drag({row.press, row.to});
        EXPECT_EQ(boundsOf("e"), row.expected);
        EXPECT_EQ(controller_.undoDepth(), 1);
    }
}

// The box turns about its own centre, so changing its size moves the centre and would shift every
// corner on the board. To hold the opposite corner still, the stored position has to change as
// well: here from (100, 100) to (60, 110).
TEST_F(GrabTest, ARotatedShapeIsResizedInItsFrameWithTheAnchorKept) {
    controller_.setTool(BoardTool::lasso);
    controller_.setView({0, 0}, 1);
    setPage({}, {rotatableShape("e", 100, 100, 200, 100, 90)});
    select({}, {QStringLiteral("e")});
    // Reads the element afresh at each call, so the same lambda gives the corner's board position
    // before and after the drag.
    const auto corner = [this](int i) {
        const QRectF r = boundsOf("e");
        const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
        return toBoardFromElement(*element("e"), corners[i]);
    };
    // Both points are taken before the drag: the anchor is the board point (250, 50) and the
    // grabbed corner is (150, 250).
    const QPointF anchor = corner(0);
    const QPointF grabbed = corner(2);
    // Turned by 90, the frame's x runs down the board: 50 more board y is 50 more width.
    drag({grabbed, grabbed + QPointF(-30, 50)});
    EXPECT_DOUBLE_EQ(boundsOf("e").width(), 250);
    EXPECT_DOUBLE_EQ(boundsOf("e").height(), 130);
    EXPECT_EQ(element("e")->rotation, 90);
    // The anchor comes out of sines and cosines, so it is compared with a small tolerance.
    EXPECT_NEAR(corner(0).x(), anchor.x(), 1e-9);
    EXPECT_NEAR(corner(0).y(), anchor.y(), 1e-9);
}

// Dragging a corner changes the font size in proportion to the box, taking the larger of the width
// and 2.5 times the height. The starting box of 100 by 40 counts as 100 either way.
TEST_F(GrabTest, ATextBoxCornerScalesItsFontWithinSixToSixHundred) {
    controller_.setTool(BoardTool::text);
    controller_.setView({0, 0}, 1);
    struct Row {
        QPointF to;
        double font;
    };
    // The bottom-right corner, anchored at the top left; the height counts 2.5 times.
    for (const Row row :
         {Row{{250, 40}, 80}, Row{{2000, 40}, 600}, Row{{-200, 40}, 64}, Row{{3, 3}, 7.68}}) {
        SCOPED_TRACE(row.to.x());
        setPage({}, {hiTextBoxAt("t", 0, 0)});
        // The box is given as the focused element, with both selection sets empty; the drag must
        // not take that focus away.
        controller_.setSelection({}, {}, QStringLiteral("t"));
        drag({{100, 40}, row.to});
        EXPECT_NEAR(static_cast<TextElement&>(*element("t")).fontSize, row.font, 1e-9);
        EXPECT_EQ(controller_.paint().focusedElementId, QStringLiteral("t"));
    }
}

TEST_F(GrabTest, RotationSnapsToFifteenDegreesWhenLessThanFourAway) {
    controller_.setTool(BoardTool::lasso);
    controller_.setView({0, 0}, 1);
    struct Row {
        double pointer;
        double rotation;
    };
    for (const Row row : {Row{359.5, 0}, Row{44, 45}, Row{41, 41}, Row{12, 15}, Row{11, 11},
                          Row{90, 90}, Row{200, 200}}) {
        SCOPED_TRACE(row.pointer);
        setPage({}, {rotatablePicture("p", 0, 0, 200, 200)});
        select({}, {QStringLiteral("p")});
        // Angles run clockwise from straight up, hence sine for x and minus cosine for y: 90
        // degrees puts the pointer at (250, 100), to the right of the centre.
        const double a = row.pointer * std::numbers::pi / 180;
        // The handle is 184 units from the centre and the release 150, so the result must depend
        // on the direction alone and not on the distance.
        drag({rotateHandlePosition(QRectF(0, 0, 200, 200), 1),
              QPointF(100 + 150 * std::sin(a), 100 - 150 * std::cos(a))});
        EXPECT_NEAR(element("p")->rotation, row.rotation, 1e-9);
    }
}

TEST_F(GrabTest, ASelectionMoveIsOneUndoStepOfWhatCouldMove) {
    settings_.snapping = false;  // the offsets below would snap onto the items left behind
    controller_.setTool(BoardTool::lasso);
    controller_.setView({0, 0}, 1);
    setPage({segmentStroke("s1", {10, 10}, {20, 20}), segmentStroke("l", {15, 40}, {25, 40}, true),
             segmentStroke("s2", {30, 30}, {40, 40})},
            {rotatablePicture("p", 100, 100, 50, 50), rotatablePicture("q", 200, 100, 50, 50)});
    // The locked stroke is left out of this first selection, though it lies between the other two
    // in the page's list.
    select({QStringLiteral("s1"), QStringLiteral("s2")},
           {QStringLiteral("p"), QStringLiteral("q")});
    drag({{125, 125}, {135, 120}});
    ASSERT_EQ(controller_.undoDepth(), 1);
    const auto* composite = dynamic_cast<const CompositeCommand*>(controller_.nextUndoCommand());
    ASSERT_NE(composite, nullptr);
    // Both strokes share one command, which comes first, and each of the two pictures adds its
    // own.
    ASSERT_EQ(composite->commands.size(), 3u);
    EXPECT_NE(dynamic_cast<const ReplaceStrokesCommand*>(composite->commands[0].get()), nullptr);
    EXPECT_EQ(boundsOf("q"), QRectF(210, 95, 50, 50));
    // A reference and not a copy, so the checks after the second drag read the strokes as they are
    // then.
    const QList<StrokePtr>& strokes = controller_.currentPageStrokes().items();
    EXPECT_EQ(strokes[0]->id, QStringLiteral("s1")) << "strokes keep their places";
    // The offset is (10, -5): the first stroke's start goes from x = 10 to 20, and the second
    // stroke's end from y = 40 to 35.
    EXPECT_EQ(strokes[0]->points[0].x, 20);
    EXPECT_EQ(strokes[2]->points[1].y, 35);

    // A locked stroke in the selection stays; the one command is recorded alone.
    select({QStringLiteral("s1"), QStringLiteral("l")}, {});
    drag({{25, 15}, {25, 35}});
    ASSERT_EQ(controller_.undoDepth(), 2);
    EXPECT_NE(dynamic_cast<const ReplaceStrokesCommand*>(controller_.nextUndoCommand()), nullptr);
    EXPECT_EQ(strokes[1]->points[0].y, 40);
    EXPECT_EQ(strokes[0]->points[0].y, 25);
    // During a drag the offset is kept apart from the items. Once it is written into their points
    // it has to return to zero, or they would be drawn shifted twice.
    EXPECT_EQ(controller_.paint().selectionOffset, QPointF(0, 0));

    // At zoom 20 a move beyond the slop of 10 screen pixels is half a unit: nothing recorded.
    controller_.setView({0, 0}, 20);
    select({}, {QStringLiteral("p")});
    // These are screen pixels: at zoom 20, (2500, 2500) is board point (125, 125), inside the
    // picture. The selection has to survive although the move is dropped.
    drag({{2500, 2500}, {2510, 2500}});
    EXPECT_EQ(controller_.undoDepth(), 2);
    EXPECT_EQ(boundsOf("p"), QRectF(110, 95, 50, 50));
    EXPECT_EQ(controller_.paint().selectedElementIds, QSet<QString>{QStringLiteral("p")});
}

// Compares the whole page instead of the touched element, so a command that disturbs anything
// else, or restores only part of what it changed, fails too.
TEST_F(GrabTest, EveryGestureUndoesToThePageBeforeAndRedoesToTheOneAfter) {
    struct Row {
        const char* name;
        BoardTool tool;
        QSet<QString> selection;
        QPointF press;
        QPointF to;
    };
    // The presses follow from the layout below: the picture's rotate handle is 84 above its top of
    // 100, at y = 16, and the table's column line is at 100 + 50 = 150. The text box is pressed
    // with nothing selected, so the text tool has to pick it up itself.
    const Row rows[] = {
        {"selection move", BoardTool::lasso, {"p", "q"}, {150, 150}, {190, 170}},
        {"resize", BoardTool::lasso, {"p"}, {300, 300}, {350, 320}},
        {"rotate", BoardTool::lasso, {"p"}, {200, 16}, {400, 200}},
        {"table line", BoardTool::lasso, {"b"}, {150, 560}, {180, 560}},
        {"text-box move", BoardTool::text, {}, {650, 520}, {690, 530}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setPage(
            {segmentStroke("s", {10, 10}, {20, 20})},
            {rotatablePicture("p", 100, 100, 200, 200), rotatablePicture("q", 400, 100, 100, 100),
             threeRowTable("b", 100, 500), hiTextBoxAt("t", 600, 500)});
        controller_.setView({0, 0}, 1);
        controller_.setTool(row.tool);
        select({}, row.selection);
        const QString before = pageText();
        drag({row.press, row.to});
        const QString after = pageText();
        // Without this, a gesture that did nothing would pass all the undo checks below.
        ASSERT_NE(after, before);
        ASSERT_EQ(controller_.undoDepth(), 1);

        controller_.undo();
        EXPECT_EQ(pageText(), before);
        controller_.redo();
        EXPECT_EQ(pageText(), after);

        // Puts a second command on top, so the gesture's own command is also undone and redone
        // from inside the stack and not just as its latest entry.
        test::commitStroke(controller_, segmentStroke("x", {900, 900}, {950, 950}));
        const QString withStroke = pageText();
        controller_.undo();
        controller_.undo();
        EXPECT_EQ(pageText(), before);
        controller_.redo();
        EXPECT_EQ(pageText(), after);
        controller_.redo();
        EXPECT_EQ(pageText(), withStroke);
    }
}

// With a height of zero there is no aspect ratio to keep, and scaling by one would divide by zero.
// The drag has to end with the saved element unchanged, with no infinite or undefined numbers, and
// with no undo step.
TEST_F(GrabTest, AnElementWithoutHeightKeepsItsBoxWhenResized) {
    controller_.setTool(BoardTool::lasso);
    controller_.setView({0, 0}, 1);
    setPage({}, {rotatablePicture("p", 0, 0, 100, 0)});
    select({}, {QStringLiteral("p")});
    const QString before = json("p");
    drag({{100, 0}, {150, 20}});
    EXPECT_EQ(json("p"), before);
    EXPECT_FALSE(controller_.canUndo());
}

// A resize changes the shape while the finger moves, so when a second finger arrives the earlier
// box has to be put back, not merely left where it was.
TEST_F(GrabTest, APinchDuringAHandleDragEndsTheTransform) {
    controller_.setView({0, 0}, 1);
    controller_.setTool(BoardTool::lasso);
    setPage({}, {rotatableShape("s", 100, 100, 200, 200)});
    select({}, {QStringLiteral("s")});
    const QString before = json("s");
    run({finger(Step::down, 1, {300, 300}), finger(Step::move, 1, {340, 350})});
    // Confirms that the resize really had begun; otherwise the unchanged shape after the pinch
    // would prove nothing.
    ASSERT_NE(json("s"), before) << "the corner is being dragged";
    run({finger(Step::down, 2, {700, 700}), finger(Step::up, 2, {700, 700}),
         finger(Step::up, 1, {340, 350})});
    EXPECT_EQ(json("s"), before);
    EXPECT_FALSE(controller_.transform().active());
    // A lasso drawn elsewhere afterwards leaves the shape alone.
    run({finger(Step::down, 1, {600, 20}), finger(Step::move, 1, {660, 20}),
         finger(Step::move, 1, {660, 80}), finger(Step::move, 1, {600, 80}),
         finger(Step::up, 1, {600, 80})});
    EXPECT_EQ(json("s"), before);
    EXPECT_FALSE(controller_.canUndo());
}

TEST_F(GrabTest, ThePointerLayerGrabsElementsForThePanToolAndOnALongPress) {
    controller_.setView({0, 0}, 1);
    // Rebuilds the same page with no selection and an empty history, so each part below starts
    // from the same state.
    const auto page = [this] {
        setPage({}, {rotatablePicture("p", 100, 100, 200, 200),
                     rotatablePicture("q", 500, 100, 100, 100)});
        controller_.clearSelection();
    };

    // A pan-tool mouse press on a picture drags the picture, not the view.
    page();
    controller_.setTool(BoardTool::pan);
    run({{Step::down, PointerDevice::mouse, 3, {150, 150}, 1},
         {Step::move, PointerDevice::mouse, 3, {200, 170}, 1},
         {Step::up, PointerDevice::mouse, 3, {200, 170}, 1, 0}});
    EXPECT_EQ(boundsOf("p"), QRectF(150, 120, 200, 200));
    EXPECT_EQ(controller_.paint().panOffset, QPointF(0, 0));
    EXPECT_EQ(controller_.undoDepth(), 1);

    // A finger grab that moves 5 px is a tap: it selects and changes nothing.
    page();
    // Stays valid for the later parts, because each rebuild makes an identical picture.
    const QString before = json("p");
    run({finger(Step::down, 4, {150, 150}), finger(Step::move, 4, {155, 150}),
         finger(Step::up, 4, {155, 150})});
    EXPECT_EQ(json("p"), before);
    EXPECT_FALSE(controller_.canUndo());
    EXPECT_EQ(controller_.paint().selectedElementIds, QSet<QString>{QStringLiteral("p")});

    // A cancel on the drag pointer puts back what the drag did: a selection move, and a
    // corner's resize, which changes the picture live.
    for (const QPointF press : {QPointF(150, 150), QPointF(300, 300)}) {
        SCOPED_TRACE(press.x());
        page();
        select({}, {QStringLiteral("p")});
        run({finger(Step::down, 5, press), finger(Step::move, 5, press + QPointF(60, 40)),
             finger(Step::cancel, 5, press + QPointF(60, 40))});
        EXPECT_EQ(json("p"), before);
        EXPECT_FALSE(controller_.canUndo());
        EXPECT_EQ(controller_.paint().selectionOffset, QPointF(0, 0));
    }

    // With the pen, a finger held within 10 px for 350 ms drops its stroke and grabs.
    int pulses = 0;
    controller_.setHapticFeedback([&] { ++pulses; });
    controller_.setTool(BoardTool::pen);
    page();
    run({finger(Step::down, 6, {150, 150}),
         finger(Step::move, 6, {158, 150}),
         {Step::wait, {}, 0, {}, 0, 0, 350}});
    EXPECT_EQ(strokes(), 0);
    EXPECT_EQ(pulses, 1);
    // The move counts from where the finger was when the hold took effect, x = 158, and not from
    // the press at 150: 208 - 158 = 50, so the picture goes from 100 to 150.
    run({finger(Step::move, 6, {208, 150}), finger(Step::up, 6, {208, 150})});
    EXPECT_EQ(boundsOf("p"), QRectF(150, 100, 200, 200));
    EXPECT_EQ(strokes(), 0);

    // Released without moving, the long-press grab leaves the picture and the undo stack.
    page();
    run({finger(Step::down, 6, {150, 150}),
         {Step::wait, {}, 0, {}, 0, 0, 350},
         finger(Step::up, 6, {150, 150})});
    // A grab alone must not add an undo step, even though the hold has already thrown away the
    // stroke.
    EXPECT_EQ(json("p"), before);
    EXPECT_FALSE(controller_.canUndo());
    EXPECT_EQ(strokes(), 0);

    // 11 px away the finger keeps drawing.
    page();
    run({finger(Step::down, 6, {150, 150}),
         finger(Step::move, 6, {161, 150}),
         {Step::wait, {}, 0, {}, 0, 0, 350},
         finger(Step::up, 6, {161, 150})});
    EXPECT_EQ(strokes(), 1);
    EXPECT_EQ(json("p"), before);
    EXPECT_EQ(pulses, 2) << "one for each long-press grab";
}

// Each state is switched on and off again on the same page. The check at the top of the loop then
// also proves that leaving the previous state made grabbing possible again.
TEST_F(GrabTest, NoGrabWhileReadOnlyPreviewingCroppingOrBusy) {
    struct Row {
        const char* name;
        std::function<void(BoardController&)> set;
        std::function<void(BoardController&)> unset;
    };
    const Row rows[] = {
        {"read-only", [](BoardController& c) { c.setReadOnly(true); },
         [](BoardController& c) { c.setReadOnly(false); }},
        {"previewing",
         [](BoardController& c) {
             // The snapshot comes first so that there is an entry at index 0 to preview.
             c.takeHistorySnapshot(true);
             c.previewHistory(0);
         },
         [](BoardController& c) { c.exitHistoryPreview(); }},
        {"cropping", [](BoardController& c) { c.setCroppingElement(QStringLiteral("p")); },
         [](BoardController& c) { c.setCroppingElement(std::nullopt); }},
        {"busy", [](BoardController& c) { c.setBusy(true); },
         [](BoardController& c) { c.setBusy(false); }},
    };
    controller_.setView({0, 0}, 1);
    setPage({}, {rotatablePicture("p", 100, 100, 200, 200)});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(controller_.canGrabOnLongPress({150, 150}));
        row.set(controller_);
        // The query and the grab itself are checked separately, since a caller may begin a move
        // without asking first; a refused grab must also leave no drag flagged as active.
        EXPECT_FALSE(controller_.canGrabOnLongPress({150, 150}));
        EXPECT_FALSE(controller_.beginMoveAt({150, 150}));
        EXPECT_FALSE(controller_.transform().elementDragActive);
        row.unset(controller_);
    }
    // A locked picture is not grabbed either; simple mode still grabs.
    setPage({}, {rotatablePicture("p", 100, 100, 200, 200, 0, true)});
    EXPECT_FALSE(controller_.canGrabOnLongPress({150, 150}));
    EXPECT_FALSE(controller_.beginMoveAt({150, 150}));
    setPage({}, {rotatablePicture("p", 100, 100, 200, 200)});
    controller_.setSimpleMode(true);
    EXPECT_TRUE(controller_.beginMoveAt({150, 150}));
}

// Handles lie outside the element's box, so testing the box alone would drop the temporary lasso
// just as the user reaches for one of them.
TEST_F(GrabTest, ATemporaryLassoIsKeptByPressesOnTheSelectionAndItsHandles) {
    controller_.setView({0, 0}, 1);
    setPage({}, {rotatablePicture("p", 100, 100, 200, 200), hiTextBoxAt("t", 600, 100)});
    struct Row {
        const char* name;
        const char* selected;
        QPointF press;
        bool keeps;
    };
    // Both elements have their top at y = 100, which puts rotate at y = 16 and move at y = 60. A
    // text box has no move handle, and (650, 60) is 44 units from its rotate handle, out of reach,
    // so that press counts as outside.
    const Row rows[] = {
        {"on the picture", "p", {200, 200}, true},
        {"its rotate handle", "p", {200, 16}, true},
        {"its move handle", "p", {200, 60}, true},
        {"far from it", "p", {500, 500}, false},
        {"the text box's rotate handle", "t", {650, 16}, true},
        {"no move handle on a text box", "t", {650, 60}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        select({}, {QString::fromLatin1(row.selected)});
        EXPECT_EQ(controller_.lasso().pressKeepsTemporaryLasso(row.press), row.keeps);
    }
}

// The rasters and their order are kept in two containers that must name the same ids. Removal has
// to update both, and an id that is in neither must change nothing.
TEST(PdfRasterTest, RemovingARasterForgetsItAndItsPlaceInTheOrder) {
    BoardImageCache cache;
    for (const char* id : {"a", "b"}) {
        cache.pdfRasters.insert(
            QString::fromLatin1(id),
            PdfPageRaster{QImage(4, 4, QImage::Format_ARGB32), QRectF(0, 0, 1, 1), 1});
        cache.pdfRasterOrder.append(QString::fromLatin1(id));
    }
    removePdfRaster(cache, QStringLiteral("a"));
    removePdfRaster(cache, QStringLiteral("none"));
    EXPECT_EQ(cache.pdfRasters.keys(), QList<QString>{QStringLiteral("b")});
    EXPECT_EQ(cache.pdfRasterOrder, QList<QString>{QStringLiteral("b")});
}

}  // namespace
}  // namespace velnor
