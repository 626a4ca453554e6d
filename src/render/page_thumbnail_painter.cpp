#include "render/page_thumbnail_painter.h"

#include "render/geometry.h"
#include "render/stroke_painting.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace velnor {

namespace {

constexpr QRgb kPicturePlaceholder = 0xFFE3E8F0;
constexpr QRgb kElementBox = 0x3314213D;

// Union of boxes, counting empty ones too: a zero-size box still marks where content is.
struct Bounds {
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;

    void add(const QRectF& r) {
        const QRectF n = r.normalized();
        if (!std::isfinite(n.left()) || !std::isfinite(n.top()) || !std::isfinite(n.right()) ||
            !std::isfinite(n.bottom())) {
            return;
        }
        left = std::min(left, n.left());
        top = std::min(top, n.top());
        right = std::max(right, n.right());
        bottom = std::max(bottom, n.bottom());
    }
    bool isEmpty() const { return left > right; }
    QRectF rect() const { return QRectF(QPointF(left, top), QPointF(right, bottom)); }
};

void paintPicture(QPainter& painter, const ImageElement& picture, const BoardImageCache& images) {
    const QRectF rect = elementRect(picture);
    painter.save();
    if (picture.rotation != 0) {
        const QPointF centre = rect.center();
        painter.translate(centre);
        painter.rotate(picture.rotation);
        painter.translate(-centre);
    }
    if (const auto it = images.previewImages.constFind(picture.assetName);
        it != images.previewImages.cend() && !it->isNull()) {
        // A tile is tiny: fast filtering is enough.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(rect, *it);
    } else {
        painter.fillRect(rect, QColor::fromRgba(kPicturePlaceholder));
    }
    painter.restore();
}

}  // namespace

void paintPageThumbnail(QPainter& painter, QSizeF size, const QList<StrokePtr>& strokes,
                        const QList<ElementPtr>& elements, const BoardImageCache& images,
                        Paper paper) {
    Bounds content;
    for (const StrokePtr& s : strokes) {
        if (!s || s->points.isEmpty()) {
            continue;
        }
        const double grow = drawnWidth(s->width, s->style);
        content.add(strokeBounds(*s).adjusted(-grow, -grow, grow, grow));
    }
    for (const ElementPtr& e : elements) {
        if (e) {
            content.add(elementRotatedBounds(*e));
        }
    }
    if (content.isEmpty()) {
        return;
    }
    QRectF bounds = content.rect();
    const double margin = 0.04 * std::max(bounds.width(), bounds.height()) + 4;
    bounds.adjust(-margin, -margin, margin, margin);
    const double scale = std::min(size.width() / bounds.width(), size.height() / bounds.height());
    if (!std::isfinite(scale) || scale <= 0) {
        return;
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    painter.translate(size.width() / 2, size.height() / 2);
    painter.scale(scale, scale);
    painter.translate(-bounds.center());

    for (const ElementPtr& e : elements) {
        if (!e) {
            continue;
        }
        if (const auto* picture = elementAs<ImageElement>(e.get())) {
            paintPicture(painter, *picture, images);
        } else {
            painter.fillRect(elementRect(*e).normalized(), QColor::fromRgba(kElementBox));
        }
    }
    paintStrokes(painter, std::span<const StrokePtr>(strokes.constData(), strokes.size()), paper);
    painter.restore();
}

}  // namespace velnor
