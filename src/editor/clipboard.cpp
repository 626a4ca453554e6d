// Copy, paste and duplicate through the run's clipboard, and passing the selection on to
// the next element stacked under it.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"
#include "editor/item_copies.h"

#include "base/safe_name.h"
#include "model/element_copy.h"
#include "render/geometry.h"

#include <algorithm>

namespace velnor {

namespace {

struct SelectedItems {
    QList<StrokePtr> strokes;
    QList<ElementPtr> elements;
};

// The page's selected strokes and elements, in page order.
SelectedItems selectedItems(const BoardPaintState& paint, const PageContent& page) {
    SelectedItems items;
    for (const StrokePtr& stroke : page.strokes.items()) {
        if (paint.selectedStrokeIds.contains(stroke->id)) {
            items.strokes.append(stroke);
        }
    }
    for (const ElementPtr& element : page.elements) {
        if (paint.selectedElementIds.contains(element->id)) {
            items.elements.append(element);
        }
    }
    return items;
}

void selectOnlyCopies(BoardPaintState& paint, const ItemCopies& copies) {
    paint.selectedStrokeIds.clear();
    paint.selectedElementIds.clear();
    for (const StrokePtr& stroke : copies.strokes) {
        paint.selectedStrokeIds.insert(stroke->id);
    }
    for (const ElementPtr& element : copies.elements) {
        paint.selectedElementIds.insert(element->id);
    }
}

}  // namespace

bool BoardController::insertItemCopies(const ItemCopies& copies) {
    if (copies.strokes.isEmpty() && copies.elements.isEmpty()) {
        return false;  // a stale selection, or nothing that could be read back
    }
    PageContent& page = currentPageContent();
    const QList<StrokePtr> before = page.strokes.items();
    std::vector<UndoCommandPtr> commands;
    auto strokes = std::make_unique<ReplaceStrokesCommand>(before, before + copies.strokes);
    strokes->apply(page);
    commands.push_back(std::move(strokes));
    page.elements.edit().append(copies.elements);
    // Copies bound to copied shapes take their place before the step is recorded, so a redo
    // puts them back where they are now.
    reanchorConnectors();
    commands.push_back(std::make_unique<AddElementsCommand>(copies.elements));
    pushUndo(std::make_unique<CompositeCommand>(std::move(commands)));
    return true;
}

void BoardController::copySelection() {
    if (!hasSelection()) {
        return;
    }
    const SelectedItems selected = selectedItems(d_->paint, currentPageContent());
    if (selected.strokes.isEmpty() && selected.elements.isEmpty()) {
        return;  // the selection names nothing on this page
    }
    QList<StrokePtr> strokes;
    for (const StrokePtr& stroke : selected.strokes) {
        strokes.append(std::make_shared<const Stroke>(*stroke));
    }
    const QList<ElementPtr> elements = copyElements(selected.elements);
    BoardClipboard& clipboard = d_->env.settings.clipboard;
    clipboard.pictures.clear();
    for (const QString& name : assetNamesOf(elements)) {
        ClipboardPicture picture;
        if (const auto bytes = d_->pictures.cache().assetBytes.constFind(name);
            bytes != d_->pictures.cache().assetBytes.cend()) {
            picture.bytes = *bytes;
        }
        if (const auto preview = d_->pictures.cache().previewImages.constFind(name);
            preview != d_->pictures.cache().previewImages.cend()) {
            picture.preview = *preview;
        }
        if (const auto width = d_->pictures.cache().sourceWidths.constFind(name);
            width != d_->pictures.cache().sourceWidths.cend()) {
            picture.sourceWidth = *width;
        }
        if (picture.bytes || picture.preview || picture.sourceWidth) {
            clipboard.pictures.insert(name, std::move(picture));
        }
    }
    clipboard.strokes = std::move(strokes);
    clipboard.elements = std::move(elements);
    clipboard.pasteCount = 0;
    notifyIfAlive(contentTopic);
}

void BoardController::pasteClipboard() {
    BoardClipboard& clipboard = d_->env.settings.clipboard;
    if (d_->readOnly || !velnor::clipboardHasContent(clipboard)) {
        return;
    }
    // Pasted into a previewed snapshot, the items would vanish with it and leave an undo step
    // that brings them back on redo.
    if (previewing()) {
        exitHistoryPreview();
    }
    ++clipboard.pasteCount;
    const ItemCopies copies = makeItemCopies(
        clipboard.strokes, clipboard.elements,
        {QLatin1Char('p'), nextIdStamp(), pasteOffset(clipboard.pasteCount), OutsideBinding::keep});

    // Pictures copied in another board: what this one has not cached yet, so they show at
    // once and the next save writes a file its store lacks.
    for (const QString& name : assetNamesOf(copies.elements)) {
        const auto picture = clipboard.pictures.constFind(name);
        if (picture == clipboard.pictures.cend() || !isSafeName(name)) {
            continue;  // a name no store takes is never written
        }
        if (picture->preview && !d_->pictures.cache().previewImages.contains(name)) {
            d_->pictures.cache().previewImages.insert(name, *picture->preview);
        }
        if (picture->sourceWidth && !d_->pictures.cache().sourceWidths.contains(name)) {
            d_->pictures.cache().sourceWidths.insert(name, *picture->sourceWidth);
        }
        const bool addBytes = picture->bytes && !d_->pictures.cache().assetBytes.contains(name);
        touchAsset(name, addBytes ? picture->bytes : std::nullopt);
    }

    if (!insertItemCopies(copies)) {
        return;
    }
    d_->paint.currentTool = BoardTool::lasso;  // not a tool change: the selection stays
    d_->paint.focusedElementId.reset();
    selectOnlyCopies(d_->paint, copies);
    notifyIfAlive(toolTopic | contentTopic | historyTopic);
}

void BoardController::duplicateSelection() {
    if (d_->readOnly || !hasSelection()) {
        return;
    }
    const SelectedItems selected = selectedItems(d_->paint, currentPageContent());
    const double offset = 40.0 / d_->paint.zoom;
    const ItemCopies copies = makeItemCopies(
        selected.strokes, selected.elements,
        {QLatin1Char('d'), nextIdStamp(), QPointF(offset, offset), OutsideBinding::keep});
    if (!insertItemCopies(copies)) {
        return;
    }
    selectOnlyCopies(d_->paint, copies);
    notifyIfAlive(contentTopic | historyTopic);
}

void BoardController::selectNextElement() {
    const std::optional<QString> reference = singleSelectedElementId();
    if (!reference) {
        return;
    }
    const QList<ElementPtr>& elements = currentPageElements();
    const auto found = std::find_if(elements.crbegin(), elements.crend(),
                                    [&](const ElementPtr& e) { return e->id == *reference; });
    if (found == elements.crend()) {
        return;
    }
    const QPointF centre = elementRect(**found).center();
    const QList<ElementPtr> hits = hitTestElements(centre);
    if (hits.size() < 2) {
        return;
    }
    qsizetype next = 0;
    for (qsizetype i = 0; i < hits.size(); ++i) {
        if (hits[i]->id == *reference) {
            next = (i + 1) % hits.size();
            break;
        }
    }
    d_->lasso->cycleAnchor = centre;
    selectOnly(hits[next]->id);
    notifyIfAlive(contentTopic);
}

}  // namespace velnor
