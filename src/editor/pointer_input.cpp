// A press, its moves and the release: what every press shares (read-only, history
// preview, temporary tools, tool overrides), then the current tool's handler. Also the
// gestures that interrupt one (a long press, a second finger) and the hover.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"
#include "editor/plane.h"

#include <cmath>

namespace velnor {

void BoardController::handlePointerDown(QPointF point, double pressure, std::optional<double> tilt,
                                        std::optional<BoardTool> toolOverride) {
    if (d_->readOnly || previewing()) {
        return;
    }
    // A second pointer while a pass runs: what it erased so far is kept as one undo step
    // before this press does anything, whatever tool it takes.
    d_->eraser->commitEraserPass();
    if (d_->connector->connectorMode) {
        d_->connector->press({point, pressure, tilt});
        return;
    }
    if (d_->temporaryToolActive && toolOverride != BoardTool::lasso) {
        if (!(d_->paint.currentTool == BoardTool::lasso && hasSelection() &&
              d_->lasso->pressKeepsTemporaryLasso(point))) {
            endTemporaryTool();
        }
    }
    if (hasSelection() && d_->paint.currentTool != BoardTool::lasso &&
        toolOverride != BoardTool::lasso && !d_->temporaryToolActive) {
        clearSelection();
    }
    if (toolOverride && *toolOverride != d_->paint.currentTool) {
        if (*toolOverride == BoardTool::lasso) {
            if (!d_->returnTool) {
                d_->returnTool = d_->paint.currentTool;
            }
            d_->temporaryToolActive = true;
            d_->paint.currentTool = BoardTool::lasso;
            d_->paint.focusedElementId.reset();
            d_->paint.eraserCursor.reset();
        } else {
            d_->returnTool = d_->paint.currentTool;
            d_->paint.currentTool = *toolOverride;
        }
    }
    if (isInkTool(d_->paint.currentTool) && !canDrawOnLayer(d_->activeLayer)) {
        return;
    }
    d_->pressPoint = point;
    d_->pressMoved = false;
    d_->pressStartedTransform = false;
    d_->text->pressedTextElement.reset();
    activeHandler().press({point, pressure, tilt});
    notifyIfAlive(allTopics);
}

void BoardController::handlePointerMove(QPointF point, double pressure,
                                        std::optional<double> tilt) {
    // A press refused on a read-only board or a preview: its moves change nothing, and a
    // notification would redraw the whole board for each of them.
    if ((d_->readOnly || previewing()) && !d_->paint.strokeInProgress && !d_->eraser->erasing &&
        !d_->connector->connectorMode) {
        return;
    }
    if (d_->connector->connectorMode) {
        d_->connector->move({point, pressure, tilt});
        return;
    }
    const double tolerance = d_->paint.currentTool == BoardTool::text ? 14 : 6;
    if (norm(point - d_->pressPoint) > tolerance) {
        d_->pressMoved = true;
    }
    // A stroke in progress ends as it began, whatever became of the tool meanwhile.
    ToolHandler& handler = d_->paint.strokeInProgress ? *d_->ink : activeHandler();
    switch (handler.move({point, pressure, tilt})) {
        case MoveResult::liveOnly:
            // Only the live layer repaints while writing.
            d_->notifyLiveStroke();
            return;
        case MoveResult::notHandled:
            if (d_->pressMoved && d_->transform->active()) {
                d_->transform->continueTransform(point);
            }
            break;
        case MoveResult::handled:
            break;
    }
    notifyIfAlive(allTopics);
}

void BoardController::handlePointerUp() {
    if (d_->connector->connectorMode) {
        d_->connector->release();
        return;
    }
    if ((d_->readOnly || previewing()) && !d_->paint.strokeInProgress && !d_->eraser->erasing &&
        !d_->returnTool && !d_->temporaryToolActive) {
        return;  // the press was refused, so nothing ends here
    }
    ToolHandler& handler = d_->paint.strokeInProgress ? *d_->ink : activeHandler();
    handler.release();
    finishToolChange();
    notifyIfAlive(allTopics);
}

void BoardController::finishToolChange() {
    if (!d_->temporaryToolActive) {
        if (d_->returnTool) {
            d_->paint.currentTool = *d_->returnTool;
            d_->returnTool.reset();
            d_->paint.eraserCursor.reset();
        }
        return;
    }
    const bool gestureUnderway = d_->lasso->gestureUnderway() || d_->transform->active();
    if (d_->paint.currentTool != BoardTool::lasso || !(hasSelection() || gestureUnderway)) {
        endTemporaryTool();
    }
}

void BoardController::endTemporaryTool() {
    d_->temporaryToolActive = false;
    clearSelection();
    d_->paint.currentTool = d_->returnTool.value_or(BoardTool::pen);
    d_->returnTool.reset();
    d_->paint.eraserCursor.reset();
}

bool BoardController::grabElementOnLongPress(QPointF point) {
    if (!canGrabOnLongPress(point)) {
        return false;
    }
    if (d_->paint.strokeInProgress) {
        d_->ink->cancel();
    } else if (d_->eraser->erasing) {
        d_->eraser->cancel();
    } else {
        return false;
    }
    const bool grabbed = beginMoveAt(point);
    if (grabbed) {
        d_->transform->elementDragTapId.reset();
        if (d_->hapticFeedback) {
            d_->hapticFeedback();
        }
    }
    notifyIfAlive(allTopics);
    return grabbed;
}

void BoardController::cancelGestureForPinch() {
    if (d_->connector->connectorMode) {
        d_->connector->dropDraft();  // the mode stays on for another try
        notifyIfAlive(contentTopic | toolTopic);
        return;
    }
    d_->pressMoved = true;
    if (d_->paint.strokeInProgress || d_->eraser->erasing) {
        handlePointerUp();  // what was written or erased so far is kept, as one undo step
        return;
    }
    // The transform ends here as well as going back, or the next press would drag the
    // element from its old start and commit it.
    if (d_->paint.currentTool == BoardTool::lasso) {
        if (d_->transform->active()) {
            d_->transform->abandonTransform();
        }
        d_->lasso->dropForPinch();
        clearSnapGuides();
        if (d_->temporaryToolActive && !hasSelection()) {
            endTemporaryTool();
        }
    } else {
        d_->text->pressedTextElement.reset();
        if (!d_->transform->active()) {
            return;
        }
        d_->transform->abandonTransform();
    }
    notifyIfAlive(allTopics);
}

void BoardController::hoverAt(QPointF point, bool eraserOverride) {
    if (d_->paint.currentTool == BoardTool::eraser || eraserOverride) {
        d_->eraser->hover(point);
    } else {
        clearEraserCursor();
    }
}

void BoardController::clearEraserCursor() {
    if (d_->paint.eraserCursor) {
        d_->paint.eraserCursor.reset();
        notifyIfAlive(toolTopic);
    }
}

}  // namespace velnor
