#include "render/ink_raster.h"

#include "render/planar_length.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainterPath>
#include <QRgba64>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace velnor {

namespace {

// Half the diagonal of a pixel: beyond this distance from an edge a pixel is all in or out.
constexpr double kHalfDiagonal = 0.70710678118654752;
// Device coordinates are snapped to this grid, so that painting shifted by whole pixels (a
// tile against the whole view) gives the same pixels.
constexpr double kSubpixel = 256;

double snap(double v) {
    // Adding 1.5 · 2^52 rounds to a whole number (half-way to even) without a library call.
    constexpr double kRound = 6755399441055744.0;
    const double scaled = v * kSubpixel;
    if (!(std::abs(scaled) < 1e15)) {
        return v;  // whole already, or not finite
    }
    return (scaled + kRound - kRound) / kSubpixel;
}

// floor and ceil of values within the int range, inline: the library calls cost more than
// the pixels of a short row.
int floorInt(double v) {
    const int i = int(v);
    return i - int(v < i);
}

int ceilInt(double v) {
    const int i = int(v);
    return i + int(v > i);
}

// The shape of a pixel's coverage by a straight edge whose normal has the absolute
// components a >= b: the distribution of a·x + b·y over the pixel is a trapezoid from -hi
// to hi, flat between -lo and lo.
struct EdgeShape {
    double hi = 0.5, lo = 0.5, invA = 1, inv2ab = 0;
};

EdgeShape edgeShape(double a, double b) {
    if (a < b) {
        std::swap(a, b);
    }
    if (!(a > 0)) {
        return {};
    }
    if (b < 1e-6 * a) {
        return {a / 2, a / 2, 1 / a, 0};  // axis-aligned: a box
    }
    return {(a + b) / 2, (a - b) / 2, 1 / a, 1 / (2 * a * b)};
}

// The fraction of the pixel on the inner side of the edge at signed distance `t` from its
// centre (positive: the centre is inside), without branches: the linear part, less the
// corners of the trapezoid the edge has passed or not yet reached.
[[maybe_unused]] double edgeCoverage(double t, const EdgeShape& e) {
    const double u = std::clamp(t, -e.hi, e.hi);
    const double over = std::max(u - e.lo, 0.0), under = std::max(-u - e.lo, 0.0);
    return 0.5 + u * e.invA + (under * under - over * over) * e.inv2ab;
}

// A capsule prepared for the raster, in coordinates relative to the pixel (ox, oy), so
// that the same capsule shifted by whole pixels is computed with the same numbers.
//
// Each capsule paints only the pixels nearest to it: those beside its axis, and beyond its
// ends only as far as the joint needs. Around a joint between two capsules of a chain the
// pixels beyond both axes lie in the wedge between their normals on the outer side of the
// turn, and the end disc of the first capsule (as wide as the wider of the two) fills it;
// the start cap of the second lies within that disc and is left out. So a pixel of a
// stroke's rim is computed about once, not once for every short segment reaching it.
struct Prepared {
    int ox = 0, oy = 0;
    double ax = 0, ay = 0, bx = 0, by = 0;  // relative to (ox, oy)
    double r = 0;
    double endRadius = 0;
    double dx = 1, dy = 0;  // unit direction
    double length = 0;
    double before = 0, after = 0;  // how far the capsule paints beyond its start and its end
    // Whether the pixels beyond the ends need the normal of the disc's own edge: for a cap,
    // or a sharp turn. Past a joint that turns a little the edge is nearly parallel to the
    // axis, and the axis's normal gives the same coverage within a level or two.
    bool roundEnds = true;
    // Whether the band is thin enough for a pixel to see both its edges.
    bool thin = false;
};

#if defined(__SSE2__)

// The vector operations the rows need, four lanes wide with SSE2 and, where the processor
// has AVX2, eight: a row of a short capsule is mostly under eight pixels, so the wider lanes
// do it in one step. Both give the same numbers lane for lane (no fused multiply-add).
struct Lanes4 {
    using F = __m128;
    static constexpr int kWidth = 4;
    static F set(float v) { return _mm_set1_ps(v); }
    static F zero() { return _mm_setzero_ps(); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F div(F a, F b) { return _mm_div_ps(a, b); }
    static F min(F a, F b) { return _mm_min_ps(a, b); }
    static F max(F a, F b) { return _mm_max_ps(a, b); }
    static F sqrt(F a) { return _mm_sqrt_ps(a); }
    static F less(F a, F b) { return _mm_cmplt_ps(a, b); }
    static F greater(F a, F b) { return _mm_cmpgt_ps(a, b); }
    static F both(F a, F b) { return _mm_and_ps(a, b); }
    static F either(F a, F b) { return _mm_or_ps(a, b); }
    static F select(F mask, F yes, F no) {
        return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
    }
    static F absolute(F v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
    static bool any(F mask) { return _mm_movemask_ps(mask) != 0; }
    // The centres of pixels x.. as floats, and which of them are at most `last`.
    static F centres(int x) {
        const __m128i xs = _mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3));
        return _mm_add_ps(_mm_cvtepi32_ps(xs), _mm_set1_ps(0.5f));
    }
    static F upTo(int x, int last) {
        const __m128i xs = _mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3));
        return _mm_castsi128_ps(_mm_cmplt_epi32(xs, _mm_set1_epi32(last + 1)));
    }
    // The coverage as levels 0..255, each kept in `at` where it is larger.
    static void keepLarger(std::uint8_t* at, F coverage) {
        const __m128i levels = _mm_cvttps_epi32(_mm_mul_ps(coverage, _mm_set1_ps(256)));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(levels, levels), levels);
        std::uint32_t old;
        std::memcpy(&old, at, sizeof old);
        const std::uint32_t kept =
            std::uint32_t(_mm_cvtsi128_si32(_mm_max_epu8(bytes, _mm_cvtsi32_si128(int(old)))));
        std::memcpy(at, &kept, sizeof kept);
    }
};

