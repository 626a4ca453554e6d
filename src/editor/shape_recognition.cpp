// Hold-still shape recognition: which figure a stroke is, tried in a fixed order, and the
// fits of the open figures. The closed figures are fitted in shape_fitting.cpp.
#include "editor/shape_recognition.h"

#include "editor/plane.h"
#include "editor/shape_fitting.h"

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

QPointF rotated(QPointF v, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {v.x() * c - v.y() * s, v.x() * s + v.y() * c};
}

constexpr double kThinningPx = 0.75;
constexpr int kMinPoints = 8;
constexpr double kMinSizePx = 40;
constexpr double kClosedGap = 0.2;    // share of the path length
constexpr double kStraightGap = 0.5;  // share of the path length
constexpr double kChordTolerance = 0.06;

// The arrow's bounds.
constexpr double kMaxReturn = 0.3;  // share of the shorter wing
constexpr double kMinWingRatio = 0.5;
constexpr double kMaxWingRatio = 2;
constexpr double kMinWing = 0.08;  // share of the shaft
constexpr double kMaxWing = 0.45;
constexpr double kMinWingAngle = 0.20943951023931953;  // 12°
constexpr double kMaxWingAngle = 1.1344640137963142;   // 65°
constexpr double kMinHalfAngle = 0.3490658503988659;   // 20°
constexpr double kMaxHalfAngle = 0.6981317007977318;   // 40°

bool withinChord(const QList<QPointF>& points, QPointF a, QPointF b, double tolerance) {
    const QList<QPointF> smooth = movingAverage(points, 2);
    return std::all_of(smooth.begin(), smooth.end(),
                       [&](QPointF p) { return distanceToLine(p, a, b) <= tolerance; });
}

