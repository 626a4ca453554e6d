// Pages, undo recording and the interaction reset of the board controller.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"

#include "base/check.h"

#include <QHash>

#include <set>

#include "model/element_copy.h"
#include "render/connector.h"

#include <algorithm>

namespace velnor {

std::unique_ptr<EditorPage> BoardController::newEditorPage(QList<StrokePtr> strokes,
                                                           QList<ElementPtr> elements) {
    auto page = std::make_unique<EditorPage>();
    page->id = d_->nextPageId++;
    strokeListAddAll(page->content.strokes, strokes);
    page->content.elements = std::move(elements);
    return page;
}

void BoardController::addPageAfterCurrent() {
    if (!editable()) {
        return;
    }
    resetInteraction();
    d_->editorPages.insert(d_->editorPages.begin() + d_->currentPage + 1, newEditorPage());
    ++d_->currentPage;
    switchPage(true);
}

void BoardController::selectPage(int index) {
    if (index < 0 || index >= pageCount() || index == d_->currentPage) {
        return;
    }
    resetInteraction();
    d_->currentPage = index;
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
    const EditorPage* current = d_->editorPages[std::size_t(d_->currentPage)].get();
    resetInteraction();
    std::unique_ptr<EditorPage> moved = std::move(d_->editorPages[std::size_t(from)]);
    d_->editorPages.erase(d_->editorPages.begin() + from);
    d_->editorPages.insert(d_->editorPages.begin() + target, std::move(moved));
    for (int i = 0; i < pageCount(); ++i) {
        if (d_->editorPages[std::size_t(i)].get() == current) {
            d_->currentPage = i;
        }
    }
    switchPage(true);
}

void BoardController::deletePage(int index) {
    if (!editable() || pageCount() < 2 || index < 0 || index >= pageCount()) {
        return;
    }
    resetInteraction();
    d_->editorPages.erase(d_->editorPages.begin() + index);
    if (index < d_->currentPage || d_->currentPage >= pageCount()) {
        d_->currentPage = std::max(d_->currentPage - 1, 0);
    }
    switchPage(true);
}

void BoardController::switchPage(bool autosave) {
    if (currentHistory().isEmpty()) {
        takeHistorySnapshot(/*force=*/true);
    }
    notifyPageIfAlive(BoardController::everyPage, allTopics);
    d_->pageSwitches.notify();
    if (autosave && !d_->readOnly) {
        d_->contentEdits.notify();
    }
}

void BoardController::pushUndo(UndoCommandPtr command) {
    reanchorConnectors();
    currentEditorPage().undoStack.push_back(std::move(command));
    currentEditorPage().redoStack.clear();
    takeHistorySnapshot(false);
    d_->contentEdits.notify();
}

void BoardController::forgetRecording(const QString& id) {
    // Nobody's edit: no undo step, and nothing an undo, a redo or a history entry would put
    // back still names the recording. A stroke shared between them gets one replacement.
    QHash<const Stroke*, StrokePtr> replaced;
    const StrokeReplacement unlinked = [&](const StrokePtr& stroke) -> StrokePtr {
        if (stroke->rec != id) {
            return nullptr;
        }
        StrokePtr& other = replaced[stroke.get()];
        if (!other) {
            Stroke copy = *stroke;
            copy.rec.reset();
            copy.at.reset();
            other = std::make_shared<const Stroke>(std::move(copy));
        }
        return other;
    };
    bool changed = false;
    for (const std::unique_ptr<EditorPage>& page : d_->editorPages) {
        StrokeList& strokes = page->content.strokes;
        for (qsizetype i = 0; i < strokes.size(); ++i) {
            if (StrokePtr other = unlinked(strokes.at(i))) {
                strokeListReplace(strokes, i, {std::move(other)});
                changed = true;
            }
        }
        for (auto* stack : {&page->undoStack, &page->redoStack}) {
            for (const UndoCommandPtr& command : *stack) {
                command->replaceStrokes(unlinked);
            }
        }
        for (HistorySnapshot& entry : page->history) {
            replaceStrokesIn(entry.strokes, unlinked);
        }
    }
    if (d_->liveStrokesAside) {
        const QList<StrokePtr> before = *d_->liveStrokesAside;
        replaceStrokesIn(*d_->liveStrokesAside, unlinked);
        changed = changed || before != *d_->liveStrokesAside;
    }
    if (changed) {
        d_->contentEdits.notify();
        notifyPageIfAlive(BoardController::everyPage, contentTopic | historyTopic);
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
    std::set<ToolHandler*> handlers{d_->connector.get()};
    for (const auto& [tool, handler] : d_->handlers) {
        handlers.insert(handler);
    }
    for (ToolHandler* handler : handlers) {
        handler->reset();
    }
    d_->transform->reset();
    d_->paint.focusedElementId.reset();
    clearSelection();
    d_->paint.croppingElementId.reset();
    releaseCapturedImage();
}

void BoardController::clearSelection() {
    d_->paint.selectedStrokeIds.clear();
    d_->paint.selectedElementIds.clear();
    d_->paint.lassoPath = {};
    d_->paint.selectionOffset = QPointF(0, 0);
    clearSnapGuides();
    d_->transform->movingSelection = false;
}

void BoardController::clearSnapGuides() {
    d_->transform->clearSnapState();
}

void BoardController::releaseCapturedImage() {
    // reset() empties the field before the picture goes, so nothing released finds it.
    d_->paint.capturedImage.reset();
}

void BoardController::replacePages(std::vector<std::unique_ptr<EditorPage>> pages, int current) {
    VELNOR_CHECK(!pages.empty() && current >= 0 && current < int(pages.size()), return );
    d_->editorPages = std::move(pages);
    d_->currentPage = current;
}

void BoardController::setLassoPath(QList<QPointF> path) {
    d_->paint.lassoPath = std::move(path);
    notifyIfAlive(contentTopic);
}

void BoardController::setSelection(QSet<QString> strokeIds, QSet<QString> elementIds,
                                   std::optional<QString> focused) {
    d_->paint.selectedStrokeIds = std::move(strokeIds);
    d_->paint.selectedElementIds = std::move(elementIds);
    d_->paint.focusedElementId = std::move(focused);
    notifyIfAlive(contentTopic);
}

}  // namespace velnor
