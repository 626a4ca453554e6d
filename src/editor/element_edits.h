#pragma once

#include "model/elements.h"

#include <QMetaType>
#include <QPointF>
#include <QString>

#include <optional>

namespace velnor {

class BoardController;

// What the shape dialog answers: the text as typed, no fill when absent.
struct ShapeEditResult {
    QString text;
    std::optional<Argb> fill;
    Argb stroke = kDefaultLineColor;
    double strokeWidth = 3;
};

// What the sticky-note dialog answers: the text as typed and the note's colour.
struct StickyNoteResult {
    QString text;
    Argb noteColor = 0xFFFFF176;
};

// The answers of the element dialogs applied to the current page, each as one undo step.
// Every operation does nothing on a read-only board, and those that change an element find
// it by id on the current page and do nothing when it is gone or of another kind: a dialog
// may be answered after undo, a merge or a page change took the element away.

// Readies the board for an edit or an addition: false on a read-only board; a history
// preview is left first, as an edit of a previewed snapshot would be lost with it.
bool startLivePageEdit(BoardController& controller);

// Rows never grow past this by their text.
inline constexpr double kMaxTableRowHeight = 1000;

// The height row `row` needs for its texts as the table painter lays them out: for each
// non-empty cell, its text at the column's width less 16 (at least 4), plus 12; at least 20,
// and 20 for a row outside the table.
double requiredRowHeight(const TableElement& table, int row);

// Writes `text` (as typed) into the cell and grows its row to fit, at most to 1000 units;
// rows never shrink. A cell outside the table, a locked table and an unchanged table record
// nothing.
void setTableCellText(BoardController& controller, const QString& tableId, int row, int column,
                      const QString& text);

// Gives the shape the answer, its text trimmed of surrounding white space.
void applyShapeEdit(BoardController& controller, const QString& shapeId,
                    const ShapeEditResult& result);

// A new text box in the text tool's font, size and colour, fitted to `text` (as typed), its
// top at board point `point` and its start edge there too (the right one for right-to-left
// text), and focused; nothing when the trimmed text is empty. Loads its font.
void addTextBox(BoardController& controller, QPointF point, const QString& text);

// Sets the text of a text box or sticky note, fitting its size; a text empty once trimmed
// deletes the element instead (undo puts it back at its place in the element order).
void applyTextEdit(BoardController& controller, const QString& elementId, const QString& text);
// The same for a sticky note, with its colour.
void applyStickyNoteEdit(BoardController& controller, const QString& noteId, const QString& text,
                         Argb noteColor);

}  // namespace velnor

Q_DECLARE_METATYPE(velnor::ShapeEditResult)
Q_DECLARE_METATYPE(velnor::StickyNoteResult)