namespace narrow {
using L = Lanes4;
using F = L::F;
#include "render/capsule_rows.inc"
}  // namespace narrow

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VELNOR_WIDE_LANES 1
// Built for AVX2 as a whole, so that no part of it needs to be inlined to be right, and
// run only once the processor is known to have AVX2.
#pragma GCC push_options
#pragma GCC target("avx2")

struct Lanes8 {
    using F = __m256;
    static constexpr int kWidth = 8;
    static F set(float v) { return _mm256_set1_ps(v); }
    static F zero() { return _mm256_setzero_ps(); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F div(F a, F b) { return _mm256_div_ps(a, b); }
    static F min(F a, F b) { return _mm256_min_ps(a, b); }
    static F max(F a, F b) { return _mm256_max_ps(a, b); }
    static F sqrt(F a) { return _mm256_sqrt_ps(a); }
    static F less(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static F greater(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static F both(F a, F b) { return _mm256_and_ps(a, b); }
    static F either(F a, F b) { return _mm256_or_ps(a, b); }
    static F select(F mask, F yes, F no) { return _mm256_blendv_ps(no, yes, mask); }
    static F absolute(F v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }
    static bool any(F mask) { return _mm256_movemask_ps(mask) != 0; }
    static F centres(int x) {
        const __m256i xs =
            _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        return _mm256_add_ps(_mm256_cvtepi32_ps(xs), _mm256_set1_ps(0.5f));
    }
    static F upTo(int x, int last) {
        const __m256i xs =
            _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        return _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(last + 1), xs));
    }
    static void keepLarger(std::uint8_t* at, F coverage) {
        const __m256i levels = _mm256_cvttps_epi32(_mm256_mul_ps(coverage, _mm256_set1_ps(256)));
        const __m128i words =
            _mm_packs_epi32(_mm256_castsi256_si128(levels), _mm256_extracti128_si256(levels, 1));
        const __m128i bytes = _mm_packus_epi16(words, words);
        const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_max_epu8(bytes, old));
    }
};

namespace wide {
using L = Lanes8;
using F = L::F;
#include "render/capsule_rows.inc"
}  // namespace wide

