// The geometry of shape recognition: resampling, smoothing, line and ellipse fits, corner
// finding and the regularisers of the closed figures.
#include "editor/shape_fitting.h"
#include "editor/plane.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace velnor {

namespace {

constexpr double kPi = std::numbers::pi;

double dot(QPointF a, QPointF b) {
    return a.x() * b.x() + a.y() * b.y();
}

double degrees(double radians) {
    return radians * 180 / kPi;
}

QPointF lerp(QPointF a, QPointF b, double t) {
    return a + (b - a) * t;
}

QPointF meanOf(const QList<QPointF>& points) {
    QPointF sum(0, 0);
    for (QPointF p : points) {
        sum += p;
    }
    return sum / double(points.size());
}

double perimeter(const QList<QPointF>& ring) {
    double sum = 0;
    for (qsizetype i = 0; i < ring.size(); ++i) {
        sum += norm(ring[(i + 1) % ring.size()] - ring[i]);
    }
    return sum;
}

// The angle at every corner of the ring, with its neighbours round the ring.
std::vector<double> ringAngles(const QList<QPointF>& ring) {
    const qsizetype n = ring.size();
    std::vector<double> angles;
    for (qsizetype i = 0; i < n; ++i) {
        angles.push_back(cornerAngle(ring[(i + n - 1) % n], ring[i], ring[(i + 1) % n]));
    }
    return angles;
}

// The centroid and the orientation θ of the points' principal axis.
struct Moments {
    QPointF centroid;
    double theta = 0;
};

Moments principalMoments(const QList<QPointF>& points) {
    const QPointF c = meanOf(points);
    double sxx = 0, syy = 0, sxy = 0;
    for (QPointF p : points) {
        const QPointF d = p - c;
        sxx += d.x() * d.x();
        syy += d.y() * d.y();
        sxy += d.x() * d.y();
    }
    return {c, 0.5 * std::atan2(2 * sxy, sxx - syy)};
}

// Thresholds of the ellipse fit.
constexpr double kMinAspect = 0.2;
constexpr double kMaxSpread = 0.08;
constexpr double kMinMeanRadius = 0.92;
constexpr double kMaxMeanRadius = 1.08;
constexpr double kMaxCoverageGap = 0.8726646259971648;  // 50°
constexpr double kCircleAxesDiffer = 0.12;

// Thresholds of the polygon fit, in shares of the box diagonal, the path length and the
// perimeter.
constexpr double kSimplifyTolerance = 0.06;
constexpr double kStraightCorner = 150;
constexpr double kMergeDistance = 0.1;
constexpr double kSideFitFrom = 0.15;
constexpr double kSideFitTo = 0.85;
constexpr double kCornerDrift = 0.25;
constexpr double kMinSide = 0.12;

}  // namespace

QList<QPointF> resampleByArcLength(const QList<QPointF>& points, int count) {
    const qsizetype m = points.size();
    if (m < 2 || count < 2) {
        return QList<QPointF>(count, m > 0 ? points.first() : QPointF());
    }
    std::vector<double> c(std::size_t(m), 0.0);
    for (qsizetype i = 1; i < m; ++i) {
        c[std::size_t(i)] = c[std::size_t(i - 1)] + norm(points[i] - points[i - 1]);
    }
    const double total = c.back();
    QList<QPointF> out;
    out.reserve(count);
    qsizetype j = 1;
    for (int k = 0; k < count; ++k) {
        const double s = k * total / (count - 1);
        while (j < m - 1 && c[std::size_t(j)] < s) {
            ++j;
        }
        const double span = c[std::size_t(j)] - c[std::size_t(j - 1)];
        const double t = span > 0 ? std::clamp((s - c[std::size_t(j - 1)]) / span, 0.0, 1.0) : 0;
        out.append(lerp(points[j - 1], points[j], t));
    }
    out.first() = points.first();
    out.last() = points.last();
    return out;
}

