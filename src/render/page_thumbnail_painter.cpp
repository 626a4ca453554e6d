/*
 * Fits a page's visible content into a small box and hands the drawing to the board's painter. The
 * list overload builds a temporary PageContent and forwards to the main one. That one measures the
 * strokes on shown layers and the elements, derives a scale and centre, fills the paper, then
 * moves the painter so that paintBoard can work in board coordinates.
 */
#include "render/page_thumbnail_painter.h"

#include "render/board_paint_state.h"
#include "render/board_painter.h"
#include "render/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velnor {

namespace {

// An empty page shows its template as the board does zoomed well out.
constexpr double kEmptyPageZoom = 0.1;

}  // namespace

void paintPageThumbnail(QPainter& painter, QSizeF size, const PageContent& page,
                        const BoardImageCache& images, const PageLook& look) {
    if (!(size.width() > 0 && size.height() > 0)) {
        return;
    }
    // Fitted to what the board shows of the page.
    std::vector<StrokePtr> shown;
    shown.reserve(std::size_t(page.strokes.size()));
    for (const StrokePtr& s : page.strokes.items()) {
        // A stroke on a hidden layer must not count, or ink nobody sees would shrink the rest.
        if (s && !s->points.isEmpty() && !look.hiddenLayers.contains(s->ly)) {
            shown.push_back(s);
        }
    }
    const std::optional<QRectF> content = pageContentBounds(page.elements, shown);
    double scale = kEmptyPageZoom;
    // This centre puts the board's origin at the box's top left: a 200 × 100 box shows 2000 × 1000
    // units from (0, 0).
    QPointF centre(size.width() / 2 / scale, size.height() / 2 / scale);
    if (content) {
        QRectF bounds = content->normalized();
        // Content of 1000 × 500 gets 44 units on each side. The fixed 4 keeps a single dot's
        // bounds from having zero size, which the division below needs.
        const double margin = 0.04 * std::max(bounds.width(), bounds.height()) + 4;
        bounds.adjust(-margin, -margin, margin, margin);
        scale = std::min(size.width() / bounds.width(), size.height() / bounds.height());
        centre = bounds.center();
    }
    const QRectF box(QPointF(0, 0), size);
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.fillRect(box, QColor::fromRgba(look.paper.colour));
    // With bounds that give no usable transform, the miniature stays plain paper.
    if (std::isfinite(scale) && scale > 0 && std::isfinite(centre.x()) &&
        std::isfinite(centre.y())) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(size.width() / 2, size.height() / 2);
        painter.scale(scale, scale);
        painter.translate(-centre);
        // The board's own paint of the page, seen at the miniature's scale, nothing selected.
        BoardPaintState view;
        view.zoom = scale;
        view.paperColour = look.paper.colour;
        view.pageTemplate = look.pageTemplate;
        view.hiddenLayers = look.hiddenLayers;
        const QSizeF seen = size / scale;
        const QRectF visible(centre.x() - seen.width() / 2, centre.y() - seen.height() / 2,
                             seen.width(), seen.height());
        paintBoard(painter, visible, page, view, images);
    }
    painter.restore();
}

void paintPageThumbnail(QPainter& painter, QSizeF size, const QList<StrokePtr>& strokes,
                        const QList<ElementPtr>& elements, const BoardImageCache& images,
                        const PageLook& look) {
    PageContent page;
    QList<StrokePtr> present;
    present.reserve(strokes.size());
    for (const StrokePtr& s : strokes) {
        // Null entries are dropped here, before the lists become a page.
        if (s) {
            present.append(s);
        }
    }
    strokeListAddAll(page.strokes, present);
    QList<ElementPtr> placed;
    placed.reserve(elements.size());
    for (const ElementPtr& e : elements) {
        if (e) {
            placed.append(e);
        }
    }
    page.elements = std::move(placed);
    paintPageThumbnail(painter, size, page, images, look);
}

}  // namespace velnor
