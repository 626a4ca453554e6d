// Choosing tools and colours, and the eyedropper.
#include "editor/board_controller.h"

#include "base/check.h"
#include "editor/ink_settings.h"
#include "model/element_copy.h"

#include <algorithm>

namespace velnor {

BoardElement* BoardController::focusedUnlockedElement() {
    if (!paint_.focusedElementId) {
        return nullptr;
    }
    // Ids can repeat on a damaged board: a locked element does not hide a later one.
    for (const ElementPtr& element : currentPageElements()) {
        if (element->id == *paint_.focusedElementId && !element->locked) {
            return element.get();
        }
    }
    return nullptr;
}

void BoardController::setTool(BoardTool tool) {
    if (readOnly_) {
        return;
    }
    // The tool chosen wins over the one remembered when connector mode began.
    const bool leftConnectorMode = connector_.connectorMode;
    connector_.leaveMode();
    if (simpleMode_ && !simpleModeTool(tool)) {
        if (leftConnectorMode) {
            notifyIfAlive();
        }
        return;
    }
    temporaryToolActive_ = false;
    returnTool_.reset();
    paint_.currentTool = tool;
    if (isInkTool(tool)) {
        lastInkTool_ = tool;
    }
    if (tool != BoardTool::text) {
        paint_.focusedElementId.reset();
    }
    if (tool != BoardTool::eraser) {
        paint_.eraserCursor.reset();
    }
    if (tool != BoardTool::lasso) {
        clearSelection();
    }
    notifyIfAlive(toolTopic | contentTopic);
}

void BoardController::setInkColour(Argb colour) {
    // Strokes already drawn keep their colour; only the preset changes.
    if (isInkTool(paint_.currentTool)) {
        presets_[paint_.currentTool].colour = colour;
    }
    notifyIfAlive(toolTopic);
}

void BoardController::setTextColour(Argb colour) {
    if (paint_.currentTool == BoardTool::text) {
        text_.textColour = colour;
    }
    BoardElement* focused = focusedUnlockedElement();
    if (auto* text = elementAs<TextElement>(focused)) {  // sticky notes too
        const ElementPtr before = copyElement(*text);
        text->color = colour;
        const ElementPtr after = copyElement(*text);
        pushUndo(std::make_unique<ChangeElementCommand>(*before, *after));
    }
    notifyIfAlive();
}

void BoardController::applyPickedColour(std::optional<Argb> colour) {
    eyedropperArmed_ = false;
    if (colour) {
        // Sampled pixels may be translucent; a picked colour is always drawn opaque.
        const Argb opaque = *colour | 0xFF000000u;
        applyToolbarColour(opaque);
        if (!disposed()) {
            Q_EMIT colourPicked(opaque);
        }
    }
    notifyIfAlive();
}

void BoardController::setEyedropperArmed(bool armed) {
    if (eyedropperArmed_ == armed) {
        return;
    }
    eyedropperArmed_ = armed;
    notifyIfAlive(toolTopic);
}

void BoardController::setPreset(BoardTool tool, ToolPreset preset) {
    VELNOR_CHECK(isInkTool(tool), return );
    presets_[tool] = preset;
    notifyIfAlive(toolTopic);
}

}  // namespace velnor