QList<QPointF> movingAverage(const QList<QPointF>& points, int radius) {
    const qsizetype m = points.size();
    QList<QPointF> out;
    out.reserve(m);
    for (qsizetype i = 0; i < m; ++i) {
        const qsizetype from = std::max<qsizetype>(i - radius, 0);
        const qsizetype to = std::min<qsizetype>(m, i + radius + 1);
        QPointF sum(0, 0);
        for (qsizetype k = from; k < to; ++k) {
            sum += points[k];
        }
        out.append(sum / double(to - from));
    }
    if (m > 0) {
        out.first() = points.first();
        out.last() = points.last();
    }
    return out;
}

QList<QPointF> densifyPath(const QList<QPointF>& corners, bool closed, double spacing) {
    QList<QPointF> out;
    if (corners.isEmpty()) {
        return out;
    }
    const qsizetype sides = closed ? corners.size() : corners.size() - 1;
    for (qsizetype i = 0; i < sides; ++i) {
        const QPointF a = corners[i];
        const QPointF b = corners[(i + 1) % corners.size()];
        const int q = std::max(1, int(std::ceil(norm(b - a) / spacing)));
        for (int k = 0; k < q; ++k) {
            out.append(lerp(a, b, double(k) / q));
        }
    }
    out.append(closed ? corners.first() : corners.last());
    return out;
}

double distanceToLine(QPointF p, QPointF a, QPointF b) {
    const double len = norm(b - a);
    if (len < 1e-9) {
        return norm(p - a);
    }
    return std::abs(cross(p - a, b - a)) / len;
}

void snapSegmentToAxis(QPointF& a, QPointF& b) {
    const QPointF d = b - a;
    const double angle = std::fmod(std::fmod(degrees(std::atan2(d.y(), d.x())), 90) + 90, 90);
    if (!(angle < 4 || angle > 86)) {
        return;
    }
    if (std::abs(d.x()) >= std::abs(d.y())) {
        const double y = (a.y() + b.y()) / 2;
        a.setY(y);
        b.setY(y);
    } else {
        const double x = (a.x() + b.x()) / 2;
        a.setX(x);
        b.setX(x);
    }
}

double cornerAngle(QPointF prev, QPointF at, QPointF next) {
    const QPointF u = prev - at;
    const QPointF v = next - at;
    const double lu = norm(u), lv = norm(v);
    if (lu < 1e-9 || lv < 1e-9) {
        return 180;
    }
    return degrees(std::acos(std::clamp(dot(u, v) / (lu * lv), -1.0, 1.0)));
}

bool isConvexPolygon(const QList<QPointF>& corners) {
    const qsizetype n = corners.size();
    bool positive = false, negative = false;
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF a = corners[i], b = corners[(i + 1) % n], c = corners[(i + 2) % n];
        const double k = cross(b - a, c - b);
        positive = positive || k > 0;
        negative = negative || k < 0;
    }
    return !(positive && negative);
}

std::optional<PrincipalAxis> fitPrincipalAxis(const QList<QPointF>& points) {
    if (points.size() < 3) {
        return std::nullopt;
    }
    const Moments m = principalMoments(points);
    return PrincipalAxis{m.centroid, QPointF(std::cos(m.theta), std::sin(m.theta))};
}

std::optional<QPointF> intersectAxes(const PrincipalAxis& a, const PrincipalAxis& b) {
    const double k = cross(a.direction, b.direction);
    if (k == 0 || std::abs(k) < 0.2) {
        return std::nullopt;
    }
    const double t = cross(b.centroid - a.centroid, b.direction) / k;
    return a.centroid + a.direction * t;
}

void simplifyRange(const QList<QPointF>& ring, int i, int j, double tolerance,
                   std::vector<int>& kept) {
    if (j - i < 2) {
        return;
    }
    int farthest = i + 1;
    double best = -1;
    for (int k = i + 1; k < j; ++k) {
        const double d = distanceToLine(ring[k], ring[i], ring[j]);
        if (d > best) {
            best = d;
            farthest = k;
        }
    }
    if (best > tolerance) {
        kept.push_back(farthest);
        simplifyRange(ring, i, farthest, tolerance, kept);
        simplifyRange(ring, farthest, j, tolerance, kept);
    }
}

