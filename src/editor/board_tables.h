#pragma once

#include "model/elements.h"

#include <QString>

#include <functional>

namespace velnor {

class BoardController;

// Editing a table from its tool bar: rows, columns and the header row, each one undo step.
// Part of its board's controller; UI thread.
class BoardTables {
public:
    explicit BoardTables(BoardController& board) : board_(board) {}

    // Applies `change` to the unlocked table `id` of the page and records it as one step
    // when its JSON changed; nothing on a read-only board.
    void editTable(const QString& id, const std::function<void(TableElement&)>& change);
    // These act on the single selected unlocked table, at its chosen row or column (the
    // last one when none is chosen); the deletes then forget the chosen row or column.
    void insertTableRow();
    void insertTableColumn();
    void deleteTableRow();
    void deleteTableColumn();
    void toggleTableHeader();

private:
    BoardController& board_;
};

}  // namespace velnor
