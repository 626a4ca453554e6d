#include "render/board_painter.h"

#include "render/connector.h"
#include "render/element_painters.h"
#include "render/geometry.h"
#include "render/ink_primitives.h"
#include "render/paint_order.h"
#include "render/pen_toolkit.h"
#include "render/selection_overlays.h"
#include "render/stroke_grid_index.h"
#include "render/stroke_painting.h"
#include "render/templates.h"
#include "render/text_layout.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace velnor {

namespace {

struct PaintContext {
    const PageContent& page;
    const BoardPaintState& state;
    Paper paper;
    QRectF visible;
    double inverseZoom = 1;
    bool shown = false;
    bool dragging = false;
    BoardPart part = BoardPart::whole;
    const std::vector<int>* moving = nullptr;  // the strokes that move, when known
};

// Strict overlap; a comparison with NaN never culls.
bool overlapsStrictly(const QRectF& r, const QRectF& v) {
    return !(r.left() >= v.right() || r.right() <= v.left() || r.top() >= v.bottom() ||
             r.bottom() <= v.top());
}

bool hasTurn(double degrees) {
    return std::isfinite(degrees) && std::fmod(degrees, 360.0) != 0;
}

void rotateAboutCentre(QPainter& p, const BoardElement& e) {
    const QPointF centre = elementRect(e).center();
    p.translate(centre);
    p.rotate(e.rotation);
    p.translate(-centre);
}

bool elementMoves(const PaintContext& c, const BoardElement& e) {
    return c.dragging && !e.locked && c.state.selectedElementIds.contains(e.id);
}

bool strokeMoves(const PaintContext& c, const Stroke& s) {
    return c.dragging && !s.locked && c.state.selectedStrokeIds.contains(s.id);
}

// Whether the paint's part draws an item that moves, or stays, with the selection.
bool partPaints(const PaintContext& c, bool moves) {
    switch (c.part) {
        case BoardPart::whole:
            return true;
        case BoardPart::resting:
            return !moves;
        case BoardPart::lifted:
            return moves;
    }
    return true;
}

// Paints `body` translated by the selection offset when the item moves with the selection.
template <typename Body>
void withOffset(QPainter& p, const PaintContext& c, bool moves, Body&& body) {
    if (!moves) {
        body();
        return;
    }
    p.save();
    p.translate(c.state.selectionOffset);
    body();
    p.restore();
}

// Strokes the outlines of the glyphs the box's own layout paints, so every line's halo sits on
// its letters whatever fonts set it.
void paintTextHalo(QPainter& p, const TextElement& text, double inverseZoom) {
    const QPainterPath path = cachedTextPainter(text)->glyphOutlines();
    QPen pen(QColor::fromRgba(kAccentGlow), 10 * inverseZoom);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(text.x, text.y);
    p.strokePath(path, pen);
    p.restore();
}

void paintElements(QPainter& p, const PaintContext& c, const BoardImageCache& images, bool idle,
                   PaintPass pass) {
    const QList<ElementPtr>& elements = c.page.elements;
    const QSet<QString>& selectedIds = c.state.selectedElementIds;
    const auto offsetOf = [&c](const BoardElement& e) {
        return elementMoves(c, e) ? c.state.selectionOffset : QPointF(0, 0);
    };
    for (const ElementPtr& ptr : elements) {
        const BoardElement& e = *ptr;
        const ElementKind kind = e.kind();
        if (paintPassOf(e) != pass) {
            continue;
        }
        if (c.part != BoardPart::whole &&
            !partPaints(c, c.dragging && elementMovesWithSelection(c.state, elements, e))) {
            continue;
        }
        const bool selected = c.shown && selectedIds.contains(e.id);
        if (kind == ElementKind::connector) {
            paintConnector(p, static_cast<const ConnectorElement&>(e), elements, c.paper, offsetOf,
                           c.inverseZoom, selected);
            continue;
        }
        if (!elementIsPainted(e)) {
            continue;
        }
        const bool moves = elementMoves(c, e);
        if (!moves) {
            QRectF bounds = elementRotatedBounds(e).normalized();
            if (kind == ElementKind::table) {
                bounds.adjust(-8, -8, 8, 8);
            }
            if (selected) {
                const double glow = kSelectionGlowReach * c.inverseZoom;
                bounds.adjust(-glow, -glow, glow, glow);
            }
            if (!overlapsStrictly(bounds, c.visible)) {
                continue;
            }
        }
        withOffset(p, c, moves, [&] {
            switch (kind) {
                case ElementKind::image: {
                    const auto& image = static_cast<const ImageElement&>(e);
                    p.save();
                    if (hasTurn(e.rotation)) {
                        rotateAboutCentre(p, e);
                    }
                    paintImageElement(p, image, images, c.paper, c.state.zoom, idle);
                    if (selected) {
                        const double grow = 4 * c.inverseZoom;
                        QPen pen(QColor::fromRgba(kAccentGlow), 8 * c.inverseZoom);
                        p.setRenderHint(QPainter::Antialiasing);
                        p.setPen(pen);
                        p.setBrush(Qt::NoBrush);
                        p.drawRect(elementRect(e).adjusted(-grow, -grow, grow, grow));
                    }
                    p.restore();
                    break;
                }
                case ElementKind::shape:
                    paintShape(p, static_cast<const ShapeElement&>(e), c.paper, c.inverseZoom,
                               selected);
                    break;
                case ElementKind::text:
                case ElementKind::sticky: {
                    p.save();
                    if (hasTurn(e.rotation)) {
                        rotateAboutCentre(p, e);
                    }
                    if (kind == ElementKind::sticky) {
                        paintStickyNote(p, static_cast<const StickyNote&>(e), c.inverseZoom,
                                        selected);
                    } else {
                        const auto& text = static_cast<const TextElement&>(e);
                        if (selected) {
                            paintTextHalo(p, text, c.inverseZoom);
                        }
                        paintTextBox(p, text, c.paper);
                    }
                    p.restore();
                    break;
                }
                case ElementKind::table:
                    paintTable(p, static_cast<const TableElement&>(e), c.paper, c.inverseZoom,
                               selected);
                    break;
                case ElementKind::connector:
                    break;
            }
        });
    }
}

void paintStrokeGlow(QPainter& p, const Stroke& s, double inverseZoom) {
    if (s.points.isEmpty()) {
        return;
    }
    std::vector<QPointF> points;
    points.reserve(std::size_t(s.points.size()));
    for (const StrokePoint& pt : s.points) {
        points.emplace_back(pt.x, pt.y);
    }
    paintSmoothPath(p, points,
                    strokePaint(kAccentGlow, drawnWidth(s.width, s.style) + 10 * inverseZoom));
}

bool isDimmed(const BoardPaintState& state, const Stroke& s) {
    return state.replayRecordingId && s.rec == state.replayRecordingId &&
           state.replayPositionMs < s.at.value_or(0);
}

void paintPageStrokes(QPainter& p, const PaintContext& c, BoardPaintStats& stats) {
    const StrokeList& list = c.page.strokes;
    const QList<StrokePtr>& items = list.items();
    const BoardPaintState& state = c.state;
    // Selected strokes' glows reach past their paint, farther the farther out the view.
    const double glow =
        c.shown && !state.selectedStrokeIds.isEmpty() ? kSelectionGlowReach * c.inverseZoom : 0;
    std::vector<StrokePtr> candidates;
    if (c.part == BoardPart::lifted) {
        if (c.dragging && c.moving) {
            candidates.reserve(c.moving->size());
            for (const int i : *c.moving) {
                if (i >= 0 && i < items.size()) {
                    candidates.push_back(items[i]);
                }
            }
        } else if (c.dragging) {
            for (const StrokePtr& s : items) {
                if (strokeMoves(c, *s)) {
                    candidates.push_back(s);
                }
            }
        }
    } else if (c.dragging && c.part == BoardPart::whole && !c.moving) {
        candidates.assign(items.cbegin(), items.cend());
    } else {
        std::vector<int> found = queryStrokeIndices(strokeGridIndexFor(list),
                                                    c.visible.adjusted(-glow, -glow, glow, glow));
        if (c.dragging && c.part == BoardPart::whole) {
            // The moving strokes, wherever they are stored, in paint order with the rest.
            std::vector<int> merged;
            merged.reserve(found.size() + c.moving->size());
            std::set_union(found.begin(), found.end(), c.moving->begin(), c.moving->end(),
                           std::back_inserter(merged));
            found.swap(merged);
        }
        candidates.reserve(found.size());
        for (const int i : found) {
            if (i >= 0 && i < items.size()) {
                candidates.push_back(items[i]);
            }
        }
    }
    const auto count = qsizetype(candidates.size());
    stats.candidates = int(count);

    if (c.part != BoardPart::lifted && !c.dragging && !c.shown &&
        count >= kLayerPictureMinCandidates && list.size() <= 3 * count + 200 &&
        !state.strokeInProgress && !state.replayRecordingId && state.selectedStrokeIds.isEmpty()) {
        if (const auto picture =
                strokeLayerPicture(strokeLayerCacheFor(list), list, state.hiddenLayers, c.paper)) {
            picture->replay(p);
            stats.layerPictureUsed = true;
            return;
        }
    }

    // The lifted part's candidates all move.
    const auto moves = [&c](const Stroke& s) {
        return c.part == BoardPart::lifted || strokeMoves(c, s);
    };
    // Where a stroke is drawn: a moving one at its offset.
    const auto placed = [&](const Stroke& s, bool moving) {
        StrokeIndexBounds b = strokeIndexBounds(s);
        if (moving) {
            const QPointF d = state.selectionOffset;
            b = {b.left + d.x(), b.top + d.y(), b.right + d.x(), b.bottom + d.y()};
        }
        return b;
    };
    // A moving stroke is culled where it is drawn, a selected one with its glow.
    const auto drawn = [&](const Stroke& s, bool moving) {
        if (!partPaints(c, moving)) {
            return false;
        }
        StrokeIndexBounds b = placed(s, moving);
        if (glow > 0 && state.selectedStrokeIds.contains(s.id)) {
            b = {b.left - glow, b.top - glow, b.right + glow, b.bottom + glow};
        }
        return indexBoundsOverlap(c.visible, b);
    };
    std::vector<StrokePtr> highlighters;
    // Where the lifted highlighters are drawn, so their layers need not span the view.
    std::optional<QRectF> liftedReach;
    for (const StrokePtr& s : candidates) {
        if (!isHighlighterStroke(*s) || state.hiddenLayers.contains(s->ly)) {
            continue;
        }
        const bool moving = moves(*s);
        if (!drawn(*s, moving)) {
            continue;
        }
        if (c.shown && state.selectedStrokeIds.contains(s->id)) {
            withOffset(p, c, moving, [&] { paintStrokeGlow(p, *s, c.inverseZoom); });
        }
        highlighters.push_back(s);
        if (c.part == BoardPart::lifted) {
            const StrokeIndexBounds b = placed(*s, moving);
            const QRectF r(QPointF(b.left, b.top), QPointF(b.right, b.bottom));
            liftedReach = liftedReach ? liftedReach->united(r) : r;
        }
    }
    if (!highlighters.empty()) {
        const QRectF& v = c.visible;
        const double grow = std::min(v.width(), v.height()) / 2 + 64;
        QRectF bounds = v.adjusted(-grow, -grow, grow, grow);
        // A layer composes to nothing where it stays clear, so a smaller one paints the same.
        if (liftedReach && std::isfinite(liftedReach->width()) &&
            std::isfinite(liftedReach->height())) {
            bounds = bounds.intersected(*liftedReach);
        }
        paintHighlighterGroups(
            p, highlighters, c.paper, bounds,
            [&](QPainter& layer, const Stroke& s, const std::function<void()>& paint) {
                withOffset(layer, c, moves(s), paint);
            });
        stats.strokesPainted += int(highlighters.size());
    }

    for (const StrokePtr& s : candidates) {
        if (isHighlighterStroke(*s) || state.hiddenLayers.contains(s->ly)) {
            continue;
        }
        const bool moving = moves(*s);
        if (!drawn(*s, moving)) {
            continue;
        }
        withOffset(p, c, moving, [&] {
            if (c.shown && state.selectedStrokeIds.contains(s->id)) {
                paintStrokeGlow(p, *s, c.inverseZoom);
            }
            if (!isDimmed(state, *s)) {
                paintStrokeCached(p, *s, c.paper);
                return;
            }
            const double grow = 4 * drawnWidth(s->width, s->style) + 8;
            paintLayer(p, strokeBounds(*s).adjusted(-grow, -grow, grow, grow),
                       LayerPaint{0x4D / 255.0},
                       [&s, &c](QPainter& q) { paintStrokeCached(q, *s, c.paper); });
        });
        ++stats.strokesPainted;
    }
}

// The content passes of paintBoard for one part.
BoardPaintStats paintContent(QPainter& painter, const QRectF& visible, const PageContent& page,
                             const BoardPaintState& state, const BoardImageCache& images, bool idle,
                             BoardPart part, const std::vector<int>* moving) {
    BoardPaintStats stats;
    const Paper paper{state.paperColour};
    if (part != BoardPart::lifted) {
        paintPageTemplate(painter, visible, state.zoom, state.pageTemplate, paper);
    }
    const PaintContext c{page,
                         state,
                         paper,
                         visible,
                         1 / state.zoom,
                         showsLassoBar(state),
                         state.selectionOffset != QPointF(0, 0),
                         part,
                         moving};
    paintElements(painter, c, images, idle, PaintPass::images);
    paintElements(painter, c, images, idle, PaintPass::connectors);
    paintElements(painter, c, images, idle, PaintPass::shapes);
    paintPageStrokes(painter, c, stats);
    paintElements(painter, c, images, idle, PaintPass::texts);
    paintElements(painter, c, images, idle, PaintPass::tables);
    return stats;
}

bool snapshotUsable(const ViewportSnapshot& snap, const QRectF& v, double zoom) {
    const double ratio = zoom / snap.zoom;
    if (!(ratio >= 0.6 && ratio <= 1.7)) {
        return false;
    }
    const QRectF& r = snap.boardRect;
    const auto inside = [&r](QPointF q) {
        return q.x() >= r.left() && q.x() < r.right() && q.y() >= r.top() && q.y() < r.bottom();
    };
    return inside(v.topLeft()) && inside(v.bottomRight());
}

bool viewUsable(const BoardPaintState& state) {
    return state.zoom > 0 && std::isfinite(state.zoom) && std::isfinite(state.panOffset.x()) &&
           std::isfinite(state.panOffset.y());
}

// On dark paper each dark pixel of an equation's picture turns white with its alpha kept, as
// dark ink does, so a formula typeset in the default black stays readable.
QImage formulaPictureForPaper(const QImage& picture, Paper paper) {
    if (!paper.isDark()) {
        return picture;
    }
    QImage light = picture.convertToFormat(QImage::Format_ARGB32);
    // A formula has a few colours only: the rule's answer for the last one is reused.
    QRgb lastIn = 0xFF000000u, lastOut = inkColorForPaper(lastIn, paper);
    for (int y = 0; y < light.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(light.scanLine(y));
        for (int x = 0; x < light.width(); ++x) {
            const QRgb opaque = row[x] | 0xFF000000u;
            if (opaque != lastIn) {
                lastIn = opaque;
                lastOut = inkColorForPaper(opaque, paper);
            }
            row[x] = (lastOut & 0x00FFFFFFu) | (row[x] & 0xFF000000u);
        }
    }
    return light;
}

}  // namespace

