// Tools, colours, undo and redo of the current page, cut and the Delete key.
#include "editor/board_controller.h"

#include "model/element_copy.h"

#include <algorithm>

namespace velnor {

namespace {

bool simpleModeTool(BoardTool tool) {
    return tool == BoardTool::pan || tool == BoardTool::pen || tool == BoardTool::eraser;
}

// The unlocked element of the page with that id, or null.
BoardElement* unlockedElement(const QList<ElementPtr>& elements, const std::optional<QString>& id) {
    if (!id) {
        return nullptr;
    }
    for (const ElementPtr& element : elements) {
        if (element->id == *id) {
            return element->locked ? nullptr : element.get();
        }
    }
    return nullptr;
}

}  // namespace

void BoardController::setTool(BoardTool tool) {
    if (readOnly) {
        return;
    }
    // The tool chosen wins over the one remembered when connector mode began.
    const bool leftConnectorMode = connectorMode;
    connectorMode = false;
    connectorPointer.reset();
    toolBeforeConnector.reset();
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
    notifyIfAlive();
}

void BoardController::setInkColour(Argb colour) {
    // Strokes already drawn keep their colour; only the preset changes.
    if (isInkTool(paint.currentTool)) {
        presets[paint.currentTool].colour = colour;
    }
    notifyIfAlive();
}

void BoardController::setTextColour(Argb colour) {
    if (paint.currentTool == BoardTool::text) {
        textColour = colour;
    }
    BoardElement* focused = unlockedElement(currentPageElements(), paint.focusedElementId);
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
        if (onColourPicked) {
            onColourPicked(opaque);
        }
    }
    notifyIfAlive();
}

void BoardController::setEyedropperArmed(bool armed) {
    if (eyedropperArmed == armed) {
        return;
    }
    eyedropperArmed = armed;
    notifyIfAlive();
}

void BoardController::undo() {
    if (readOnly) {
        return;
    }
    if (previewing()) {
        exitHistoryPreview();
    }
    std::vector<UndoCommandPtr>& undoStack = currentUndoStack();
    if (undoStack.empty()) {
        notifyIfAlive();
        return;
    }
    UndoCommandPtr command = std::move(undoStack.back());
    undoStack.pop_back();
    command->revert(currentPageContent());
    currentRedoStack().push_back(std::move(command));
    ++undoCount;
    pruneSelection();
    takeHistorySnapshot(false);
    notifyIfAlive();
    if (onContentChanged) {
        onContentChanged();
    }
}

void BoardController::redo() {
    if (readOnly) {
        return;
    }
    if (previewing()) {
        exitHistoryPreview();
    }
    std::vector<UndoCommandPtr>& redoStack = currentRedoStack();
    if (redoStack.empty()) {
        notifyIfAlive();
        return;
    }
    UndoCommandPtr command = std::move(redoStack.back());
    redoStack.pop_back();
    command->apply(currentPageContent());
    currentUndoStack().push_back(std::move(command));
    pruneSelection();
    takeHistorySnapshot(false);
    notifyIfAlive();
    if (onContentChanged) {
        onContentChanged();
    }
}

void BoardController::pruneSelection() {
    QSet<QString> strokeIds;
    for (const StrokePtr& stroke : currentPageStrokes().items()) {
        strokeIds.insert(stroke->id);
    }
    QSet<QString> elementIds;
    for (const ElementPtr& element : currentPageElements()) {
        elementIds.insert(element->id);
    }
    if (paint.focusedElementId && !elementIds.contains(*paint.focusedElementId)) {
        paint.focusedElementId.reset();
    }
    paint.selectedStrokeIds.intersect(strokeIds);
    paint.selectedElementIds.intersect(elementIds);
}

void BoardController::cutSelection() {
    if (readOnly || !hasSelection()) {
        return;
    }
    copySelection();
    deleteSelection();
}

void BoardController::deleteKeyAction() {
    if (readOnly) {
        return;
    }
    if (hasSelection()) {
        deleteSelection();
        return;
    }
    QList<ElementPtr>& elements = currentPageElements();
    const BoardElement* focused = unlockedElement(elements, paint.focusedElementId);
    const auto found = std::find_if(elements.begin(), elements.end(),
                                    [&](const ElementPtr& e) { return e.get() == focused; });
    if (!focused || found == elements.end()) {
        return;
    }
    const int index = int(found - elements.begin());
    auto command =
        std::make_unique<RemoveElementsCommand>(QList<std::pair<int, ElementPtr>>{{index, *found}});
    command->apply(currentPageContent());
    paint.focusedElementId.reset();
    pushUndo(std::move(command));
    notifyIfAlive();
}

void BoardController::selectOnlyElement(const QString& id) {
    paint.focusedElementId.reset();
    clearSelection();
    paint.selectedElementIds.insert(id);
}

}  // namespace velnor
