#include "render/thumbnail.h"

#include "model/element_copy.h"
#include "render/element_painters.h"
#include "render/geometry.h"
#include "render/page_export.h"
#include "render/stroke_painting.h"

#include <QPainter>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <exception>

namespace velnor {

namespace {

// Rotates the painter about the element's centre by its rotation.
void rotateAbout(QPainter& p, const BoardElement& e) {
    if (e.rotation != 0) {
        const QPointF centre = elementRect(e).center();
        p.translate(centre);
        p.rotate(e.rotation);
        p.translate(-centre);
    }
}

}  // namespace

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
    for (const ElementPtr& e : elements) {
        const auto* picture = elementAs<ImageElement>(e.get());
        const auto found = picture ? pictures.constFind(picture->assetName) : pictures.cend();
        if (!picture || found == pictures.cend()) {
            continue;
        }
        p.save();
        rotateAbout(p, *picture);
        p.drawImage(elementRect(*picture), *found);
        p.restore();
    }
    paintConnectorsAndShapes(p, elements, paper);
    paintStrokes(p, strokes, paper);
    for (const ElementPtr& e : elements) {
        const auto* text = elementAs<TextElement>(e.get());
        if (!text || text->text.isEmpty()) {
            continue;
        }
        p.save();
        rotateAbout(p, *text);
        if (const auto* note = elementAs<StickyNote>(text)) {
            paintStickyNote(p, *note);
        } else {
            paintTextBox(p, *text, paper);
        }
        p.restore();
    }
    for (const ElementPtr& e : elements) {
        if (const auto* table = elementAs<TableElement>(e.get())) {
            paintTable(p, *table, paper);
        }
    }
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
    QThreadPool::globalInstance()->start([promise, elements = copyElements(elements), previews,
                                          paper, strokes, families = std::move(families)] {
        std::optional<QByteArray> png;
        try {
            const SharedRecordingsOff off;
            const WorkerTextScope text(families);
            png = renderThumbnail(elements, previews, paper, strokes);
        } catch (const std::exception&) {
            png.reset();  // out of memory on a huge page: no thumbnail this time
        }
        promise->addResult(std::move(png));
        promise->finish();
    });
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
    const QRectF bounds = content->adjusted(-24, -24, 24, 24);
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