std::optional<QList<QPointF>> fitEllipse(const QList<QPointF>& q, double spacing) {
    if (q.size() < 3 || !(spacing > 0)) {
        return std::nullopt;
    }
    const Moments m = principalMoments(q);
    const double cosT = std::cos(m.theta), sinT = std::sin(m.theta);
    std::vector<QPointF> frame;  // (U, V) of every sample
    frame.reserve(std::size_t(q.size()));
    for (QPointF p : q) {
        const QPointF d = p - m.centroid;
        frame.emplace_back(d.x() * cosT + d.y() * sinT, -d.x() * sinT + d.y() * cosT);
    }
    auto [minU, maxU] = std::minmax_element(frame.begin(), frame.end(),
                                            [](QPointF l, QPointF r) { return l.x() < r.x(); });
    auto [minV, maxV] = std::minmax_element(frame.begin(), frame.end(),
                                            [](QPointF l, QPointF r) { return l.y() < r.y(); });
    double a = (maxU->x() - minU->x()) / 2;
    double b = (maxV->y() - minV->y()) / 2;
    if (a < 1e-6 || b < 1e-6 || std::min(a, b) / std::max(a, b) < kMinAspect) {
        return std::nullopt;
    }
    const double cU = (maxU->x() + minU->x()) / 2;
    const double cV = (maxV->y() + minV->y()) / 2;

    std::vector<double> rho;
    std::vector<double> phase;
    for (QPointF f : frame) {
        const double x = (f.x() - cU) / a, y = (f.y() - cV) / b;
        rho.push_back(std::hypot(x, y));
        phase.push_back(std::atan2(y, x));
    }
    double mean = 0;
    for (double r : rho) {
        mean += r;
    }
    mean /= double(rho.size());
    double squares = 0;
    for (double r : rho) {
        squares += (r - mean) * (r - mean);
    }
    const double spread = std::sqrt(squares / double(rho.size())) / mean;
    if (!(spread <= kMaxSpread && mean >= kMinMeanRadius && mean <= kMaxMeanRadius)) {
        return std::nullopt;
    }

    std::sort(phase.begin(), phase.end());
    double gap = phase.front() + 2 * kPi - phase.back();
    for (std::size_t i = 1; i < phase.size(); ++i) {
        gap = std::max(gap, phase[i] - phase[i - 1]);
    }
    if (gap > kMaxCoverageGap) {
        return std::nullopt;
    }

    if (std::abs(a - b) / std::max(a, b) < kCircleAxesDiffer) {
        a = b = (a + b) / 2;
    }
    // Taken after the axes are settled, so a circle starts at the stroke's first point.
    const double phi0 = std::atan2((frame.front().y() - cV) / b, (frame.front().x() - cU) / a);
    const int n = int(std::clamp(std::ceil(std::max(a, b) * 2 * kPi / spacing), 48.0, 480.0));
    QList<QPointF> out;
    out.reserve(n + 1);
    for (int k = 0; k < n; ++k) {
        const double phi = phi0 + 2 * kPi * k / n;
        const double u = cU + a * std::cos(phi), v = cV + b * std::sin(phi);
        out.append(m.centroid + QPointF(u * cosT - v * sinT, u * sinT + v * cosT));
    }
    out.append(out.first());
    return out;
}