#pragma GCC pop_options
#endif

#else

namespace narrow {

// As the rows of capsule_rows.inc, a pixel at a time.
struct CapsuleLanes {
    const Prepared& capsule;
    EdgeShape side;

    explicit CapsuleLanes(const Prepared& c)
        : capsule(c), side(edgeShape(std::abs(c.dx), std::abs(c.dy))) {}
};

void capsuleRow(const CapsuleLanes& lanes, double py, double qy, int x0, int x1, std::uint8_t* row,
                int left) {
    const Prepared& c = lanes.capsule;
    for (int x = x0; x <= x1; ++x) {
        const double px = x + 0.5 - c.ax;
        const double u = px * c.dx + py * c.dy;
        double distance = std::abs(py * c.dx - px * c.dy), radius = c.r;
        EdgeShape edge = lanes.side;
        if (u < 0 || u > c.length) {
            const double qx = u < 0 ? px : x + 0.5 - c.bx, qyAt = u < 0 ? py : qy;
            distance = std::sqrt(qx * qx + qyAt * qyAt);
            radius = u < 0 ? c.r : c.endRadius;
            if (c.roundEnds) {
                edge = edgeShape(std::abs(qx) / distance, std::abs(qyAt) / distance);
            }
        }
        const double coverage =
            edgeCoverage(radius - distance, edge) - edgeCoverage(-radius - distance, edge);
        const int level = std::clamp(int(coverage * 256), 0, 255);
        std::uint8_t& at = row[x - left];
        at = std::uint8_t(std::max(int(at), level));
    }
}

}  // namespace narrow

#endif

