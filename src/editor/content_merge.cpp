// Notes received from another device, added beside the page's content.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"
#include "editor/item_copies.h"

#include "base/detach.h"
#include "editor/board_fonts.h"

namespace velnor {

void BoardController::mergeReceivedContent(const QList<StrokePtr>& strokes,
                                           const QList<ElementPtr>& elements) {
    if (d_->readOnly) {
        return;
    }
    if (previewing()) {
        exitHistoryPreview();
    }
    const std::optional<QRectF> received = contentBox(strokes, elements);
    if (!received) {
        return;
    }
    const std::optional<QRectF> page =
        contentBox(currentPageStrokes().items(), currentPageElements());
    const QPointF offset =
        page ? QPointF(page->right() + 80 - received->left(), page->top() - received->top())
             : QPointF(0, 0);
    // The sender's element ids mean nothing here: a binding to an element not sent along
    // would land on whatever local element shares its id.
    const bool added = insertItemCopies(makeItemCopies(
        strokes, elements,
        {QLatin1Char('m'), nextIdStamp(), offset, OutsideBinding::drop, /*fitTexts=*/true}));
    if (!added) {
        return;
    }
    notifyIfAlive(contentTopic | historyTopic | viewTopic);
    zoomToFit();
    detach(loadBoardFonts(*this));
}

}  // namespace velnor
