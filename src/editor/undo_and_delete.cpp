// Undo and redo of the current page, cut and the Delete key.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"

#include <algorithm>

namespace velnor {

// Moves the newest command of one stack to the other, reverting (undo) or applying it.
void BoardController::stepHistory(bool back) {
    if (d_->readOnly) {
        return;
    }
    if (previewing()) {
        exitHistoryPreview();
    }
    EditorPage& page = currentEditorPage();
    std::vector<UndoCommandPtr>& from = back ? page.undoStack : page.redoStack;
    if (from.empty()) {
        notifyIfAlive(contentTopic | historyTopic);
        return;
    }
    UndoCommandPtr command = std::move(from.back());
    from.pop_back();
    if (back) {
        command->revert(currentPageContent());
        ++d_->undoCount;
    } else {
        command->apply(currentPageContent());
    }
    (back ? page.redoStack : page.undoStack).push_back(std::move(command));
    // Connectors bound to what the step moved follow it, as they did when it was made: left
    // where they were, their ends and boxes go stale, and redo gives back another page (an
    // end whose target is deleted later hangs where the target never was).
    reanchorConnectors();
    pruneSelection();
    takeHistorySnapshot(false);
    notifyIfAlive(contentTopic | historyTopic);
    d_->contentEdits.notify();
}

void BoardController::undo() {
    stepHistory(true);
}

void BoardController::redo() {
    stepHistory(false);
}

bool BoardController::canUndo() const {
    return !currentEditorPage().undoStack.empty();
}

bool BoardController::canRedo() const {
    return !currentEditorPage().redoStack.empty();
}

int BoardController::undoDepth() const {
    return int(currentEditorPage().undoStack.size());
}

int BoardController::redoDepth() const {
    return int(currentEditorPage().redoStack.size());
}

const UndoCommand* BoardController::nextUndoCommand() const {
    const std::vector<UndoCommandPtr>& steps = currentEditorPage().undoStack;
    return steps.empty() ? nullptr : steps.back().get();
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
    if (d_->paint.focusedElementId && !elementIds.contains(*d_->paint.focusedElementId)) {
        d_->paint.focusedElementId.reset();
    }
    d_->paint.selectedStrokeIds.intersect(strokeIds);
    d_->paint.selectedElementIds.intersect(elementIds);
}

void BoardController::cutSelection() {
    if (d_->readOnly) {
        return;
    }
    copySelection();
    deleteSelection();
}

void BoardController::deleteKeyAction() {
    if (d_->readOnly) {
        return;
    }
    if (hasSelection()) {
        deleteSelection();
        return;
    }
    QList<ElementPtr>& elements = currentPageElements().edit();
    const BoardElement* focused = focusedUnlockedElement();
    const auto found = std::find_if(elements.begin(), elements.end(),
                                    [&](const ElementPtr& e) { return e.get() == focused; });
    if (!focused || found == elements.end()) {
        return;
    }
    const int index = int(found - elements.begin());
    auto command =
        std::make_unique<RemoveElementsCommand>(QList<std::pair<int, ElementPtr>>{{index, *found}});
    command->apply(currentPageContent());
    d_->paint.focusedElementId.reset();
    pushUndo(std::move(command));
    notifyIfAlive(contentTopic | historyTopic);
}

void BoardController::selectOnlyElement(const QString& id) {
    d_->paint.focusedElementId.reset();
    clearSelection();
    d_->paint.selectedElementIds.insert(id);
}

}  // namespace velnor