bool isGestureRecent(const BoardPaintState& state, std::int64_t nowMs) {
    const std::int64_t elapsed = nowMs - state.lastViewChangeMs;
    return elapsed >= 0 && elapsed < kGestureRecentMs;
}

bool worthSnapshot(const PageContent& page) {
    if (page.strokes.size() >= kSnapshotStrokeCount) {
        return true;
    }
    return std::any_of(page.elements.cbegin(), page.elements.cend(),
                       [](const ElementPtr& e) { return e->kind() == ElementKind::image; });
}

void paintImageElement(QPainter& painter, const ImageElement& image, const BoardImageCache& images,
                       Paper paper, double zoom, bool idle) {
    const QRectF rect = elementRect(image);
    const double hairline = 1 / zoom;
    const QImage* picture = nullptr;
    if (const auto it = images.decodedImages.constFind(image.assetName);
        it != images.decodedImages.cend()) {
        picture = &*it;
    } else if (const auto preview = images.previewImages.constFind(image.assetName);
               preview != images.previewImages.cend()) {
        picture = &*preview;
    }
    if (!picture && !images.placeholders) {
        return;
    }
    painter.save();
    if (!picture) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor::fromRgba(0xFFBDBDBD), hairline));
        painter.setBrush(QColor::fromRgba(0xFFEEEEEE));
        painter.drawRect(rect);
        painter.restore();
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, idle);
    painter.setRenderHint(QPainter::Antialiasing, idle);
    painter.drawImage(rect, image.latex ? formulaPictureForPaper(*picture, paper) : *picture);
    if (const auto raster = images.pdfRasters.constFind(image.id);
        raster != images.pdfRasters.cend()) {
        const QRectF& region = raster->region;
        const QRectF target(rect.x() + region.left() * rect.width(),
                            rect.y() + region.top() * rect.height(), region.width() * rect.width(),
                            region.height() * rect.height());
        // Qt has no medium filter: smooth when idle, nearest during gestures.
        painter.drawImage(target, raster->image);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor::fromRgba(0x33000000), hairline));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);
    painter.restore();
}