// Adds the coverage of one capsule to `cover`, a buffer over `box` (with room for eight
// pixels past its end): each pixel keeps the largest coverage of the capsules reaching it.
template <class Lanes>
void addCapsuleWith(const Prepared& c, std::uint8_t* cover, const QRect& box,
                    const InkRasterTarget& target) {
    const double reach = std::max(c.r, c.endRadius) + kHalfDiagonal;
    const double dx = c.dx, dy = c.dy;
    const double from = -c.before, to = c.length + c.after;
    // The rows of the rectangle from..to along the axis and reach to either side of it.
    const double alongY0 = from * dy, alongY1 = to * dy;
    const double sideY = reach * std::abs(dx);
    const double top = c.ay + std::min(alongY0, alongY1) - sideY;
    const double bottom = c.ay + std::max(alongY0, alongY1) + sideY;
    const double rowLimit0 = box.top() - c.oy - 1.0, rowLimit1 = box.bottom() - c.oy + 1.0;
    const int y0 = std::max(box.top() - c.oy, ceilInt(std::clamp(top - 0.5, rowLimit0, rowLimit1)));
    const int y1 =
        std::min(box.bottom() - c.oy, floorInt(std::clamp(bottom - 0.5, rowLimit0, rowLimit1)));
    const int left = box.left() - c.ox, right = box.right() - c.ox;
    const std::size_t width = std::size_t(box.width());
    // Along the axis a row is one line in x, unless the capsule is upright: then the whole
    // row is at one place along it.
    const bool upright = std::abs(dx) < 1e-6;
    const double invDx = upright ? 0 : 1 / dx;
    const bool level = std::abs(dy) < 1e-12;
    const double invDy = level ? 0 : 1 / dy;
    // Pixel x of pixel centre px, clamped to the box so that it converts safely.
    auto pixelOf = [&](double px) {
        return std::clamp(px + c.ax - 0.5, double(left - 1), double(right + 1));
    };
    const Lanes lanes(c);
    // Off the axes, the ends of each row's run are lines in y: the pixel centres
    // px = x + 0.5 - ax from `from` to `to` along the axis lie between aLo + py·aSlope and
    // aHi + py·aSlope, those within `reach` of it between bLo + py·bSlope and bHi + py·bSlope
    // (here already as x, with a little slack for rounding).
    const bool slanted = !upright && !level;
    const double offset = c.ax - 0.5;
    const double aSlope = slanted ? -dy * invDx : 0, bSlope = slanted ? dx * invDy : 0;
    const double aLo = std::min(from * invDx, to * invDx) + offset - 1e-9;
    const double aHi = std::max(from * invDx, to * invDx) + offset + 1e-9;
    const double bHalf = std::abs(reach * invDy);
    const double bLo = offset - bHalf - 1e-9, bHi = offset + bHalf + 1e-9;
    const double xLimit0 = left - 1.0, xLimit1 = right + 1.0;
    for (int y = y0; y <= y1; ++y) {
        const double py = y + 0.5 - c.ay;
        int x0, x1;
        if (slanted) {
            const double lo = std::max(aLo + py * aSlope, bLo + py * bSlope);
            const double hi = std::min(aHi + py * aSlope, bHi + py * bSlope);
            if (!(lo <= hi)) {
                continue;
            }
            x0 = std::max(left, ceilInt(std::clamp(lo, xLimit0, xLimit1)));
            x1 = std::min(right, floorInt(std::clamp(hi, xLimit0, xLimit1)));
        } else {
            const double alongRow = py * dy, acrossRow = py * dx;
            // Pixel centres px with from <= px·dx + py·dy <= to and |py·dx - px·dy| <= reach.
            double lo = -1e300, hi = 1e300;
            if (upright) {
                if (alongRow < from || alongRow > to) {
                    continue;
                }
            } else {
                const double p0 = (from - alongRow) * invDx, p1 = (to - alongRow) * invDx;
                lo = std::min(p0, p1);
                hi = std::max(p0, p1);
            }
            if (level) {
                if (std::abs(acrossRow) > reach) {
                    continue;
                }
            } else {
                const double q0 = (acrossRow - reach) * invDy, q1 = (acrossRow + reach) * invDy;
                lo = std::max(lo, std::min(q0, q1));
                hi = std::min(hi, std::max(q0, q1));
            }
            if (!(lo <= hi)) {
                continue;
            }
            x0 = std::max(left, ceilInt(pixelOf(lo) - 1e-9));
            x1 = std::min(right, floorInt(pixelOf(hi) + 1e-9));
        }
        if (x0 > x1) {
            continue;
        }
        // The pixels are composed once the whole stroke is added; fetched now, they are in
        // the cache by then rather than missed one row after another.
        const std::uint32_t* dest = target.bits + (y + c.oy) * target.stride + c.ox;
        __builtin_prefetch(dest + x0, 1);
        __builtin_prefetch(dest + x1, 1);
        std::uint8_t* row = cover + std::size_t(y + c.oy - box.top()) * width;
        capsuleRow(lanes, py, y + 0.5 - c.by, x0, x1, row, left);
    }
}

void addCapsule(const Prepared& c, std::uint8_t* cover, const QRect& box,
                const InkRasterTarget& target) {
    addCapsuleWith<narrow::CapsuleLanes>(c, cover, box, target);
}

#if defined(VELNOR_WIDE_LANES)
[[gnu::target("avx2"), gnu::flatten]] void addCapsuleWide(const Prepared& c, std::uint8_t* cover,
                                                          const QRect& box,
                                                          const InkRasterTarget& target) {
    addCapsuleWith<wide::CapsuleLanes>(c, cover, box, target);
}

std::atomic<bool> wideLanesAllowed{true};
#endif

// Exact equality: QPointF's fuzzy comparison costs more, and on the snapping grid the two
// agree.
bool samePoint(QPointF a, QPointF b) {
    return a.x() == b.x() && a.y() == b.y();
}

// Joins runs of consecutive capsules whose joints lie within kMergeSlack of one straight
// line, with radii within kMergeWidthSlack of each other: a curve drawn as many short
// segments costs as few capsules as its look allows. A handwritten stroke's resampled
// points wobble by about a tenth of a pixel at export scale; joining across that, within
// half the flatness smooth paths are flattened to, takes away a fifth of its capsules.
// Much more would leave the joints between the longer capsules turning too sharply for
// the wedge beyond them to take the axis's normal.
constexpr double kMergeSlack = 0.1;
constexpr double kMergeWidthSlack = 0.04;
// How much wider (in device pixels) a capsule may be than the one before it and still have
// its start cap stand in for by the end cap of that one.
constexpr double kJointSlack = 0.05;
constexpr std::size_t kMaxMerged = 16;
// The sine of the largest turn at a joint whose outer wedge takes the normal of the axis.
constexpr double kSlightTurn = 0.2;

