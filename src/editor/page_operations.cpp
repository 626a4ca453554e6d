// Pages, undo recording and the interaction reset of the board controller.
#include "editor/board_controller.h"

#include "base/check.h"

#include <set>

#include "model/element_copy.h"
#include "render/connector.h"

#include <algorithm>

namespace velnor {

std::unique_ptr<EditorPage> BoardController::newEditorPage(QList<StrokePtr> strokes,
                                                           QList<ElementPtr> elements) {
    auto page = std::make_unique<EditorPage>();
    page->id = nextPageId_++;
    strokeListAddAll(page->content.strokes, strokes);
    page->content.elements = std::move(elements);
    return page;
}

void BoardController::addPageAfterCurrent() {
    if (!editable()) {
        return;
    }
    resetInteraction();
    editorPages_.insert(editorPages_.begin() + currentPage_ + 1, newEditorPage());
    ++currentPage_;
    switchPage(true);
}

void BoardController::selectPage(int index) {
    if (index < 0 || index >= pageCount() || index == currentPage_) {
        return;
    }
    resetInteraction();
    currentPage_ = index;
    switchPage(false);
}

void BoardController::movePage(int from, int to) {
    if (!editable() || from < 0 || from >= pageCount()) {
        return;
    }
    const int target = std::clamp(to, 0, pageCount() - 1);
    if (target == from) {
        return;
    }
    const EditorPage* current = editorPages_[std::size_t(currentPage_)].get();
    resetInteraction();
    std::unique_ptr<EditorPage> moved = std::move(editorPages_[std::size_t(from)]);
    editorPages_.erase(editorPages_.begin() + from);
    editorPages_.insert(editorPages_.begin() + target, std::move(moved));
    for (int i = 0; i < pageCount(); ++i) {
        if (editorPages_[std::size_t(i)].get() == current) {
            currentPage_ = i;
        }
    }
    switchPage(true);
}

void BoardController::deletePage(int index) {
    if (!editable() || pageCount() < 2 || index < 0 || index >= pageCount()) {
        return;
    }
    resetInteraction();
    editorPages_.erase(editorPages_.begin() + index);
    if (index < currentPage_ || currentPage_ >= pageCount()) {
        currentPage_ = std::max(currentPage_ - 1, 0);
    }
    switchPage(true);
}

void BoardController::switchPage(bool autosave) {
    if (currentHistory().isEmpty()) {
        takeHistorySnapshot(/*force=*/true);
    }
    notifyIfAlive();
    pageSwitches_.notify();
    if (autosave && !readOnly_) {
        contentEdits_.notify();
    }
}

void BoardController::pushUndo(UndoCommandPtr command) {
    reanchorConnectors();
    currentUndoStack().push_back(std::move(command));
    currentRedoStack().clear();
    takeHistorySnapshot(false);
    contentEdits_.notify();
}

void BoardController::forgetRecording(const QString& id) {
    bool changed = false;
    for (std::size_t index = 0; index < editorPages_.size(); ++index) {
        EditorPage& page = *editorPages_[index];
        const QList<StrokePtr> before = page.content.strokes.items();
        bool pageChanged = false;
        for (qsizetype i = 0; i < before.size(); ++i) {
            if (before[i]->rec != id) {
                continue;
            }
            Stroke copy = *before[i];
            copy.rec.reset();
            copy.at.reset();
            strokeListSet(page.content.strokes, i, std::make_shared<const Stroke>(std::move(copy)));
            pageChanged = true;
        }
        if (!pageChanged) {
            continue;
        }
        auto command =
            std::make_unique<ReplaceStrokesCommand>(before, page.content.strokes.items());
        if (int(index) == currentPage_) {
            pushUndo(std::move(command));
        } else {
            page.undoStack.push_back(std::move(command));
            page.redoStack.clear();
            contentEdits_.notify();
        }
        changed = true;
    }
    if (changed) {
        notifyIfAlive();
    }
}

void BoardController::reanchorConnectors() {
    const QList<ElementPtr>& elements = currentPageElements();
    for (const ElementPtr& element : elements) {
        auto* connector = elementAs<ConnectorElement>(element.get());
        if (!connector || (!connector->start.target && !connector->end.target)) {
            continue;
        }
        const std::vector<QPointF> route = connectorPolyline(*connector, elements);
        if (route.size() < 2) {
            continue;
        }
        if (connector->start.target && findElementById(elements, *connector->start.target)) {
            connector->start.x = route.front().x();
            connector->start.y = route.front().y();
        }
        if (connector->end.target && findElementById(elements, *connector->end.target)) {
            connector->end.x = route.back().x();
            connector->end.y = route.back().y();
        }
        updateConnectorBox(*connector);
    }
}

void BoardController::resetInteraction() {
    exitHistoryPreview();
    std::set<ToolHandler*> handlers{&connector_};
    for (const auto& [tool, handler] : handlers_) {
        handlers.insert(handler);
    }
    for (ToolHandler* handler : handlers) {
        handler->reset();
    }
    transform_.reset();
    paint_.focusedElementId.reset();
    clearSelection();
    paint_.croppingElementId.reset();
    releaseCapturedImage();
}

void BoardController::clearSelection() {
    paint_.selectedStrokeIds.clear();
    paint_.selectedElementIds.clear();
    paint_.lassoPath = {};
    paint_.selectionOffset = QPointF(0, 0);
    clearSnapGuides();
    transform_.movingSelection = false;
}

void BoardController::clearSnapGuides() {
    transform_.clearSnapState();
}

void BoardController::releaseCapturedImage() {
    // reset() empties the field before the picture goes, so nothing released finds it.
    paint_.capturedImage.reset();
}

void BoardController::replacePages(std::vector<std::unique_ptr<EditorPage>> pages, int current) {
    VELNOR_CHECK(!pages.empty() && current >= 0 && current < int(pages.size()), return );
    editorPages_ = std::move(pages);
    currentPage_ = current;
}

void BoardController::setLassoPath(QList<QPointF> path) {
    paint_.lassoPath = std::move(path);
    notifyIfAlive(contentTopic);
}

void BoardController::setSelection(QSet<QString> strokeIds, QSet<QString> elementIds,
                                   std::optional<QString> focused) {
    paint_.selectedStrokeIds = std::move(strokeIds);
    paint_.selectedElementIds = std::move(elementIds);
    paint_.focusedElementId = std::move(focused);
    notifyIfAlive(contentTopic);
}

}  // namespace velnor
