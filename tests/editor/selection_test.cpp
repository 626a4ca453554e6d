// Selecting by tap, lasso and rectangle, double taps, audio seek and revealing a rectangle,
// driven through the controller and, for the pan tool's tap, through the real pointer router.
#include "editor/board_controller.h"
#include "editor/element_hits.h"

#include "editor/lasso_tool.h"
#include "editor/test_elements.h"
#include "support/editor_fixture.h"
#include "support/pointer_script.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velnor {
namespace {

using test::Step;
using test::threeRowTable;

// A stroke through `points`, width 2 (drawn width 2).
StrokePtr strokeThrough(const char* id, std::initializer_list<QPointF> points, int layer = 0,
                        bool locked = false) {
    auto s = test::stroke(id);
    for (const QPointF p : points) {
        s->points.append(StrokePoint{p.x(), p.y(), 0.5});
    }
    s->ly = layer;
    s->locked = locked;
    return s;
}

// The numbers are left, top, width and height: 50, 100, 100, 100 covers x from 50 to 150 and y
// from 100 to 200.
std::shared_ptr<ImageElement> lockablePicture(const char* id, double x, double y, double w,
                                              double h, bool locked = false) {
    return std::make_shared<ImageElement>(QString::fromLatin1(id), x, y, w, h,
                                          QStringLiteral("a.png"), QString(), 10, 10, locked);
}

// The box is 100 by 40 from its top left corner. Placed at (50, 100) it reaches (150, 140), so a
// tap at (60, 120) falls inside.
std::shared_ptr<TextElement> emptyTextBoxAt(const char* id, double x, double y,
                                            bool locked = false) {
    auto text = std::make_shared<TextElement>();
    text->id = QString::fromLatin1(id);
    text->x = x;
    text->y = y;
    text->width = 100;
    text->height = 40;
    text->locked = locked;
    return text;
}

// No size is set, so the tests depend on the default size of ShapeElement. With the shape at (0,
// 0), the hit test at the end of the file expects it under x = 150 but not under x = 200.
std::shared_ptr<ShapeElement> plainShapeAt(const char* id, double x, double y) {
    auto e = std::make_shared<ShapeElement>();
    e->id = QString::fromLatin1(id);
    e->x = x;
    e->y = y;
    return e;
}

// The three editor callbacks write a line of text into edits_ instead of opening anything. A test
// can then compare which editor was asked for, with which element and where, as plain strings.
class SelectionTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    SelectionTest() {
        controller_.setOnEditText([this](TextElement* e, QPointF p) {
            // A null element means that a new text is to be made at the point, and it is logged as
            // "text new 93,120", for example.
            edits_.append(QStringLiteral("text %1 %2,%3")
                              .arg(e ? e->id : QStringLiteral("new"))
                              .arg(p.x())
                              .arg(p.y()));
        });
        controller_.setOnEditShape(
            [this](ShapeElement* e) { edits_.append(QStringLiteral("shape ") + e->id); });
        controller_.setOnEditTableCell([this](TableElement* e, int row, int column) {
            edits_.append(QStringLiteral("cell %1 %2,%3").arg(e->id).arg(row).arg(column));
        });
        controller_.setViewport(QSizeF(800, 600));
    }

    void setPage(QList<StrokePtr> strokes, QList<ElementPtr> elements) {
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage(std::move(strokes), std::move(elements)));
        controller_.replacePages(std::move(pages), 0);
    }
    // The selected ids, strokes then elements, sorted: "s:a e:p".
    QString selected() const {
        // The ids come from sets, which have no fixed order. Sorting makes the result comparable,
        // and with nothing selected it is the empty string.
        QStringList strokes(controller_.paint().selectedStrokeIds.cbegin(),
                            controller_.paint().selectedStrokeIds.cend());
        QStringList elements(controller_.paint().selectedElementIds.cbegin(),
                             controller_.paint().selectedElementIds.cend());
        strokes.sort();
        elements.sort();
        QStringList all;
        for (const QString& s : strokes) {
            all << QStringLiteral("s:") + s;
        }
        for (const QString& e : elements) {
            all << QStringLiteral("e:") + e;
        }
        return all.join(u' ');
    }
    // A lasso-tool gesture through the controller: press, moves, release (screen points).
    void lassoGesture(std::initializer_list<QPointF> points) {
        // At least one point is needed, because the first is read without a check. The release
        // carries no position of its own, so the gesture ends where the last move, or else the
        // press, was.
        controller_.setTool(BoardTool::lasso);
        auto it = points.begin();
        controller_.handlePointerDown(*it, 1);
        for (++it; it != points.end(); ++it) {
            controller_.handlePointerMove(*it, 1);
        }
        controller_.handlePointerUp();
    }
    void lassoTap(QPointF at) { lassoGesture({at}); }

    QStringList edits_;
};