// In place: a merged capsule is written over the first of those it replaces.
void mergeAlmostStraight(std::vector<Capsule>& capsules) {
    std::size_t kept = 0;
    std::size_t i = 0;
    while (i < capsules.size()) {
        const Capsule first = capsules[i];
        std::size_t end = i;  // the last capsule taken in
        double low = first.radius, high = first.radius;
        while (end + 1 < capsules.size() && end + 1 - i < kMaxMerged) {
            const Capsule& next = capsules[end + 1];
            if (!samePoint(next.a, capsules[end].b) || samePoint(next.a, next.b)) {
                break;
            }
            const double nextLow = std::min(low, next.radius);
            const double nextHigh = std::max(high, next.radius);
            if (nextHigh - nextLow > kMergeWidthSlack) {
                break;
            }
            // Every joint in between within the slack of the chord from first.a to next.b.
            const QPointF chord = next.b - first.a;
            const double length = planarLength(chord.x(), chord.y());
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
        capsules[kept++] = {first.a, capsules[end].b, high};
        i = end + 1;
    }
    capsules.resize(kept);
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

// Coverage buffers up to this many pixels are kept for the next stroke.
constexpr std::size_t kKeptCoverage = std::size_t(1) << 22;

// Composes `source` (premultiplied) source-over onto `width` pixels of `dest` with the
// coverage of each, as Qt blends a solid fill, and clears the coverage.
void composeRow(std::uint8_t* coverage, std::uint32_t* dest, int width, std::uint32_t source) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i wideSource = _mm_unpacklo_epi8(_mm_set1_epi32(int(source)), zero);
    const __m128i full = _mm_set1_epi16(255), round = _mm_set1_epi16(0x80);
    // Qt's x · a / 255 of 16-bit channels, rounded.
    auto multiply = [&](__m128i value, __m128i by) {
        const __m128i t = _mm_mullo_epi16(value, by);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), round), 8);
    };
    // Four pixels; those of coverage 0 come out as they were.
    auto four = [&](std::uint32_t* at, std::uint32_t levels) {
        __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(levels)), zero);
        c = _mm_unpacklo_epi16(c, c);
        const __m128i s0 = multiply(wideSource, _mm_unpacklo_epi32(c, c));
        const __m128i s1 = multiply(wideSource, _mm_unpackhi_epi32(c, c));
        auto leftOf = [&](__m128i s) {
            return _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF));
        };
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i d0 = _mm_add_epi16(s0, multiply(_mm_unpacklo_epi8(d, zero), leftOf(s0)));
        const __m128i d1 = _mm_add_epi16(s1, multiply(_mm_unpackhi_epi8(d, zero), leftOf(s1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(d0, d1));
    };
    // Opaque ink over fully covered pixels is the ink itself, as Qt's blend gives it: the
    // inside of a stroke is stored rather than blended.
    const bool opaque = qAlpha(source) == 255;
    const __m128i solid = _mm_set1_epi32(int(source));
    auto group = [&](std::uint32_t* at, std::uint32_t levels) {
        if (opaque && levels == 0xFFFFFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), solid);
        } else if (levels != 0) {
            four(at, levels);
        }
    };
    for (; x + 16 <= width; x += 16) {
        const __m128i levels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(levels, zero)) == 0xFFFF) {
            continue;
        }
        for (int k = 0; k < 16; k += 4) {
            std::uint32_t levels4;
            std::memcpy(&levels4, coverage + x + k, sizeof levels4);
            group(dest + x + k, levels4);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(coverage + x), zero);
    }
    for (; x + 4 <= width; x += 4) {
        std::uint32_t levels4;
        std::memcpy(&levels4, coverage + x, sizeof levels4);
        if (levels4 != 0) {
            group(dest + x, levels4);
            std::memset(coverage + x, 0, 4);
        }
    }