BoardOverlayPaint boardOverlaysOf(const PageContent& page, const BoardPaintState& state) {
    return [&page, &state](QPainter& painter, const QRectF&) {
        paintBoardOverlays(painter, page, state);
    };
}

BoardPaintStats paintBoard(QPainter& painter, const QRectF& visible, const PageContent& page,
                           const BoardPaintState& state, const BoardImageCache& images, bool idle,
                           const BoardOverlayPaint& overlays) {
    const BoardPaintStats stats =
        paintContent(painter, visible, page, state, images, idle, BoardPart::whole, nullptr);
    if (overlays) {
        overlays(painter, visible);
    }
    return stats;
}

BoardPaintStats paintBoardPart(QPainter& painter, const QRectF& visible, const PageContent& page,
                               const BoardPaintState& state, const BoardImageCache& images,
                               BoardPart part, bool idle, const std::vector<int>* moving) {
    return paintContent(painter, visible, page, state, images, idle, part, moving);
}

bool strokeMovesWithSelection(const BoardPaintState& state, const Stroke& stroke) {
    return state.selectionOffset != QPointF(0, 0) && !stroke.locked &&
           state.selectedStrokeIds.contains(stroke.id);
}

bool elementMovesWithSelection(const BoardPaintState& state, const QList<ElementPtr>& elements,
                               const BoardElement& element) {
    if (state.selectionOffset == QPointF(0, 0)) {
        return false;
    }
    const auto moves = [&state](const BoardElement& e) {
        return !e.locked && state.selectedElementIds.contains(e.id);
    };
    if (moves(element)) {
        return true;
    }
    // A connector follows the elements its ends are bound to.
    const auto* connector = elementAs<ConnectorElement>(&element);
    if (!connector) {
        return false;
    }
    for (const ConnectorEnd* end : {&connector->start, &connector->end}) {
        if (end->target) {
            if (const BoardElement* target = findElementById(elements, *end->target);
                target && moves(*target)) {
                return true;
            }
        }
    }
    return false;
}

