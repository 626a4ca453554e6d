#include "editor/lasso_tool.h"

namespace velnor {

LassoTool::LassoTool(ToolContext& context) : context_(context) {}

bool LassoTool::gestureUnderway() const {
    return !context_.paintState().lassoPath.isEmpty() || movingSelection;
}

void LassoTool::dropForPinch() {
    BoardPaintState& paint = context_.paintState();
    paint.lassoPath = {};
    paint.selectionOffset = QPointF(0, 0);
    movingSelection = false;
}

void LassoTool::reset() {
    movingSelection = false;
}

}  // namespace velnor
