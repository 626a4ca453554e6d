// The answers of the element dialogs and the add menu's notes and tables, applied to the
// current page by id, each one undo step or none.
#include "editor/element_edits.h"
#include "editor/board_additions.h"

#include "editor/board_controller.h"
#include "editor/table_selection.h"
#include "editor/text_tool.h"
#include "model/board_json.h"
#include "render/element_painters.h"
#include "support/editor_fixture.h"
#include "support/elements.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace velnor {
namespace {

// A table of 44-unit rows and 120-unit columns, all cells empty.
std::shared_ptr<TableElement> emptyTable(int rows, int columns, bool locked = false) {
    // The column count goes in before the id and the row count after it. Swapping the two would
    // still compile and would quietly turn the table on its side, which the 2 by 2 cases could not
    // notice.
    auto t = makeTable(columns, QStringLiteral("t"), rows, 10, 20);
    t->locked = locked;
    return t;
}

// The fit comes last because it measures the text already set. The box then starts at the size its
// text needs, so a later change of height is due to the edit alone.
std::shared_ptr<TextElement> fittedTextBox(const char* id, const char* text) {
    auto box = std::make_shared<TextElement>();
    box->id = QString::fromLatin1(id);
    box->text = QString::fromUtf8(text);
    box->x = 50;
    box->y = 60;
    fitTextElementSize(*box);
    return box;
}

// The width of 220 is the one a newly inserted note has in these tests; the fit follows once both
// width and text are set.
std::shared_ptr<StickyNote> note(const char* id, const char* text) {
    auto n = std::make_shared<StickyNote>();
    n->id = QString::fromLatin1(id);
    n->text = QString::fromUtf8(text);
    n->width = 220;
    fitTextElementSize(*n);
    return n;
}

// A cell text that the table painter lays out `lines` lines high.
QString linesOfText(int lines) {
    // Joining puts a break only between the parts, so three lines give "x\nx\nx" with no empty
    // fourth line, and one line gives a plain "x".
    QStringList parts;
    for (int i = 0; i < lines; ++i) {
        parts << QStringLiteral("x");
    }
    return parts.join(u'\n');
}

// Measures with the painter's own layout at the width the column leaves for text, so the tests
// hold no font heights of their own. The result is the text alone; callers add the 12 units that a
// row needs beyond it.
double cellTextHeight(const TableElement& table, const QString& text, int column = 0) {
    return layoutTableCellText(table, text, std::nullopt, false,
                               tableCellLayoutWidth(table.colWidths[column]))
        ->height();
}

// Each test puts elements on a page with show, calls the edit functions by element id and reads
// the result back from the controller. Comparing pageJson before and after covers the written
// fields at once, while steps tells whether an answer was recorded.
class ElementEditsTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    // Replaces the whole board with one page. Tests call it again between cases and then expect
    // steps to count from zero, so each case must begin with an empty undo history.
    void show(QList<ElementPtr> elements) {
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage({}, std::move(elements)));
        controller_.replacePages(std::move(pages), 0);
    }
    // Converted to unsigned so that it compares with 0u and 1u without mixing signs.
    std::size_t steps() { return std::size_t(controller_.undoDepth()); }
    // The page's elements as the file writes them, in order.
    QByteArray pageJson() {
        QByteArray text;
        for (const ElementPtr& e : controller_.currentPageElements()) {
            text += elementToJson(*e) + '\n';
        }
        return text;
    }
    // Looks the table up on each call, so a caller reads what the page holds after an undo or redo
    // and not the object it once handed to show. The table must be the first element on the page,
    // since the result is dereferenced unchecked.
    TableElement& tableOnPage() {
        return *elementAs<TableElement>(controller_.currentPageElements().first().get());
    }
    // The ids come in page order, so comparing the list also checks that an element kept its
    // place.
    QStringList ids() {
        QStringList list;
        for (const ElementPtr& e : controller_.currentPageElements()) {
            list << e->id;
        }
        return list;
    }
};

