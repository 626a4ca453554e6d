// Undo and redo of the current page, cut and the Delete key.
#include "editor/board_controller.h"

#include <algorithm>

namespace velnor {

// Moves the newest command of one stack to the other, reverting (undo) or applying it.
void BoardController::stepHistory(bool back) {
    if (readOnly_) {
        return;
    }
    if (previewing()) {
        exitHistoryPreview();
    }
    std::vector<UndoCommandPtr>& from = back ? currentUndoStack() : currentRedoStack();
    if (from.empty()) {
        notifyIfAlive();
        return;
    }
    UndoCommandPtr command = std::move(from.back());
    from.pop_back();
    if (back) {
        command->revert(currentPageContent());
        ++undoCount_;
    } else {
        command->apply(currentPageContent());
    }
    (back ? currentRedoStack() : currentUndoStack()).push_back(std::move(command));
    pruneSelection();
    takeHistorySnapshot(false);
    notifyIfAlive(contentTopic | historyTopic);
    contentEdits_.notify();
}

void BoardController::undo() {
    stepHistory(true);
}

void BoardController::redo() {
    stepHistory(false);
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
    if (paint_.focusedElementId && !elementIds.contains(*paint_.focusedElementId)) {
        paint_.focusedElementId.reset();
    }
    paint_.selectedStrokeIds.intersect(strokeIds);
    paint_.selectedElementIds.intersect(elementIds);
}

void BoardController::cutSelection() {
    if (readOnly_) {
        return;
    }
    copySelection();
    deleteSelection();
}

void BoardController::deleteKeyAction() {
    if (readOnly_) {
        return;
    }
    if (hasSelection()) {
        deleteSelection();
        return;
    }
    QList<ElementPtr>& elements = currentPageElements();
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
    paint_.focusedElementId.reset();
    pushUndo(std::move(command));
    notifyIfAlive();
}

void BoardController::selectOnlyElement(const QString& id) {
    paint_.focusedElementId.reset();
    clearSelection();
    paint_.selectedElementIds.insert(id);
}

}  // namespace velnor
