// Choosing tools and colours, and the eyedropper.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"

#include "base/check.h"
#include "editor/ink_settings.h"
#include "model/element_copy.h"
#include "render/board_painter.h"

#include <algorithm>

namespace velnor {

BoardElement* BoardController::focusedUnlockedElement() {
    if (!d_->paint.focusedElementId) {
        return nullptr;
    }
    // Ids can repeat on a damaged board: a locked element does not hide a later one.
    for (const ElementPtr& element : currentPageElements()) {
        if (element->id == *d_->paint.focusedElementId && !element->locked) {
            return element.get();
        }
    }
    return nullptr;
}

void BoardController::setTool(BoardTool tool) {
    if (d_->readOnly) {
        return;
    }
    // The tool chosen wins over the one remembered when connector mode began.
    const bool leftConnectorMode = d_->connector->connectorMode;
    d_->connector->leaveMode();
    if (d_->simpleMode && !simpleModeTool(tool)) {
        if (leftConnectorMode) {
            notifyIfAlive(toolTopic);
        }
        return;
    }
    d_->temporaryToolActive = false;
    d_->returnTool.reset();
    d_->paint.currentTool = tool;
    if (isInkTool(tool)) {
        d_->lastInkTool = tool;
    }
    if (tool != BoardTool::text) {
        d_->paint.focusedElementId.reset();
    }
    if (tool != BoardTool::eraser) {
        d_->paint.eraserCursor.reset();
    }
    if (tool != BoardTool::lasso) {
        clearSelection();
    }
    notifyIfAlive(toolTopic | contentTopic);
}

void BoardController::setInkColour(Argb colour) {
    // Strokes already drawn keep their colour; only the preset changes.
    if (isInkTool(d_->paint.currentTool)) {
        d_->presets[d_->paint.currentTool].colour = colour;
    }
    notifyIfAlive(toolTopic);
}

void BoardController::setTextColour(Argb colour) {
    if (d_->paint.currentTool == BoardTool::text) {
        d_->text->textColour = colour;
    }
    BoardElement* focused = focusedUnlockedElement();
    if (auto* text = elementAs<TextElement>(focused)) {  // sticky notes too
        const ElementPtr before = copyElement(*text);
        text->color = colour;
        const ElementPtr after = copyElement(*text);
        pushUndo(std::make_unique<ChangeElementCommand>(*before, *after));
    }
    notifyIfAlive(toolTopic | contentTopic | historyTopic);
}

QCoro::Task<std::optional<Argb>> BoardController::sampleBoardColor(QPointF point) {
    co_return velnor::sampleBoardColor(d_->paint, currentPageContent(), d_->pictures.cache(),
                                       point);
}

void BoardController::applyPickedColour(std::optional<Argb> colour) {
    d_->eyedropperArmed = false;
    if (colour) {
        // Sampled pixels may be translucent; a picked colour is always drawn opaque.
        const Argb opaque = *colour | 0xFF000000u;
        d_->inkSettings.applyToolbarColour(opaque);
        if (!disposed()) {
            Q_EMIT colourPicked(opaque);
        }
    }
    notifyIfAlive(toolTopic | contentTopic | historyTopic);
}

void BoardController::setEyedropperArmed(bool armed) {
    if (d_->eyedropperArmed == armed) {
        return;
    }
    d_->eyedropperArmed = armed;
    notifyIfAlive(toolTopic);
}

void BoardController::setPreset(BoardTool tool, ToolPreset preset) {
    VELNOR_CHECK(isInkTool(tool), return );
    d_->presets[tool] = preset;
    notifyIfAlive(toolTopic);
}

}  // namespace velnor