std::vector<int> strokesMovingWithSelection(const BoardPaintState& state, const StrokeList& list) {
    std::vector<int> moving;
    if (state.selectionOffset == QPointF(0, 0) || state.selectedStrokeIds.isEmpty()) {
        return moving;
    }
    const QList<StrokePtr>& items = list.items();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (strokeMovesWithSelection(state, *items[i])) {
            moving.push_back(int(i));
        }
    }
    return moving;
}

std::shared_ptr<ViewportSnapshot> captureViewportSnapshot(const QRectF& visible,
                                                          const PageContent& page,
                                                          const BoardPaintState& state,
                                                          const BoardImageCache& images,
                                                          const BoardOverlayPaint& overlays) {
    const QRectF r = visible.adjusted(-visible.width() / 4, -visible.height() / 4,
                                      visible.width() / 4, visible.height() / 4);
    const double pw = r.width() * state.zoom;
    const double ph = r.height() * state.zoom;
    // Negated so that NaN sizes yield none too.
    if (!(pw >= 1 && ph >= 1)) {
        return nullptr;
    }
    const double s = std::min({state.devicePixelRatio, 1.5, 4096 / std::max(pw, ph)});
    if (!(s >= 0.2)) {
        return nullptr;
    }
    // The epsilon keeps a side scaled to exactly 4096 from rounding up to 4097.
    const double width = std::ceil(pw * s - 1e-6);
    const double height = std::ceil(ph * s - 1e-6);
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return nullptr;
    }
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.scale(s, s);
        p.scale(state.zoom, state.zoom);
        p.translate(-r.left(), -r.top());
        paintBoard(p, r, page, state, images, false, overlays);
    }
    return std::make_shared<ViewportSnapshot>(ViewportSnapshot{std::move(image), r, state.zoom});
}

