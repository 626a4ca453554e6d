#include "render/page_thumbnail_painter.h"

#include "model/page_content.h"
#include "render/board_paint_state.h"
#include "render/board_painter.h"
#include "render/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace velnor {

namespace {

// An empty page shows its template as the board does zoomed well out.
constexpr double kEmptyPageZoom = 0.1;

}  // namespace

void paintPageThumbnail(QPainter& painter, QSizeF size, const QList<StrokePtr>& strokes,
                        const QList<ElementPtr>& elements, const BoardImageCache& images,
                        Paper paper, BoardBackground pageTemplate) {
    if (!(size.width() > 0 && size.height() > 0)) {
        return;
    }
    QList<StrokePtr> inked;
    inked.reserve(strokes.size());
    for (const StrokePtr& s : strokes) {
        if (s && !s->points.isEmpty()) {
            inked.append(s);
        }
    }
    QList<ElementPtr> present;
    present.reserve(elements.size());
    for (const ElementPtr& e : elements) {
        if (e) {
            present.append(e);
        }
    }

    const std::optional<QRectF> content =
        pageContentBounds(present, std::span<const StrokePtr>(inked.constData(), inked.size()));
    double scale = kEmptyPageZoom;
    QPointF centre(size.width() / 2 / scale, size.height() / 2 / scale);
    if (content) {
        QRectF bounds = content->normalized();
        const double margin = 0.04 * std::max(bounds.width(), bounds.height()) + 4;
        bounds.adjust(-margin, -margin, margin, margin);
        scale = std::min(size.width() / bounds.width(), size.height() / bounds.height());
        centre = bounds.center();
    }
    const QRectF box(QPointF(0, 0), size);
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.fillRect(box, QColor::fromRgba(paper.colour));
    if (!std::isfinite(scale) || scale <= 0 || !std::isfinite(centre.x()) ||
        !std::isfinite(centre.y())) {
        painter.restore();
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(size.width() / 2, size.height() / 2);
    painter.scale(scale, scale);
    painter.translate(-centre);

    // The board's own paint of the page, seen at the miniature's scale with nothing selected.
    PageContent page;
    strokeListAddAll(page.strokes, inked);
    page.elements = present;
    BoardPaintState view;
    view.zoom = scale;
    view.paperColour = paper.colour;
    view.pageTemplate = pageTemplate;
    const QSizeF shown = size / scale;
    const QRectF visible(centre.x() - shown.width() / 2, centre.y() - shown.height() / 2,
                         shown.width(), shown.height());
    paintBoard(painter, visible, page, view, images);
    painter.restore();
}

}  // namespace velnor
