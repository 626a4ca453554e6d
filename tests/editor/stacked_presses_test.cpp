// Presses where elements lie over one another go to the one the board paints on top: mouse
// clicks sent to the canvas's window as the platform sends them, and the drawn canvas
// showing what was under the pointer. New elements do not land on one already there.
#include "editor/board_additions.h"
#include "editor/board_canvas.h"
#include "editor/board_controller.h"
#include "editor/board_pictures.h"
#include "editor/element_hits.h"
#include "editor/shapes.h"
#include "editor/test_elements.h"

#include "support/editor_fixture.h"
#include "support/png_bytes.h"
#include "support/run_sync.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace velnor {
namespace {

constexpr Argb kStarRed = 0xFFE53935;
constexpr Argb kNoteYellow = 0xFFFFF176;
constexpr Argb kNotePink = 0xFFF8BBD0;

// Width and height keep the element's defaults, 160 x 110, and the tests' coordinates count on
// that: at (40, 40) the box ends at (200, 150).
ElementPtr starAt(const char* id, double x, double y) {
    auto star = std::make_shared<ShapeElement>();
    star->id = QString::fromLatin1(id);
    star->shape = ShapeKind::rect;  // filled all over its box, so any covered point shows it
    star->fill = kStarRed;
    star->x = x;
    star->y = y;
    return star;
}

// The text must not be empty, because a note without text paints nothing and so hides nothing. The
// width stays at its default of 220.
ElementPtr noteAt(const char* id, double x, double y, Argb colour = kNoteYellow) {
    auto note = std::make_shared<StickyNote>();
    note->id = QString::fromLatin1(id);
    note->text = u"ملاحظة"_qs;
    note->noteColor = colour;
    note->x = x;
    note->y = y;
    note->height = 176;
    return note;
}

ElementPtr equationAt(const char* id, double x, double y) {
    return std::make_shared<ImageElement>(QString::fromLatin1(id), x, y, 200, 100,
                                          QStringLiteral("eq.png"), QString(), 400, 200, false, 0,
                                          std::nullopt, std::nullopt, QStringLiteral("x^2"));
}

// Each channel may differ by up to 23, and alpha is ignored. The test colours stay distinct: the
// yellow and pink notes are 54 apart in green (241 and 187), and the star's green is only 57.
bool nearColour(QColor seen, Argb wanted) {
    const QColor w = QColor::fromRgba(wanted);
    return std::abs(seen.red() - w.red()) < 24 && std::abs(seen.green() - w.green()) < 24 &&
           std::abs(seen.blue() - w.blue()) < 24;
}

class StackedPressTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    // The callbacks turn each request to edit into a line of text, so a test can compare what was
    // opened, and in what order, with one string. A text request without an element is logged as
    // "text new". The window must be exposed before any test runs, since clicks go to its window
    // handle and colours are read from the canvas.
    StackedPressTest() {
        controller_.setOnEditText([this](TextElement* e, QPointF) {
            edits_ << QStringLiteral("text ") + (e ? e->id : QStringLiteral("new"));
        });
        controller_.setOnEditShape(
            [this](ShapeElement* e) { edits_ << QStringLiteral("shape ") + e->id; });
        controller_.setOnEditTableCell([this](TableElement* e, int row, int column) {
            edits_ << QStringLiteral("cell %1 %2,%3").arg(e->id).arg(row).arg(column);
        });
        canvas_.resize(600, 400);
        canvas_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&canvas_));
    }

    void setPage(QList<ElementPtr> elements) {
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage({}, std::move(elements)));
        controller_.replacePages(std::move(pages), 0);
        // With the view at the origin and zoom 1, a window position and a board position are the
        // same numbers, which the click points in the tests rely on.
        controller_.setView({0, 0}, 1);
    }
    // Starts afresh: nothing selected or remembered, and no tap counts as a second one.
    void freshPress(BoardTool tool) {
        controller_.setTool(tool);
        controller_.setSelection({}, {});
        clock_.advanceMicros(2'000'000);
        // Cleared last, so that the log holds only what the coming press causes.
        edits_.clear();
    }
    void click(QPoint at) { QTest::mouseClick(canvas_.windowHandle(), Qt::LeftButton, {}, at); }
    QString selected() const {
        QStringList ids(controller_.paint().selectedElementIds.cbegin(),
                        controller_.paint().selectedElementIds.cend());
        // A QSet has no fixed order, so the ids are sorted to make the joined text comparable. No
        // selection gives an empty string.
        ids.sort();
        return ids.join(u',');
    }
    QColor drawnAt(QPoint at) { return canvas_.grab().toImage().pixelColor(at); }

    // Members are built in this order, so pen_ exists before canvas_ is built with it, and canvas_
    // is destroyed before pen_.
    PenSettings pen_;
    BoardCanvas canvas_{sharedController_, pen_};
    QStringList edits_;
};

