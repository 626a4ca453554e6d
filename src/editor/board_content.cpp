// The open board as the stores see it: loading a stored board, and the content that is
// saved, whatever the editor is showing meanwhile.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"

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
    d_->editorPages.clear();
    d_->editorPages.push_back(newEditorPage(d.strokes, d.elements));
    for (const BoardPage& page : d.pages) {
        d_->editorPages.push_back(newEditorPage(page.strokes, page.elements));
    }
    d_->paint.pageTemplate = templateByName(d.background);
    d_->paint.paperColour = d.paper;
    d_->currentPage = std::clamp(d.page, 0, pageCount() - 1);
    takeHistorySnapshot(/*force=*/true);
    detach(loadBoardFonts(*this));
    notifyPageIfAlive(BoardController::everyPage, allTopics);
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
    d.page = d_->currentPage;
    d.background = enumName(d_->paint.pageTemplate);
    d.paper = d_->paint.paperColour;
}

OpenBoard::FirstPageLook BoardController::firstPageLook() const {
    const PageContent& first = d_->editorPages.front()->content;
    return FirstPageLook{first.strokes.stamp(), first.elements.stamp(), d_->paint.paperColour,
                         d_->paint.pageTemplate};
}

QSet<QString> BoardController::usedAssets() const {
    QSet<QString> names;
    for (int i = 0; i < pageCount(); ++i) {
        names.unite(assetNamesOf(liveElementsOf(i)));
    }
    return names;
}

std::optional<QByteArray> BoardController::unwrittenAssetBytes(const QString& name) const {
    const auto bytes = d_->pictures.cache().assetBytes.constFind(name);
    if (bytes == d_->pictures.cache().assetBytes.constEnd()) {
        return std::nullopt;
    }
    return *bytes;
}

QSet<QString> BoardController::clipboardAssets() const {
    return assetNamesOf(d_->env.settings.clipboard.elements);
}

void BoardController::setAssetAccess(AssetReader reader, AssetWriter writer) {
    d_->assetReader = std::move(reader);
    d_->assetWriter = std::move(writer);
}

void BoardController::touchAsset(const QString& name, std::optional<QByteArray> unwrittenBytes) {
    d_->touchedAssets.insert(name);
    if (unwrittenBytes) {
        d_->pictures.cache().assetBytes.insert(name, *unwrittenBytes);
    }
}

}  // namespace velnor
