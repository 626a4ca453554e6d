#pragma once

#include "model/stroke.h"

#include <QList>
#include <QPointF>

#include <optional>
#include <utility>

namespace velnor {

// Hold-still shape recognition: the stroke being drawn, in board units, becomes a clean
// line, arrow, ellipse or circle, triangle, rectangle, diamond, quadrilateral or regular
// pentagon. Pure geometry with no side effects; the zoom only turns the screen-pixel
// tolerances into board units. "Nothing" is an empty optional.

// The points of the idealised figure, about 3 screen pixels apart, each with the stroke's
// mean pressure (within 0.3..1) and neither width nor tilt; nothing when no figure fits.
std::optional<QList<StrokePoint>> recognizeShape(const QList<StrokePoint>& points, double zoom);

// The two ends of a straight open stroke `k` whose ends lie `gap` apart, snapped to the axis
// when within 4° of it; nothing when some point strays from the chord.
std::optional<std::pair<QPointF, QPointF>> fitLine(const QList<QPointF>& k, double gap);
// A shaft drawn from its tail and continued without lifting into a head (out to one wing,
// back to the tip, out to the other) as the polyline tail, tip, end, tip, end; nothing for
// any other open stroke.
std::optional<QList<QPointF>> fitArrow(const QList<QPointF>& k);

}  // namespace velnor