#endif
    for (; x < width; ++x) {
        const std::uint32_t c = coverage[x];
        if (c == 0) {
            continue;
        }
        const std::uint32_t s = byteMul(source, c);
        dest[x] = s + byteMul(dest[x], qAlpha(~s));
        coverage[x] = 0;
    }
}

#if defined(VELNOR_WIDE_LANES)
// composeRow eight pixels at a time, with the same arithmetic.
[[gnu::target("avx2")]] void composeRowWide(std::uint8_t* coverage, std::uint32_t* dest, int width,
                                            std::uint32_t source) {
    const __m256i zero = _mm256_setzero_si256();
    // Each 128-bit half holds two pixels at 16 bits a channel.
    const __m256i wideSource = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(source)), zero);
    const __m256i full = _mm256_set1_epi16(255), round = _mm256_set1_epi16(0x80);
    // Each pixel's level in its four channels, for the pixels unpacked into the low halves
    // (0, 1 and 4, 5) and into the high halves (2, 3 and 6, 7).
    constexpr char o = char(0x80);
    const __m256i lowLevels = _mm256_setr_epi8(0, o, 0, o, 0, o, 0, o, 1, o, 1, o, 1, o, 1, o,  //
                                               4, o, 4, o, 4, o, 4, o, 5, o, 5, o, 5, o, 5, o);
    const __m256i highLevels = _mm256_setr_epi8(2, o, 2, o, 2, o, 2, o, 3, o, 3, o, 3, o, 3, o,  //
                                                6, o, 6, o, 6, o, 6, o, 7, o, 7, o, 7, o, 7, o);
    const bool opaque = qAlpha(source) == 255;
    const __m256i solid = _mm256_set1_epi32(int(source));
    for (; width >= 32; width -= 32, coverage += 32, dest += 32) {
        const __m256i levels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coverage));
        if (_mm256_testz_si256(levels, levels)) {
            continue;
        }
        for (int k = 0; k < 32; k += 8) {
            std::uint64_t levels8;
            std::memcpy(&levels8, coverage + k, sizeof levels8);
            __m256i* at = reinterpret_cast<__m256i*>(dest + k);
            if (opaque && levels8 == ~std::uint64_t(0)) {
                _mm256_storeu_si256(at, solid);
                continue;
            }
            if (levels8 == 0) {
                continue;
            }
            const __m256i spread = _mm256_set1_epi64x(std::int64_t(levels8));
            const __m256i d = _mm256_loadu_si256(at);
            __m256i halves[2];
            for (int h = 0; h < 2; ++h) {
                const __m256i c = _mm256_shuffle_epi8(spread, h == 0 ? lowLevels : highLevels);
                const __m256i t = _mm256_mullo_epi16(wideSource, c);
                const __m256i s = _mm256_srli_epi16(
                    _mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), round), 8);
                const __m256i left = _mm256_sub_epi16(
                    full, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF));
                const __m256i dh =
                    h == 0 ? _mm256_unpacklo_epi8(d, zero) : _mm256_unpackhi_epi8(d, zero);
                const __m256i u = _mm256_mullo_epi16(dh, left);
                halves[h] = _mm256_add_epi16(
                    s,
                    _mm256_srli_epi16(
                        _mm256_add_epi16(_mm256_add_epi16(u, _mm256_srli_epi16(u, 8)), round), 8));
            }
            _mm256_storeu_si256(at, _mm256_packus_epi16(halves[0], halves[1]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(coverage), zero);
    }
    composeRow(coverage, dest, width, source);
}
#endif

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
    thread_local std::vector<Capsule> snapped;
    snapped.clear();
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
    const QRect limit = target.limit;
    const double l = std::max(std::floor(left), double(limit.left()));
    const double t = std::max(std::floor(top), double(limit.top()));
    const double r = std::min(std::ceil(right), double(limit.right() + 1));
    const double b = std::min(std::ceil(bottom), double(limit.bottom() + 1));
    if (!(r > l && b > t)) {
        return;
    }
    const QRect box(int(l), int(t), int(r - l), int(b - t));
    mergeAlmostStraight(snapped);
    // Whether capsule k + 1 continues capsule k at its end, so that k's end cap stands for
    // both caps of the joint: only when it is not much narrower, since its cap covers just
    // the side beyond its own end.
    auto continues = [&](std::size_t k) {
        const Capsule& c = snapped[k];
        const Capsule& next = snapped[k + 1];
        return samePoint(next.a, c.b) && !samePoint(c.a, c.b) && !samePoint(next.a, next.b) &&
               next.radius <= c.radius + kJointSlack;
    };
    // Left all zero after each stroke, which composes and clears every pixel it covered.
    thread_local std::vector<std::uint8_t> cover;
    const std::size_t area = std::size_t(box.width()) * std::size_t(box.height());
    if (cover.size() < area + 8) {
        cover.resize(area + 8);
    }