std::optional<QList<QPointF>> fitPolygon(const QList<QPointF>& q, double length, double width,
                                         double height) {
    if (q.size() != kClosedSamples) {
        return std::nullopt;
    }
    QList<QPointF> ring = q;
    ring.append(q.first());
    const double diagonal = std::hypot(width, height);

    int g = 0;
    double farthest = -1;
    for (int i = 0; i < kClosedSamples; ++i) {
        const double d = norm(q[i] - q[0]);
        if (d > farthest) {
            farthest = d;
            g = i;
        }
    }
    if (g == 0) {
        return std::nullopt;
    }

    std::vector<int> kept{0, g, kClosedSamples};
    simplifyRange(ring, 0, g, kSimplifyTolerance * diagonal, kept);
    simplifyRange(ring, g, kClosedSamples, kSimplifyTolerance * diagonal, kept);
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    kept.pop_back();  // the ring's closing index
    std::vector<int>& v = kept;

    // Straightening: corners that hardly turn are no corners.
    for (bool removed = true; removed && v.size() > 2;) {
        removed = false;
        const std::size_t n = v.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (cornerAngle(q[v[(i + n - 1) % n]], q[v[i]], q[v[(i + 1) % n]]) > kStraightCorner) {
                v.erase(v.begin() + std::ptrdiff_t(i));
                removed = true;
                break;
            }
        }
    }
    // Merging: corners close together along a short stroke are one.
    for (bool merged = true; merged && v.size() > 2;) {
        merged = false;
        const std::size_t n = v.size();
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t next = (j + 1) % n;
            if (norm(q[v[next]] - q[v[j]]) < kMergeDistance * length) {
                if (next != 0) {
                    v[j] = int(std::lround((v[j] + v[next]) / 2.0));
                    v.erase(v.begin() + std::ptrdiff_t(next));
                } else {
                    v.erase(v.begin());
                }
                merged = true;
                break;
            }
        }
    }
    const int n = int(v.size());
    if (n < 3 || n > 5) {
        return std::nullopt;
    }

    // Each side's middle part is fitted with a line; corners are where the lines cross.
    std::vector<std::optional<PrincipalAxis>> axes;
    for (int j = 0; j < n; ++j) {
        const int s1 = v[std::size_t(j)], s2 = v[std::size_t((j + 1) % n)];
        const int steps = s1 < s2 ? s2 - s1 : kClosedSamples + s2 - s1;
        QList<QPointF> middle;
        for (long t = std::lround(kSideFitFrom * steps); t <= std::lround(kSideFitTo * steps);
             ++t) {
            middle.append(q[int((s1 + t) % kClosedSamples)]);
        }
        axes.push_back(fitPrincipalAxis(middle));
    }
    QList<QPointF> corners;
    for (int j = 0; j < n; ++j) {
        const QPointF sample = q[v[std::size_t(j)]];
        const auto& before = axes[std::size_t((j + n - 1) % n)];
        const auto& after = axes[std::size_t(j)];
        std::optional<QPointF> crossing;
        if (before && after) {
            crossing = intersectAxes(*before, *after);
        }
        corners.append(crossing && norm(*crossing - sample) <= kCornerDrift * diagonal ? *crossing
                                                                                       : sample);
    }

    const double pm = perimeter(corners);
    if (pm == 0) {
        return std::nullopt;
    }
    for (int j = 0; j < n; ++j) {
        if (norm(corners[(j + 1) % n] - corners[j]) < kMinSide * pm) {
            return std::nullopt;
        }
    }
    if (n == 3) {
        return corners;
    }
    if (n == 5) {
        return regularizePentagon(corners);
    }
    const std::vector<double> angles = ringAngles(corners);
    const bool square =
        std::all_of(angles.begin(), angles.end(), [](double a) { return std::abs(a - 90) <= 25; });
    auto side = [&](int j) { return norm(corners[(j + 1) % 4] - corners[j]); };
    auto balanced = [](double r) { return r >= 0.6 && r <= 1.67; };
    if (square && balanced(side(0) / side(2)) && balanced(side(1) / side(3))) {
        return regularizeRectangle(corners);
    }
    return fitQuadrilateral(corners);
}

