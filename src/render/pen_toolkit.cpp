/*
 * Holds the arithmetic beneath the pen styles: it turns the points' pressure, speed, tilt or
 * stored widths into one width per point, refines points and widths along a spline and passes the
 * result on to be filled. Width lists run parallel to their points, so index i means the same
 * point in both, and code that takes the two together compares their sizes first. An empty
 * optional from a width model means that the model has nothing to offer, and the caller has to
 * choose a fallback. No state is kept between calls.
 */
#include "render/pen_toolkit.h"

#include "base/check.h"
#include "render/ink_primitives.h"
#include "render/planar_length.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velnor {

namespace {

// Pressure and tilt are read clamped to 0..1; NaN reads as 0.
double clamp01(double v) {
    return v > 0 ? (v < 1 ? v : 1) : 0;
}

double distance(QPointF a, QPointF b) {
    return planarLength(b.x() - a.x(), b.y() - a.y());
}

// ceil(length / 1.6) clamped to 1..maxSteps, without undefined conversions for NaN or
// huge lengths.
int resampleSteps(double length, int maxSteps) {
    // A segment 10 units long gives ceil(6.25) = 7 steps.
    const double steps = std::ceil(length / 1.6);
    if (!(steps > 1)) {
        return 1;
    }
    return steps < maxSteps ? int(steps) : maxSteps;
}

// The curve runs from p1 at t = 0 to p2 at t = 1; p0 and p3 only shape the tangents there, (p2 -
// p0) / 2 and (p3 - p1) / 2.
QPointF catmullRom(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double t) {
    const double t2 = t * t, t3 = t2 * t;
    return 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 +
                  (3 * p1 - p0 - 3 * p2 + p3) * t3);
}

template <typename Emit>
void resampleSegments(std::span<const QPointF> pts, int maxSteps, Emit&& emit) {
    const std::size_t n = pts.size();
    for (std::size_t j = 0; j + 1 < n; ++j) {
        // The first and last segments have no outer neighbour, so the end point itself is repeated
        // in its place.
        const QPointF p0 = pts[j == 0 ? 0 : j - 1];
        const QPointF p1 = pts[j];
        const QPointF p2 = pts[j + 1];
        const QPointF p3 = pts[std::min(j + 2, n - 1)];
        const int steps = resampleSteps(distance(p1, p2), maxSteps);
        // Steps start at 1, so the very first point is not emitted and callers add it themselves;
        // starting at 0 would duplicate every joint. The last step emits p2 itself, which keeps
        // the original points free of rounding.
        for (int l = 1; l <= steps; ++l) {
            const double t = double(l) / steps;
            emit(j, t, l == steps ? p2 : catmullRom(p0, p1, p2, p3, t));
        }
    }
}

QRectF boundsOf(std::span<const QPointF> points, double margin) {
    // Reads points[0] unconditionally, so the span must not be empty; the callers return early on
    // empty input.
    double left = points[0].x(), right = left, top = points[0].y(), bottom = top;
    for (const QPointF& p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom))
        .adjusted(-margin, -margin, margin, margin);
}

// Paints `body` with the paint's blur, if it has one, over `bounds`.
void withPaintBlur(QPainter& p, const Paint& paint, const QRectF& bounds, const PaintBody& body) {
    if (paint.blur > 0) {
        paintBlurred(p, bounds, paint.blur, body);
    } else {
        body(p);
    }
}

double largest(std::span<const double> values) {
    double most = 0;
    for (double v : values) {
        // Skipping non-finite widths keeps one bad entry from making the blur bounds infinite.
        if (std::isfinite(v)) {
            most = std::max(most, v);
        }
    }
    return most;
}

}  // namespace

Paint strokePaint(Argb color, double width) {
    return Paint{color, width, 0};
}

Argb colorWithOpacity(Argb color, double opacity) {
    const double alpha = std::round(opacity * 255);
    // Clamped before conversion, since converting an out-of-range double to an unsigned integer is
    // undefined; NaN ends up as 0. An opacity of 0.35 gives round(89.25) = 89.
    const Argb byte = alpha > 0 ? (alpha < 255 ? Argb(alpha) : 255) : 0;
    return (color & 0x00FFFFFF) | (byte << 24);
}

// --- width models ---------------------------------------------------------------------