TEST_F(ElementEditsTest, ACellGrowsItsRowToFitAndNeverShrinksIt) {
    auto t = emptyTable(2, 2);
    // With the header off, both rows are plain ones and cellTextHeight measures them alike.
    t->header = false;
    show({t});
    // The smallest number of lines whose text needs more than the 44-unit row.
    int lines = 1;
    // Finds the line count at run time because the line height depends on the font in use. With
    // 16-unit lines, one line needs 28 and two need exactly 44, which still fits; three need 60
    // and end the loop.
    while (cellTextHeight(*t, linesOfText(lines)) + 12 <= 44) {
        ++lines;
    }
    const QString text = linesOfText(lines);
    const double needed = cellTextHeight(*t, text) + 12;
    ASSERT_GT(needed, 44);
    // An empty row requires 20 but stays 44 high: the requirement is a lower bound for the row,
    // not a height it is set to.
    EXPECT_DOUBLE_EQ(requiredRowHeight(*t, 1), 20) << "an empty row";

    const QByteArray empty = pageJson();
    setTableCellText(controller_, QStringLiteral("t"), 1, 0, text);
    ASSERT_EQ(steps(), 1u);
    // Taken before the undo, so that the redo can be held against the exact bytes of the first
    // edit, row height and table height included.
    const QByteArray grown = pageJson();
    controller_.undo();
    EXPECT_EQ(pageJson(), empty) << "undo gives back the cell and the row";
    controller_.redo();
    EXPECT_EQ(pageJson(), grown);
    EXPECT_EQ(tableOnPage().cells[1][0], text);
    EXPECT_DOUBLE_EQ(tableOnPage().rowHeights[1], needed);
    EXPECT_DOUBLE_EQ(tableOnPage().rowHeights[0], 44);
    // Two rows of 44 make 88. If the text needs 60, row 1 grows by 16 and the table becomes 104
    // high.
    EXPECT_DOUBLE_EQ(tableOnPage().height, 88 + (needed - 44)) << "the table grows by as much";
    EXPECT_DOUBLE_EQ(requiredRowHeight(tableOnPage(), 1), needed);

    // The same text again in a row tall enough: nothing is recorded.
    setTableCellText(controller_, QStringLiteral("t"), 1, 0, text);
    EXPECT_EQ(steps(), 1u);

    // Clearing it keeps the row's height.
    setTableCellText(controller_, QStringLiteral("t"), 1, 0, QString());
    // Clearing is recorded because the text changes, although no height does.
    EXPECT_EQ(steps(), 2u);
    EXPECT_EQ(tableOnPage().cells[1][0], QString());
    EXPECT_DOUBLE_EQ(tableOnPage().rowHeights[1], needed);

    // A text needing more than 988 stops at exactly 1000.
    setTableCellText(controller_, QStringLiteral("t"), 0, 1, linesOfText(200));
    // Proves that 200 lines really exceed the limit; otherwise the next check would say nothing
    // about it. The limit of 1000 includes the 12 units around the text, hence 988 for the text
    // itself.
    EXPECT_GT(cellTextHeight(*t, linesOfText(200), 1) + 12, 1000);
    EXPECT_DOUBLE_EQ(tableOnPage().rowHeights[0], 1000);

    // The first undo takes back the 200 lines and the second the clearing, which leaves the state
    // after the very first edit.
    controller_.undo();
    controller_.undo();
    EXPECT_EQ(tableOnPage().cells[1][0], text) << "each answer is its own step";
}