// A text box wins even with a stroke running straight through the tapped point, a stroke wins over
// a picture, and a picture is taken when no stroke is in reach. A filter removes the other kinds
// before this order counts.
TEST_F(SelectionTest, TapsPreferTextsThenStrokesThenOtherElements) {
    struct Row {
        const char* name;
        SelectFilter filter;
        QList<StrokePtr> strokes;
        QList<ElementPtr> elements;
        QPointF tap;
        const char* expected;
    };
    // The stroke is a level line at y = 120 from x = 0 to 400, so the distance of a tap from it is
    // simply the difference in y.
    const auto across = [](const char* id, int layer = 0, bool locked = false) {
        return strokeThrough(id, {{0, 120}, {400, 120}}, layer, locked);
    };
    // The last two rows mark the reach. Half the width of 2 added to 8 gives 9, so y = 129 still
    // hits the line at 120 and y = 129.5 misses it. A locked stroke can be tapped, while one on a
    // locked or hidden layer gives way to the picture below.
    const Row rows[] = {
        {"text box under a stroke",
         SelectFilter::all,
         {across("s")},
         {emptyTextBoxAt("t", 50, 100)},
         {60, 120},
         "e:t"},
        {"stroke over a picture",
         SelectFilter::all,
         {across("s")},
         {lockablePicture("p", 50, 100, 100, 100)},
         {60, 121},
         "s:s"},
        {"picture beside the stroke",
         SelectFilter::all,
         {across("s")},
         {lockablePicture("p", 50, 100, 100, 100)},
         {60, 150},
         "e:p"},
        {"strokes filter on a picture",
         SelectFilter::strokes,
         {across("s")},
         {lockablePicture("p", 50, 100, 100, 100)},
         {60, 150},
         ""},
        {"strokes filter near a stroke",
         SelectFilter::strokes,
         {across("s")},
         {lockablePicture("p", 50, 100, 100, 100)},
         {60, 125},
         "s:s"},
        {"images filter picks a shape",
         SelectFilter::images,
         {},
         {plainShapeAt("h", 50, 100)},
         {60, 150},
         "e:h"},
        {"texts filter skips strokes", SelectFilter::texts, {across("s")}, {}, {60, 120}, ""},
        {"hidden layer",
         SelectFilter::all,
         {across("s", 1)},
         {lockablePicture("p", 50, 100, 100, 100)},
         {60, 120},
         "e:p"},
        {"locked layer",
         SelectFilter::all,
         {across("s", 2)},
         {lockablePicture("p", 50, 100, 100, 100)},
         {60, 120},
         "e:p"},
        {"locked stroke", SelectFilter::all, {across("s", 0, true)}, {}, {60, 120}, "s:s"},
        {"within 8 px plus half the width", SelectFilter::all, {across("s")}, {}, {60, 129}, "s:s"},
        {"beyond it", SelectFilter::all, {across("s")}, {}, {60, 129.5}, ""},
    };
    // These flags are set once, before the loop loads its pages, so the rows for layers 1 and 2
    // depend on them outliving replacePages.
    controller_.setLayerLocked(2, true);
    controller_.setLayerHidden(1, true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The filter is changed in the settings between taps, so the controller has to read it
        // afresh at each selection.
        settings_.selectFilter = row.filter;
        setPage(row.strokes, row.elements);
        controller_.selectAtPoint(row.tap);
        EXPECT_EQ(selected(), QString::fromLatin1(row.expected));
    }
}

