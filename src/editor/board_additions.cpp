// Sticky notes and tables put on the page from the add menu.
#include "editor/board_additions.h"

#include "editor/board_controller.h"
#include "editor/element_edits.h"
#include "editor/item_copies.h"
#include "editor/table_selection.h"
#include "render/element_painters.h"

#include <algorithm>

namespace velnor {

namespace {

constexpr int kMaxRows = 30;
constexpr int kMaxColumns = 12;
constexpr double kCellWidth = 120;
constexpr double kCellHeight = 44;
constexpr double kNoteWidth = 220;
constexpr double kNoteFontSize = 24;

}  // namespace

QPointF additionTargetPoint(const BoardController& controller) {
    const QSizeF view = controller.paint().viewportSize;
    if (view.width() > 0 && view.height() > 0) {
        return controller.screenToBoard(QPointF(view.width() / 2, view.height() / 2));
    }
    return QPointF(200, 200);
}

void insertStickyNoteAt(BoardController& controller, QPointF point, const QString& text,
                        Argb noteColor) {
    if (text.trimmed().isEmpty() || !startLivePageEdit(controller)) {
        return;
    }
    auto note = std::make_shared<StickyNote>();
    note->id = QStringLiteral("st_%1").arg(controller.nextIdStamp());
    note->text = text;
    note->noteColor = noteColor;
    note->color = kNoteTextColor;
    note->fontFamily = QStringLiteral("Default");
    note->fontSize = kNoteFontSize;
    note->width = kNoteWidth;
    const QPointF at =
        placeClearOf(controller.currentPageElements(), point, QSizeF(kNoteWidth, 0.8 * kNoteWidth));
    note->x = at.x();
    note->y = at.y();
    fitTextElementSize(*note);
    controller.currentPageElements().append(note);
    controller.setFocusedElementId(note->id);
    controller.pushUndo(std::make_unique<AddElementsCommand>(QList<ElementPtr>{note}));
    controller.notifyIfAlive(contentTopic | historyTopic);
}

std::shared_ptr<TableElement> makeTable(int columns, const QString& id, int rows, double x,
                                        double y) {
    const int r = std::clamp(rows, 1, kMaxRows);
    const int c = std::clamp(columns, 1, kMaxColumns);
    QList<QStringList> cells(r, QStringList(c, QString()));
    return std::make_shared<TableElement>(std::move(cells), QList<double>(c, kCellWidth),
                                          QList<double>(r, kCellHeight), id, x, y);
}

void insertTableAt(BoardController& controller, QPointF point, int rows, int columns) {
    if (!startLivePageEdit(controller)) {
        return;
    }
    const QString id = QStringLiteral("tb_%1").arg(controller.nextIdStamp());
    const std::shared_ptr<TableElement> sized = makeTable(columns, id, rows, 0, 0);
    const QPointF at =
        placeClearOf(controller.currentPageElements(), point, QSizeF(sized->width, sized->height));
    const std::shared_ptr<TableElement> table = makeTable(columns, id, rows, at.x(), at.y());
    controller.currentPageElements().append(table);
    controller.selectOnlyElement(id);
    TableSelection& chosen = controller.tableSelection();
    chosen.selectedTableId = id;
    chosen.selectedTableRow = 0;
    chosen.selectedTableColumn = 0;
    controller.pushUndo(std::make_unique<AddElementsCommand>(QList<ElementPtr>{table}));
    controller.notifyIfAlive(contentTopic | historyTopic);
}

}  // namespace velnor