std::optional<WidthList> pressureWidths(std::span<const StrokePoint> points, double a) {
    if (points.size() < 2) {
        return std::nullopt;
    }
    const double first = clamp01(points[0].p);
    const bool varies = std::any_of(points.begin() + 1, points.end(), [first](const auto& pt) {
        return std::abs(clamp01(pt.p) - first) > 0.01;
    });
    if (!varies) {
        return std::nullopt;
    }
    WidthList widths;
    widths.reserve(points.size());
    for (const StrokePoint& pt : points) {
        // Each width is averaged with the one before, so jumps are spread over several points.
        // Going from pressure 0 to 1 starts at 0.45 a, and the next width is (0.45 a + 1.35 a) / 2
        // = 0.9 a rather than 1.35 a.
        const double raw = (std::pow(clamp01(pt.p), 0.8) * 0.9 + 0.45) * a;
        widths.push_back(widths.empty() ? raw : (widths.back() + raw) / 2);
    }
    return widths;
}

WidthList pressureSpeedWidths(std::span<const StrokePoint> points, double a, double minFactor,
                              double speedFactor, double smoothing) {
    WidthList widths;
    widths.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        double l = (clamp01(points[i].p) * 0.65 + 0.35) * a;
        if (speedFactor > 0 && i > 0) {
            const double moved = distance(QPointF(points[i - 1].x, points[i - 1].y),
                                          QPointF(points[i].x, points[i].y));
            // Speed is the distance moved measured against the pen's size. With a = 4 the
            // full-speed distance is 22, so a move of 11 gives v = 0.5, and a speedFactor of 0.55
            // then takes 27.5 % off the width.
            const double v = clamp01(moved / (4 * a + 6));
            l *= 1 - v * speedFactor;
        }
        // The floor comes before the smoothing. As the first width respects it too, blending with
        // a smoothing between 0 and 1 cannot fall below it.
        l = std::max(l, minFactor * a);
        if (i > 0) {
            l = widths.back() * (1 - smoothing) + l * smoothing;
        }
        widths.push_back(l);
    }
    return widths;
}

WidthList inkBrushWidths(std::span<const StrokePoint> points, double a) {
    // The tapers multiply widths that are already smoothed; smoothing afterwards would blunt the
    // tips.
    WidthList widths = pressureSpeedWidths(points, a, 0.12, 0.7, 0.35);
    const std::size_t n = widths.size();
    for (std::size_t i = 0; i < n; ++i) {
        double f = 1;
        if (i < 6) {
            // The factors run 0.25, 0.375, 0.5 and so on to 0.875 at the sixth point.
            f = std::min(1.0, 0.25 + double(i) * 0.75 / 6);
        }
        const std::size_t r = n - 1 - i;
        if (n > 10 && r < 8) {
            // The last point keeps 0.15 of its width and the eighth from the end about 0.89. With
            // eleven points the two tapers overlap from index 3 to 5, and the smaller factor wins.
            f = std::min(f, 0.15 + double(r) * 0.85 / 8);
        }
        widths[i] *= f;
    }
    return widths;
}

std::optional<WidthList> storedPointWidths(std::span<const StrokePoint> points) {
    if (points.empty()) {
        return std::nullopt;
    }
    WidthList widths;
    widths.reserve(points.size());
    for (const StrokePoint& pt : points) {
        if (!pt.hasWidth()) {
            return std::nullopt;
        }
        widths.push_back(pt.w);
    }
    return widths;
}

std::optional<WidthList> tiltWidths(std::span<const StrokePoint> points,
                                    const std::optional<WidthList>& base, double a) {
    if (std::none_of(points.begin(), points.end(), [](const auto& pt) { return pt.hasTilt(); })) {
        return base;
    }
    const bool useBase = base && base->size() == points.size();
    WidthList widths;
    widths.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double b = useBase ? (*base)[i] : a;
        // A point without tilt among tilted ones counts as upright and keeps its base width; a
        // tilt of 0.5 widens by 1.4.
        const double tilt = points[i].hasTilt() ? clamp01(points[i].t) : 0;
        widths.push_back(b * (tilt * 0.8 + 1));
    }
    return widths;
}

WidthList scaleWidths(const WidthList& widths, double factor) {
    WidthList scaled;
    scaled.reserve(widths.size());
    for (double w : widths) {
        scaled.push_back(w * factor);
    }
    return scaled;
}

// --- resampling -----------------------------------------------------------------------

std::vector<QPointF> catmullRomResample(std::span<const QPointF> points) {
    if (points.size() < 3) {
        return {points.begin(), points.end()};
    }
    std::vector<QPointF> out;
    out.reserve(points.size() * 3);
    out.push_back(points[0]);
    resampleSegments(points, 8, [&](std::size_t, double, QPointF p) { out.push_back(p); });
    return out;
}