QList<QPointF> regularizeRectangle(const QList<QPointF>& corners) {
    double sinSum = 0, cosSum = 0;
    for (qsizetype i = 0; i < corners.size(); ++i) {
        const QPointF d = corners[(i + 1) % corners.size()] - corners[i];
        const double psi = std::atan2(d.y(), d.x());
        sinSum += std::sin(4 * psi);
        cosSum += std::cos(4 * psi);
    }
    double alpha = std::atan2(sinSum, cosSum) / 4;
    if (std::abs(alpha) < radians(8)) {
        alpha = 0;
    }
    const QPointF c = meanOf(corners);
    const double cosA = std::cos(alpha), sinA = std::sin(alpha);
    constexpr double inf = std::numeric_limits<double>::infinity();
    double minAlong = inf, maxAlong = -inf, minAcross = inf, maxAcross = -inf;
    for (QPointF p : corners) {
        const QPointF d = p - c;
        const double along = d.x() * cosA + d.y() * sinA;
        const double across = -d.x() * sinA + d.y() * cosA;
        minAlong = std::min(minAlong, along);
        maxAlong = std::max(maxAlong, along);
        minAcross = std::min(minAcross, across);
        maxAcross = std::max(maxAcross, across);
    }
    auto back = [&](double along, double across) {
        return QPointF(c.x() + along * cosA - across * sinA, c.y() + along * sinA + across * cosA);
    };
    return {back(minAlong, minAcross), back(maxAlong, minAcross), back(maxAlong, maxAcross),
            back(minAlong, maxAcross)};
}

std::optional<QList<QPointF>> fitQuadrilateral(const QList<QPointF>& corners) {
    if (corners.size() != 4 || !isConvexPolygon(corners)) {
        return std::nullopt;
    }
    for (double a : ringAngles(corners)) {
        if (a < 35 || a > 145) {
            return std::nullopt;
        }
    }
    const QPointF diagA = corners[2] - corners[0];
    const QPointF diagB = corners[3] - corners[1];
    const QPointF midA = (corners[0] + corners[2]) / 2;
    const QPointF midB = (corners[1] + corners[3]) / 2;
    const double longer = std::max(norm(diagA), norm(diagB));
    const bool aIsHorizontal = std::abs(diagA.x()) >= std::abs(diagA.y());
    const QPointF dh = aIsHorizontal ? diagA : diagB;
    const QPointF dv = aIsHorizontal ? diagB : diagA;
    const double offHorizontal = degrees(std::atan2(std::abs(dh.y()), std::abs(dh.x())));
    const double offVertical = degrees(std::atan2(std::abs(dv.x()), std::abs(dv.y())));
    if (norm(midA - midB) >= 0.12 * longer || offHorizontal >= 12 || offVertical >= 12) {
        return corners;
    }
    const QPointF c = (midA + midB) / 2;
    const double halfH = norm(dh) / 2, halfV = norm(dv) / 2;
    return QList<QPointF>{{c.x(), c.y() - halfV},
                          {c.x() + halfH, c.y()},
                          {c.x(), c.y() + halfV},
                          {c.x() - halfH, c.y()}};
}

std::optional<QList<QPointF>> regularizePentagon(const QList<QPointF>& corners) {
    if (corners.size() != 5 || !isConvexPolygon(corners)) {
        return std::nullopt;
    }
    const double meanSide = perimeter(corners) / 5;
    if (!(meanSide > 0)) {
        return std::nullopt;
    }
    for (int j = 0; j < 5; ++j) {
        const double s = norm(corners[(j + 1) % 5] - corners[j]);
        if (s < 0.6 * meanSide || s > 1.6 * meanSide) {
            return std::nullopt;
        }
    }
    for (double a : ringAngles(corners)) {
        if (a < 80 || a > 140) {
            return std::nullopt;
        }
    }
    const QPointF c = meanOf(corners);
    double radius = 0, sinSum = 0, cosSum = 0;
    for (QPointF p : corners) {
        radius += norm(p - c);
        const double psi = std::atan2(p.y() - c.y(), p.x() - c.x());
        sinSum += std::sin(5 * psi);
        cosSum += std::cos(5 * psi);
    }
    radius /= 5;
    if (!(radius > 0)) {
        return std::nullopt;
    }
    double beta = std::atan2(sinSum, cosSum) / 5;
    const double fromUp = degrees(beta) + 90;
    if (std::abs(fromUp - 72 * std::round(fromUp / 72)) < 8) {
        beta = radians(-90);  // board y grows downward: a vertex straight above the centre
    }
    QList<QPointF> out;
    for (int k = 0; k < 5; ++k) {
        const double angle = beta + radians(72) * k;
        out.append(c + QPointF(std::cos(angle), std::sin(angle)) * radius);
    }
    return out;
}

}  // namespace velnor