void reportShownPictures(const PageContent& page, const BoardPaintState& state,
                         const BoardImageCache& images, const QRectF& visible,
                         BoardLayerResult& result) {
    const PaintContext c{page,
                         state,
                         Paper{state.paperColour},
                         visible,
                         1 / state.zoom,
                         false,
                         state.selectionOffset != QPointF(0, 0)};
    for (const ElementPtr& e : page.elements) {
        if (e->kind() != ElementKind::image) {
            continue;
        }
        // The cull of paintElements: moving pictures are drawn wherever they are.
        if (!elementMoves(c, *e) &&
            !overlapsStrictly(elementRotatedBounds(*e).normalized(), visible)) {
            continue;
        }
        auto image = std::static_pointer_cast<const ImageElement>(e);
        result.picturesShown.append(PictureShown{image->assetName, image->width * state.zoom});
        if (image->pdfAsset && (images.decodedImages.contains(image->assetName) ||
                                images.previewImages.contains(image->assetName))) {
            result.pdfPagesShown.append(PdfPageShown{std::move(image), visible});
        }
    }
}

std::optional<Argb> sampleBoardColor(const BoardPaintState& state, const PageContent& page,
                                     const BoardImageCache& images, QPointF point) {
    if (!(state.viewportSize.width() > 0 && state.viewportSize.height() > 0) ||
        !viewUsable(state) || !std::isfinite(point.x()) || !std::isfinite(point.y())) {
        return std::nullopt;
    }
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    if (pixel.isNull()) {
        return std::nullopt;
    }
    pixel.fill(Qt::transparent);
    {
        QPainter p(&pixel);
        p.translate(-point);
        p.fillRect(QRectF(QPointF(0, 0), state.viewportSize), QColor::fromRgba(state.paperColour));
        p.translate(state.panOffset);
        p.scale(state.zoom, state.zoom);
        const QPointF board = (point - state.panOffset) / state.zoom;
        const double side = 4 / state.zoom;
        const QRectF cull(board.x() - side / 2, board.y() - side / 2, side, side);
        paintBoard(p, cull, page, state, images, true, boardOverlaysOf(page, state));
    }
    const QRgb straight = qUnpremultiply(pixel.pixel(0, 0));
    return Argb(0xFF000000u | (straight & 0x00FFFFFFu));
}

