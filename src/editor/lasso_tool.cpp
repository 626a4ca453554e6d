#include "editor/lasso_tool.h"

#include "editor/element_hits.h"

#include <cmath>
#include <utility>

namespace velnor {

LassoTool::LassoTool(ToolContext& context, SelectionHost& host, TransformGesture& transform)
    : context_(context), host_(host), transform_(transform) {}

bool LassoTool::gestureUnderway() const {
    return !context_.paintState().lassoPath.isEmpty() || transform_.movingSelection;
}

void LassoTool::lassoPress(QPointF point) {
    BoardPaintState& paint = context_.paintState();
    host_.reanchorBoundConnectors();
    if (transform_.lassoGrab(point)) {
        return;
    }
    lassoPressElementId = singleSelectedElementId(paint);
    paint.selectedStrokeIds.clear();
    paint.selectedElementIds.clear();
    paint.selectMode = host_.lassoShape();
    paint.lassoPath = {point};
}

MoveResult LassoTool::lassoMove(QPointF point) {
    BoardPaintState& paint = context_.paintState();
    if (transform_.active()) {
        return MoveResult::notHandled;
    }
    if (transform_.movingSelection) {
        if (host_.pressWentBeyondSlop()) {
            paint.selectionOffset = transform_.snapSelectionOffset(point - transform_.moveStart);
        }
        return MoveResult::handled;
    }
    if (paint.lassoPath.isEmpty()) {
        return MoveResult::notHandled;
    }
    paint.selectMode = host_.lassoShape();
    if (paint.selectMode == SelectMode::rect) {
        paint.lassoPath = {paint.lassoPath.first(), point};
        return MoveResult::handled;
    }
    const QPointF last = paint.lassoPath.last();
    if (std::hypot(point.x() - last.x(), point.y() - last.y()) * paint.zoom > 3) {
        paint.lassoPath.append(point);
    }
    return MoveResult::handled;
}

void LassoTool::finishLasso() {
    BoardPaintState& paint = context_.paintState();
    if (transform_.active()) {
        transform_.commitTransform();
        transform_.forgetHandlePress();
        return;
    }
    if (transform_.movingSelection) {
        if (transform_.endSelectionMove(host_.pressWentBeyondSlop())) {
            const QPointF p = context_.screenToBoard(host_.pressScreenPoint());
            // A tap where a note, text box or table lies over the selection is a tap on that.
            const ElementPtr top = topmostElementAt(context_.pageContent().elements, p, paint.zoom);
            if (top && coversOtherElements(*top) && !paint.selectedElementIds.contains(top->id)) {
                host_.selectAtBoardPoint(p);
            } else {
                transform_.tapOnSelection(p);
            }
        }
        return;
    }
    if (host_.pressBeganTransform()) {
        return;
    }
    const QList<QPointF> path = std::exchange(paint.lassoPath, {});
    if (host_.lassoShape() == SelectMode::rect && path.size() == 2) {
        const QRectF rect = QRectF(path.first(), path.last()).normalized();
        if (rect.width() * paint.zoom > 6 || rect.height() * paint.zoom > 6) {
            host_.selectInsideRect(rect);
            return;
        }
    }
    if (path.size() >= 3) {
        host_.selectInsideLasso(path);
    } else if (!path.isEmpty() && !host_.pressWentBeyondSlop()) {
        host_.selectAtBoardPoint(path.first());
    }
}

void LassoTool::dropForPinch() {
    BoardPaintState& paint = context_.paintState();
    paint.lassoPath = {};
    paint.selectionOffset = QPointF(0, 0);
    transform_.movingSelection = false;
}

void LassoTool::reset() {
    transform_.movingSelection = false;
}

}  // namespace velnor