#if defined(VELNOR_WIDE_LANES)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    const bool wideLanes = hasAvx2 && wideLanesAllowed.load(std::memory_order_relaxed);
    const auto add = wideLanes ? addCapsuleWide : addCapsule;
    const auto compose = wideLanes ? composeRowWide : composeRow;
#else
    const auto add = addCapsule;
    const auto compose = composeRow;
#endif
    bool previousContinues = false;
    for (std::size_t k = 0; k < snapped.size(); ++k) {
        const Capsule& c = snapped[k];
        Prepared q;
        // The pixel under the start, or one on the way to it when it is far outside.
        q.ox = int(std::floor(std::clamp(c.a.x(), -1e9, 1e9)));
        q.oy = int(std::floor(std::clamp(c.a.y(), -1e9, 1e9)));
        q.ax = c.a.x() - q.ox;
        q.ay = c.a.y() - q.oy;
        q.bx = c.b.x() - q.ox;
        q.by = c.b.y() - q.oy;
        q.r = c.radius;
        q.endRadius = c.radius;
        const double ex = q.bx - q.ax, ey = q.by - q.ay;
        q.length = std::sqrt(ex * ex + ey * ey);
        if (q.length > 0) {
            q.dx = ex / q.length;
            q.dy = ey / q.length;
        }
        q.before = previousContinues ? 0 : c.radius + kHalfDiagonal;
        const bool next = k + 1 < snapped.size() && continues(k);
        if (next) {
            const Capsule& n = snapped[k + 1];
            q.endRadius = std::max(c.radius, n.radius);
            // The wedge between the two normals reaches sin(turn) of the disc's reach past
            // the end; a turn of more than a quarter takes the whole half disc.
            const double nx = n.b.x() - n.a.x(), ny = n.b.y() - n.a.y();
            const double nl = std::sqrt(nx * nx + ny * ny);
            const double cosTurn = (nx * q.dx + ny * q.dy) / nl;
            const double sinTurn = std::abs(ny * q.dx - nx * q.dy) / nl;
            q.after = (q.endRadius + kHalfDiagonal) * (cosTurn > 0 ? std::min(1.0, sinTurn) : 1);
            q.roundEnds = !previousContinues || cosTurn <= 0 || sinTurn > kSlightTurn;
        } else {
            q.after = q.endRadius + kHalfDiagonal;
        }
        q.thin = std::min(q.r, q.endRadius) < kHalfDiagonal;
        previousContinues = next;
        add(q, cover.data(), box, target);
    }
    const std::size_t width = std::size_t(box.width());
    for (int y = 0; y < box.height(); ++y) {
        compose(cover.data() + std::size_t(y) * width,
                target.bits + (box.top() + y) * target.stride + box.left(), box.width(), source);
    }
    if (area > kKeptCoverage) {
        cover = std::vector<std::uint8_t>();  // a huge stroke's buffer is not kept
    }
}

void setWideInkLanes(bool allowed) {
#if defined(VELNOR_WIDE_LANES)
    wideLanesAllowed.store(allowed, std::memory_order_relaxed);
#else
    (void)allowed;
#endif
}

}  // namespace velnor
