#include "render/ink_raster.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainterPath>
#include <QRgba64>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace velnor {

namespace {

// Half the diagonal of a pixel: beyond this distance from an edge a pixel is all in or out.
constexpr double kHalfDiagonal = 0.70710678118654752;
// Device coordinates are snapped to this grid, so that painting shifted by whole pixels (a
// tile against the whole view) gives the same pixels.
constexpr double kSubpixel = 256;

double snap(double v) {
    return std::round(v * kSubpixel) / kSubpixel;
}

// The fraction of a pixel on the inner side of a straight edge at signed distance `t` from
// its centre (positive: the centre is inside), whose normal has the absolute components
// a >= b: the distribution of a·x + b·y over the pixel, a trapezoid.
double edgeCoverage(double t, double a, double b) {
    const double hi = (a + b) / 2;
    if (t >= hi) {
        return 1;
    }
    if (t <= -hi) {
        return 0;
    }
    const double lo = (a - b) / 2;
    if (t >= -lo && t <= lo) {
        return 0.5 + t / a;
    }
    const double ab2 = 2 * a * b;
    if (t > 0) {
        return 1 - (hi - t) * (hi - t) / ab2;
    }
    return (hi + t) * (hi + t) / ab2;
}

// The pixel coverage of a band of half-width `r` whose axis is at distance `d` from the
// pixel centre, along the normal `n`.
double bandCoverage(double d, double r, double nx, double ny) {
    double a = std::abs(nx), b = std::abs(ny);
    if (a < b) {
        std::swap(a, b);
    }
    if (b < 1e-6) {
        // An axis-aligned edge: the trapezoid is a box of width one.
        return std::clamp(std::min(r - d, 0.5) - std::max(-r - d, -0.5), 0.0, 1.0);
    }
    return edgeCoverage(r - d, a, b) - edgeCoverage(-r - d, a, b);
}

// Where on a row with centre y the values alpha·x + beta lie within [lo, hi].
struct Interval {
    double from = 1, to = 0;
    bool empty() const { return from > to; }
};

Interval solve(double alpha, double beta, double lo, double hi) {
    if (std::abs(alpha) < 1e-12) {
        return beta >= lo && beta <= hi ? Interval{-1e300, 1e300} : Interval{};
    }
    double x0 = (lo - beta) / alpha, x1 = (hi - beta) / alpha;
    if (x0 > x1) {
        std::swap(x0, x1);
    }
    return {x0, x1};
}

Interval hull(Interval u, Interval v) {
    if (u.empty()) {
        return v;
    }
    if (v.empty()) {
        return u;
    }
    return {std::min(u.from, v.from), std::max(u.to, v.to)};
}

Interval intersect(Interval u, Interval v) {
    return {std::max(u.from, v.from), std::min(u.to, v.to)};
}

Interval discRow(QPointF c, double reach, double y) {
    const double dy = y - c.y();
    if (std::abs(dy) > reach) {
        return {};
    }
    const double half = std::sqrt(reach * reach - dy * dy);
    return {c.x() - half, c.x() + half};
}

// A capsule prepared for the raster. A chain of capsules sharing their joints has one disc
// per joint: the end cap of the capsule before it, as wide as the wider of the two, in
// place of both caps (the start caps within a chain are left out).
struct Prepared {
    QPointF a, b;
    double r = 0;
    double endRadius = 0;
    double dx = 1, dy = 0;  // unit direction
    double length = 0;
    bool startCap = true;
};

// Which capsule's edge reaches deepest into each pixel, and how deep (radius less
// distance); the state is 0 for no capsule near, 1 near an edge, 2 all ink.
struct NearEdges {
    std::vector<std::uint8_t> state;
    std::vector<float> depth;
    std::vector<std::uint32_t> capsule;

