// Pictures that arrive on the board: laid out on the current page as one undo step.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"
#include "editor/item_copies.h"

#include "model/undo_commands.h"
#include "render/geometry.h"

#include <algorithm>
#include <optional>

namespace velnor {

namespace {

constexpr QSizeF kUnknownViewport{1280, 720};
constexpr double kColumnGap = 24;
constexpr double kContentGap = 40;

std::optional<QRectF> elementsBounds(const QList<ElementPtr>& elements) {
    std::optional<QRectF> bounds;
    for (const ElementPtr& element : elements) {
        const QRectF turned = rotatedBounds(elementRect(*element), element->rotation);
        bounds = bounds ? bounds->united(turned) : turned;
    }
    return bounds;
}

}  // namespace

QCoro::Task<> BoardController::placePreparedImages(QList<PreparedImage> images) {
    if (d_->readOnly || images.isEmpty()) {
        co_return;
    }
    const LifeWatch alive = lifeWatch();
    for (const PreparedImage& image : images) {
        co_await cacheImageAsset(image.assetName, image.bytes);
        if (!alive) {
            co_return;
        }
    }
    // Presenting or a history preview may have begun during the decodes: looked at only now.
    if (d_->readOnly) {
        co_return;
    }
    if (previewing()) {
        exitHistoryPreview();
    }

    const bool viewportKnown =
        d_->paint.viewportSize.width() > 0 && d_->paint.viewportSize.height() > 0;
    const QSizeF view = viewportKnown ? d_->paint.viewportSize : kUnknownViewport;
    const double zoom = d_->paint.zoom;
    const QPointF centre = screenToBoard(QPointF(view.width() / 2, view.height() / 2));

    // Integer pixel sizes: the aspect is a ratio of doubles, never an integer division.
    const PreparedImage& first = images.first();
    const double aspect = double(first.pixelHeight) / double(first.pixelWidth);
    double width = first.displayWidth ? std::min(*first.displayWidth, 0.9 * view.width() / zoom)
                                      : std::min(0.8 * view.width() / zoom, 900.0);
    const double maxHeight = 0.9 * view.height() / zoom;
    if (width * aspect > maxHeight) {
        width = maxHeight / aspect;
    }

    const std::optional<QRectF> content =
        first.latex ? std::nullopt : elementsBounds(currentPageElements());
    double x = 0;
    double top = 0;
    if (!content) {
        const QPointF at =
            placeClearOf(currentPageElements(), centre, QSizeF(width, aspect * width));
        x = at.x();
        top = at.y();
    } else {
        x = content->right() + kContentGap;
        top = content->top();
        if (x + width > (view.width() - d_->paint.panOffset.x()) / zoom) {
            x = content->left();
            top = content->bottom() + kContentGap;
        }
    }

    const QString stamp = QString::number(nextIdStamp());
    QList<ElementPtr> added;
    double y = top;
    for (qsizetype j = 0; j < images.size(); ++j) {
        const PreparedImage& image = images.at(j);
        const double height = double(image.pixelHeight) * width / double(image.pixelWidth);
        added.append(std::make_shared<ImageElement>(
            QStringLiteral("el_") + stamp + u'_' + QString::number(j), x, y, width, height,
            image.assetName, image.label, int(image.pixelWidth), int(image.pixelHeight), false, 0,
            image.pdfAsset, image.pdfPage, image.latex));
        y += height + kColumnGap;
    }
    if (content && viewportKnown) {
        scrollToReveal(QRectF(x, top, width, y - top));
    }

    currentPageElements().edit().append(added);
    pushUndo(std::make_unique<AddElementsCommand>(added));
    notifyIfAlive(contentTopic | historyTopic | viewTopic);
}

}  // namespace velnor