TEST_F(StackedPressTest, AClickOnANoteNeverPicksTheShapeHiddenUnderIt) {
    // The star lies from (40, 40) to (200, 150); the note over its right part from x 120.
    const QPoint onNote(160, 130);
    // Left of the note's edge at x 120, so only the star covers it. The other point, (160, 130),
    // is inside both boxes.
    const QPoint besideNote(70, 95);
    struct Row {
        const char* name;
        BoardTool tool;
        SelectFilter filter;
        QPoint at;
        const char* selection;
        bool starSelected = false;  // before the click
    };
    // An empty selection is expected where the note is on top but may not be picked. The shapes
    // filter is the telling case: the star passes it and lies under the pointer, yet the press
    // must not fall through to it. The rows with the star already selected check that an old
    // selection does not let the hidden star keep the press.
    const Row rows[] = {
        {"pan tool on the note", BoardTool::pan, SelectFilter::all, onNote, ""},
        {"pan tool on the note, the star selected", BoardTool::pan, SelectFilter::all, onNote, "",
         true},
        {"lasso on the note, shapes only", BoardTool::lasso, SelectFilter::shapes, onNote, ""},
        {"lasso on the note, images only", BoardTool::lasso, SelectFilter::images, onNote, ""},
        {"lasso on the note", BoardTool::lasso, SelectFilter::all, onNote, "note"},
        {"lasso on the note, the star selected", BoardTool::lasso, SelectFilter::all, onNote,
         "note", true},
        {"pan tool on the star beside it", BoardTool::pan, SelectFilter::all, besideNote, "star"},
        {"lasso on the star beside it", BoardTool::lasso, SelectFilter::all, besideNote, "star"},
    };
    // The star comes later in the list than the note, and the other way round: either way
    // the note is painted over it.
    for (const bool starLast : {true, false}) {
        const ElementPtr star = starAt("star", 40, 40);
        const ElementPtr note = noteAt("note", 120, 60);
        setPage(starLast ? QList<ElementPtr>{note, star} : QList<ElementPtr>{star, note});
        freshPress(BoardTool::pan);
        // These two checks tie the expected selections to what is really painted; if they failed,
        // the rows below would prove nothing.
        ASSERT_TRUE(nearColour(drawnAt(onNote), kNoteYellow)) << "the note is what shows there";
        ASSERT_TRUE(nearColour(drawnAt(besideNote), kStarRed));
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << (starLast ? ", star last" : ""));
            settings_.selectFilter = row.filter;
            freshPress(row.tool);
            if (row.starSelected) {
                controller_.setSelection({}, {QStringLiteral("star")});
            }
            click(row.at);
            EXPECT_EQ(selected(), QString::fromLatin1(row.selection));
            EXPECT_EQ(star->x, 40) << "nothing was dragged";
        }
        settings_.selectFilter = SelectFilter::all;
    }
}

