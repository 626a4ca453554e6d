#pragma once

#include "model/stroke.h"
#include "render/pen_toolkit.h"

#include <QPainter>
#include <QPointF>

#include <optional>
#include <vector>

namespace velnor {

// The painters of the eleven pen styles. They draw in board units with the ink colour they
// are given (opaque; the stroke's own alpha and any compositing layer are the caller's),
// keep no state, and draw the same stroke identically every time, grain and spray included.
// A stroke without points, with a drawn width that is not positive and finite, or with
// only non-finite points paints nothing; non-finite points are left out.

// Dispatches on the stroke's style.
void paintStroke(QPainter& painter, const Stroke& stroke, Argb ink);

void paintBallpointStroke(QPainter& painter, const Stroke& stroke, Argb ink);
void paintFountainStroke(QPainter& painter, const Stroke& stroke, Argb ink);
void paintCalligraphyStroke(QPainter& painter, const Stroke& stroke, Argb ink);
void paintPencilStroke(QPainter& painter, const Stroke& stroke, Argb ink);
// Colours come from the running length alone.
void paintRainbowStroke(QPainter& painter, const Stroke& stroke);
void paintNeonStroke(QPainter& painter, const Stroke& stroke, Argb ink);
void paintMarkerStroke(QPainter& painter, const Stroke& stroke, Argb ink);
void paintChiselStroke(QPainter& painter, const Stroke& stroke, Argb ink);
void paintSoftBrushStroke(QPainter& painter, const Stroke& stroke, Argb ink);
void paintInkBrushStroke(QPainter& painter, const Stroke& stroke, Argb ink);
void paintAirbrushStroke(QPainter& painter, const Stroke& stroke, Argb ink);

// The seeded scatters, seeded with idHash of the stroke's id. `points` are the stroke's
// (finite) points and `widths` its width list, `a` its drawn width.
// Pencil grain: three dots per point within half the local width.
std::vector<QPointF> pencilGrain(const Stroke& stroke, std::span<const StrokePoint> points,
                                 const std::optional<WidthList>& widths, double a);
// Airbrush spray: five dots per step along each segment, densest at the centre. The steps
// are capped per segment and per stroke (far beyond any drawn stroke), so hostile strokes
// with points far apart stay bounded.
std::vector<QPointF> airbrushSpray(const Stroke& stroke, std::span<const StrokePoint> points,
                                   const std::optional<WidthList>& widths, double a);

inline constexpr int kMaxAirbrushStepsPerSegment = 4096;
inline constexpr int kMaxAirbrushSteps = 1 << 17;

}  // namespace velnor