    void reset(std::size_t area) {
        state.assign(area, 0);
        if (depth.size() < area) {
            depth.resize(area);
            capsule.resize(area);
        }
    }
};

// The area coverage (0..255) of pixel (x, y) by the deepest edge of capsule `c`.
int edgeCoverageAt(const Prepared& c, int x, int y) {
    const double px = x + 0.5 - c.a.x(), py = y + 0.5 - c.a.y();
    const double along = px * c.dx + py * c.dy;
    double cov;
    if (along > 0 && along < c.length) {
        const double d = std::abs(py * c.dx - px * c.dy);
        cov = bandCoverage(d, c.r, -c.dy, c.dx);
    } else {
        const bool end = along >= c.length;
        const double qx = end ? x + 0.5 - c.b.x() : px, qy = end ? y + 0.5 - c.b.y() : py;
        const double r = end ? c.endRadius : c.r;
        const double d = std::sqrt(qx * qx + qy * qy);
        cov = d > 0 ? bandCoverage(d, r, qx / d, qy / d) : bandCoverage(0, r, 1, 0);
    }
    return std::min(255, int(cov * 256));
}

// Adds one capsule to `near`, a buffer over `box`. The union's coverage is taken from the
// edge reaching deepest into each pixel, so that each pixel's coverage is computed once
// however many of a stroke's short segments overlap it.
void addCapsule(const Prepared& c, std::uint32_t index, NearEdges& near, const QRect& box) {
    const double r = c.r;
    const double rMax = std::max(r, c.endRadius);
    const double reach = rMax + kHalfDiagonal;
    const double sideReach = r + kHalfDiagonal, endReach = c.endRadius + kHalfDiagonal;
    // Shrunk a little so that rounding never takes in a pixel at the edge.
    const double inner = r - kHalfDiagonal - 1e-9;
    const QPointF a = c.a, b = c.b;
    const double top = std::min(a.y(), b.y()) - reach, bottom = std::max(a.y(), b.y()) + reach;
    const int y0 = std::max(box.top(), int(std::floor(top - 0.5)));
    const int y1 = std::min(box.bottom(), int(std::ceil(bottom - 0.5)));
    const double length = c.length;
    const double dx = c.dx, dy = c.dy;
    const double nx = -dy, ny = dx;
    const double sideReach2 = sideReach * sideReach, endReach2 = endReach * endReach;
    const int width = box.width();
    // The part of the row at height cy within `within` of the segment: the stadium is convex,
    // so the hull of its two discs and its band is exact.
    auto rowPart = [&](double within, double cy) {
        Interval row = hull(discRow(a, within, cy), discRow(b, within, cy));
        if (length > 0) {
            const double ry = cy - a.y();
            row = hull(row, intersect(solve(nx, ny * ry - nx * a.x(), -within, within),
                                      solve(dx, dy * ry - dx * a.x(), 0, length)));
        }
        return row;
    };
    float* depth = near.depth.data();
    std::uint32_t* owner = near.capsule.data();
    for (int y = y0; y <= y1; ++y) {
        const double cy = y + 0.5;
        const Interval row = rowPart(reach, cy);
        if (row.empty()) {
            continue;
        }
        const int x0 = std::max(box.left(), int(std::floor(row.from - 0.5)));
        const int x1 = std::min(box.right(), int(std::ceil(row.to - 0.5)));
        const std::size_t rowStart = std::size_t(y - box.top()) * std::size_t(width);
        std::uint8_t* state = near.state.data() + rowStart - box.left();
        // Pixels whose centres lie within r - kHalfDiagonal of the segment are all ink.
        int in0 = x1 + 1, in1 = x1;
        if (inner > 0) {
            const Interval full = rowPart(inner, cy);
            if (!full.empty()) {
                in0 = std::max(x0, int(std::ceil(full.from - 0.5)));
                in1 = std::min(x1, int(std::floor(full.to - 0.5)));
                if (in0 <= in1) {
                    std::memset(state + in0, 2, std::size_t(in1 - in0 + 1));
                } else {
                    in0 = x1 + 1, in1 = x1;
                }
            }
        }
        const double py = cy - a.y();
        const double qy = cy - b.y();
        for (int x = x0; x <= x1; ++x) {
            if (x == in0) {
                x = in1;
                continue;
            }
            if (state[x] == 2) {
                continue;
            }
            const double px = x + 0.5 - a.x();
            const double along = px * dx + py * dy;
            double t;
            if (along > 0 && along < length) {
                const double d = std::abs(px * nx + py * ny);
                if (d >= sideReach) {
                    continue;
                }
                t = r - d;
            } else if (along >= length) {
                const double qx = x + 0.5 - b.x();
                const double d2 = qx * qx + qy * qy;
                if (d2 >= endReach2) {
                    continue;
                }
                t = c.endRadius - std::sqrt(d2);
            } else {
                const double d2 = px * px + py * py;
                if (!c.startCap || d2 >= sideReach2) {
                    continue;
                }
                t = r - std::sqrt(d2);
            }
            const std::size_t i = rowStart + std::size_t(x - box.left());
            if (state[x] == 0 || float(t) > depth[i]) {
                state[x] = 1;
                depth[i] = float(t);
                owner[i] = index;
            }
        }
    }
}

// Joins runs of consecutive capsules that lie along one straight line within kMergeSlack,
// with radii within kMergeSlack of each other: a curve drawn as many short segments costs
// as few capsules as its look allows.
constexpr double kMergeSlack = 0.04;
// How much wider (in device pixels) a capsule may be than the one before it and still have
// its start cap stand in for by the end cap of that one.
constexpr double kJointSlack = 0.05;
constexpr std::size_t kMaxMerged = 16;

std::vector<Capsule> mergeAlmostStraight(const std::vector<Capsule>& capsules) {
    std::vector<Capsule> merged;
    merged.reserve(capsules.size());
    std::size_t i = 0;
    while (i < capsules.size()) {
        const Capsule& first = capsules[i];
        std::size_t end = i;  // the last capsule taken in
        double low = first.radius, high = first.radius;
        while (end + 1 < capsules.size() && end + 1 - i < kMaxMerged) {
            const Capsule& next = capsules[end + 1];
            if (next.a != capsules[end].b || next.a == next.b) {
                break;
            }
            const double nextLow = std::min(low, next.radius);
            const double nextHigh = std::max(high, next.radius);
            if (nextHigh - nextLow > kMergeSlack) {
                break;
            }
            // Every joint in between within the slack of the chord from first.a to next.b.
            const QPointF chord = next.b - first.a;
            const double length = std::hypot(chord.x(), chord.y());
            bool straight = length > 0;
            for (std::size_t k = i; straight && k <= end; ++k) {
                const QPointF v = capsules[k].b - first.a;
                const double along = (v.x() * chord.x() + v.y() * chord.y()) / length;
                const double off = std::abs(v.x() * chord.y() - v.y() * chord.x()) / length;
                straight = off <= kMergeSlack && along >= 0 && along <= length;
            }
            if (!straight) {
                break;
            }
            low = nextLow;
            high = nextHigh;
            ++end;
        }
        merged.push_back({first.a, capsules[end].b, high});
        i = end + 1;
    }
    return merged;
}

// Qt's multiplication of the four 8-bit channels by a / 255, rounded.
std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// A painter's clip as device pixels when it is one rectangle on whole pixels.
std::optional<QRect> pixelClip(const QPainter& p, const QTransform& toDevice) {
    // The clip path has the rectangle's edges rounded; the bounding rectangle keeps them as
    // given, and Qt rounds edges half-way between pixels its own way.
    const QPainterPath clip = p.clipPath();
    const QRectF box = toDevice.mapRect(p.clipBoundingRect());
    const QRectF whole(QPointF(std::round(box.left()), std::round(box.top())),
                       QPointF(std::round(box.right()), std::round(box.bottom())));
    constexpr double kSlack = 1e-6;
    if (std::abs(box.left() - whole.left()) > kSlack ||
        std::abs(box.top() - whole.top()) > kSlack ||
        std::abs(box.right() - whole.right()) > kSlack ||
        std::abs(box.bottom() - whole.bottom()) > kSlack) {
        return std::nullopt;
    }
    // A rectangle: every point is a corner of its bounding box, up to the path's rounding
    // to whole logical units.
    if (clip.elementCount() > 5) {
        return std::nullopt;
    }
    const double rounding = 0.5 * std::abs(toDevice.m11()) + kSlack;
    for (int i = 0; i < clip.elementCount(); ++i) {
        const QPainterPath::Element e = clip.elementAt(i);
        if (!e.isMoveTo() && !e.isLineTo()) {
            return std::nullopt;
        }
        const QPointF q = toDevice.map(QPointF(e.x, e.y));
        const bool cornerX = std::abs(q.x() - whole.left()) <= rounding ||
                             std::abs(q.x() - whole.right()) <= rounding;
        const bool cornerY = std::abs(q.y() - whole.top()) <= rounding ||
                             std::abs(q.y() - whole.bottom()) <= rounding;
        if (!cornerX || !cornerY) {
            return std::nullopt;
        }
    }
    return QRect(int(whole.left()), int(whole.top()), int(whole.width()), int(whole.height()));
}

}  // namespace

