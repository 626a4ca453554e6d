#include "editor/eraser_tool.h"

#include <algorithm>

namespace velnor {

EraserTool::EraserTool(ToolContext& context) : context_(context) {}

double EraserTool::ringRadius() const {
    return eraserDynamicSize ? (eraserSize + std::max(0.28 * eraserSize, 5.0)) / 2 : eraserSize;
}

void EraserTool::hover(QPointF point) {
    BoardPaintState& paint = context_.paintState();
    paint.eraserCursor = point;
    paint.currentEraserRadius = ringRadius();
    context_.notifyChanged(toolTopic);
}

void EraserTool::cancel() {
    if (erasing && erasedSomething && strokesBeforeErase) {
        StrokeList& strokes = context_.pageContent().strokes;
        strokeListClear(strokes);
        strokeListAddAll(strokes, *strokesBeforeErase);
    }
    erasing = false;
    strokesBeforeErase.reset();
    erasedSomething = false;
    context_.paintState().eraserCursor.reset();
}

void EraserTool::reset() {
    erasing = false;
    strokesBeforeErase.reset();
}

}  // namespace velnor