BoardLayerResult paintBoardLayer(QPainter& painter, QSizeF size, const PageContent& page,
                                 const BoardPaintState& state, const BoardImageCache& images,
                                 std::int64_t nowMs, const BoardOverlayPaint& overlays) {
    BoardLayerResult result;
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(state.paperColour));
    // A view without a usable zoom has no visible rectangle; a non-finite one would make
    // every stroke a candidate.
    if (!viewUsable(state)) {
        return result;
    }
    painter.save();
    painter.translate(state.panOffset);
    painter.scale(state.zoom, state.zoom);
    const double left = -state.panOffset.x() / state.zoom;
    const double top = -state.panOffset.y() / state.zoom;
    const QRectF visible(left, top, size.width() / state.zoom, size.height() / state.zoom);
    result.visibleRect = visible;

    const bool recent = isGestureRecent(state, nowMs);
    if (recent && worthSnapshot(page)) {
        std::shared_ptr<ViewportSnapshot> snap = state.capturedImage;
        if (snap && !snapshotUsable(*snap, visible, state.zoom)) {
            snap.reset();
        }
        if (!snap) {
            snap = captureViewportSnapshot(visible, page, state, images, overlays);
        }
        if (snap) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(snap->boardRect, snap->image);
            result.snapshot = std::move(snap);
            result.fromSnapshot = true;
        }
    }
    if (!result.fromSnapshot) {
        result.stats = paintBoard(painter, visible, page, state, images, !recent, overlays);
        reportShownPictures(page, state, images, visible, result);
    }
    painter.restore();

    paintEraserRing(painter, state);
    return result;
}