ResampledPoints resampleWithWidths(std::span<const QPointF> points, std::span<const double> widths,
                                   bool blurred) {
    if (points.size() < 3 || widths.size() != points.size()) {
        return {{points.begin(), points.end()}, {widths.begin(), widths.end()}};
    }
    ResampledPoints out;
    out.points.reserve(points.size() * 3);
    out.widths.reserve(points.size() * 3);
    out.points.push_back(points[0]);
    out.widths.push_back(widths[0]);
    resampleSegments(points, blurred ? 3 : 8, [&](std::size_t j, double t, QPointF p) {
        out.points.push_back(p);
        // Widths are interpolated linearly while positions follow the spline, so a width never
        // overshoots the two it lies between.
        out.widths.push_back(widths[j] + (widths[j + 1] - widths[j]) * t);
    });
    return out;
}

QPainterPath smoothStrokePath(std::span<const QPointF> points) {
    QPainterPath path;
    if (points.empty()) {
        return path;
    }
    path.moveTo(points[0]);
    if (points.size() == 2) {
        path.lineTo(points[1]);
        return path;
    }
    // Each curve ends halfway to the next point, where it is tangent to the line between the two
    // points, so neighbouring curves meet without a corner. The closing line covers the last half
    // segment.
    for (std::size_t j = 1; j + 1 < points.size(); ++j) {
        path.quadTo(points[j], (points[j] + points[j + 1]) / 2);
    }
    if (points.size() > 1) {
        path.lineTo(points.back());
    }
    return path;
}

// --- primitives -----------------------------------------------------------------------

void paintVariableWidthSegments(QPainter& p, std::span<const QPointF> points,
                                std::span<const double> widths, const Paint& paint, bool ce,
                                bool cs) {
    if (points.empty()) {
        return;
    }
    // Resampling returns mismatched lists unchanged, and the loop below would then read past the
    // end of the widths.
    VELNOR_CHECK(widths.size() == points.size(), return );
    if (points.size() == 1) {
        const std::array<double, 1> dot{widths[0]};
        withPaintBlur(p, paint, boundsOf(points, std::abs(widths[0]) / 2),
                      [&](QPainter& q) { fillRoundSegments(q, points, dot, paint.color); });
        return;
    }
    const ResampledPoints r = resampleWithWidths(points, widths, paint.blur > 0);
    const std::size_t m = r.points.size();
    WidthList segments;
    segments.reserve(m - 1);
    for (std::size_t k = 1; k < m; ++k) {
        // An inner piece takes the mean of its two end widths, so 2 and 4 give 3. If there is only
        // one piece and both flags are set, `cs` wins.
        if (k == 1 && cs) {
            segments.push_back(r.widths[0]);
        } else if (k == m - 1 && ce) {
            segments.push_back(r.widths[m - 1]);
        } else {
            segments.push_back((r.widths[k - 1] + r.widths[k]) / 2);
        }
    }
    // The bounds come from the resampled points because a Catmull-Rom curve can swing outside the
    // original ones.
    withPaintBlur(p, paint, boundsOf(r.points, largest(segments) / 2),
                  [&](QPainter& q) { fillRoundSegments(q, r.points, segments, paint.color); });
}

void paintSmoothPath(QPainter& p, std::span<const QPointF> points, const Paint& paint) {
    if (points.empty()) {
        return;
    }
    // The original points are enough for the bounds here: a quadratic curve stays within the hull
    // of its control points.
    withPaintBlur(p, paint, boundsOf(points, std::abs(paint.width) / 2),
                  [&](QPainter& q) { fillSmoothRoundPath(q, points, paint.width, paint.color); });
}

void paintNibRibbon(QPainter& p, std::span<const QPointF> points, QPointF nib, Argb color,
                    double base, const std::optional<WidthList>& widths) {
    if (points.empty()) {
        return;
    }
    if (points.size() == 1) {
        // One point has no direction of travel to sweep a ribbon along, so the nib itself is
        // drawn.
        const std::array<QPointF, 2> line{points[0] - nib, points[0] + nib};
        const std::array<double, 1> width{2};
        fillRoundSegments(p, line, width, color);
        return;
    }
    std::vector<QPointF> centres;
    WidthList scales;
    // Requiring a positive base keeps the division below valid. A width of 5 with base 4 scales
    // the nib by 1.25; without usable widths every scale is 1.
    if (widths && widths->size() == points.size() && base > 0) {
        ResampledPoints r = resampleWithWidths(points, *widths);
        centres = std::move(r.points);
        scales = scaleWidths(r.widths, 1 / base);
    } else {
        centres = catmullRomResample(points);
        scales.assign(centres.size(), 1.0);
    }
    fillNibRibbon(p, centres, scales, nib, color);
}

}  // namespace velnor
