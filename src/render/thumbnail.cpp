#include "render/thumbnail.h"

#include "base/pool_task.h"
#include "model/element_copy.h"
#include "model/page_content.h"
#include "render/board_paint_state.h"
#include "render/board_painter.h"
#include "render/element_painters.h"
#include "render/geometry.h"
#include "render/page_export.h"
#include "render/stroke_painting.h"

#include <QPainter>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velnor {

std::optional<QRectF> pageContentBounds(const QList<ElementPtr>& elements,
                                        std::span<const StrokePtr> strokes) {
    QRectF bounds;
    bool any = false;
    auto unite = [&](const QRectF& r) {
        bounds = any ? bounds.united(r) : r;
        any = true;
    };
    for (const StrokePtr& s : strokes) {
        const double w = drawnWidth(s->width, s->style);
        unite(strokeBounds(*s).adjusted(-w, -w, w, w));
    }
    for (const ElementPtr& e : elements) {
        unite(elementRotatedBounds(*e));
    }
    if (!any) {
        return std::nullopt;
    }
    return bounds;
}

QStringList pageTextFamilies(const QList<ElementPtr>& elements) {
    QStringList families;
    for (const ElementPtr& e : elements) {
        if (const auto* text = elementAs<TextElement>(e.get());
            text && !text->text.isEmpty() && !families.contains(text->fontFamily)) {
            families.append(text->fontFamily);
        }
    }
    return families;
}

void paintPageByKind(QPainter& p, const QList<ElementPtr>& elements,
                     const QHash<QString, QImage>& pictures, std::span<const StrokePtr> strokes,
                     Paper paper) {
    const std::optional<QRectF> content = pageContentBounds(elements, strokes);
    if (!content) {
        return;
    }
    // The board's own paint of the whole page, with nothing selected, as the board shows it at
    // the painter's scale.
    const double scale = std::sqrt(std::abs(p.worldTransform().determinant()));
    PageContent page;
    strokeListAddAll(page.strokes, QList<StrokePtr>(strokes.begin(), strokes.end()));
    page.elements = elements;
    BoardPaintState view;
    view.paperColour = paper.colour;
    view.zoom = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    BoardImageCache images;
    images.previewImages = pictures;
    images.placeholders = false;
    // All of it in view, tables' borders and glows included.
    const double reach = 16;
    paintBoard(p, content->adjusted(-reach, -reach, reach, reach), page, view, images);
}

QFuture<std::optional<QByteArray>> renderThumbnailOffThread(const QList<ElementPtr>& elements,
                                                            const QHash<QString, QImage>& previews,
                                                            Argb paper,
                                                            const QList<StrokePtr>& strokes) {
    // The worker lays its texts out afresh with the fonts resolved here (WorkerTextScope).
    ResolvedFamilies families = resolvedFamilies(pageTextFamilies(elements));
    // Bounds are filled lazily; filled here, the worker only reads them.
    for (const StrokePtr& s : strokes) {
        strokeBounds(*s);
    }
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    QFuture<std::optional<QByteArray>> future = promise->future();
    promise->start();
    // Counted from here until the job is gone, which is after its value is in the future.
    auto outstanding = std::make_shared<OutstandingPoolWork>();
    // Made before the hand-off: moving the snapshot into the job writes what the worker reads.
    std::function<void()> job = [promise, outstanding = std::move(outstanding),
                                 elements = copyElements(elements), previews, paper, strokes,
                                 families = std::move(families)] {
        takeOver(&poolTaskChannel);
        std::optional<QByteArray> png;
        try {
            const SharedRecordingsOff off;
            const WorkerTextScope text(families);
            png = renderThumbnail(elements, previews, paper, strokes);
        } catch (const std::exception&) {
            png.reset();  // out of memory on a huge page: no thumbnail this time
        }
        handOff(&poolTaskChannel);
        promise->addResult(std::move(png));
        promise->finish();
    };
    handOff(&poolTaskChannel);
    QThreadPool::globalInstance()->start(std::move(job));
    return future;
}

std::optional<QByteArray> renderThumbnail(const QList<ElementPtr>& elements,
                                          const QHash<QString, QImage>& previews, Argb paper,
                                          const QList<StrokePtr>& strokes) {
    const std::optional<QRectF> content = pageContentBounds(
        elements, std::span<const StrokePtr>(strokes.constData(), strokes.size()));
    if (!content) {
        return std::nullopt;
    }
    QRectF bounds = content->adjusted(-24, -24, 24, 24);
    // Content taller than a portrait page shows its top a page high, as a page would: fitted
    // whole, a long column of writing is a sliver a few pixels wide.
    bounds.setHeight(std::min(bounds.height(), bounds.width() * thumbnailPageRatio));
    const double scale =
        std::min(thumbnailWidth / bounds.width(), thumbnailHeight / bounds.height());
    if (!std::isfinite(scale) || scale <= 0) {
        return std::nullopt;
    }

    QImage image(thumbnailWidth, thumbnailHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromRgba(paper));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF centre = bounds.center();
        p.translate(thumbnailWidth / 2.0 - centre.x() * scale,
                    thumbnailHeight / 2.0 - centre.y() * scale);
        p.scale(scale, scale);

        paintPageByKind(p, elements, previews,
                        std::span<const StrokePtr>(strokes.constData(), strokes.size()),
                        Paper{paper});
    }
    return encodePageImage(image);
}

}  // namespace velnor