void paintEraserRing(QPainter& painter, const BoardPaintState& state) {
    if (!state.eraserCursor) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0x14000000));
    const double radius = state.currentEraserRadius;
    painter.drawEllipse(*state.eraserCursor, radius, radius);
    painter.setPen(QPen(QColor::fromRgba(0xFF616161), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(*state.eraserCursor, radius, radius);
    painter.restore();
}

void paintLiveLayer(QPainter& painter, const BoardPaintState& state) {
    const Stroke* stroke = state.strokeInProgress.get();
    if (!stroke || !viewUsable(state)) {
        return;
    }
    painter.save();
    painter.translate(state.panOffset);
    painter.scale(state.zoom, state.zoom);
    const Paper paper{state.paperColour};
    paintStrokeCached(painter, *stroke, paper, false);
    if (state.predictedTip && !state.strokeOnRuler && !state.strokeIsShape &&
        !stroke->points.isEmpty() && !isHighlighterStroke(*stroke)) {
        const StrokePoint& last = stroke->points.last();
        const QPointF from(last.x, last.y);
        const QPointF to = *state.predictedTip;
        if (std::hypot(to.x() - from.x(), to.y() - from.y()) > 0.5 / state.zoom) {
            const Argb color =
                colorWithOpacity(inkColorForPaper(stroke->color | 0xFF000000u, paper), 0.6);
            QPen pen(QColor::fromRgba(color),
                     std::max(0.7 * drawnWidth(stroke->width, stroke->style), 0.8));
            pen.setCapStyle(Qt::RoundCap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(pen);
            painter.drawLine(from, to);
        }
    }
    painter.restore();
}

}  // namespace velnor
