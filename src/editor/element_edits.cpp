// The answers of the element dialogs, applied by id to the current page.
#include "editor/element_edits.h"

#include "base/detach.h"
#include "editor/board_controller.h"
#include "editor/board_fonts.h"
#include "editor/board_tables.h"
#include "editor/text_tool.h"
#include "model/element_copy.h"
#include "render/element_painters.h"
#include "render/text_layout.h"

#include <algorithm>
#include <memory>

namespace velnor {

namespace {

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
    controller.notifyIfAlive(contentTopic | historyTopic);
}

// Changes the element at `index` with `change` and records it as one step.
template <typename T, typename Change>
void changeElementAt(BoardController& controller, int index, Change change) {
    T& element = *elementAs<T>(controller.currentPageElements().at(index).get());
    const ElementPtr before = copyElement(element);
    change(element);
    controller.pushUndo(std::make_unique<ChangeElementCommand>(*before, *copyElement(element)));
    controller.notifyIfAlive(contentTopic | historyTopic);
}

// Sets the text of the text box or note `id` of kind `T`, with `change` for the rest, or
// deletes it when the text is blank.
template <typename T, typename Change>
void applyTextualEdit(BoardController& controller, const QString& id, const QString& text,
                      Change change) {
    if (!startLivePageEdit(controller)) {
        return;
    }
    const int index = indexOfElement<T>(controller, id);
    if (index < 0) {
        return;
    }
    if (isBlank(text)) {
        removeElementAt(controller, index);
        return;
    }
    changeElementAt<T>(controller, index, [&](T& element) {
        element.text = text;
        change(element);
        fitTextElementSize(element);
    });
}

}  // namespace

bool startLivePageEdit(BoardController& controller) {
    if (controller.readOnly()) {
        return false;
    }
    if (controller.previewing()) {
        controller.exitHistoryPreview();
    }
    return true;
}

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
    if (!startLivePageEdit(controller)) {
        return;
    }
    controller.tables().editTable(tableId, [&](TableElement& table) {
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
    if (!startLivePageEdit(controller)) {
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
    if (isBlank(text) || !startLivePageEdit(controller)) {
        return;
    }
    const TextTool& tool = controller.textTool();
    auto box = std::make_shared<TextElement>();
    box->id = QStringLiteral("tx_%1").arg(controller.nextIdStamp());
    box->text = text;
    box->fontFamily = tool.textFont;
    box->fontSize = tool.textSize;
    box->color = tool.textColour;
    box->y = point.y();
    fitTextElementSize(*box);
    // The text starts at the click: a right-to-left one grows leftwards from it.
    box->x = paragraphDirectionOf(text) == Qt::RightToLeft ? point.x() - box->width : point.x();
    controller.currentPageElements().append(box);
    controller.setFocusedElementId(box->id);
    controller.pushUndo(std::make_unique<AddElementsCommand>(QList<ElementPtr>{box}));
    controller.notifyIfAlive(contentTopic | historyTopic);
    detach(loadBoardFonts(controller));
}

void applyTextEdit(BoardController& controller, const QString& elementId, const QString& text) {
    applyTextualEdit<TextElement>(controller, elementId, text, [](TextElement&) {});
}

void applyStickyNoteEdit(BoardController& controller, const QString& noteId, const QString& text,
                         Argb noteColor) {
    applyTextualEdit<StickyNote>(controller, noteId, text,
                                 [noteColor](StickyNote& note) { note.noteColor = noteColor; });
}

}  // namespace velnor