std::optional<InkRasterTarget> inkRasterTarget(const QPainter& p) {
    if (!p.testRenderHint(QPainter::Antialiasing) ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver || !(p.opacity() > 0)) {
        return std::nullopt;
    }
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image) {
        return std::nullopt;
    }
    const auto* image = static_cast<const QImage*>(engine->paintDevice());
    if (image->format() != QImage::Format_ARGB32_Premultiplied || image->isNull()) {
        return std::nullopt;
    }
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxScale) {
        return std::nullopt;
    }
    const double sx = std::abs(t.m11()), sy = std::abs(t.m22());
    if (!(sx > 0) || !std::isfinite(sx) || std::abs(sx - sy) > 1e-9 * sx ||
        !std::isfinite(t.dx()) || !std::isfinite(t.dy())) {
        return std::nullopt;
    }
    QRect limit = image->rect();
    if (p.hasClipping()) {
        const std::optional<QRect> clip = pixelClip(p, t);
        if (!clip) {
            return std::nullopt;
        }
        limit &= *clip;
    }
    InkRasterTarget target;
    // The engine paints into the image's own buffer; the non-const bits() could detach it.
    target.bits = reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(image->constBits()));
    target.stride = image->bytesPerLine() / qsizetype(sizeof(std::uint32_t));
    target.limit = limit;
    target.toDevice = t;
    target.scale = sx;
    target.opacity = std::min(1.0, p.opacity());
    return target;
}

