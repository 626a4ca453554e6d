// A table's rows, columns and header row changed from its tool bar, each one undo step or
// none at all.
#include "editor/board_controller.h"

#include "editor/board_tables.h"
#include "editor/table_selection.h"
#include "model/board_json.h"
#include "support/editor_fixture.h"

#include <gtest/gtest.h>

#include <numeric>

namespace velnor {
namespace {

// A table of `rows` × `columns`, column c being 100 + 10·c wide and row r 40 + r high.
std::shared_ptr<TableElement> numberedTable(int rows, int columns, bool locked = false) {
    QList<double> widths;
    for (int c = 0; c < columns; ++c) {
        widths << 100 + 10 * c;
    }
    QList<double> heights;
    QList<QStringList> cells;
    for (int r = 0; r < rows; ++r) {
        heights << 40 + r;
        QStringList row;
        for (int c = 0; c < columns; ++c) {
            row << QStringLiteral("%1.%2").arg(r).arg(c);
        }
        cells << row;
    }
    return std::make_shared<TableElement>(cells, widths, heights, QStringLiteral("t"), 0, 0, 18,
                                          locked);
}

class TableEditingTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    TableElement& show(std::shared_ptr<TableElement> t) {
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage({}, {t}));
        controller_.replacePages(std::move(pages), 0);
        controller_.setSelection({}, {t->id});
        return *t;
    }
    void choose(int row, int column) {
        TableSelection& chosen = controller_.tableSelection();
        chosen.selectedTableId = QStringLiteral("t");
        chosen.selectedTableRow = row;
        chosen.selectedTableColumn = column;
    }
    std::size_t steps() { return std::size_t(controller_.undoDepth()); }
    static void expectSizesAreSums(const TableElement& t) {
        EXPECT_EQ(t.width, std::accumulate(t.colWidths.begin(), t.colWidths.end(), 0.0));
        EXPECT_EQ(t.height, std::accumulate(t.rowHeights.begin(), t.rowHeights.end(), 0.0));
    }
};

TEST_F(TableEditingTest, WithoutAChosenCellColumnsComeAndGoAtTheEnd) {
    TableElement& t = show(numberedTable(2, 3));
    controller_.tables().insertTableColumn();
    EXPECT_EQ(t.colWidths, (QList<double>{100, 110, 120, 120})) << "the last width";
    EXPECT_EQ(t.cells[0], (QStringList{u"0.0"_qs, u"0.1"_qs, u"0.2"_qs, QString()}));
    expectSizesAreSums(t);
    EXPECT_EQ(steps(), 1u);

    controller_.tables().deleteTableColumn();
    controller_.tables().deleteTableColumn();
    EXPECT_EQ(t.colWidths, (QList<double>{100, 110}));
    EXPECT_EQ(t.cells[1], (QStringList{u"1.0"_qs, u"1.1"_qs}));
    expectSizesAreSums(t);
    EXPECT_EQ(steps(), 3u);

    controller_.undo();
    controller_.undo();
    const auto* back = elementAs<TableElement>(controller_.currentPageElements()[0].get());
    EXPECT_EQ(back->colWidths, (QList<double>{100, 110, 120, 120}));
}

TEST_F(TableEditingTest, AChosenRowTakesTheInsertAfterItAndTheFirstDeleteOnly) {
    TableElement& t = show(numberedTable(4, 2));
    choose(2, 1);
    controller_.tables().insertTableRow();
    EXPECT_EQ(t.rowHeights, (QList<double>{40, 41, 42, 42, 43})) << "row 2's height at 3";
    EXPECT_EQ(t.cells[3], (QStringList{QString(), QString()}));
    EXPECT_EQ(controller_.tableSelection().selectedTableRow, 2) << "an insert keeps the choice";

    controller_.tables().deleteTableRow();
    EXPECT_EQ(t.cells[2], (QStringList{QString(), QString()})) << "row 2 went";
    EXPECT_EQ(controller_.tableSelection().selectedTableRow, -1);
    controller_.tables().deleteTableRow();
    EXPECT_EQ(t.rowHeights, (QList<double>{40, 41, 42})) << "then the last row";
    EXPECT_EQ(t.cells,
              (QList<QStringList>{
                  {u"0.0"_qs, u"0.1"_qs}, {u"1.0"_qs, u"1.1"_qs}, {QString(), QString()}}));
    expectSizesAreSums(t);

    // A column chosen in another table is not this table's choice.
    controller_.tableSelection().selectedTableId = QStringLiteral("other");
    controller_.tableSelection().selectedTableColumn = 0;
    controller_.tables().deleteTableColumn();
    EXPECT_EQ(t.colWidths, QList<double>{100});
    EXPECT_EQ(controller_.tableSelection().selectedTableColumn, -1);
}

TEST_F(TableEditingTest, LimitsAndLocksRecordNothing) {
    struct Case {
        const char* name;
        int rows, columns;
        bool locked;
        void (BoardTables::*command)();
    };
    const QList<Case> cases = {
        {"a thirteenth column", 1, 12, false, &BoardTables::insertTableColumn},
        {"a thirty-first row", 30, 1, false, &BoardTables::insertTableRow},
        {"the last column", 3, 1, false, &BoardTables::deleteTableColumn},
        {"the last row", 1, 3, false, &BoardTables::deleteTableRow},
        {"a locked table", 3, 3, true, &BoardTables::insertTableRow},
        {"a locked table's header", 3, 3, true, &BoardTables::toggleTableHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = numberedTable(c.rows, c.columns, c.locked);
        show(t);
        const QByteArray before = elementToJson(*t);
        (controller_.tables().*c.command)();
        EXPECT_EQ(elementToJson(*t), before);
        EXPECT_EQ(steps(), 0u);
    }
    // A locked table is refused even by name.
    auto locked = numberedTable(2, 2, true);
    show(locked);
    controller_.tables().editTable(u"t"_qs, [](TableElement& t) { t.header = !t.header; });
    EXPECT_TRUE(locked->header);
    EXPECT_EQ(steps(), 0u);
}

TEST_F(TableEditingTest, ShortRowsStayShortAndTheHeaderSwitchIsAStepEachTime) {
    auto t = numberedTable(2, 3);
    t->cells[1] = QStringList{u"x"_qs};
    show(t);
    choose(0, 0);
    controller_.tables().insertTableColumn();
    EXPECT_EQ(t->cells[1], (QStringList{u"x"_qs, QString()}));
    EXPECT_EQ(t->colWidths, (QList<double>{100, 100, 110, 120}));
    choose(0, 3);
    controller_.tables().deleteTableColumn();
    EXPECT_EQ(t->cells[1], (QStringList{u"x"_qs, QString()})) << "it does not reach column 3";
    expectSizesAreSums(*t);

    const std::size_t before = steps();
    controller_.tables().toggleTableHeader();
    EXPECT_FALSE(elementAs<TableElement>(controller_.currentPageElements()[0].get())->header);
    controller_.tables().toggleTableHeader();
    EXPECT_EQ(steps(), before + 2);
    controller_.undo();
    controller_.undo();
    EXPECT_TRUE(elementAs<TableElement>(controller_.currentPageElements()[0].get())->header);

    controller_.setReadOnly(true);
    controller_.tables().toggleTableHeader();
    EXPECT_EQ(steps(), before);
}

}  // namespace
}  // namespace velnor