// The index of the point of points[from..to] farthest from (or, `nearest`, closest to)
// `origin`; the first one on ties.
qsizetype extremeFrom(const QList<QPointF>& points, qsizetype from, qsizetype to, QPointF origin,
                      bool nearest = false) {
    qsizetype best = from;
    double bestDistance = norm(points[from] - origin);
    for (qsizetype i = from + 1; i <= to; ++i) {
        const double d = norm(points[i] - origin);
        if (nearest ? d < bestDistance : d > bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

double angleBetween(QPointF unit, QPointF v) {
    return std::acos(std::clamp((unit.x() * v.x() + unit.y() * v.y()) / norm(v), -1.0, 1.0));
}

}  // namespace

std::optional<std::pair<QPointF, QPointF>> fitLine(const QList<QPointF>& k, double gap) {
    if (k.size() < 2) {
        return std::nullopt;
    }
    QPointF a = k.first(), b = k.last();
    if (!withinChord(k, a, b, kChordTolerance * gap)) {
        return std::nullopt;
    }
    snapSegmentToAxis(a, b);
    return std::pair{a, b};
}

std::optional<QList<QPointF>> fitArrow(const QList<QPointF>& k) {
    const qsizetype n = k.size();
    if (n < 2) {
        return std::nullopt;
    }
    QPointF tail = k.first();
    const qsizetype tipIndex = extremeFrom(k, 0, n - 1, tail);
    QPointF tip = k[tipIndex];
    const double shaft = norm(tip - tail);
    if (tipIndex < 3 || n - tipIndex < 5 || !(shaft > 0)) {
        return std::nullopt;
    }
    if (!withinChord(k.first(tipIndex + 1), tail, tip, kChordTolerance * shaft)) {
        return std::nullopt;
    }

    const QList<QPointF> head = k.sliced(tipIndex);  // the tip first
    const qsizetype m = head.size();
    const qsizetype back = extremeFrom(head, 2, m - 3, tip, /*nearest=*/true);
    const double returnGap = norm(head[back] - tip);
    const QPointF wing1 = head[extremeFrom(head, 0, back, tip)];
    const QPointF wing2 = head[extremeFrom(head, back, m - 1, tip)];
    const double u = norm(wing1 - tip), w = norm(wing2 - tip);
    if (!(u > 0 && w > 0)) {
        return std::nullopt;
    }
    const double wing = (u + w) / 2;
    if (returnGap > kMaxReturn * std::min(u, w) || u / w < kMinWingRatio || u / w > kMaxWingRatio ||
        wing < kMinWing * shaft || wing > kMaxWing * shaft) {
        return std::nullopt;
    }
    const QPointF backward = (tail - tip) / shaft;
    if (!(cross(backward, wing1 - tip) * cross(backward, wing2 - tip) < 0)) {
        return std::nullopt;  // both wings on one side of the shaft
    }
    const double angle1 = angleBetween(backward, wing1 - tip);
    const double angle2 = angleBetween(backward, wing2 - tip);
    for (double a : {angle1, angle2}) {
        if (a < kMinWingAngle || a > kMaxWingAngle) {
            return std::nullopt;
        }
    }
    const double half = std::clamp((angle1 + angle2) / 2, kMinHalfAngle, kMaxHalfAngle);

    snapSegmentToAxis(tail, tip);
    const double snappedShaft = norm(tail - tip);
    if (!(snappedShaft > 0)) {
        return std::nullopt;
    }
    const QPointF v = (tail - tip) / snappedShaft;
    return QList<QPointF>{tail, tip, tip + rotated(v, half) * wing, tip,
                          tip + rotated(v, -half) * wing};
}

std::optional<QList<StrokePoint>> recognizeShape(const QList<StrokePoint>& points, double zoom) {
    if (points.isEmpty() || !(zoom > 0)) {
        return std::nullopt;
    }
    QList<QPointF> kept{QPointF(points.first().x, points.first().y)};
    for (const StrokePoint& p : points) {
        const QPointF q(p.x, p.y);
        if (norm(q - kept.last()) >= kThinningPx / zoom) {
            kept.append(q);
        }
    }
    if (kept.size() < kMinPoints) {
        return std::nullopt;
    }
    double minX = kept.first().x(), maxX = minX, minY = kept.first().y(), maxY = minY;
    double length = 0;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        minX = std::min(minX, kept[i].x());
        maxX = std::max(maxX, kept[i].x());
        minY = std::min(minY, kept[i].y());
        maxY = std::max(maxY, kept[i].y());
        if (i > 0) {
            length += norm(kept[i] - kept[i - 1]);
        }
    }
    const double width = maxX - minX, height = maxY - minY;
    if (std::max(width, height) * zoom < kMinSizePx || !(length > 0)) {
        return std::nullopt;
    }
    double pressure = 0;
    for (const StrokePoint& p : points) {
        pressure += p.p;
    }
    pressure = std::clamp(pressure / double(points.size()), 0.3, 1.0);
    const double spacing = std::clamp(3 / zoom, 1.5, 12.0);
    const double gap = norm(kept.last() - kept.first());

    std::optional<QList<QPointF>> path;
    if (gap > kClosedGap * length) {
        if (const auto arrow = fitArrow(kept)) {
            path = densifyPath(*arrow, /*closed=*/false, spacing);
        } else if (gap >= kStraightGap * length) {
            if (const auto line = fitLine(kept, gap)) {
                path = densifyPath({line->first, line->second}, /*closed=*/false, spacing);
            }
        }
    } else {
        const QList<QPointF> samples = movingAverage(resampleByArcLength(kept, kClosedSamples), 3);
        path = fitEllipse(samples, spacing);
        if (!path) {
            if (const auto corners = fitPolygon(samples, length, width, height)) {
                path = densifyPath(*corners, /*closed=*/true, spacing);
            }
        }
    }
    if (!path) {
        return std::nullopt;
    }
    QList<StrokePoint> out;
    out.reserve(path->size());
    for (QPointF p : *path) {
        out.append(StrokePoint{p.x(), p.y(), pressure});
    }
    return out;
}

}  // namespace velnor