TEST_F(ElementEditsTest, ACellOutsideTheTableOrALockedTableChangesNothing) {
    // Row and column are passed on unchanged. In a 2 by 2 table index 2 is the first one past the
    // end, so these cases sit right at the limits.
    struct Case {
        const char* name;
        int row;
        int column;
    } cases[] = {
        {"row past the end", 2, 0}, {"column past the end", 0, 2},      {"negative row", -1, 0},
        {"negative column", 0, -1}, {"short row's missing cell", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = emptyTable(2, 2);
        // Row 1 now has one cell while the table still has two column widths. Cell (1, 1)
        // therefore passes a check against the columns and fails only one against the row's own
        // cells.
        t->cells[1] = QStringList{QStringLiteral("only")};  // a row with fewer cells
        show({t});
        const QByteArray before = elementToJson(*t);
        // Eight lines would also raise the row, so an edit that skipped the text but still resized
        // the table would show up in the JSON.
        setTableCellText(controller_, QStringLiteral("t"), c.row, c.column, linesOfText(8));
        EXPECT_EQ(elementToJson(tableOnPage()), before);
        EXPECT_EQ(steps(), 0u);
        // Asks for row -1 in the negative row case and for row 5 in the others. Neither exists in
        // a table of two rows, and both must give the same 20 as an empty row, without reading out
        // of range.
        EXPECT_DOUBLE_EQ(requiredRowHeight(tableOnPage(), c.row < 0 ? c.row : 5), 20);
    }

    // The short row's own cell is written, and its height counts only the cells it has.
    auto t = emptyTable(2, 2);
    t->cells[1] = QStringList{QStringLiteral("only")};
    show({t});
    setTableCellText(controller_, QStringLiteral("t"), 1, 0, QStringLiteral("kept"));
    EXPECT_EQ(tableOnPage().cells[1], QStringList{QStringLiteral("kept")});

    // A table that lost its rows while the dialog was open.
    show({emptyTable(1, 2)});
    // The dialog's row 2 was valid in a larger table; the one now on the page has only row 0.
    setTableCellText(controller_, QStringLiteral("t"), 2, 0, QStringLiteral("late"));
    EXPECT_EQ(steps(), 0u);

    // Locked by the time the answer comes, or read-only, or gone.
    show({emptyTable(2, 2, /*locked=*/true)});
    setTableCellText(controller_, QStringLiteral("t"), 0, 0, QStringLiteral("no"));
    EXPECT_EQ(tableOnPage().cells[0][0], QString());
    show({emptyTable(2, 2)});
    controller_.setReadOnly(true);
    setTableCellText(controller_, QStringLiteral("t"), 0, 0, QStringLiteral("no"));
    // Lifted again before the last call, so that the unknown id alone is what stops it.
    controller_.setReadOnly(false);
    setTableCellText(controller_, QStringLiteral("gone"), 0, 0, QStringLiteral("no"));
    EXPECT_EQ(tableOnPage().cells[0][0], QString());
    EXPECT_EQ(steps(), 0u);
}

TEST_F(ElementEditsTest, ClearingATextBoxOrNoteDeletesItAndUndoPutsItBackInPlace) {
    for (const bool sticky : {false, true}) {
        SCOPED_TRACE(sticky ? "note" : "text box");
        // One branch is converted to ElementPtr because the two helpers return different pointer
        // types, and the conditional needs a common one.
        ElementPtr edited = sticky ? ElementPtr(note("e", "hello")) : fittedTextBox("e", "hello");
        show({test::shapeAt("a", QRectF(0, 0, 10, 10)), edited,
              test::shapeAt("b", QRectF(0, 0, 10, 10))});
        // Selected and focused first, so that the deletion has something to clear; without this
        // the checks on focus and selection would pass for any outcome.
        controller_.setSelection({}, {QStringLiteral("e")}, QStringLiteral("e"));
        const QByteArray before = pageJson();
        if (sticky) {
            // Spaces and a line break count as blank, so the note is deleted and the colour passed
            // along has no effect.
            applyStickyNoteEdit(controller_, QStringLiteral("e"), QStringLiteral("  \n "),
                                0xFF90CAF9);
        } else {
            applyTextEdit(controller_, QStringLiteral("e"), QStringLiteral("  \n "));
        }
        EXPECT_EQ(ids(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        ASSERT_EQ(steps(), 1u);
        EXPECT_FALSE(controller_.paint().focusedElementId) << "it was the focused element";
        EXPECT_TRUE(controller_.paint().selectedElementIds.isEmpty());
        controller_.undo();
        EXPECT_EQ(pageJson(), before);
        EXPECT_EQ(ids(),
                  (QStringList{QStringLiteral("a"), QStringLiteral("e"), QStringLiteral("b")}));
        // A note is read as a TextElement too, so one check serves both kinds. It expects the old
        // text, because undo must not bring the element back with the blank answer in it.
        EXPECT_EQ(elementAs<TextElement>(controller_.currentPageElements()[1].get())->text,
                  QStringLiteral("hello"));
    }
}

TEST_F(ElementEditsTest, TextsKeepTheirSpacesAndShapesTrimTheirs) {
    auto box = fittedTextBox("tx", "a");
    auto n = note("st", "a");
    auto shape = test::shapeAt("sh", QRectF(0, 0, 100, 80));
    show({box, n, shape});
    // Copied as a number because the edit changes this same box, as the next checks on box show;
    // reading box->height later would give the new height.
    const double oneLine = box->height;

    applyTextEdit(controller_, QStringLiteral("tx"), QStringLiteral("  two\nlines  "));
    EXPECT_EQ(box->text, QStringLiteral("  two\nlines  "));
    EXPECT_GT(box->height, oneLine) << "the box is fitted to its text";
    applyStickyNoteEdit(controller_, QStringLiteral("st"), QStringLiteral(" note "), 0xFF90CAF9);
    EXPECT_EQ(n->text, QStringLiteral(" note "));
    EXPECT_EQ(n->noteColor, 0xFF90CAF9u);
    applyShapeEdit(controller_, QStringLiteral("sh"),
                   ShapeEditResult{QStringLiteral("  in  "), std::nullopt, 0xFFD32F2F, 6});
    EXPECT_EQ(shape->text, QStringLiteral("in"));
    EXPECT_FALSE(shape->fill);
    EXPECT_EQ(shape->stroke, 0xFFD32F2Fu);
    EXPECT_DOUBLE_EQ(shape->strokeWidth, 6);
    // One step for each of the three elements edited so far.
    EXPECT_EQ(steps(), 3u);

    // A blank shape text leaves the shape, without text.
    applyShapeEdit(controller_, QStringLiteral("sh"),
                   ShapeEditResult{QStringLiteral("   "), Argb(0xFFFFF176), 0xFF14213D, 3});
    EXPECT_EQ(ids().size(), 3);
    EXPECT_EQ(shape->text, QString());
    EXPECT_EQ(shape->fill, Argb(0xFFFFF176));
    // Takes back the blank edit, the fourth one, which leaves three steps for the last check to
    // compare with.
    controller_.undo();
    EXPECT_EQ(elementAs<ShapeElement>(controller_.currentPageElements()[2].get())->text,
              QStringLiteral("in"));

    // By id and kind only: a note id given to the shape edit, or a text box to the note's.
    applyShapeEdit(controller_, QStringLiteral("st"), ShapeEditResult{});
    // An empty text would delete the box if the id alone decided, so the count of three elements
    // shows that the kind is checked as well.
    applyStickyNoteEdit(controller_, QStringLiteral("tx"), QString(), 0xFF000000);
    EXPECT_EQ(ids().size(), 3);
    EXPECT_EQ(steps(), 3u);
}

TEST_F(ElementEditsTest, ABoardThatBecameReadOnlyTakesNoAnswer) {
    auto box = fittedTextBox("tx", "a");
    auto shape = test::shapeAt("sh", QRectF(0, 0, 100, 80));
    show({box, shape});
    // Set after the page is shown, as when a board turns read-only while a dialog is open.
    controller_.setReadOnly(true);
    applyTextEdit(controller_, QStringLiteral("tx"), QStringLiteral("b"));
    // On a writable board this would delete the box, so the read-only check has to cover the
    // deleting path as well as the writing one.
    applyTextEdit(controller_, QStringLiteral("tx"), QString());
    applyShapeEdit(controller_, QStringLiteral("sh"),
                   ShapeEditResult{QStringLiteral("x"), std::nullopt, 0xFF14213D, 3});
    // The additions name no existing element, so no lookup by id can turn them away; they need the
    // read-only check themselves.
    addTextBox(controller_, QPointF(5, 5), QStringLiteral("new"));
    insertStickyNoteAt(controller_, QPointF(5, 5), QStringLiteral("new"), 0xFFFFF176);
    insertTableAt(controller_, QPointF(5, 5), 2, 2);
    EXPECT_EQ(ids(), (QStringList{QStringLiteral("tx"), QStringLiteral("sh")}));
    EXPECT_EQ(box->text, QStringLiteral("a"));
    EXPECT_EQ(shape->text, QString());
    EXPECT_EQ(steps(), 0u);
}

TEST_F(ElementEditsTest, ANewTextBoxTakesTheTextToolsLookAndTheFocus) {
    show({});
    TextTool& tool = controller_.textTool();
    // Set before the box is added, as the new box takes its font size and colour from the tool at
    // that moment.
    tool.textSize = 20;
    tool.textColour = 0xFF1976D2;
    addTextBox(controller_, QPointF(30, 40), QStringLiteral("   "));
    EXPECT_TRUE(ids().isEmpty()) << "spaces only make no box";
    EXPECT_EQ(steps(), 0u);

    addTextBox(controller_, QPointF(30, 40), QStringLiteral(" hi "));
    ASSERT_EQ(ids().size(), 1);
    const auto* box = elementAs<TextElement>(controller_.currentPageElements()[0].get());
    EXPECT_TRUE(box->id.startsWith(u"tx_"));
    // Only the test for blank text ignores spaces; the text that is stored keeps them.
    EXPECT_EQ(box->text, QStringLiteral(" hi "));
    EXPECT_EQ(box->fontFamily, QStringLiteral("Default"));
    EXPECT_DOUBLE_EQ(box->fontSize, 20);
    EXPECT_EQ(box->color, 0xFF1976D2u);
    // The point becomes the box's top left corner, whereas a note or a table is centred on it.
    EXPECT_EQ(QPointF(box->x, box->y), QPointF(30, 40));
    EXPECT_GT(box->width, 0);
    EXPECT_GT(box->height, 0);
    EXPECT_EQ(controller_.paint().focusedElementId, box->id);
    ASSERT_EQ(steps(), 1u);
    // The JSON includes the id, so the redo has to bring back the same box and not make a new one
    // with a fresh id.
    const QByteArray added = pageJson();
    controller_.undo();
    EXPECT_TRUE(ids().isEmpty());
    controller_.redo();
    EXPECT_EQ(pageJson(), added) << "the same box comes back";
}

TEST_F(ElementEditsTest, ANoteIsCentredOnThePointAndBecomesTheEditedElement) {
    show({});
    insertStickyNoteAt(controller_, QPointF(500, 400), QStringLiteral("   "), 0xFFFFF176);
    EXPECT_TRUE(ids().isEmpty());

    insertStickyNoteAt(controller_, QPointF(500, 400), QStringLiteral("short"), 0xFFF8BBD0);
    ASSERT_EQ(ids().size(), 1);
    const auto* n = elementAs<StickyNote>(controller_.currentPageElements()[0].get());
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->id.startsWith(u"st_"));
    // Half of 220 by 176 is 110 by 88, so the point (500, 400) puts the corner at (390, 312).
    EXPECT_EQ(QRectF(n->x, n->y, n->width, n->height), QRectF(390, 312, 220, 176));
    EXPECT_EQ(n->noteColor, 0xFFF8BBD0u);
    EXPECT_EQ(n->color, 0xFF212121u);
    EXPECT_DOUBLE_EQ(n->fontSize, 24);
    EXPECT_EQ(controller_.paint().focusedElementId, n->id);
    EXPECT_EQ(steps(), 1u);
    // Empties the page again, so that the next note is element 0.
    controller_.undo();
    EXPECT_TRUE(ids().isEmpty());

    // A long text grows the note downwards only.
    insertStickyNoteAt(controller_, QPointF(500, 400), linesOfText(12), 0xFFF8BBD0);
    const auto* tall = controller_.currentPageElements()[0].get();
    // The corner is the same as for the short note, so it is worked out from the 176 height and
    // not from the grown one. Centring the grown note would have moved its top up.
    EXPECT_EQ(QPointF(tall->x, tall->y), QPointF(390, 312));
    EXPECT_GT(tall->height, 176);
}

TEST_F(ElementEditsTest, ATableIsClampedCentredAndSelectedAtItsFirstCell) {
    // Asked for against wanted: rows are held between 1 and 30 and columns between 1 and 12, and 3
    // by 4 passes through unchanged.
    struct Case {
        int rows;
        int columns;
        int wantRows;
        int wantColumns;
    } cases[] = {{40, 20, 30, 12}, {0, 0, 1, 1}, {3, 4, 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns);
        show({test::shapeAt("other", QRectF(0, 0, 10, 10))});
        // Another element is selected and focused first, so the checks below show that the new
        // table replaces that selection and does not join it.
        controller_.setSelection({}, {QStringLiteral("other")}, QStringLiteral("other"));
        insertTableAt(controller_, QPointF(1000, 800), c.rows, c.columns);
        ASSERT_EQ(ids().size(), 2);
        const auto* t = elementAs<TableElement>(controller_.currentPageElements()[1].get());
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->id.startsWith(u"tb_"));
        EXPECT_EQ(t->rowHeights.size(), c.wantRows);
        EXPECT_EQ(t->colWidths.size(), c.wantColumns);
        EXPECT_EQ(t->cells.size(), c.wantRows);
        // The last row is checked so that the limits hold for the cells themselves and not just
        // for the lists of heights and widths.
        EXPECT_EQ(t->cells.last().size(), c.wantColumns);
        // For 3 rows by 4 columns the size is 480 by 132, so the table centred on (1000, 800)
        // starts at (760, 734).
        const QSizeF size(120.0 * c.wantColumns, 44.0 * c.wantRows);
        EXPECT_EQ(QRectF(t->x, t->y, t->width, t->height),
                  QRectF(QPointF(1000 - size.width() / 2, 800 - size.height() / 2), size));
        EXPECT_EQ(controller_.paint().selectedElementIds, QSet<QString>{t->id});
        // A new table is selected without focus, unlike a new text box or note; the cell selection
        // points at its first cell instead.
        EXPECT_FALSE(controller_.paint().focusedElementId);
        EXPECT_EQ(controller_.tableSelection().selectedTableId, t->id);
        EXPECT_EQ(controller_.tableSelection().selectedTableRow, 0);
        EXPECT_EQ(controller_.tableSelection().selectedTableColumn, 0);
        EXPECT_EQ(steps(), 1u);
    }
}

TEST_F(ElementEditsTest, TheTargetIsTheMiddleOfTheViewOrTwoHundredBeforeLayout) {
    EXPECT_EQ(additionTargetPoint(controller_), QPointF(200, 200));
    // A width without a height still counts as no layout, so the fixed point stays in use until
    // both are known.
    controller_.setViewport(QSizeF(800, 0));
    EXPECT_EQ(additionTargetPoint(controller_), QPointF(200, 200));
    controller_.setViewport(QSizeF(800, 600));
    // The middle of the view is (400, 300) on screen. Taking off the offset and dividing by the
    // zoom gives (400 + 100) / 2 = 250 and (300 - 50) / 2 = 125.
    controller_.setView(QPointF(-100, 50), 2);
    EXPECT_EQ(additionTargetPoint(controller_), QPointF(250, 125));
}

}  // namespace
}  // namespace velnor
