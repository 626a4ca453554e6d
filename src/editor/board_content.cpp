// The open board as the stores see it: loading a stored board, and the content that is
// saved, whatever the editor is showing meanwhile.
#include "editor/board_controller.h"

#include "base/detach.h"
#include "editor/board_fonts.h"
#include "editor/image_caches.h"
#include "model/element_copy.h"

#include <algorithm>

namespace velnor {

QSet<QString> assetNamesOf(const QList<ElementPtr>& elements) {
    QSet<QString> names;
    for (const ElementPtr& e : elements) {
        if (const auto* image = elementAs<ImageElement>(e.get())) {
            names.insert(image->assetName);
            if (image->pdfAsset) {
                names.insert(*image->pdfAsset);
            }
        }
    }
    return names;
}

void BoardController::loadDocument(const BoardDocument& d) {
    resetInteraction();
    editorPages_.clear();
    editorPages_.push_back(newEditorPage(d.strokes, d.elements));
    for (const BoardPage& page : d.pages) {
        editorPages_.push_back(newEditorPage(page.strokes, page.elements));
    }
    paint_.pageTemplate = templateByName(d.background);
    paint_.paperColour = d.paper;
    currentPage_ = std::clamp(d.page, 0, pageCount() - 1);
    takeHistorySnapshot(/*force=*/true);
    detach(loadBoardFonts(*this));
    notifyIfAlive();
}

QList<BoardPage> BoardController::savedPages() const {
    QList<BoardPage> pages;
    for (int i = 0; i < pageCount(); ++i) {
        pages.append(BoardPage{liveStrokesOf(i), copyElements(liveElementsOf(i))});
    }
    return pages;
}

void BoardController::fillSavedContent(BoardDocument& d) const {
    const QList<BoardPage> pages = savedPages();
    d.strokes = pages.first().strokes;
    d.elements = pages.first().elements;
    d.pages = pages.mid(1);
    d.page = currentPage_;
    d.background = enumName(paint_.pageTemplate);
    d.paper = paint_.paperColour;
}

QSet<QString> BoardController::usedAssets() const {
    QSet<QString> names;
    for (int i = 0; i < pageCount(); ++i) {
        names.unite(assetNamesOf(liveElementsOf(i)));
    }
    return names;
}

std::optional<QByteArray> BoardController::unwrittenAssetBytes(const QString& name) const {
    const auto bytes = images_.assetBytes.constFind(name);
    if (bytes == images_.assetBytes.constEnd()) {
        return std::nullopt;
    }
    return *bytes;
}

QSet<QString> BoardController::clipboardAssets() const {
    return assetNamesOf(env_.settings.clipboard.elements);
}

void BoardController::setAssetAccess(AssetReader reader, AssetWriter writer) {
    assetReader_ = std::move(reader);
    assetWriter_ = std::move(writer);
}

void BoardController::touchAsset(const QString& name, std::optional<QByteArray> unwrittenBytes) {
    touchedAssets_.insert(name);
    if (unwrittenBytes) {
        images_.assetBytes.insert(name, *unwrittenBytes);
    }
}

void BoardController::removePdfRaster(const QString& elementId) {
    velnor::removePdfRaster(images_, elementId);
}

}  // namespace velnor
