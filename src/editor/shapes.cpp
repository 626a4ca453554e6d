// Shapes put on the board from the shape sheet.
#include "editor/shapes.h"

#include "editor/board_controller.h"
#include "editor/item_copies.h"

#include <memory>

namespace velnor {

void addShapeAt(BoardController& controller, ShapeKind kind, QPointF centre) {
    if (controller.readOnly()) {
        return;
    }
    // An element added to a previewed snapshot would vanish when the live page returns.
    if (controller.previewing()) {
        controller.exitHistoryPreview();
    }
    auto shape = std::make_shared<ShapeElement>();
    shape->id = QStringLiteral("sh_%1").arg(controller.nextIdStamp());
    shape->shape = kind;
    shape->width = 160;
    shape->height = 110;
    const QPointF at =
        placeClearOf(controller.currentPageElements(), centre, QSizeF(shape->width, shape->height));
    shape->x = at.x();
    shape->y = at.y();
    controller.currentPageElements().append(shape);
    controller.selectOnlyElement(shape->id);
    controller.pushUndo(std::make_unique<AddElementsCommand>(QList<ElementPtr>{shape}));
    controller.notifyIfAlive(contentTopic | historyTopic);
}

}  // namespace velnor
