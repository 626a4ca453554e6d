#include "render/selection_overlays.h"

#include "render/geometry.h"
#include "render/icon_font.h"

#include <QPainterPath>
#include <QPolygonF>
#include <QTextOption>

#include <cmath>
#include <numbers>

namespace velnor {

namespace {

QColor colour(Argb argb) {
    return QColor::fromRgba(argb);
}

QPen accentPen(double width) {
    return QPen(colour(kOverlayAccent), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

// `glyph` of the icon font at `pixelSize` screen pixels, centred on `centre`, left to right.
void paintGlyph(QPainter& painter, QPointF centre, char16_t glyph, int pixelSize, Argb argb,
                double zoom) {
    painter.save();
    painter.translate(centre);
    // Screen pixels, so the font takes an exact pixel size at every zoom.
    painter.scale(1 / zoom, 1 / zoom);
    painter.setFont(iconFont(pixelSize));
    painter.setPen(colour(argb));
    QTextOption option(Qt::AlignCenter);
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    const double box = pixelSize * 4;
    painter.drawText(QRectF(-box / 2, -box / 2, box, box), QString(QChar(glyph)), option);
    painter.restore();
}

}  // namespace

QPointF moveHandlePosition(const QRectF& rect, double zoom) {
    return {rect.center().x(), rect.top() - 40 / zoom};
}

QPointF rotateHandlePosition(const QRectF& rect, double zoom) {
    return {rect.center().x(), rect.top() - 84 / zoom};
}

bool showsEdgeHandles(const QRectF& rect, double zoom) {
    return std::min(std::abs(rect.width()), std::abs(rect.height())) * zoom >= 72;
}

void paintBoardOverlays(QPainter& painter, const PageContent& page, const BoardPaintState& state) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintTextEditFrame(painter, page, state);
    if (state.connectorDraft) {
        paintConnectorDraft(painter, *state.connectorDraft, page.elements, state.zoom);
    }
    paintSelectionOverlay(painter, page, state);
    paintSnapGuides(painter, state.snapGuides, state.zoom);
    painter.restore();
}

void paintSelectionOverlay(QPainter& painter, const PageContent& page,
                           const BoardPaintState& state) {
    if (!showsLassoBar(state)) {
        return;
    }
    const double u = 1 / state.zoom;
    const QList<QPointF>& path = state.lassoPath;
    if (path.size() >= 2) {
        painter.save();
        painter.setBrush(colour(kLassoFill));
        if (state.selectMode == SelectMode::rect) {
            painter.setPen(accentPen(2 * u));
            painter.drawRect(QRectF(path.first(), path.last()).normalized());
        } else {
            painter.setPen(Qt::NoPen);
            painter.drawPolygon(QPolygonF(path));
            QPen pen = accentPen(2 * u);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPolyline(QPolygonF(path));
        }
        painter.restore();
    }

    const bool dragging = state.selectionOffset != QPointF(0, 0);
    const QPointF offset = dragging ? state.selectionOffset : QPointF(0, 0);
    const std::optional<QRectF> bounds = selectionBounds(state, page);
    if (const ElementPtr e = singleSelectedUnlockedElement(state, page)) {
        if (e->kind() != ElementKind::connector) {
            const bool handles = e->kind() == ElementKind::image || e->kind() == ElementKind::shape;
            paintSelectionFrameRotated(painter, elementRect(*e).translated(offset), handles,
                                       e->rotation, state.zoom);
        }
    } else if (selectionCount(state) > 1 && bounds) {
        painter.save();
        painter.setPen(accentPen(2 * u));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(bounds->translated(offset).adjusted(-4 * u, -4 * u, 4 * u, 4 * u));
        painter.restore();
    }

    if (bounds && isSelectionAllLocked(state, page)) {
        paintLockBadge(painter, bounds->adjusted(-6 * u, -6 * u, 6 * u, 6 * u).topRight(), u);
    }
}

void paintSelectionFrameRotated(QPainter& painter, const QRectF& rect, bool handles, double degrees,
                                double zoom) {
    if (std::fmod(degrees, 360.0) == 0) {
        paintSelectionFrame(painter, rect, handles, zoom);
        return;
    }
    painter.save();
    painter.translate(rect.center());
    painter.rotate(degrees);
    painter.translate(-rect.center());
    paintSelectionFrame(painter, rect, handles, zoom);
    painter.restore();
}

void paintSelectionFrame(QPainter& painter, const QRectF& rect, bool handles, double zoom) {
    const double u = 1 / zoom;
    painter.save();
    painter.setPen(accentPen(2 * u));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);