TEST_F(StackedPressTest, ADoubleClickInATableCellEditsTheCellNotThePictureUnderIt) {
    // Cells of 120 x 44 from (100, 100); the middle cell of the second row is under (280, 166).
    const QPoint inCell(280, 166);
    for (const bool tableLast : {true, false}) {
        SCOPED_TRACE(tableLast ? "table added last" : "equation added last");
        const ElementPtr table = makeTable(3, QStringLiteral("table"), 3, 100, 100);
        // Spans (150, 110) to (350, 210), so the clicked point lies in the equation as well as in
        // the table.
        const ElementPtr equation = equationAt("equation", 150, 110);
        setPage(tableLast ? QList<ElementPtr>{equation, table}
                          : QList<ElementPtr>{table, equation});
        freshPress(BoardTool::pan);
        click(inCell);
        EXPECT_EQ(selected(), QStringLiteral("table")) << "the equation's tool bar never shows";
        // Without this pause the single click above could count as the first half of the double
        // click.
        freshPress(BoardTool::pan);
        QTest::mouseDClick(canvas_.windowHandle(), Qt::LeftButton, {}, inCell);
        EXPECT_EQ(edits_.join(u';'), QStringLiteral("cell table 1,1"));
        EXPECT_EQ(selected(), QStringLiteral("table"));
        EXPECT_EQ(table->x, 100);
        EXPECT_EQ(equation->x, 150);

        // The double click's own second press leaves no grab or pan behind: the pen writes.
        freshPress(BoardTool::pen);
        // Row y 300 is below both the table, which ends at 232, and the equation, so the drag
        // starts on bare page. A grab left behind would move something instead of writing, and a
        // leftover pan would change the offset.
        QTest::mousePress(canvas_.windowHandle(), Qt::LeftButton, {}, QPoint(20, 300));
        QTest::mouseMove(canvas_.windowHandle(), QPoint(60, 300));
        QTest::mouseMove(canvas_.windowHandle(), QPoint(100, 300));
        QTest::mouseRelease(canvas_.windowHandle(), Qt::LeftButton, {}, QPoint(100, 300));
        EXPECT_EQ(controller_.currentPageStrokes().size(), 1);
        EXPECT_EQ(controller_.paint().panOffset, QPointF(0, 0));
    }
}

TEST_F(StackedPressTest, TheTextToolOnATableOverANoteWritesANewBox) {
    setPage({noteAt("note", 100, 100), makeTable(2, QStringLiteral("table"), 2, 150, 150)});
    freshPress(BoardTool::text);
    // The note spans (100, 100) to (320, 276) and lies under this point too, but the table on top
    // keeps the tool from opening the note's text.
    click({200, 170});  // on the table, over the note
    EXPECT_EQ(edits_.join(u';'), QStringLiteral("text new"));
    EXPECT_FALSE(controller_.paint().focusedElementId);
    freshPress(BoardTool::text);
    click({120, 120});  // on the note beside the table
    EXPECT_EQ(edits_.join(u';'), QStringLiteral("text note"));
}

