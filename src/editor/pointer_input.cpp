// A press, its moves and the release: what every press shares (read-only, history
// preview, temporary tools, tool overrides), then the current tool's handler. Also the
// gestures that interrupt one (a long press, a second finger) and the hover.
#include "editor/board_controller.h"
#include "editor/plane.h"

#include <cmath>

namespace velnor {

void BoardController::handlePointerDown(QPointF point, double pressure, std::optional<double> tilt,
                                        std::optional<BoardTool> toolOverride) {
    if (readOnly_ || previewing()) {
        return;
    }
    // A second pointer while a pass runs: what it erased so far is kept as one undo step
    // before this press does anything, whatever tool it takes.
    eraser_.commitEraserPass();
    if (connector_.connectorMode) {
        connector_.press({point, pressure, tilt});
        return;
    }
    if (temporaryToolActive_ && toolOverride != BoardTool::lasso) {
        if (!(paint_.currentTool == BoardTool::lasso && hasSelection() &&
              lasso_.pressKeepsTemporaryLasso(point))) {
            endTemporaryTool();
        }
    }
    if (hasSelection() && paint_.currentTool != BoardTool::lasso &&
        toolOverride != BoardTool::lasso && !temporaryToolActive_) {
        clearSelection();
    }
    if (toolOverride && *toolOverride != paint_.currentTool) {
        if (*toolOverride == BoardTool::lasso) {
            if (!returnTool_) {
                returnTool_ = paint_.currentTool;
            }
            temporaryToolActive_ = true;
            paint_.currentTool = BoardTool::lasso;
            paint_.focusedElementId.reset();
            paint_.eraserCursor.reset();
        } else {
            returnTool_ = paint_.currentTool;
            paint_.currentTool = *toolOverride;
        }
    }
    if (isInkTool(paint_.currentTool) && !canDrawOnLayer(activeLayer_)) {
        return;
    }
    pressPoint_ = point;
    pressMoved_ = false;
    pressStartedTransform_ = false;
    text_.pressedTextElement.reset();
    activeHandler().press({point, pressure, tilt});
    notifyIfAlive();
}

void BoardController::handlePointerMove(QPointF point, double pressure,
                                        std::optional<double> tilt) {
    // A press refused on a read-only board or a preview: its moves change nothing, and a
    // notification would redraw the whole board for each of them.
    if ((readOnly_ || previewing()) && !paint_.strokeInProgress && !eraser_.erasing &&
        !connector_.connectorMode) {
        return;
    }
    if (connector_.connectorMode) {
        connector_.move({point, pressure, tilt});
        return;
    }
    const double tolerance = paint_.currentTool == BoardTool::text ? 14 : 6;
    if (norm(point - pressPoint_) > tolerance) {
        pressMoved_ = true;
    }
    // A stroke in progress ends as it began, whatever became of the tool meanwhile.
    ToolHandler& handler = paint_.strokeInProgress ? ink_ : activeHandler();
    switch (handler.move({point, pressure, tilt})) {
        case MoveResult::liveOnly:
            // Only the live layer repaints while writing.
            notifyLiveStroke();
            return;
        case MoveResult::notHandled:
            if (pressMoved_ && transform_.active()) {
                transform_.continueTransform(point);
            }
            break;
        case MoveResult::handled:
            break;
    }
    notifyIfAlive();
}

void BoardController::handlePointerUp() {
    if (connector_.connectorMode) {
        connector_.release();
        return;
    }
    if ((readOnly_ || previewing()) && !paint_.strokeInProgress && !eraser_.erasing &&
        !returnTool_ && !temporaryToolActive_) {
        return;  // the press was refused, so nothing ends here
    }
    ToolHandler& handler = paint_.strokeInProgress ? ink_ : activeHandler();
    handler.release();
    finishToolChange();
    notifyIfAlive();
}

void BoardController::finishToolChange() {
    if (!temporaryToolActive_) {
        if (returnTool_) {
            paint_.currentTool = *returnTool_;
            returnTool_.reset();
            paint_.eraserCursor.reset();
        }
        return;
    }
    const bool gestureUnderway = lasso_.gestureUnderway() || transform_.active();
    if (paint_.currentTool != BoardTool::lasso || !(hasSelection() || gestureUnderway)) {
        endTemporaryTool();
    }
}

void BoardController::endTemporaryTool() {
    temporaryToolActive_ = false;
    clearSelection();
    paint_.currentTool = returnTool_.value_or(BoardTool::pen);
    returnTool_.reset();
    paint_.eraserCursor.reset();
}

bool BoardController::grabElementOnLongPress(QPointF point) {
    if (!canGrabOnLongPress(point)) {
        return false;
    }
    if (paint_.strokeInProgress) {
        ink_.cancel();
    } else if (eraser_.erasing) {
        eraser_.cancel();
    } else {
        return false;
    }
    const bool grabbed = beginMoveAt(point);
    if (grabbed) {
        transform_.elementDragTapId.reset();
        if (hapticFeedback_) {
            hapticFeedback_();
        }
    }
    notifyIfAlive();
    return grabbed;
}

void BoardController::cancelGestureForPinch() {
    if (connector_.connectorMode) {
        connector_.dropDraft();  // the mode stays on for another try
        notifyIfAlive();
        return;
    }
    pressMoved_ = true;
    if (paint_.strokeInProgress || eraser_.erasing) {
        handlePointerUp();  // what was written or erased so far is kept, as one undo step
        return;
    }
    // The transform ends here as well as going back, or the next press would drag the
    // element from its old start and commit it.
    if (paint_.currentTool == BoardTool::lasso) {
        if (transform_.active()) {
            transform_.abandonTransform();
        }
        lasso_.dropForPinch();
        clearSnapGuides();
        if (temporaryToolActive_ && !hasSelection()) {
            endTemporaryTool();
        }
    } else {
        text_.pressedTextElement.reset();
        if (!transform_.active()) {
            return;
        }
        transform_.abandonTransform();
    }
    notifyIfAlive();
}

void BoardController::hoverAt(QPointF point, bool eraserOverride) {
    if (paint_.currentTool == BoardTool::eraser || eraserOverride) {
        eraser_.hover(point);
    } else {
        clearEraserCursor();
    }
}

void BoardController::clearEraserCursor() {
    if (paint_.eraserCursor) {
        paint_.eraserCursor.reset();
        notifyIfAlive(toolTopic);
    }
}

}  // namespace velnor
