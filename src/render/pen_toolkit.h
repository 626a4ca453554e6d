#pragma once

#include "model/stroke.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointF>

#include <optional>
#include <span>
#include <vector>

namespace velnor {

// The toolkit of the pen styles: width models, Catmull-Rom resampling and the ink
// primitives. Everything is in board units and pure: the same input always draws the same.

// One width per point (or per resampled point).
using WidthList = std::vector<double>;

// A stroking paint: colour and width, round caps and joins, anti-aliased, and an optional
// Gaussian blur of standard deviation `blur` (0 for none).
struct Paint {
    Argb color = 0xFF000000;
    double width = 1;
    double blur = 0;
};

Paint strokePaint(Argb color, double width);
// The colour with its alpha replaced by round(opacity × 255), clamped to 0..255.
Argb colorWithOpacity(Argb color, double opacity);

// --- width models (a = base width) -----------------------------------------------------

// Widths between 0.45 a and 1.35 a following the pressure, smoothed; none for fewer than
// two points or when no later point's pressure differs from the first's by more than 0.01.
std::optional<WidthList> pressureWidths(std::span<const StrokePoint> points, double a);
// Widths from pressure, thinned by speed (distance between points) and smoothed, never
// below minFactor × a before smoothing.
WidthList pressureSpeedWidths(std::span<const StrokePoint> points, double a, double minFactor,
                              double speedFactor, double smoothing = 0.4);
// pressureSpeedWidths tapered over the first six points and, from eleven points on, over
// the last eight.
WidthList inkBrushWidths(std::span<const StrokePoint> points, double a);
// The points' stored widths; none unless every point has one.
std::optional<WidthList> storedPointWidths(std::span<const StrokePoint> points);
// `base` (or a everywhere) widened by up to 1.8 × with the tilt; `base` itself, possibly
// none, when no point has a tilt.
std::optional<WidthList> tiltWidths(std::span<const StrokePoint> points,
                                    const std::optional<WidthList>& base, double a);
WidthList scaleWidths(const WidthList& widths, double factor);

// --- resampling -------------------------------------------------------------------------

// Uniform Catmull-Rom through the points, up to eight steps per segment (1.6 units a
// step); fewer than three points are returned as they are.
std::vector<QPointF> catmullRomResample(std::span<const QPointF> points);

struct ResampledPoints {
    std::vector<QPointF> points;
    WidthList widths;
};
// catmullRomResample with the widths interpolated linearly; at most three steps per segment
// when `blurred`. Returned unchanged for fewer than three points or when `widths` does not
// have one entry per point.
ResampledPoints resampleWithWidths(std::span<const QPointF> points, std::span<const double> widths,
                                   bool blurred = false);

// Quadratic curves through the midpoints between the points, with the points as control
// points; a line for two points.
QPainterPath smoothStrokePath(std::span<const QPointF> points);

// --- primitives -------------------------------------------------------------------------

// Round-capped segments whose width follows `widths` (one per point), resampled first; the
// first segment keeps the first width when `cs` (cut at the start) is set and the last the
// last width when `ce` is. One point gives a dot of diameter widths[0].
void paintVariableWidthSegments(QPainter& painter, std::span<const QPointF> points,
                                std::span<const double> widths, const Paint& paint, bool ce,
                                bool cs);
// smoothStrokePath stroked with the paint; a dot of diameter paint.width for one point.
void paintSmoothPath(QPainter& painter, std::span<const QPointF> points, const Paint& paint);
// The ribbon a flat nib `nib` (half the nib as a vector) leaves along the resampled points,
// its width scaled at each point by widths[i] / base when widths are given. One point
// gives a two-unit line along the nib.
void paintNibRibbon(QPainter& painter, std::span<const QPointF> points, QPointF nib, Argb color,
                    double base = 1, const std::optional<WidthList>& widths = std::nullopt);

}  // namespace velnor
