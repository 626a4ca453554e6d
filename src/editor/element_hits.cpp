/*
 * Decides which elements and strokes lie under a point or meet a rectangle. Strokes and connector
 * routes are measured by distance to their segments, other elements by a box test in their own
 * frame. The two element searches at the end share one per-element test and walk the list through
 * topmostWhere, so both follow paint order. Nothing is kept between calls.
 */
#include "editor/element_hits.h"

#include "render/connector.h"
#include "render/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velnor {

namespace {

// Half-open, so a point on the edge shared by two adjoining boxes belongs to one of them, and a
// box without width or height holds nothing.
bool holds(const QRectF& rect, QPointF point) {
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() &&
           point.y() < rect.bottom();
}

}  // namespace

double distanceToSegment(QPointF point, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double lengthSquared = QPointF::dotProduct(ab, ab);
    double t = 0;
    if (lengthSquared > 0) {
        // The clamp keeps the nearest point on the segment: for (0, 0) to (10, 0) and the point
        // (13, 4), t is 1.3, cut to 1, and the distance is 5.
        t = std::clamp(QPointF::dotProduct(point - a, ab) / lengthSquared, 0.0, 1.0);
    }
    const QPointF nearest = a + ab * t;
    return std::hypot(point.x() - nearest.x(), point.y() - nearest.y());
}

double distanceToRoute(QPointF point, const std::vector<QPointF>& route) {
    // Stays infinite for a route without segments, so elementAt never hits such a connector.
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < route.size(); ++i) {
        best = std::min(best, distanceToSegment(point, route[i - 1], route[i]));
    }
    return best;
}

bool pointInElement(const BoardElement& element, QPointF point, double margin) {
    if (std::fmod(element.rotation, 360.0) != 0) {
        point = toElementFrame(element, point);
    }
    // Normalizing matters for a box of negative width or height, whose left would lie beyond its
    // right and hold no point.
    return holds(elementRect(element).normalized().adjusted(-margin, -margin, margin, margin),
                 point);
}

bool strokeNearPoint(const Stroke& stroke, QPointF point, double tolerance) {
    if (stroke.points.isEmpty()) {
        return false;
    }
    // A cheap rejection before the walk over the segments. Without the growth by the tolerance,
    // points just beside the stroke's box would be lost.
    const QRectF bounds =
        strokeBounds(stroke).adjusted(-tolerance, -tolerance, tolerance, tolerance);
    if (point.x() < bounds.left() || point.x() > bounds.right() || point.y() < bounds.top() ||
        point.y() > bounds.bottom()) {
        return false;
    }
    const auto at = [&](qsizetype i) { return QPointF(stroke.points[i].x, stroke.points[i].y); };
    // A single point forms no segment for the loop below, so it is measured as a segment of zero
    // length.
    if (stroke.points.size() == 1) {
        return distanceToSegment(point, at(0), at(0)) <= tolerance;
    }
    for (qsizetype i = 1; i < stroke.points.size(); ++i) {
        if (distanceToSegment(point, at(i - 1), at(i)) <= tolerance) {
            return true;
        }
    }
    return false;
}

bool pointInPolygon(QPointF point, const QList<QPointF>& polygon) {
    bool inside = false;
    for (qsizetype i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const QPointF r = polygon[i];
        const QPointF q = polygon[j];
        // Counts the edges crossed to the right of the point. Comparing both ends the same way
        // counts a shared corner once and skips level edges, so the division below never meets a
        // zero.
        if ((r.y() > point.y()) != (q.y() > point.y())) {
            const double x = r.x() + (q.x() - r.x()) * (point.y() - r.y()) / (q.y() - r.y());
            if (point.x() < x) {
                inside = !inside;
            }
        }
    }
    return inside;
}

bool segmentTouchesRect(QPointF a, QPointF b, const QRectF& rect) {
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    double t0 = 0;
    double t1 = 1;
    // Each p and q pair stands for one edge, and t0 to t1 is the part of the segment still inside.
    // From (-5, 5) to (15, 5) against a box from 0 to 10, the left edge raises t0 to 0.25 and the
    // right one lowers t1 to 0.75.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - rect.left(), rect.right() - a.x(), a.y() - rect.top(),
                         rect.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) {
                return false;  // parallel to this edge and outside it
            }
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) {
            return false;
        }
    }
    return true;
}

bool strokeTouchesRect(const Stroke& stroke, const QRectF& rect) {
    const auto at = [&](qsizetype i) { return QPointF(stroke.points[i].x, stroke.points[i].y); };
    for (qsizetype i = 0; i < stroke.points.size(); ++i) {
        if (holds(rect, at(i))) {
            return true;
        }
    }
    // Finds a stroke that crosses the rectangle between two points that both lie outside it.
    for (qsizetype i = 1; i < stroke.points.size(); ++i) {
        if (segmentTouchesRect(at(i - 1), at(i), rect)) {
            return true;
        }
    }
    return false;
}

namespace {

bool elementAt(const BoardElement& element, const QList<ElementPtr>& elements, QPointF point,
               double zoom) {
    if (const auto* connector = elementAs<ConnectorElement>(&element)) {
        // Dividing by the zoom keeps the 12 pixels constant on screen: at zoom 2 a connector of
        // width 4 is hit within 6 + 2 = 8 board units.
        const double reach = 12 / zoom + connector->strokeWidth / 2;
        return distanceToRoute(point, connectorPolyline(*connector, elements)) <= reach;
    }
    return pointInElement(element, point);
}

}  // namespace

ElementPtr topmostElementAt(const QList<ElementPtr>& elements, QPointF point, double zoom) {
    return topmostWhere(elements, [&](const ElementPtr& element) {
        return elementIsPainted(*element) && elementAt(*element, elements, point, zoom);
    });
}

QList<ElementPtr> hitTestElements(const QList<ElementPtr>& elements, QPointF point, double zoom) {
    QList<ElementPtr> hits;
    // What covers the others comes first in this order, so the walk ends at one of them.
    const ElementPtr cover = topmostWhere(elements, [&](const ElementPtr& element) {
        if (!elementIsPainted(*element) || !elementAt(*element, elements, point, zoom)) {
            return false;
        }
        if (coversOtherElements(*element)) {
            return true;
        }
        // Returning false after collecting keeps the walk going, so the hits end up topmost first.
        hits.append(element);
        return false;
    });
    return cover ? QList<ElementPtr>{} : hits;
}

}  // namespace velnor