    QList<QPointF> centres{rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
    if (handles && showsEdgeHandles(rect, zoom)) {
        const QPointF c = rect.center();
        centres << QPointF(c.x(), rect.top()) << QPointF(rect.right(), c.y())
                << QPointF(c.x(), rect.bottom()) << QPointF(rect.left(), c.y());
    }
    const double radius = (handles ? 9 : 7) * u;
    for (const QPointF& centre : centres) {
        painter.setBrush(colour(kHandleFill));
        painter.setPen(accentPen(2 * u));
        painter.drawEllipse(centre, radius, radius);
    }

    const QPointF m = moveHandlePosition(rect, zoom);
    const QPointF r = rotateHandlePosition(rect, zoom);
    const QPointF topMid(rect.center().x(), rect.top());
    painter.setPen(accentPen(2 * u));
    painter.drawLine(topMid, handles ? m : r);
    if (handles) {
        painter.drawLine(m, r);
        paintHandleIcon(painter, m, kIconOpenWith, zoom);
    }
    paintHandleIcon(painter, r, kIconRotateRight, zoom);
    painter.restore();
}

void paintHandleIcon(QPainter& painter, QPointF centre, char16_t glyph, double zoom) {
    const double u = 1 / zoom;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(kOverlayAccent));
    painter.drawEllipse(centre, 14 * u, 14 * u);
    painter.restore();
    paintGlyph(painter, centre, glyph, 18, kHandleFill, zoom);
}

void paintLockBadge(QPainter& painter, QPointF centre, double unit) {
    painter.save();
    painter.setBrush(colour(kHandleFill));
    painter.setPen(accentPen(2 * unit));
    painter.drawEllipse(centre, 14 * unit, 14 * unit);
    painter.restore();
    paintGlyph(painter, centre, kIconLock, 18, kOverlayAccent, 1 / unit);
}

void paintTextEditFrame(QPainter& painter, const PageContent& page, const BoardPaintState& state) {
    if (state.currentTool != BoardTool::text) {
        return;
    }
    if (const ElementPtr element = editingTextElement(state, page)) {
        paintSelectionFrameRotated(painter, elementRect(*element), false, element->rotation,
                                   state.zoom);
    }
}

void paintConnectorDraft(QPainter& painter, const ConnectorDraft& draft,
                         const QList<ElementPtr>& elements, double zoom) {
    const double u = 1 / zoom;
    painter.save();
    if (draft.hoveredElementId) {
        painter.setPen(accentPen(3 * u));
        painter.setBrush(Qt::NoBrush);
        for (const ElementPtr& element : elements) {
            if (element->id != *draft.hoveredElementId) {
                continue;
            }
            const QRectF r = elementRect(*element).adjusted(-4 * u, -4 * u, 4 * u, 4 * u);
            const double radians = element->rotation * std::numbers::pi / 180;
            const QPointF c = elementRect(*element).center();
            QPolygonF outline;
            for (const QPointF corner :
                 {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()}) {
                outline << rotatePointAround(corner, c, radians);
            }
            painter.drawPolygon(outline);
        }
    }
    QPen line = accentPen(3 * u);
    line.setCapStyle(Qt::RoundCap);
    painter.setPen(line);
    painter.drawLine(draft.start, draft.pointer);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(kOverlayAccent));
    painter.drawEllipse(draft.start, 5 * u, 5 * u);
    painter.drawEllipse(draft.pointer, 5 * u, 5 * u);
    painter.restore();
}

void paintSnapGuides(QPainter& painter, const QList<SnapGuide>& guides, double zoom) {
    if (guides.isEmpty()) {
        return;
    }
    const double u = 1 / zoom;
    painter.save();
    painter.setPen(QPen(colour(kSnapGuideColour), u, Qt::SolidLine, Qt::FlatCap));
    const auto line = [&](bool vertical, double position, double from, double to) {
        if (vertical) {
            painter.drawLine(QPointF(position, from), QPointF(position, to));
        } else {
            painter.drawLine(QPointF(from, position), QPointF(to, position));
        }
    };
    for (const SnapGuide& guide : guides) {
        line(guide.vertical, guide.position, guide.from, guide.to);
        if (guide.spacing) {
            line(!guide.vertical, guide.from, guide.position - 4 * u, guide.position + 4 * u);
            line(!guide.vertical, guide.to, guide.position - 4 * u, guide.position + 4 * u);
        }
    }
    painter.restore();
}

}  // namespace velnor
