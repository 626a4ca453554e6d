// The answers of the element dialogs, applied by id to the current page.
#include "editor/element_edits.h"

#include "base/detach.h"
#include "editor/board_controller.h"
#include "editor/board_fonts.h"
#include "model/element_copy.h"
#include "render/element_painters.h"

#include <algorithm>
#include <memory>

namespace velnor {

namespace {

// False on a read-only board. An edit is made on the live page, never on a previewed
// snapshot, which would lose it when the live page comes back.
bool startEdit(BoardController& controller) {
    if (controller.readOnly()) {
        return false;
    }
    if (controller.previewing()) {
        controller.exitHistoryPreview();
    }
    return true;
}

// The index of the element `id` of kind `T` on the current page, or -1.
template <typename T>
int indexOfElement(const BoardController& controller, const QString& id) {
    const QList<ElementPtr>& elements = controller.currentPageElements();
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (elements[i]->id == id && elementAs<T>(elements[i].get())) {
            return int(i);
        }
    }
    return -1;
}

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

// Removes the element at `index` as one undo step and forgets it as the focused element.
void removeElementAt(BoardController& controller, int index) {
    const ElementPtr element = controller.currentPageElements().at(index);
    auto command = std::make_unique<RemoveElementsCommand>(
        QList<std::pair<int, ElementPtr>>{{index, element}});
    command->apply(controller.currentPageContent());
    if (controller.paint().focusedElementId == element->id) {
        controller.setFocusedElementId(std::nullopt);
    }
    controller.pruneSelection();
    controller.pushUndo(std::move(command));
    controller.notifyIfAlive();
}

// Changes the element at `index` with `change` and records it as one step.
template <typename T, typename Change>
void changeElementAt(BoardController& controller, int index, Change change) {
    T& element = *elementAs<T>(controller.currentPageElements().at(index).get());
    const ElementPtr before = copyElement(element);
    change(element);
    controller.pushUndo(std::make_unique<ChangeElementCommand>(*before, *copyElement(element)));
    controller.notifyIfAlive();
}

}  // namespace

double requiredRowHeight(const TableElement& table, int row) {
    constexpr double kMinimum = 20;
    if (row < 0 || row >= table.rowHeights.size() || row >= table.cells.size()) {
        return kMinimum;
    }
    const QStringList& cells = table.cells[row];
    const qsizetype columns = std::min(table.colWidths.size(), cells.size());
    double height = kMinimum;
    for (qsizetype j = 0; j < columns; ++j) {
        if (cells[j].isEmpty()) {
            continue;
        }
        const TextLayoutPtr layout =
            layoutTableCellText(table, cells[j], std::nullopt, table.header && row == 0,
                                tableCellLayoutWidth(table.colWidths[j]));
        height = std::max(height, layout->height() + 12);
    }
    return height;
}

void setTableCellText(BoardController& controller, const QString& tableId, int row, int column,
                      const QString& text) {
    if (!startEdit(controller)) {
        return;
    }
    controller.editTable(tableId, [&](TableElement& table) {
        // The table may have lost rows or columns while the dialog was open, and a row may
        // hold fewer cells than there are columns: outside, nothing changes.
        const bool inside = row >= 0 && column >= 0 && row < table.rowHeights.size() &&
                            column < table.colWidths.size() && row < table.cells.size() &&
                            column < table.cells[row].size();
        if (!inside) {
            return;
        }
        table.cells[row][column] = text;
        const double needed = requiredRowHeight(table, row);
        if (needed > table.rowHeights[row]) {
            table.rowHeights[row] = std::min(needed, kMaxTableRowHeight);
            refreshTableSize(table);
        }
    });
}

void applyShapeEdit(BoardController& controller, const QString& shapeId,
                    const ShapeEditResult& result) {
    if (!startEdit(controller)) {
        return;
    }
    const int index = indexOfElement<ShapeElement>(controller, shapeId);
    if (index < 0) {
        return;
    }
    changeElementAt<ShapeElement>(controller, index, [&](ShapeElement& shape) {
        shape.text = result.text.trimmed();
        shape.fill = result.fill;
        shape.stroke = result.stroke;
        shape.strokeWidth = result.strokeWidth;
    });
}

void addTextBox(BoardController& controller, QPointF point, const QString& text) {
    if (isBlank(text) || !startEdit(controller)) {
        return;
    }
    const TextTool& tool = controller.textTool();
    auto box = std::make_shared<TextElement>();
    box->id = QStringLiteral("tx_%1").arg(controller.nextIdStamp());
    box->text = text;
    box->fontFamily = tool.textFont;
    box->fontSize = tool.textSize;
    box->color = tool.textColour;
    box->x = point.x();
    box->y = point.y();
    fitTextElementSize(*box);
    controller.currentPageElements().append(box);
    controller.setFocusedElementId(box->id);
    controller.pushUndo(std::make_unique<AddElementsCommand>(QList<ElementPtr>{box}));
    controller.notifyIfAlive();
    detach(loadBoardFonts(controller));
}

void applyTextEdit(BoardController& controller, const QString& elementId, const QString& text) {
    if (!startEdit(controller)) {
        return;
    }
    const int index = indexOfElement<TextElement>(controller, elementId);
    if (index < 0) {
        return;
    }
    if (isBlank(text)) {
        removeElementAt(controller, index);
        return;
    }
    changeElementAt<TextElement>(controller, index, [&](TextElement& element) {
        element.text = text;
        fitTextElementSize(element);
    });
}

void applyStickyNoteEdit(BoardController& controller, const QString& noteId, const QString& text,
                         Argb noteColor) {
    if (!startEdit(controller)) {
        return;
    }
    const int index = indexOfElement<StickyNote>(controller, noteId);
    if (index < 0) {
        return;
    }
    if (isBlank(text)) {
        removeElementAt(controller, index);
        return;
    }
    changeElementAt<StickyNote>(controller, index, [&](StickyNote& note) {
        note.text = text;
        note.noteColor = noteColor;
        fitTextElementSize(note);
    });
}

}  // namespace velnor
