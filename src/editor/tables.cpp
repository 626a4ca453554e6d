// Editing a table from its tool bar: rows, columns and the header row, each one undo step.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"
#include "editor/board_tables.h"

#include "model/board_json.h"
#include "model/element_copy.h"

#include <algorithm>

namespace velnor {

namespace {

// Only the two insert functions below check these limits. A table that already has more lines than
// this is left as it is; it just cannot grow.
constexpr int kMaxTableColumns = 12;
constexpr int kMaxTableRows = 30;
constexpr double kEmptyColumnWidth = 120;
constexpr double kEmptyRowHeight = 44;

// The chosen index when it names one of `count` lines of this table, else the last line.
int chosenIndex(const TableSelection& chosen, const TableElement& table, int index, int count) {
    // The id check keeps an index chosen in another table from being used on this one. With count
    // 4, index 2 gives 2, while -1 or 4 gives 3. With count 0 the result is -1, which the delete
    // functions reject and the insert callers turn into position 0 by adding one.
    const bool valid = chosen.selectedTableId == table.id && index >= 0 && index < count;
    return valid ? index : count - 1;
}

// The size of a new line at `p`: that of the line before it (the first's at the start), or
// `none` when there are no lines.
double newLineSize(const QList<double>& sizes, int p, double none) {
    // This has to come first: with no sizes the upper bound of the clamp below would be -1, under
    // its lower bound.
    if (sizes.isEmpty()) {
        return none;
    }
    // With sizes {100, 60}, p = 2 reads index 1 and gives 60; p = 0 clamps -1 to 0 and gives 100.
    return sizes[std::clamp<qsizetype>(p - 1, 0, sizes.size() - 1)];
}

void deleteColumn(TableElement& table, int c) {
    // The last remaining column is never removed. A refused call leaves the table untouched, so
    // editTable records no undo step for it.
    if (table.colWidths.size() <= 1 || c < 0 || c >= table.colWidths.size()) {
        return;
    }
    table.colWidths.removeAt(c);
    for (QStringList& row : table.cells) {
        // A row may hold fewer cells than there are columns; one that ends before c has nothing to
        // remove.
        if (row.size() > c) {
            row.removeAt(c);
        }
    }
    refreshTableSize(table);
}

void deleteRow(TableElement& table, int r) {
    if (table.rowHeights.size() <= 1 || r < 0 || r >= table.rowHeights.size()) {
        return;
    }
    table.rowHeights.removeAt(r);
    // cells may hold fewer rows than rowHeights, so the height can go without a matching row of
    // cells.
    if (r < table.cells.size()) {
        table.cells.removeAt(r);
    }
    refreshTableSize(table);
}

void insertColumn(TableElement& table, int at) {
    const int count = int(table.colWidths.size());
    if (count >= kMaxTableColumns) {
        return;
    }
    const int p = std::clamp(at, 0, count);
    table.colWidths.insert(p, newLineSize(table.colWidths, p, kEmptyColumnWidth));
    for (QStringList& row : table.cells) {
        // Inserting past the end of a list is not allowed, so a short row gets the new cell at its
        // end: with one cell and p = 3 it goes to index 1.
        row.insert(std::min<qsizetype>(p, row.size()), QString());
    }
    refreshTableSize(table);
}

void insertRow(TableElement& table, int at) {
    const int count = int(table.rowHeights.size());
    if (count >= kMaxTableRows) {
        return;
    }
    const int p = std::clamp(at, 0, count);
    table.rowHeights.insert(p, newLineSize(table.rowHeights, p, kEmptyRowHeight));
    // The new row starts with one empty cell for each column.
    const QStringList empty(table.colWidths.size(), QString());
    table.cells.insert(std::min<qsizetype>(p, table.cells.size()), empty);
    refreshTableSize(table);
}

}  // namespace

// Runs `change` on the table in place, then compares its JSON with that of a copy taken
// beforehand. Only a real difference is pushed as an undo step and announced, so a refused insert
// or delete leaves the history alone. Nothing happens on a read-only board, or when the table is
// missing or locked.
void BoardTables::editTable(const QString& id, const std::function<void(TableElement&)>& change) {
    if (board_.d_->readOnly) {
        return;
    }
    TableElement* table = nullptr;
    for (const ElementPtr& element : board_.currentPageElements()) {
        if (element->id == id && element->kind() == ElementKind::table) {
            table = static_cast<TableElement*>(element.get());
            break;
        }
    }
    if (!table || table->locked) {
        return;
    }
    // The copy must be taken before the change, which edits the page's own element.
    const ElementPtr before = copyElement(*table);
    change(*table);
    if (elementToJson(*before) == elementToJson(*table)) {
        return;
    }
    board_.pushUndo(std::make_unique<ChangeElementCommand>(*before, *copyElement(*table)));
    board_.notifyIfAlive(contentTopic | historyTopic);
}

void BoardTables::toggleTableHeader() {
    if (const auto* table = elementAs<TableElement>(board_.singleSelectedUnlockedElement().get())) {
        editTable(table->id, [](TableElement& t) { t.header = !t.header; });
    }
}

void BoardTables::insertTableRow() {
    if (const auto* table = elementAs<TableElement>(board_.singleSelectedUnlockedElement().get())) {
        const int r =
            chosenIndex(*board_.d_->tableSelection, *table,
                        board_.d_->tableSelection->selectedTableRow, int(table->rowHeights.size()));
        // insertRow puts the line at the given position, so r + 1 places it below the chosen row,
        // or at the end when none is chosen.
        editTable(table->id, [r](TableElement& t) { insertRow(t, r + 1); });
    }
}

void BoardTables::insertTableColumn() {
    if (const auto* table = elementAs<TableElement>(board_.singleSelectedUnlockedElement().get())) {
        const int c = chosenIndex(*board_.d_->tableSelection, *table,
                                  board_.d_->tableSelection->selectedTableColumn,
                                  int(table->colWidths.size()));
        editTable(table->id, [c](TableElement& t) { insertColumn(t, c + 1); });
    }
}

void BoardTables::deleteTableRow() {
    if (const auto* table = elementAs<TableElement>(board_.singleSelectedUnlockedElement().get())) {
        const int r =
            chosenIndex(*board_.d_->tableSelection, *table,
                        board_.d_->tableSelection->selectedTableRow, int(table->rowHeights.size()));
        editTable(table->id, [r](TableElement& t) { deleteRow(t, r); });
        // The old index would now name the row that moved up into the gap. At -1, chosenIndex
        // falls back to the last row.
        board_.d_->tableSelection->selectedTableRow = -1;
    }
}

void BoardTables::deleteTableColumn() {
    if (const auto* table = elementAs<TableElement>(board_.singleSelectedUnlockedElement().get())) {
        const int c = chosenIndex(*board_.d_->tableSelection, *table,
                                  board_.d_->tableSelection->selectedTableColumn,
                                  int(table->colWidths.size()));
        editTable(table->id, [c](TableElement& t) { deleteColumn(t, c); });
        board_.d_->tableSelection->selectedTableColumn = -1;
    }
}

}  // namespace velnor