// Later elements in the list lie on top. Each tap near the previous one selects the next picture
// down, and after the bottom one the round starts again at the top.
TEST_F(SelectionTest, RepeatedTapsGoDownThroughStackedPictures) {
    setPage({},
            {lockablePicture("bottom", 0, 0, 200, 200), lockablePicture("middle", 0, 0, 200, 200),
             lockablePicture("top", 0, 0, 200, 200)});
    QStringList seen;
    // The steps between these taps are 10, 15 and about 18 px, all short of the 24 px that count
    // as another place further down.
    for (const QPointF at :
         {QPointF(100, 100), QPointF(110, 100), QPointF(110, 115), QPointF(100, 100)}) {
        lassoTap(at);
        seen << selected();
        clock_.advanceMicros(600'000);  // no double taps
    }
    EXPECT_EQ(seen.join(u','), QStringLiteral("e:top,e:middle,e:bottom,e:top"));
    // 24 px from the last tap is another place: the top again.
    lassoTap({100, 100});
    EXPECT_EQ(selected(), QStringLiteral("e:middle"));
    // The tap before selected the middle picture, so going on down would give the bottom one.
    // Getting the top shows that the round was started anew.
    lassoTap({124, 100});
    EXPECT_EQ(selected(), QStringLiteral("e:top"));
}

TEST_F(SelectionTest, DoubleTapsOpenTheEditorsWithinOneMemory) {
    struct Row {
        const char* name;
        ElementPtr element;
        QPointF at;
        std::int64_t gapMs;
        bool tapBetweenElsewhere;
        const char* edits;
        const char* selection;
    };
    // The limit is exclusive: 449 ms between the taps opens the editor and 450 ms does not. The
    // second tap still selects the element in each row, whether or not an editor opens.
    const Row rows[] = {
        {"text box 449 ms", emptyTextBoxAt("t", 0, 0), {50, 20}, 449, false, "text t 50,20", "e:t"},
        {"text box 450 ms", emptyTextBoxAt("t", 0, 0), {50, 20}, 450, false, "", "e:t"},
        {"locked text box", emptyTextBoxAt("t", 0, 0, true), {50, 20}, 100, false, "", "e:t"},
        {"another tap between", emptyTextBoxAt("t", 0, 0), {50, 20}, 100, true, "", "e:t"},
        // Away from the lines and corners, which a press on the selected table drags.
        {"table cell", threeRowTable("b", 0, 0), {75, 35}, 100, false, "cell b 1,1", "e:b"},
        {"table cell, last row",
         threeRowTable("b", 0, 0),
         {30, 70},
         100,
         false,
         "cell b 2,0",
         "e:b"},
        {"table 450 ms", threeRowTable("b", 0, 0), {75, 35}, 450, false, "", "e:b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        edits_.clear();
        // The picture far off at (500, 500) gives the tap in between something else to hit.
        setPage({}, {row.element, lockablePicture("p", 500, 500, 50, 50)});
        // Ten seconds pass first, so the last tap of one row cannot pair with the first tap of the
        // next.
        clock_.advanceMicros(10'000'000);
        lassoTap(row.at);
        // The two taps on the text box are still 100 ms apart in this row, so it is the tap
        // elsewhere that breaks the pair, not the time.
        if (row.tapBetweenElsewhere) {
            lassoTap({510, 510});
        }
        clock_.advanceMicros(row.gapMs * 1000);
        lassoTap(row.at);
        EXPECT_EQ(edits_.join(u';'), QString::fromLatin1(row.edits));
        EXPECT_EQ(selected(), QString::fromLatin1(row.selection));
    }
}

// Here tapSelect is called directly, with no press or release. A shape opens its editor through
// the same kind of double tap, with 449 ms between the taps still quick enough.
TEST_F(SelectionTest, APanToolDoubleTapOnAShapeEditsIt) {
    setPage({}, {plainShapeAt("h", 0, 0), lockablePicture("p", 500, 500, 50, 50)});
    controller_.setTool(BoardTool::pan);
    controller_.tapSelect({10, 10});
    clock_.advanceMicros(449'000);
    controller_.tapSelect({10, 10});
    EXPECT_EQ(edits_, QStringList{QStringLiteral("shape h")});
    // A third quick tap starts a new pair.
    clock_.advanceMicros(100'000);
    // This comes 100 ms after the second tap, well within the limit. It opens nothing because the
    // completed pair used up the remembered tap.
    controller_.tapSelect({10, 10});
    EXPECT_EQ(edits_.size(), 1);
    EXPECT_EQ(controller_.undoCount(), 0);
    EXPECT_FALSE(controller_.canUndo());
}

TEST_F(SelectionTest, LassoTakesHalfAStrokesPointsAndMostOfAnElementsBox) {
    // Ten points along y = 50 at x = 0, 10, ..., 90; the lasso's left edge decides how many
    // lie inside.
    const auto tenPoints = [](const char* id) {
        auto s = test::stroke(id);
        for (int i = 0; i < 10; ++i) {
            s->points.append(StrokePoint{i * 10.0, 50, 0.5});
        }
        return StrokePtr(s);
    };
    struct Row {
        const char* name;
        QList<QPointF> path;
        const char* expected;
    };
    // From x = 45 the lasso holds the points at 50, 60, 70, 80 and 90, which is exactly half and
    // enough. From x = 55 it loses the one at 50, and four of ten are too few.
    const Row rows[] = {
        {"5 of 10 inside", {{45, 0}, {120, 0}, {120, 100}, {45, 100}}, "s:s"},
        {"4 of 10 inside", {{55, 0}, {120, 0}, {120, 100}, {55, 100}}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setPage({tenPoints("s")}, {});
        controller_.selectByLasso(row.path);
        EXPECT_EQ(selected(), QString::fromLatin1(row.expected));
    }

    // A picture at (0, 0, 100, 100); the lasso's box starts at x = 45 (55 % of it) or 40.
    const auto box = [](double left) {
        return QList<QPointF>{{left, -10}, {200, -10}, {200, 110}, {left, 110}};
    };
    // The same box drawn as a "C" that curls around the picture's centre (50, 50).
    const auto curl = [](double left) {
        // The path runs round the outside and comes back along an inner edge, leaving the area
        // from the left edge to x = 190 and y = 0 to 100 outside. Its bounding box equals that of
        // the plain box, so the two differ in whether the centre is enclosed.
        return QList<QPointF>{{left, -10}, {200, -10}, {200, 110}, {left, 110},
                              {left, 100}, {190, 100}, {190, 0},   {left, 0}};
    };
    // A share of 55 % is enough only with the centre inside the path, while 60 % is enough without
    // it. In the last row the box starts at 55, past the centre at 50, so neither condition holds.
    const Row elementRows[] = {
        {"55 %, centre inside", box(45), "e:p"},
        {"55 %, centre outside", curl(45), ""},
        {"60 %, centre outside", curl(40), "e:p"},
        {"45 %", box(55), ""},
    };
    for (const Row& row : elementRows) {
        SCOPED_TRACE(row.name);
        setPage({}, {lockablePicture("p", 0, 0, 100, 100)});
        controller_.selectByLasso(row.path);
        EXPECT_EQ(selected(), QString::fromLatin1(row.expected));
    }
}

TEST_F(SelectionTest, LassoSkipsHiddenAndLockedLayersAndObeysTheFilter) {
    // This square from -10 to 300 encloses every stroke point, and it is the same area as the
    // rectangle passed to selectByRect below. Both ways of selecting must therefore agree.
    const QList<QPointF> around{{-10, -10}, {300, -10}, {300, 300}, {-10, 300}};
    setPage({strokeThrough("a", {{10, 10}, {20, 20}}), strokeThrough("b", {{10, 10}, {20, 20}}, 1),
             strokeThrough("c", {{10, 10}, {20, 20}}, 2),
             strokeThrough("d", {{10, 10}, {20, 20}}, 0, true)},
            {lockablePicture("p", 50, 50, 20, 20, true), plainShapeAt("h", 60, 60),
             emptyTextBoxAt("t", 80, 80)});
    controller_.setLayerLocked(2, true);
    controller_.setLayerHidden(1, true);
    struct Row {
        SelectFilter filter;
        const char* expected;
    };
    // Locked items such as d and p are taken; it is a hidden or locked layer that keeps b and c
    // out. The images filter leaves the shape h out here, although a tap with that filter picks a
    // shape.
    const Row rows[] = {
        {SelectFilter::all, "s:a s:d e:h e:p e:t"},
        {SelectFilter::strokes, "s:a s:d"},
        {SelectFilter::images, "e:p"},
        {SelectFilter::texts, "e:t"},
        {SelectFilter::shapes, "e:h"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.filter));
        settings_.selectFilter = row.filter;
        controller_.selectByLasso(around);
        EXPECT_EQ(selected(), QString::fromLatin1(row.expected));
        controller_.selectByRect(QRectF(-10, -10, 310, 310));
        EXPECT_EQ(selected(), QString::fromLatin1(row.expected));
    }
}

// The selection is decided at the release, from the mode and from how far the pointer went: an
// area if the gesture was large enough, a tap if it hardly moved, and otherwise nothing.
TEST_F(SelectionTest, LassoGesturesSelectAsTheirPathCameOut) {
    // A stroke crossing x = 100 and a picture further right.
    const auto page = [this] {
        setPage({strokeThrough("s", {{100, 0}, {100, 300}})},
                {lockablePicture("p", 200, 200, 50, 50)});
    };
    struct Row {
        const char* name;
        SelectMode mode;
        QList<QPointF> points;  // press, moves; released at the last
        const char* expected;
    };
    // The first rectangle holds neither end point of the stroke, at y = 0 and y = 300, yet selects
    // it because the line crosses it. The third is 6 px each way, too small for a rectangle, but
    // its diagonal of about 8.5 px is too long for a tap.
    const Row rows[] = {
        {"rectangle 7 px wide crosses the stroke", SelectMode::rect, {{97, 50}, {104, 51}}, "s:s"},
        {"rectangle of 6 px is a tap", SelectMode::rect, {{210, 210}, {214, 214}}, "e:p"},
        {"rectangle of 6 px beyond the slop selects nothing",
         SelectMode::rect,
         {{205, 205}, {211, 211}},
         ""},
        {"free lasso around the picture",
         SelectMode::free,
         {{190, 190}, {260, 190}, {260, 260}, {190, 260}},
         "e:p"},
        {"free tap", SelectMode::free, {{100, 150}}, "s:s"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        settings_.selectMode = row.mode;
        page();
        controller_.clearSelection();  // a press on a selection would drag it
        controller_.setTool(BoardTool::lasso);
        controller_.handlePointerDown(row.points.first(), 1);
        for (qsizetype i = 1; i < row.points.size(); ++i) {
            controller_.handlePointerMove(row.points[i], 1);
        }
        // Checked before the release, while the gesture is still running.
        EXPECT_EQ(controller_.paint().selectMode, row.mode);
        controller_.handlePointerUp();
        EXPECT_EQ(selected(), QString::fromLatin1(row.expected));
        // The drawn path must be gone after the release, whatever was selected. Selecting is not
        // an undo step.
        EXPECT_TRUE(controller_.paint().lassoPath.isEmpty());
        EXPECT_FALSE(controller_.canUndo());
    }
}

TEST_F(SelectionTest, AFreeLassoGrowsByPointsMoreThanThreeScreenPixelsApart) {
    settings_.selectMode = SelectMode::free;
    // Zoom 2 makes screen pixels and board units differ, so the checks can tell which of them a
    // distance is measured in.
    controller_.setView({0, 0}, 2);
    controller_.setTool(BoardTool::lasso);
    controller_.handlePointerDown({100, 100}, 1);
    controller_.handlePointerMove({103, 100}, 1);  // 3 px: kept out
    EXPECT_EQ(controller_.paint().lassoPath.size(), 1);
    // This is 3.5 px from the press but only 1.75 board units, so the threshold is taken on
    // screen. The point itself is stored in board units: 103.5 / 2 = 51.75 and 100 / 2 = 50.
    controller_.handlePointerMove({103.5, 100}, 1);
    ASSERT_EQ(controller_.paint().lassoPath.size(), 2);
    EXPECT_EQ(controller_.paint().lassoPath.last(), QPointF(51.75, 50));
    // Changing the mode in the middle of a gesture takes effect at the next move. The path then
    // shrinks to two opposite corners, the press at (50, 50) and the pointer at (140 / 2, 120 /
    // 2).
    settings_.selectMode = SelectMode::rect;
    controller_.handlePointerMove({140, 120}, 1);
    EXPECT_EQ(controller_.paint().lassoPath, (QList<QPointF>{{50, 50}, {70, 60}}));
}

TEST_F(SelectionTest, ALassoPressRemembersTheSelectedElementAndEmptiesTheSelection) {
    setPage({strokeThrough("s", {{0, 0}, {10, 10}})}, {lockablePicture("p", 200, 200, 50, 50)});
    controller_.setTool(BoardTool::lasso);
    controller_.setSelection({}, {QStringLiteral("p")});
    // The press is far from both items, so it starts a lasso instead of a drag. The selection is
    // emptied at the press already, and the id is kept aside so that the release can still know
    // what was selected.
    controller_.handlePointerDown({400, 400}, 1);
    EXPECT_EQ(controller_.lasso().lassoPressElementId, QStringLiteral("p"));
    EXPECT_EQ(selected(), QString());
    EXPECT_EQ(controller_.paint().lassoPath, QList<QPointF>{QPointF(400, 400)});
    controller_.handlePointerUp();
    // With a stroke selected beside the picture there is no single selected element, so the next
    // press remembers none.
    controller_.setSelection({QStringLiteral("s")}, {QStringLiteral("p")});
    controller_.handlePointerDown({400, 400}, 1);
    EXPECT_FALSE(controller_.lasso().lassoPressElementId);
}

// Through the real router: the pan tool's mouse tap counts within 7 px of movement.
class PanTapTest : public ::testing::Test, public test::InputRig {};

TEST_F(PanTapTest, APanToolTapClearsTheSelectionWithinSevenPixels) {
    struct Row {
        double movement;
        const char* expected;
    };
    // The limit is inclusive: 7 px is still a tap and clears the selection, while 8 px is no
    // longer one and leaves p selected.
    for (const Row row : {Row{7, ""}, Row{8, "p"}}) {
        SCOPED_TRACE(row.movement);
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage({}, {lockablePicture("p", 50, 0, 200, 200)}));
        controller_.replacePages(std::move(pages), 0);
        // At zoom 1 without panning, screen and board positions are the same, so the picture ends
        // at x = 250 and the press at 400 is clear of it.
        controller_.setView({0, 0}, 1);
        controller_.setTool(BoardTool::pan);
        controller_.setSelection({}, {QStringLiteral("p")});
        // Beside the picture: a press on it would grab it.
        const QPointF from(400, 50);
        const QPointF to = from + QPointF(row.movement, 0);
        run({{Step::down, PointerDevice::mouse, 2, from, 1},
             {Step::move, PointerDevice::mouse, 2, to, 1},
             {Step::up, PointerDevice::mouse, 2, to, 1, 0}});
        // At most one id can be in the set here, so joining it without sorting gives a stable
        // text.
        EXPECT_EQ(QStringList(controller_.paint().selectedElementIds.cbegin(),
                              controller_.paint().selectedElementIds.cend())
                      .join(u','),
                  QString::fromLatin1(row.expected));
    }
}

TEST_F(SelectionTest, PanToolTapsClearOrRefuse) {
    setPage({}, {lockablePicture("p", 0, 0, 50, 50)});
    controller_.setTool(BoardTool::pan);
    int notifications = 0;
    // Connected after the page is loaded and the tool is set, so the count covers the taps below
    // and not the setup.
    QObject::connect(&controller_, &Notifier::changed, [&] { ++notifications; });
    controller_.tapSelect({300, 300});  // nothing hit, nothing selected: no notification
    EXPECT_EQ(notifications, 0);
    controller_.tapSelect({10, 10});
    EXPECT_EQ(selected(), QStringLiteral("e:p"));
    EXPECT_EQ(notifications, 1);
    controller_.tapSelect({300, 300});
    EXPECT_EQ(selected(), QString());
    EXPECT_EQ(notifications, 2);
    // The other commands leave notifying to the pointer handlers.
    controller_.selectAtPoint({10, 10});
    controller_.selectByRect(QRectF(0, 0, 100, 100));
    controller_.selectByLasso({{-5, -5}, {100, -5}, {100, 100}});
    EXPECT_EQ(notifications, 2);
    // Emptied first, so that the check below shows whether the tap selected something and cannot
    // be met or spoilt by an earlier selection.
    controller_.clearSelection();
    // The tap would hit the picture, but in read-only mode it selects nothing.
    controller_.setReadOnly(true);
    controller_.tapSelect({10, 10});
    EXPECT_EQ(selected(), QString());
}

// A seek needs the mode switched on, a stroke with a recording, and a point within reach. Of
// several such strokes the one later in the page list wins.
TEST_F(SelectionTest, AudioSeekFindsTheTopmostRecordedStroke) {
    const auto recorded = [](const char* id, double y, bool withRecording, StrokeStyle style) {
        auto s = test::stroke(id);
        s->width = 4;
        s->style = style;
        s->points = {StrokePoint{0, y, 0.5}, StrokePoint{200, y, 0.5}};
        if (withRecording) {
            s->rec = QStringLiteral("r1");
            s->at = 1234;
        }
        return StrokePtr(s);
    };
    // The first two strokes lie on exactly the same line, so only their order can decide between
    // them. The one without a recording stands alone at y = 150, where even a direct hit must find
    // nothing.
    setPage({recorded("below", 100, true, StrokeStyle::fountain),
             recorded("above", 100, true, StrokeStyle::fountain),
             recorded("plain", 150, false, StrokeStyle::fountain),
             recorded("marker", 300, true, StrokeStyle::marker)},
            {});
    controller_.setView({0, 0}, 2);
    QStringList seeks;
    QObject::connect(&controller_, &BoardController::strokeSeekRequested,
                     [&](const Stroke& s) { seeks << s.id; });
    // At zoom 2 this is board point (50, 100), right on two recorded strokes, so only the mode
    // being off explains the refusal.
    EXPECT_FALSE(controller_.findStrokeForAudioSeek({100, 200}));  // the mode is off
    controller_.setAudioSeekMode(true);
    struct Row {
        double boardY;
        bool found;
        const char* id;
    };
    // Reach 14 / 2 + 2 = 9 units; the marker draws 12 wide: 7 + 6 = 13.
    const Row rows[] = {{109, true, "above"},
                        {109.5, false, ""},
                        {150, false, ""},
                        {313, true, "marker"},
                        {313.5, false, ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.boardY);
        seeks.clear();
        // The rows hold board units, which zoom 2 doubles into screen positions; x = 200 is board
        // x = 100, the middle of each stroke. A miss must also emit no seek, which the empty id
        // checks.
        EXPECT_EQ(controller_.findStrokeForAudioSeek({200, row.boardY * 2}), row.found);
        EXPECT_EQ(seeks.join(u','), QString::fromLatin1(row.id));
    }
}

TEST_F(SelectionTest, ScrollToRevealPlacesTheRectangle) {
    struct Row {
        const char* name;
        QSizeF viewport;
        QRectF rect;
        QPointF pan;
    };
    // A pan is the wanted screen position minus the board position times the zoom. The wide
    // rectangle is 400 × 2 = 800 px, more than 704, so its left goes to 48. The narrow one has its
    // centre, x = 1050, put at 400. Both get their top at 96.
    const Row rows[] = {
        // zoom 2, viewport 800 × 600: wider than 800 − 96 on screen puts its left at 48.
        {"wide", {800, 600}, QRectF(1000, 2000, 400, 50), QPointF(48 - 2000, 96 - 4000)},
        {"narrow is centred",
         {800, 600},
         QRectF(1000, 2000, 100, 50),
         QPointF(400 - 1050 * 2, 96 - 4000)},
        {"already visible", {800, 600}, QRectF(10, 10, 50, 50), QPointF(0, 0)},
        {"no viewport", {0, 0}, QRectF(1000, 2000, 400, 50), QPointF(0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The view is put back for each row, since the pan left by the row before would change
        // what counts as already visible.
        controller_.setView({0, 0}, 2);
        controller_.setViewport(row.viewport);
        controller_.scrollToReveal(row.rect);
        EXPECT_EQ(controller_.paint().panOffset, row.pan);
    }
}

// The box is focused at the press and the editor is asked for at the release, provided the pointer
// stayed within the tap distance. A press that focuses no box leads to a new text at that point.
TEST_F(SelectionTest, TheTextToolFocusesAndTapsOpenTheEditor) {
    setPage({}, {emptyTextBoxAt("t", 100, 100), emptyTextBoxAt("locked", 300, 100, true)});
    controller_.setTool(BoardTool::text);
    struct Row {
        const char* name;
        QPointF press;
        QPointF release;
        const char* focused;
        const char* edits;
    };
    // The editor gets the place of the press, not of the release: the tap that moved to x = 164
    // still reports 150. After a move of 15 px the box keeps its focus, but no editor opens.
    const Row rows[] = {
        {"tap on the box", {150, 120}, {150, 120}, "t", "text t 150,120"},
        {"6 px outside it", {94, 120}, {94, 120}, "t", "text t 94,120"},
        {"7 px outside it", {93, 120}, {93, 120}, "", "text new 93,120"},
        {"a locked box is not focused", {350, 120}, {350, 120}, "", "text new 350,120"},
        {"moved 14 px is still a tap", {150, 120}, {164, 120}, "t", "text t 150,120"},
        {"moved 15 px is not", {150, 120}, {165, 120}, "t", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        edits_.clear();
        // Unfocused, so that no press lands on the handles of the last box.
        controller_.setSelection({}, {});
        controller_.handlePointerDown(row.press, 1);
        controller_.handlePointerMove(row.release, 1);
        controller_.handlePointerUp();
        EXPECT_EQ(controller_.paint().focusedElementId.value_or(QString()),
                  QString::fromLatin1(row.focused));
        EXPECT_EQ(edits_.join(u';'), QString::fromLatin1(row.edits));
    }
}

TEST_F(SelectionTest, SelectionQueries) {
    setPage(
        {strokeThrough("s", {{0, 0}, {10, 10}}), strokeThrough("l", {{50, 50}, {60, 60}}, 0, true)},
        {lockablePicture("p", 100, 100, 20, 10), lockablePicture("q", 200, 0, 10, 10, true)});
    controller_.setView({5, 5}, 2);
    controller_.setSelection({QStringLiteral("s")}, {QStringLiteral("p")});
    // The stroke from (0, 0) reaches out to -1 and the picture ends at (120, 110), which gives a
    // size of 121 by 111.
    EXPECT_EQ(controller_.selectionBounds(), QRectF(-1, -1, 121, 111));  // half a width of 2
    // Each corner is multiplied by the zoom of 2 and moved by the pan of 5: -1 × 2 + 5 = 3, while
    // the size just doubles to 242 by 222.
    EXPECT_EQ(controller_.selectionScreenBounds(), QRectF(3, 3, 242, 222));
    // One element is selected, but so is a stroke, and that already rules out a single selected
    // element.
    EXPECT_FALSE(controller_.singleSelectedElementId());
    EXPECT_FALSE(controller_.isSelectionAllLocked());
    controller_.setSelection({QStringLiteral("l")}, {QStringLiteral("q")});
    EXPECT_TRUE(controller_.isSelectionAllLocked());
    EXPECT_FALSE(controller_.hasUnlockedSelection());
    controller_.setSelection({}, {QStringLiteral("q")});
    EXPECT_EQ(controller_.singleSelectedElementId(), QStringLiteral("q"));
    // The element is locked, so this query gives null, although the id query above still reports
    // it.
    EXPECT_EQ(controller_.singleSelectedUnlockedElement(), nullptr);
    controller_.setSelection({}, {QStringLiteral("p")});
    ASSERT_NE(controller_.singleSelectedUnlockedElement(), nullptr);
    // Nothing else lies over p, so the count of 1 includes the selected element itself.
    EXPECT_EQ(controller_.overlapCountAtSelection(), 1);
    // Ids that are not on the page may be selected; they contribute nothing, and there are no
    // bounds to report.
    controller_.setSelection({QStringLiteral("gone")}, {QStringLiteral("gone too")});
    EXPECT_FALSE(controller_.selectionBounds());
}

TEST(ElementHits, RectanglesAndSegmentsAndRotatedBoxes) {
    const QRectF rect(0, 0, 10, 10);
    EXPECT_TRUE(segmentTouchesRect({-5, 5}, {15, 5}, rect));    // through it
    EXPECT_TRUE(segmentTouchesRect({-5, 10}, {15, 10}, rect));  // along its bottom edge
    EXPECT_FALSE(segmentTouchesRect({-5, 11}, {15, 11}, rect));
    // On this segment x + y is -1 throughout, so it passes just outside the corner at (0, 0). The
    // next one has x + y = 0 and goes exactly through it, and touching counts.
    EXPECT_FALSE(segmentTouchesRect({-5, 4}, {4, -5}, rect));  // past the corner
    EXPECT_TRUE(segmentTouchesRect({-5, 5}, {5, -5}, rect));   // touches the corner

    ImageElement turned(QStringLiteral("r"), 0, 40, 100, 20, QStringLiteral("a.png"), QString(), 10,
                        10, false, 90);
    // Turned a quarter about (50, 50) it stands from x 40 to 60, y 0 to 100.
    EXPECT_TRUE(pointInElement(turned, {50, 5}));
    EXPECT_FALSE(pointInElement(turned, {5, 50}));
    // The left edge stands at x = 40, so the point is 2 units outside and is let in by the margin
    // of 3.
    EXPECT_TRUE(pointInElement(turned, {38, 50}, 3));
}

TEST(ElementHits, OnlyPicturesShapesAndConnectorsAreHitTopmostFirst) {
    auto text = std::make_shared<TextElement>();
    text->id = QStringLiteral("t");
    text->width = 300;
    text->height = 300;
    const auto connector = std::make_shared<ConnectorElement>(
        QStringLiteral("c"), ConnectorEnd{0, 100}, ConnectorEnd{300, 100}, ConnectorStyle::straight,
        false, 0xFF000000, 4.0);
    // The list runs from bottom to top and the result from top to bottom, so h comes before p in
    // what follows. The text box is not reported at any of the points.
    const QList<ElementPtr> elements{lockablePicture("p", 0, 0, 200, 200), connector,
                                     plainShapeAt("h", 0, 0), text, threeRowTable("b", 0, 0)};
    // The ids are joined in the order the hit test returns them, so the comparisons check the
    // stacking order as well as the hits.
    const auto ids = [&](QPointF at, double zoom) {
        QStringList found;
        for (const ElementPtr& e : hitTestElements(elements, at, zoom)) {
            found << e->id;
        }
        return found.join(u',');
    };
    EXPECT_EQ(ids({10, 10}, 1), QString()) << "the table is painted over them";
    EXPECT_EQ(ids({150, 10}, 1), QStringLiteral("h,p"));
    // The connector reaches 12 screen pixels plus half its width: 8 units at zoom 2.
    EXPECT_EQ(ids({10, 108}, 2), QStringLiteral("h,c,p"));
    // At zoom 2 the 12 px are 6 units, and half of the width of 4 adds 2. The line is at y = 100,
    // so 108 is the last hit and 108.5 drops the connector while the shape and the picture stay.
    EXPECT_EQ(ids({10, 108.5}, 2), QStringLiteral("h,p"));
    EXPECT_EQ(ids({250, 50}, 1), QString());  // only the text box and the table are there
    EXPECT_EQ(ids({200, 10}, 1), QString());  // right edges are outside
}

}  // namespace
}  // namespace velnor
