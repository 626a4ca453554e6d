#pragma once

#include "model/elements.h"
#include "model/stroke.h"
#include "render/paint_order.h"

#include <QList>
#include <QPointF>
#include <QRectF>

namespace velnor {

// Hit tests of the selection and the grabs, in board units. Rotated elements are tested in
// their unrotated frame. Rectangles hold their left and top edges, not their right and bottom.

// The distance from `point` to the segment a-b (to a when the segment has no length).
double distanceToSegment(QPointF point, QPointF a, QPointF b);
// The smallest distance to a segment of `route`; infinite below two points.
double distanceToRoute(QPointF point, const std::vector<QPointF>& route);
// `point`, turned into the element's frame, lies in its box grown by `margin`.
bool pointInElement(const BoardElement& element, QPointF point, double margin = 0);
// The stroke passes within `tolerance` of `point` (its one point, or one of its segments).
bool strokeNearPoint(const Stroke& stroke, QPointF point, double tolerance);
// Even-odd rule, the polygon closed from its last point back to the first.
bool pointInPolygon(QPointF point, const QList<QPointF>& polygon);
// The segment a-b meets `rect` (Liang-Barsky; touching counts).
bool segmentTouchesRect(QPointF a, QPointF b, const QRectF& rect);
// The stroke has a point inside `rect` or a segment meeting it.
bool strokeTouchesRect(const Stroke& stroke, const QRectF& rect);
// The first element `matches` holds for, walking the elements from the one painted topmost
// down: the board painter's last pass first, and within a pass from the end of the list;
// null when there is none. The list is walked in place, once a pass.
template <typename Matches>
ElementPtr topmostWhere(const QList<ElementPtr>& elements, Matches&& matches) {
    for (int pass = int(PaintPass::tables); pass >= int(PaintPass::images); --pass) {
        for (auto it = elements.crbegin(); it != elements.crend(); ++it) {
            if (int(paintPassOf(**it)) == pass && matches(*it)) {
                return *it;
            }
        }
    }
    return nullptr;
}
// The element painted topmost at `point`, none where no element is painted: a connector
// within 12 screen pixels plus half its width of its route, another element in its box.
// Every press that picks an element asks this first, so it never picks one hidden there.
ElementPtr topmostElementAt(const QList<ElementPtr>& elements, QPointF point, double zoom);
// Pictures, shapes and connectors under `point`, topmost first in paint order. None where a
// text box, note or table is painted over the point: a press there is that element's.
QList<ElementPtr> hitTestElements(const QList<ElementPtr>& elements, QPointF point, double zoom);

}  // namespace velnor
