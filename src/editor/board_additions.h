#pragma once

#include "model/elements.h"

#include <QPointF>
#include <QString>

#include <memory>

namespace velnor {

class BoardController;

// Where the add menu puts a new note or table: the board point under the middle of the
// view, or (200, 200) while the view has no size yet.
QPointF additionTargetPoint(const BoardController& controller);

// A sticky note of `text` and `noteColor` (220 wide, its height fitted), its 220 x 176 box
// centred on `point` (moved on as a paste is while an element already sits there, see
// `placeClearOf`), made the element being edited, as one undo step. Nothing while
// read-only or when the trimmed text is empty.
void insertStickyNoteAt(BoardController& controller, QPointF point, const QString& text,
                        Argb noteColor);

// An empty table of `rows` x `columns` cells of 120 x 44 with its top-left corner at
// (x, y); rows are clamped to 1..30 and columns to 1..12.
std::shared_ptr<TableElement> makeTable(int columns, const QString& id, int rows, double x,
                                        double y);

// A new table centred on `point` (moved on as a note is), selected alone with its first cell
// current, as one undo step. Nothing while read-only.
void insertTableAt(BoardController& controller, QPointF point, int rows, int columns);

}  // namespace velnor
