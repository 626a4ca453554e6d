#pragma once

#include <QList>
#include <QPointF>

#include <optional>
#include <vector>

namespace velnor {

// The geometry of shape recognition: pure functions of board points with no state and no
// side effects. "Nothing" is an empty optional. Angles are in degrees unless named radians.

// The points a closed stroke is resampled to before it is fitted.
inline constexpr int kClosedSamples = 120;

// ---- steps shared by the open and the closed fits ----

// `count` points spread evenly along the polyline by arc length; the first and last are the
// polyline's own ends. Fewer than two input points are repeated as they are.
QList<QPointF> resampleByArcLength(const QList<QPointF>& points, int count);
// Each point replaced by the mean of its neighbours within `radius` (cut short at the ends);
// the two end points stay where they are.
QList<QPointF> movingAverage(const QList<QPointF>& points, int radius);
// The polyline through `corners` with a point at most `spacing` apart on every side, the
// corners included; closed paths come back to the first corner.
QList<QPointF> densifyPath(const QList<QPointF>& corners, bool closed, double spacing);
// The distance from `p` to the line through a and b (to a when they coincide).
double distanceToLine(QPointF p, QPointF a, QPointF b);
// A segment within 4° of horizontal or vertical becomes exactly so, both ends moving to
// their mean y (or x).
void snapSegmentToAxis(QPointF& a, QPointF& b);

// ---- closed-shape fitting ----

// A fitted straight line: a centroid and a unit direction.
struct PrincipalAxis {
    QPointF centroid;
    QPointF direction;
};

// The angle at `at` between the directions to `prev` and `next`; 180 when either is
// shorter than 1e-9.
double cornerAngle(QPointF prev, QPointF at, QPointF next);
// No turn of the ring bends against another (straight runs count for either side).
bool isConvexPolygon(const QList<QPointF>& corners);
// The least-squares line through the points; nothing below three points.
std::optional<PrincipalAxis> fitPrincipalAxis(const QList<QPointF>& points);
// Where the two lines cross; nothing when they are within about 11.5° of parallel.
std::optional<QPointF> intersectAxes(const PrincipalAxis& a, const PrincipalAxis& b);
// One Douglas-Peucker step over ring[i..j]: adds to `kept` the index between i and j
// farthest from the chord when it lies beyond `tolerance`, and recurses on both halves.
void simplifyRange(const QList<QPointF>& ring, int i, int j, double tolerance,
                   std::vector<int>& kept);

// The ellipse (or circle, when its axes differ by less than 12 %) through the closed
// samples `q`, as points `spacing` apart that end on their first point; nothing when the
// samples are not round enough or leave part of the turn uncovered.
std::optional<QList<QPointF>> fitEllipse(const QList<QPointF>& q, double spacing);
// Three to five corners of the polygon the 120 closed samples `q` trace, regularised into a
// rectangle, an upright diamond or a regular pentagon where they fit; `length` is the
// stroke's path length and `width` and `height` its box. Nothing for other figures.
std::optional<QList<QPointF>> fitPolygon(const QList<QPointF>& q, double length, double width,
                                         double height);
// The rectangle the four corners stand for, axis-aligned when within 8° of the axes.
QList<QPointF> regularizeRectangle(const QList<QPointF>& corners);
// A convex quadrilateral as fitted, or the upright diamond (top, right, bottom, left) when
// its diagonals lie along the axes and cross near their midpoints; nothing when concave or
// too sharp.
std::optional<QList<QPointF>> fitQuadrilateral(const QList<QPointF>& corners);
// The regular pentagon round the five corners, a vertex straight up when within 8° of it;
// nothing for an uneven or concave five-corner figure.
std::optional<QList<QPointF>> regularizePentagon(const QList<QPointF>& corners);

}  // namespace velnor
