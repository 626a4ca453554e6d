// The selection's own commands: locking, deleting and deselecting, and a connector's style
// and arrow.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"

#include "model/element_copy.h"

#include <vector>

namespace velnor {

namespace {

// One command alone, several as one composite, in the order given; null for none.
UndoCommandPtr oneStep(std::vector<UndoCommandPtr> commands) {
    if (commands.empty()) {
        return nullptr;
    }
    if (commands.size() == 1) {
        return std::move(commands.front());
    }
    return std::make_unique<CompositeCommand>(std::move(commands));
}

}  // namespace

void BoardController::setSelectionLocked(bool locked) {
    if (d_->readOnly || !hasSelection()) {
        return;
    }
    PageContent& page = currentPageContent();
    std::vector<UndoCommandPtr> commands;

    const QList<StrokePtr> before = page.strokes.items();
    bool strokeChanged = false;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const Stroke& stroke = *before[i];
        if (d_->paint.selectedStrokeIds.contains(stroke.id) && stroke.locked != locked) {
            strokeListSet(page.strokes, i, copyStrokeWith(stroke, {0, 0}, locked));
            strokeChanged = true;
        }
    }
    if (strokeChanged) {
        commands.push_back(std::make_unique<ReplaceStrokesCommand>(before, page.strokes.items()));
    }
    for (const ElementPtr& element : page.elements) {
        if (!d_->paint.selectedElementIds.contains(element->id) || element->locked == locked) {
            continue;
        }
        const ElementPtr was = copyElement(*element);
        element->locked = locked;
        commands.push_back(std::make_unique<ChangeElementCommand>(*was, *copyElement(*element)));
    }
    if (UndoCommandPtr command = oneStep(std::move(commands))) {
        pushUndo(std::move(command));
        notifyIfAlive(contentTopic | historyTopic);
    }
}

void BoardController::deleteSelection() {
    if (d_->readOnly || !hasSelection()) {
        return;
    }
    PageContent& page = currentPageContent();
    std::vector<UndoCommandPtr> commands;

    const QList<StrokePtr> before = page.strokes.items();
    QList<StrokePtr> kept;
    for (const StrokePtr& stroke : before) {
        if (!d_->paint.selectedStrokeIds.contains(stroke->id) || stroke->locked) {
            kept.append(stroke);
        }
    }
    if (kept.size() < before.size()) {
        auto command = std::make_unique<ReplaceStrokesCommand>(before, std::move(kept));
        command->apply(page);
        commands.push_back(std::move(command));
    }
    QList<std::pair<int, ElementPtr>> removed;
    for (qsizetype i = 0; i < page.elements.size(); ++i) {
        const ElementPtr& element = page.elements[i];
        if (d_->paint.selectedElementIds.contains(element->id) && !element->locked) {
            removed.append({int(i), element});
        }
    }
    if (!removed.isEmpty()) {
        auto command = std::make_unique<RemoveElementsCommand>(std::move(removed));
        command->apply(page);
        commands.push_back(std::move(command));
    }
    UndoCommandPtr command = oneStep(std::move(commands));
    if (!command) {
        return;  // everything selected is locked
    }
    clearSelection();
    pushUndo(std::move(command));
    notifyIfAlive(contentTopic | historyTopic);
}

void BoardController::clearSelectionAndNotify() {
    clearSelection();
    notifyIfAlive(contentTopic);
}

void BoardController::setConnectorStyle(const QString& elementId,
                                        std::optional<ConnectorStyle> style,
                                        std::optional<bool> arrow) {
    if (d_->readOnly) {
        return;
    }
    for (const ElementPtr& element : currentPageElements()) {
        if (element->id != elementId) {
            continue;
        }
        auto* connector = elementAs<ConnectorElement>(element.get());
        if (!connector) {
            return;
        }
        // Recorded even when nothing changes, so every tap is one undo step.
        const ElementPtr was = copyElement(*connector);
        if (style) {
            connector->style = *style;
        }
        if (arrow) {
            connector->arrow = *arrow;
        }
        pushUndo(std::make_unique<ChangeElementCommand>(*was, *copyElement(*connector)));
        notifyIfAlive(contentTopic | historyTopic);
        return;
    }
}

}  // namespace velnor