void fillCapsules(const InkRasterTarget& target, std::span<const Capsule> capsules, Argb color) {
    if (capsules.empty() || target.limit.isEmpty()) {
        return;
    }
    // As Qt composes a solid brush: the opacity scales the alpha in 1/256 steps, then the
    // colour is premultiplied at 16 bits.
    const QRgba64 wide = QColor::fromRgba(color).rgba64();
    const std::uint32_t opacity256 = std::uint32_t(std::lround(target.opacity * 256));
    const std::uint32_t source =
        qPremultiply(QRgba64::fromRgba64(wide.red(), wide.green(), wide.blue(),
                                         quint16((wide.alpha() * opacity256) >> 8)))
            .toArgb32();
    if (qAlpha(source) == 0) {
        return;
    }
    std::vector<Capsule> snapped;
    snapped.reserve(capsules.size());
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    for (const Capsule& c : capsules) {
        const Capsule s{QPointF(snap(c.a.x()), snap(c.a.y())),
                        QPointF(snap(c.b.x()), snap(c.b.y())), c.radius};
        if (!std::isfinite(s.a.x()) || !std::isfinite(s.a.y()) || !std::isfinite(s.b.x()) ||
            !std::isfinite(s.b.y()) || !(s.radius > 0) || !std::isfinite(s.radius)) {
            continue;
        }
        const double reach = s.radius + 1;
        left = std::min({left, s.a.x() - reach, s.b.x() - reach});
        right = std::max({right, s.a.x() + reach, s.b.x() + reach});
        top = std::min({top, s.a.y() - reach, s.b.y() - reach});
        bottom = std::max({bottom, s.a.y() + reach, s.b.y() + reach});
        snapped.push_back(s);
    }
    snapped = mergeAlmostStraight(snapped);
    const QRect limit = target.limit;
    const double l = std::max(std::floor(left), double(limit.left()));
    const double t = std::max(std::floor(top), double(limit.top()));
    const double r = std::min(std::ceil(right), double(limit.right() + 1));
    const double b = std::min(std::ceil(bottom), double(limit.bottom() + 1));
    if (!(r > l && b > t)) {
        return;
    }
    const QRect box(int(l), int(t), int(r - l), int(b - t));
    thread_local std::vector<Prepared> prepared;
    prepared.clear();
    // Whether capsule k + 1 continues capsule k at its end, so that k's end cap stands for
    // both caps of the joint: only when it is not much narrower, since its cap covers just
    // the side beyond its own end.
    auto continues = [&](std::size_t k) {
        const Capsule& c = snapped[k];
        const Capsule& next = snapped[k + 1];
        return next.a == c.b && c.a != c.b && next.a != next.b &&
               next.radius <= c.radius + kJointSlack;
    };
    for (std::size_t k = 0; k < snapped.size(); ++k) {
        const Capsule& c = snapped[k];
        Prepared q;
        q.a = c.a;
        q.b = c.b;
        q.r = c.radius;
        q.endRadius = c.radius;
        const double ex = c.b.x() - c.a.x(), ey = c.b.y() - c.a.y();
        q.length = std::sqrt(ex * ex + ey * ey);
        if (q.length > 0) {
            q.dx = ex / q.length;
            q.dy = ey / q.length;
        }
        q.startCap = k == 0 || !continues(k - 1);
        if (k + 1 < snapped.size() && continues(k)) {
            q.endRadius = std::max(c.radius, snapped[k + 1].radius);
        }
        prepared.push_back(q);
    }
    thread_local NearEdges near;
    near.reset(std::size_t(box.width()) * std::size_t(box.height()));
    for (std::size_t k = 0; k < prepared.size(); ++k) {
        addCapsule(prepared[k], std::uint32_t(k), near, box);
    }
    const bool opaque = qAlpha(source) == 255;
    for (int y = 0; y < box.height(); ++y) {
        const std::size_t rowStart = std::size_t(y) * std::size_t(box.width());
        const std::uint8_t* state = near.state.data() + rowStart;
        std::uint32_t* dest = target.bits + (box.top() + y) * target.stride + box.left();
        for (int x = 0; x < box.width(); ++x) {
            if (x + 8 <= box.width()) {
                std::uint64_t eight;
                std::memcpy(&eight, state + x, sizeof eight);
                if (eight == 0) {
                    x += 7;
                    continue;
                }
            }
            if (state[x] == 0) {
                continue;
            }
            const std::size_t i = rowStart + std::size_t(x);
            const std::uint32_t c =
                state[x] == 2 ? 255
                              : std::uint32_t(edgeCoverageAt(prepared[near.capsule[i]],
                                                             box.left() + x, box.top() + y));
            if (c == 0) {
                continue;
            }
            if (c == 255 && opaque) {
                dest[x] = source;
                continue;
            }
            const std::uint32_t s = c == 255 ? source : byteMul(source, c);
            dest[x] = s + byteMul(dest[x], qAlpha(~s));
        }
    }
}

}  // namespace velnor
