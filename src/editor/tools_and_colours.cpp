// Choosing tools and colours, and the eyedropper.
#include "editor/board_controller.h"

#include "model/element_copy.h"

#include <algorithm>

namespace velnor {

namespace {

bool simpleModeTool(BoardTool tool) {
    return tool == BoardTool::pan || tool == BoardTool::pen || tool == BoardTool::eraser;
}

}  // namespace

BoardElement* BoardController::focusedUnlockedElement() {
    if (!paint.focusedElementId) {
        return nullptr;
    }
    for (const ElementPtr& element : currentPageElements()) {
        if (element->id == *paint.focusedElementId) {
            return element->locked ? nullptr : element.get();
        }
    }
    return nullptr;
}

void BoardController::setTool(BoardTool tool) {
    if (readOnly) {
        return;
    }
    // The tool chosen wins over the one remembered when connector mode began.
    const bool leftConnectorMode = connector_.connectorMode;
    connector_.leaveMode();
    if (simpleMode && !simpleModeTool(tool)) {
        if (leftConnectorMode) {
            notifyIfAlive();
        }
        return;
    }
    temporaryToolActive = false;
    returnTool.reset();
    paint.currentTool = tool;
    if (isInkTool(tool)) {
        lastInkTool = tool;
    }
    if (tool != BoardTool::text) {
        paint.focusedElementId.reset();
    }
    if (tool != BoardTool::eraser) {
        paint.eraserCursor.reset();
    }
    if (tool != BoardTool::lasso) {
        clearSelection();
    }
    notifyIfAlive(toolTopic | contentTopic);
}

void BoardController::setInkColour(Argb colour) {
    // Strokes already drawn keep their colour; only the preset changes.
    if (isInkTool(paint.currentTool)) {
        presets[paint.currentTool].colour = colour;
    }
    notifyIfAlive(toolTopic);
}

void BoardController::setTextColour(Argb colour) {
    if (paint.currentTool == BoardTool::text) {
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
    eyedropperArmed = false;
    if (colour) {
        // Sampled pixels may be translucent; a picked colour is always drawn opaque.
        const Argb opaque = *colour | 0xFF000000u;
        if (paint.currentTool == BoardTool::text) {
            setTextColour(opaque);
        } else {
            if (!isInkTool(paint.currentTool)) {
                setTool(lastInkTool);
            }
            setInkColour(opaque);
        }
        if (!disposed()) {
            Q_EMIT colourPicked(opaque);
        }
    }
    notifyIfAlive();
}

void BoardController::setEyedropperArmed(bool armed) {
    if (eyedropperArmed == armed) {
        return;
    }
    eyedropperArmed = armed;
    notifyIfAlive(toolTopic);
}

}  // namespace velnor