TEST_F(StackedPressTest, AdditionsInARowStepAsidePasteByPaste) {
    controller_.setViewport(QSizeF(600, 400));
    insertStickyNoteAt(controller_, additionTargetPoint(controller_), u"أولى"_qs, kNotePink);
    insertStickyNoteAt(controller_, additionTargetPoint(controller_), u"ثانية"_qs, kNoteYellow);
    insertStickyNoteAt(controller_, additionTargetPoint(controller_), u"ثالثة"_qs, kNoteYellow);
    const QList<ElementPtr>& elements = controller_.currentPageElements();
    ASSERT_EQ(elements.size(), 3);
    const QPointF first(elements[0]->x, elements[0]->y);
    // Half of 220 x 176 taken from the view's centre (300, 200) gives (190, 112).
    EXPECT_EQ(first, QPointF(190, 112)) << "the first one is centred in the view";
    EXPECT_EQ(QPointF(elements[1]->x, elements[1]->y), first + QPointF(24, 24));
    // Both the centre and the first step are taken by now, so the third note goes two steps of 24
    // along.
    EXPECT_EQ(QPointF(elements[2]->x, elements[2]->y), first + QPointF(48, 48));
    // Ten units in from the first corner is (200, 122), outside the second note, which starts at
    // (214, 136). Only the first note is pink.
    EXPECT_TRUE(nearColour(drawnAt(first.toPoint() + QPoint(10, 10)), kNotePink))
        << "the first note's corner still shows";

    // Another kind centred on the same spot steps aside too; an element elsewhere changes
    // nothing.
    setPage({noteAt("note", 190, 112)});
    // The 240 x 88 table would start at (180, 156), not at the note's corner (190, 112), yet it
    // still steps aside: what coincides is the centre.
    insertTableAt(controller_, additionTargetPoint(controller_), 2, 2);
    addShapeAt(controller_, ShapeKind::star, QPointF(500, 50));
    const QList<ElementPtr>& now = controller_.currentPageElements();
    ASSERT_EQ(now.size(), 3);
    EXPECT_EQ(QPointF(now[1]->x, now[1]->y), QPointF(300 - 120, 200 - 44) + QPointF(24, 24));
    // Half of 160 x 110 from (500, 50), with no step. The negative y shows that the shape is not
    // pushed back into the view.
    EXPECT_EQ(QPointF(now[2]->x, now[2]->y), QPointF(420, -5));

    // Equations are centred in the view as well.
    setPage({});
    PreparedImage equation;
    equation.assetName = QStringLiteral("eq.png");
    equation.bytes = test::pngBytes(8, 8, Qt::black);
    // The shown height follows from these sizes, not from the 8 x 8 bytes: 100 wide at 2:1 is 50
    // high, so the centred corner is (300 - 50, 200 - 25).
    equation.pixelWidth = 200;
    equation.pixelHeight = 100;
    equation.displayWidth = 100;
    equation.latex = QStringLiteral("x^2");
    test::runSync(controller_.placePreparedImages({equation}));
    // The first placement has to be finished before this one starts, or there would be no equation
    // on the page to step aside from.
    test::runSync(controller_.placePreparedImages({equation}));
    const QList<ElementPtr>& equations = controller_.currentPageElements();
    ASSERT_EQ(equations.size(), 2);
    EXPECT_EQ(QPointF(equations[0]->x, equations[0]->y), QPointF(250, 175));
    EXPECT_EQ(QPointF(equations[1]->x, equations[1]->y), QPointF(274, 199));
}

TEST(ElementHits, TheTopmostElementIsTheOnePaintedLast) {
    // In list order: a table, a note, a picture and a shape, all from (0, 0).
    const QList<ElementPtr> elements{
        makeTable(1, QStringLiteral("table"), 1, 0, 0),  // 120 x 44
        noteAt("note", 0, 0),                            // 220 x 176
        std::make_shared<ImageElement>(QStringLiteral("picture"), 0, 0, 400, 400,
                                       QStringLiteral("a.png"), QString(), 10, 10),
        starAt("shape", 0, 0),  // 160 x 110
    };
    // Gives an empty id when nothing lies at the point, so a miss can be compared like a hit.
    const auto top = [&](QPointF at) {
        const ElementPtr found = topmostElementAt(elements, at, 1);
        return found ? found->id : QString();
    };
    const auto hits = [&](QPointF at) {
        QStringList ids;
        for (const ElementPtr& e : hitTestElements(elements, at, 1)) {
            ids << e->id;
        }
        return ids.join(u',');
    };
    EXPECT_EQ(top({10, 10}), QStringLiteral("table")) << "tables are painted last of all";
    EXPECT_EQ(top({150, 100}), QStringLiteral("note"));
    // The two lookups differ here: topmostElementAt names the note itself, while hitTestElements
    // leaves the note out and also drops what it hides.
    EXPECT_EQ(hits({150, 100}), QString()) << "the note covers the shape and the picture";
    EXPECT_EQ(top({300, 300}), QStringLiteral("picture"));
    EXPECT_EQ(top({500, 500}), QString());
    // The shape is painted over the picture that comes after it in the list.
    const QList<ElementPtr> uncovered{elements[3], elements[2]};
    // Both elements cover the point and nothing hides them, so both are returned, the one painted
    // on top first.
    EXPECT_EQ(hitTestElements(uncovered, {150, 100}, 1).size(), 2);
    EXPECT_EQ(hitTestElements(uncovered, {150, 100}, 1).first()->id, QStringLiteral("shape"));
    // A note without text paints nothing, so it covers nothing.
    auto blank = std::static_pointer_cast<StickyNote>(noteAt("blank", 0, 0));
    blank->text.clear();
    EXPECT_EQ(topmostElementAt({elements[3], blank}, {10, 10}, 1)->id, QStringLiteral("shape"));
}

}  // namespace
}  // namespace velnor
