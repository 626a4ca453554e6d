#include "render/ink_primitives.h"

#include "render/display_list.h"
#include "render/ink_raster.h"
#include "render/planar_length.h"

#include <QPaintEngine>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace velnor {

namespace {

// Below this a blur changes no pixel visibly; above the second, blurs are computed at a
// reduced resolution (a blur that wide has no detail finer than the reduced pixels).
constexpr double kNegligibleSigma = 0.05;
constexpr double kMaxBufferSigma = 24;
// Under this sigma the exact kernel is cheap and more accurate than three boxes.
constexpr double kExactKernelSigma = 4;
// The curves of a smooth path are flattened to within this distance in device pixels.
constexpr double kFlatness = 0.2;
constexpr int kMaxPiecesPerCurve = 32;
// Qt's anti-aliasing rasteriser slows down more than linearly with the size of an outline;
// long strokes are outlined in pieces of this many segments.
constexpr std::size_t kMaxOutlineSegments = 64;
// Thinner ink (radius in device pixels) is filled as an outline.
constexpr double kMinRasterRadius = 0.5;

bool finitePoint(QPointF p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// The whole pixels of `rect` that lie within `limit`, in doubles so that huge rectangles
// cannot overflow; empty for non-finite values.
QRectF pixelArea(const QRectF& rect, const QRectF& limit) {
    const double left = rect.left(), top = rect.top(), right = rect.right(), bottom = rect.bottom();
    if (std::isnan(left) || std::isnan(top) || std::isnan(right) || std::isnan(bottom)) {
        return {};
    }
    const double l = std::floor(std::max(std::min(left, right), limit.left()));
    const double t = std::floor(std::max(std::min(top, bottom), limit.top()));
    const double r = std::ceil(std::min(std::max(left, right), limit.right()));
    const double b = std::ceil(std::min(std::max(top, bottom), limit.bottom()));
    if (!(r > l && b > t) || !std::isfinite(r - l) || !std::isfinite(b - t)) {
        return {};
    }
    return QRectF(QPointF(l, t), QPointF(r, b));
}

// Draws a device-pixel image onto the painter's device at `target` (device pixels), with
// the painter's composition mode and opacity times `opacity`.
void composeDeviceImage(QPainter& p, const QImage& image, const QRectF& target, double opacity,
                        std::optional<QPainter::CompositionMode> mode) {
    bool invertible = false;
    const QTransform fromDevice = p.deviceTransform().inverted(&invertible);
    if (!invertible) {
        return;
    }
    p.save();
    // World transform whose device transform is the identity.
    p.setWorldTransform(fromDevice * p.worldTransform());
    p.setOpacity(p.opacity() * opacity);
    if (mode) {
        p.setCompositionMode(*mode);
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != QSizeF(image.size()));
    p.drawImage(target, image);
    p.restore();
}

QPointF rotated(QPointF v, double radians) {
    const double c = std::cos(radians), sn = std::sin(radians);
    return {v.x() * c - v.y() * sn, v.x() * sn + v.y() * c};
}

double cross(QPointF u, QPointF v) {
    return u.x() * v.y() - u.y() * v.x();
}

// From the current point c + r·from, an arc about c turning by `radians`; a straight line
// when the arc bulges less than the flatness tolerance on the device.
void arcAround(QPainterPath& path, QPointF c, QPointF from, double radians, double r,
               double scale) {
    const QPointF to = rotated(from, radians);
    if (r * scale * (1 - std::cos(radians / 2)) < kFlatness / 2) {
        path.lineTo(c + r * to);
        return;
    }
    const int pieces =
        std::max(1, int(std::ceil(std::abs(radians) / (std::numbers::pi / 2) - 1e-9)));
    const double step = radians / pieces;
    const double k = 4.0 / 3 * std::tan(step / 4);  // cubic approximation of a circular arc
    QPointF u = from;
    for (int i = 0; i < pieces; ++i) {
        const QPointF v = rotated(u, step);
        path.cubicTo(c + r * (u + k * QPointF(-u.y(), u.x())),
                     c + r * (v - k * QPointF(-v.y(), v.x())), c + r * v);
        u = v;
    }
}

struct Segment {
    QPointF a, b;
    QPointF d;  // unit direction
    QPointF n;  // unit normal, d turned by a quarter
    double r;   // half the width
};

// The outer side of a joint: a round join from radius ra along ua to radius rb along ub.
// The turn is clockwise (negative), as every arc of the outline.
void outerJoin(QPainterPath& path, QPointF c, QPointF ua, double ra, QPointF ub, double rb,
               double scale) {
    const double r = std::max(ra, rb);
    if (ra < r) {
        path.lineTo(c + r * ua);
    }
    double turn = std::atan2(cross(ua, ub), ua.x() * ub.x() + ua.y() * ub.y());
    if (turn > 0) {
        turn -= 2 * std::numbers::pi;  // a full reversal, read the clockwise way
    }
    arcAround(path, c, ua, turn, r, scale);
    if (rb < r) {
        path.lineTo(c + rb * ub);
    }
}

// One side of the outline, the side the normals point to, from the first segment's start
// to the last one's end; the path is at the first offset point already. On the inner side
// of a joint the two offset edges meet where they cross; when they do not cross within both
// segments (short segments under a wide pen), or the widths differ, the side detours through
// the joint, which keeps the detour inside the ink and the winding positive.
void addOutlineSide(QPainterPath& path, const std::vector<Segment>& segs, double scale) {
    double from = 0;  // how far along the current segment's offset edge the side has come
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const Segment& s = segs[i];
        const QPointF end = s.b + s.r * s.n;
        if (i + 1 == segs.size()) {
            path.lineTo(end);
            break;
        }
        const Segment& t = segs[i + 1];
        const double turn = cross(s.d, t.d);
        if (turn > 0) {
            const QPointF a0 = s.a + s.r * s.n;
            const QPointF gap = t.a + t.r * t.n - a0;
            const double along = cross(gap, t.d) / turn;
            const double onNext = cross(gap, s.d) / turn;
            const double length = planarLength(s.b.x() - s.a.x(), s.b.y() - s.a.y());
            const double nextLength = planarLength(t.b.x() - t.a.x(), t.b.y() - t.a.y());
            // With unequal widths the larger end cap can reach past the crossing.
            const bool sameWidth = std::abs(s.r - t.r) * scale < kFlatness;
            if (sameWidth && along >= from && along <= length && onNext >= 0 &&
                onNext <= nextLength) {
                path.lineTo(a0 + along * s.d);
                from = onNext;
                continue;
            }
            path.lineTo(end);
            path.lineTo(s.b);
            path.lineTo(t.a + t.r * t.n);
        } else {
            path.lineTo(end);
            outerJoin(path, s.b, s.n, s.r, t.n, t.r, scale);
        }
        from = 0;
    }
}

// The outline of round-capped segments joined with round joins: both offset sides, round
// joins on the outer side of each joint, round caps. It turns clockwise, so a winding fill
// of several outlines is their union. Unlike a union of one shape per segment, it has no
// edges inside the ink, whose anti-aliasing would darken the fringe.
void addRoundOutline(QPainterPath& path, const std::vector<Segment>& segs, double scale) {
    std::vector<Segment> reversed;
    reversed.reserve(segs.size());
    for (std::size_t i = segs.size(); i-- > 0;) {
        const Segment& s = segs[i];
        reversed.push_back({s.b, s.a, -s.d, -s.n, s.r});
    }
    const Segment& first = segs.front();
    const Segment& last = segs.back();
    path.moveTo(first.a + first.r * first.n);
    addOutlineSide(path, segs, scale);
    arcAround(path, last.b, last.n, -std::numbers::pi, last.r, scale);
    addOutlineSide(path, reversed, scale);
    arcAround(path, first.a, -first.n, -std::numbers::pi, first.r, scale);
    path.closeSubpath();
}

void addDisc(QPainterPath& path, QPointF c, double r, double scale) {
    path.moveTo(c + QPointF(r, 0));
    arcAround(path, c, QPointF(1, 0), -2 * std::numbers::pi, r, scale);
    path.closeSubpath();
}

// Segments shorter than this on the device are merged with the next ones: far out, a
// stroke's hundreds of points fall within a pixel or two, and outlining each would cost
// far more than the pixels show.
constexpr double kMinDeviceSegment = 0.4;

// Calls `emitRun` with the runs of usable segments (finite, of positive finite width), at
// most `maxSegments` segments each, and `emitDot` with the centre and radius of a run of
// nothing but zero-length segments; zero-length segments inside a run are skipped.
// Consecutive segments shorter than kMinDeviceSegment together become one, as wide as the
// widest of them.
template <typename EmitRun, typename EmitDot>
void roundSegmentRuns(std::span<const QPointF> points, std::span<const double> widths, double scale,
                      std::size_t maxSegments, EmitRun&& emitRun, EmitDot&& emitDot) {
    std::vector<Segment> run;
    // The start and widest radius of segments merged so far but not yet added to the run.
    std::optional<QPointF> mergeStart;
    double mergeRadius = 0;
    QPointF mergeEnd;
    auto addSegment = [&](QPointF a, QPointF b, double r) {
        const QPointF d = b - a;
        const double length = planarLength(d.x(), d.y());
        const QPointF u = d / length;
        run.push_back({a, b, u, QPointF(-u.y(), u.x()), r});
    };
    std::optional<QPointF> dotCentre;
    double dotRadius = 0;
    // Adds what is merged and pending, so a run never loses its tail.
    auto closeMerge = [&] {
        if (!mergeStart) {
            return;
        }
        const QPointF span = mergeEnd - *mergeStart;
        if (planarLength(span.x(), span.y()) > 0) {
            addSegment(*mergeStart, mergeEnd, mergeRadius);
        } else if (run.empty() && mergeRadius > dotRadius) {
            dotCentre = *mergeStart;  // it came back to where it began: a dot
            dotRadius = mergeRadius;
        }
        mergeStart.reset();
    };
    auto flush = [&] {
        closeMerge();
        if (!run.empty()) {
            emitRun(std::as_const(run));
        } else if (dotCentre) {
            emitDot(*dotCentre, dotRadius);
        }
        run.clear();
        dotCentre.reset();
        dotRadius = 0;
    };
    const std::size_t last = widths.size() - 1;
    const std::size_t count = points.size() == 1 ? 1 : points.size() - 1;
    for (std::size_t k = 0; k < count; ++k) {
        const QPointF a = points[k];
        const QPointF b = points.size() == 1 ? a : points[k + 1];
        const double r = widths[std::min(k, last)] / 2;
        if (!(r > 0) || !std::isfinite(r) || !finitePoint(a) || !finitePoint(b)) {
            flush();
            continue;
        }
        const QPointF d = b - a;
        const double length = planarLength(d.x(), d.y());
        if (!(length > 0) || !std::isfinite(length)) {
            if (run.empty() && r > dotRadius) {
                dotCentre = a;
                dotRadius = r;
            }
            continue;
        }
        if (mergeStart || length * scale < kMinDeviceSegment) {
            if (!mergeStart) {
                mergeStart = a;
                mergeRadius = 0;
            }
            mergeRadius = std::max(mergeRadius, r);
            mergeEnd = b;
            const QPointF span = mergeEnd - *mergeStart;
            if (planarLength(span.x(), span.y()) * scale < kMinDeviceSegment) {
                continue;
            }
            closeMerge();
        } else {
            addSegment(a, b, r);
        }
        if (run.size() >= maxSegments) {
            flush();
        }
    }
    flush();
}

// Calls `emit` with the outlines of roundSegmentRuns, one winding-filled path each.
template <typename Emit>
void roundSegmentOutlines(std::span<const QPointF> points, std::span<const double> widths,
                          double scale, std::size_t maxSegments, Emit&& emit) {
    auto newPath = [] {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        return path;
    };
    roundSegmentRuns(
        points, widths, scale, maxSegments,
        [&](const std::vector<Segment>& run) {
            QPainterPath path = newPath();
            addRoundOutline(path, run, scale);
            emit(path);
        },
        [&](QPointF centre, double radius) {
            QPainterPath path = newPath();
            addDisc(path, centre, radius, scale);
            emit(path);
        });
}

// Whether separate fills of overlapping parts look like one fill: only for opaque colour
// composed source-over at full opacity, where an overlap changes at most the fringe.
bool overlapsAreHarmless(const QPainter& p, Argb color) {
    return qAlpha(color) == 255 && p.opacity() >= 1 &&
           p.compositionMode() == QPainter::CompositionMode_SourceOver;
}

// --- blur ------------------------------------------------------------------------------

// Box widths (odd) of three passes whose combined variance is closest to sigma².
std::array<int, 3> boxesForGauss(double sigma) {
    const double ideal = std::sqrt(4 * sigma * sigma + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const double mIdeal =
        (12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4);
    const int m = int(std::lround(mIdeal));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i) {
        sizes[std::size_t(i)] = i < m ? lower : upper;
    }
    return sizes;
}

// One channel of one line, in fixed point (value × 256); zero beyond both ends.
void boxPass(const std::int32_t* src, std::int32_t* dst, int n, int width) {
    const int r = width / 2;
    const std::int64_t mul = std::int64_t(std::llround(double(1 << 24) / width));
    std::int64_t sum = 0;
    for (int i = 0; i <= r && i < n; ++i) {
        sum += src[i];
    }
    for (int i = 0; i < n; ++i) {
        dst[i] = std::int32_t((sum * mul + (1 << 23)) >> 24);
        if (i + r + 1 < n) {
            sum += src[i + r + 1];
        }
        if (i - r >= 0) {
            sum -= src[i - r];
        }
    }
}

class LineBlur {
public:
    explicit LineBlur(double sigma) {
        if (sigma < kExactKernelSigma) {
            const int radius = int(std::ceil(3 * sigma));
            double total = 0;
            for (int k = -radius; k <= radius; ++k) {
                const double w = std::exp(-(k * k) / (2 * sigma * sigma));
                kernel_.push_back(w);
                total += w;
            }
            for (double& w : kernel_) {
                w /= total;
            }
        } else {
            boxes_ = boxesForGauss(sigma);
        }
    }

    // Blurs `n` values of `line` in place; `scratch` holds at least n values.
    void apply(std::int32_t* line, std::int32_t* scratch, int n) const {
        if (!kernel_.empty()) {
            const int radius = int(kernel_.size() / 2);
            for (int i = 0; i < n; ++i) {
                double sum = 0;
                const int from = std::max(0, i - radius), to = std::min(n - 1, i + radius);
                for (int j = from; j <= to; ++j) {
                    sum += line[j] * kernel_[std::size_t(j - i + radius)];
                }
                scratch[i] = std::int32_t(std::lround(sum));
            }
            std::copy(scratch, scratch + n, line);
            return;
        }
        boxPass(line, scratch, n, boxes_[0]);
        boxPass(scratch, line, n, boxes_[1]);
        boxPass(line, scratch, n, boxes_[2]);
        std::copy(scratch, scratch + n, line);
    }

private:
    std::vector<double> kernel_;
    std::array<int, 3> boxes_{};
};

}  // namespace

void gaussianBlur(QImage& image, double sigma) {
    if (image.isNull() || !(sigma > 0) || !std::isfinite(sigma)) {
        return;
    }
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    const int width = image.width(), height = image.height();
    const int longest = std::max(width, height);
    const LineBlur blur(sigma);
    std::array<std::vector<std::int32_t>, 4> channels;
    for (auto& c : channels) {
        c.resize(std::size_t(longest));
    }
    std::vector<std::int32_t> scratch(static_cast<std::size_t>(longest));

    auto run = [&](int n, auto&& pixelAt) {
        for (int i = 0; i < n; ++i) {
            const QRgb px = pixelAt(i);
            channels[0][std::size_t(i)] = std::int32_t(qAlpha(px)) << 8;
            channels[1][std::size_t(i)] = std::int32_t(qRed(px)) << 8;
            channels[2][std::size_t(i)] = std::int32_t(qGreen(px)) << 8;
            channels[3][std::size_t(i)] = std::int32_t(qBlue(px)) << 8;
        }
        for (auto& c : channels) {
            blur.apply(c.data(), scratch.data(), n);
        }
        for (int i = 0; i < n; ++i) {
            auto value = [&](int c) {
                return std::clamp((channels[std::size_t(c)][std::size_t(i)] + 128) >> 8, 0, 255);
            };
            const int a = value(0);
            pixelAt(i) =
                qRgba(std::min(value(1), a), std::min(value(2), a), std::min(value(3), a), a);
        }
    };

    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        run(width, [row](int i) -> QRgb& { return row[i]; });
    }
    QRgb* bits = reinterpret_cast<QRgb*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (int x = 0; x < width; ++x) {
        run(height, [bits, stride, x](int i) -> QRgb& { return bits[i * stride + x]; });
    }
}

// --- device -------------------------------------------------------------------------

QRectF visibleDeviceRect(const QPainter& p) {
    const QPaintEngine* engine = p.paintEngine();
    const QPaintDevice* device =
        engine && engine->paintDevice() ? engine->paintDevice() : p.device();
    if (!device) {
        return {};
    }
    double width = device->width(), height = device->height();
    // Images and pixmaps report device pixels; other devices (widgets) logical ones.
    if (device->devType() != QInternal::Image && device->devType() != QInternal::Pixmap) {
        width *= device->devicePixelRatio();
        height *= device->devicePixelRatio();
    }
    QRectF visible(0, 0, width, height);
    if (p.hasClipping()) {
        visible &= p.deviceTransform().mapRect(p.clipBoundingRect());
    }
    return visible;
}

double deviceScale(const QPainter& p) {
    const QTransform t = p.deviceTransform();
    return std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
}

// --- layers and blur ------------------------------------------------------------------

void paintLayer(QPainter& p, const QRectF& bounds, LayerPaint paint, const PaintBody& body) {
    if (DisplayListRecorder* recorder = DisplayListRecorder::recorderOf(p)) {
        recorder->beginLayer(p, bounds, paint);
        body(p);
        recorder->endGroup();
        return;
    }
    if (!(paint.opacity > 0)) {
        return;
    }
    const QTransform toDevice = p.deviceTransform();
    const QRectF mapped = toDevice.mapRect(bounds);
    if (!(mapped.width() > 0 && mapped.height() > 0)) {
        return;  // a layer without area shows nothing
    }
    // Within the visible device, so the size fits an image.
    const QRectF area = pixelArea(mapped, visibleDeviceRect(p));
    if (area.isEmpty()) {
        return;
    }
    QImage layer(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHints(p.renderHints());
        lp.setWorldTransform(toDevice * QTransform::fromTranslate(-area.left(), -area.top()));
        body(lp);
    }
    composeDeviceImage(p, layer, area, std::min(paint.opacity, 1.0),
                       paint.blend == BlendMode::multiply ? QPainter::CompositionMode_Multiply
                                                          : QPainter::CompositionMode_SourceOver);
}

void paintLayerInBands(QPainter& p, const QRectF& bounds, LayerPaint paint,
                       std::span<const QRectF> pieceBounds, const PiecePaint& paintPiece) {
    auto paintAll = [&](QPainter& q) {
        for (std::size_t i = 0; i < pieceBounds.size(); ++i) {
            paintPiece(q, i);
        }
    };
    if (DisplayListRecorder::recorderOf(p) || pieceBounds.empty()) {
        paintLayer(p, bounds, paint, paintAll);
        return;
    }
    if (!(paint.opacity > 0)) {
        return;
    }
    const QTransform toDevice = p.deviceTransform();
    std::vector<QRectF> pieces;
    pieces.reserve(pieceBounds.size());
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    for (const QRectF& b : pieceBounds) {
        const QRectF d = toDevice.mapRect(b);
        pieces.push_back(d);
        left = std::min(left, d.left());
        top = std::min(top, d.top());
        right = std::max(right, d.right());
        bottom = std::max(bottom, d.bottom());
    }
    // Within the layer paintLayer would make, and beyond the pieces the layer stays
    // transparent, which composes to nothing.
    const QRectF whole = pixelArea(toDevice.mapRect(bounds), visibleDeviceRect(p));
    const QRectF area = pixelArea(QRectF(QPointF(left, top), QPointF(right, bottom)), whole);
    if (area.isEmpty()) {
        return;
    }
    // 256 rows of a page-wide layer stay in the cache; narrower bands would paint a piece
    // that reaches several of them more often.
    constexpr int kBandRows = 256;
    const int width = int(area.width()), height = int(area.height());
    QImage band(width, std::min(kBandRows, height), QImage::Format_ARGB32_Premultiplied);
    const double opacity = std::min(paint.opacity, 1.0);
    const auto mode = paint.blend == BlendMode::multiply ? QPainter::CompositionMode_Multiply
                                                         : QPainter::CompositionMode_SourceOver;
    for (int row = 0; row < height; row += kBandRows) {
        const int rows = std::min(kBandRows, height - row);
        const double bandTop = area.top() + row, bandBottom = bandTop + rows;
        // The first `rows` rows of the buffer, for the last band.
        QImage view(band.bits(), width, rows, band.bytesPerLine(), band.format());
        view.fill(Qt::transparent);
        bool painted = false;
        {
            QPainter lp(&view);
            lp.setRenderHints(p.renderHints());
            lp.setWorldTransform(toDevice * QTransform::fromTranslate(-area.left(), -bandTop));
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                // A pixel's row from y to y + 1 is reached by what ends past y.
                if (pieces[i].bottom() >= bandTop - 1 && pieces[i].top() <= bandBottom + 1) {
                    paintPiece(lp, i);
                    painted = true;
                }
            }
        }
        if (painted) {
            composeDeviceImage(p, view, QRectF(area.left(), bandTop, width, rows), opacity, mode);
        }
    }
}

void paintBlurred(QPainter& p, const QRectF& bounds, double sigma, const PaintBody& body) {
    if (DisplayListRecorder* recorder = DisplayListRecorder::recorderOf(p)) {
        recorder->beginBlur(p, bounds, sigma);
        body(p);
        recorder->endGroup();
        return;
    }
    const double deviceSigma = sigma * deviceScale(p);
    if (!(deviceSigma >= 0) || !std::isfinite(deviceSigma)) {
        return;
    }
    if (deviceSigma < kNegligibleSigma) {
        body(p);
        return;
    }
    // The blur spreads the content by three sigmas, and content up to three sigmas outside
    // the visible area still shows in it.
    const double pad = 3 * deviceSigma;
    const QRectF reach = visibleDeviceRect(p).adjusted(-pad, -pad, pad, pad);
    const QTransform toDevice = p.deviceTransform();
    const QRectF area = pixelArea(toDevice.mapRect(bounds).adjusted(-pad, -pad, pad, pad), reach);
    if (area.isEmpty()) {
        return;
    }
    // Below kMaxBufferSigma the scale is 1; above it the buffer is at most the visible size
    // plus 6 kMaxBufferSigma on each axis.
    const double scale = std::min(1.0, kMaxBufferSigma / deviceSigma);
    const QSize size(std::max(1, int(std::ceil(area.width() * scale))),
                     std::max(1, int(std::ceil(area.height() * scale))));
    QImage buffer(size, QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::transparent);
    {
        QPainter bp(&buffer);
        bp.setRenderHints(p.renderHints());
        bp.setWorldTransform(toDevice * QTransform::fromTranslate(-area.left(), -area.top()) *
                             QTransform::fromScale(scale, scale));
        body(bp);
    }
    gaussianBlur(buffer, deviceSigma * scale);
    composeDeviceImage(p, buffer,
                       QRectF(area.left(), area.top(), size.width() / scale, size.height() / scale),
                       1.0, std::nullopt);
}

// --- ink primitives -------------------------------------------------------------------

void fillRoundSegments(QPainter& p, std::span<const QPointF> points, std::span<const double> widths,
                       Argb color) {
    if (points.empty() || widths.empty()) {
        return;
    }
    if (DisplayListRecorder* recorder = DisplayListRecorder::recorderOf(p)) {
        recorder->addRoundSegments(p, points, widths, color);
        return;
    }
    if (const std::optional<InkRasterTarget> target = inkRasterTarget(p)) {
        // The whole union in one pass, several times faster than Qt's outline fill. Hairlines
        // thinner than a pixel keep the outline fill, whose far-out look they are tuned to.
        // The target's transform only scales and shifts; mapped inline, as QTransform maps
        // such a transform, it costs a fraction of a call per point.
        const QTransform& toDevice = target->toDevice;
        const double m11 = toDevice.m11(), m22 = toDevice.m22();
        const double dx = toDevice.dx(), dy = toDevice.dy();
        auto map = [&](QPointF q) { return QPointF(m11 * q.x() + dx, m22 * q.y() + dy); };
        thread_local std::vector<Capsule> capsules;
        capsules.clear();
        bool wide = true;
        auto add = [&](QPointF a, QPointF b, double r) {
            const double radius = r * target->scale;
            wide = wide && radius >= kMinRasterRadius;
            capsules.push_back({map(a), map(b), radius});
        };
        roundSegmentRuns(
            points, widths, target->scale, SIZE_MAX,
            [&](const std::vector<Segment>& run) {
                for (const Segment& s : run) {
                    add(s.a, s.b, s.r);
                }
            },
            [&](QPointF centre, double radius) { add(centre, centre, radius); });
        if (wide) {
            fillCapsules(*target, capsules, color);
            return;
        }
    }
    const QColor ink = QColor::fromRgba(color);
    // The rasteriser's cost grows faster than the outline's size, so opaque ink is filled
    // piece by piece; translucent ink needs one fill, or the overlaps would show.
    if (overlapsAreHarmless(p, color)) {
        roundSegmentOutlines(points, widths, deviceScale(p), kMaxOutlineSegments,
                             [&](const QPainterPath& outline) { p.fillPath(outline, ink); });
        return;
    }
    QPainterPath all;
    all.setFillRule(Qt::WindingFill);
    roundSegmentOutlines(points, widths, deviceScale(p), SIZE_MAX,
                         [&](const QPainterPath& outline) { all.addPath(outline); });
    if (!all.isEmpty()) {
        p.fillPath(all, ink);
    }
}

void fillSmoothRoundPath(QPainter& p, std::span<const QPointF> points, double width, Argb color) {
    if (points.empty()) {
        return;
    }
    if (DisplayListRecorder* recorder = DisplayListRecorder::recorderOf(p)) {
        recorder->addSmoothRoundPath(p, points, width, color);
        return;
    }
    const std::array<double, 1> widths{width};
    if (points.size() <= 2) {
        fillRoundSegments(p, points, widths, color);
        return;
    }
    // Quadratic curves with control point j from the midpoint before it to the one after
    // it; the first curve starts at point 0 and a straight line ends at the last point.
    const double scale = deviceScale(p);
    std::vector<QPointF> polyline;
    polyline.reserve(points.size() * 2);
    polyline.push_back(points[0]);
    QPointF from = points[0];
    for (std::size_t j = 1; j + 1 < points.size(); ++j) {
        const QPointF control = points[j];
        const QPointF to = (points[j] + points[j + 1]) / 2;
        const QPointF bend = from - 2 * control + to;
        const double deviation = planarLength(bend.x(), bend.y()) * scale / 4;
        int pieces = 1;
        if (deviation > kFlatness) {
            const double wanted = std::ceil(std::sqrt(deviation / kFlatness));
            pieces = wanted < kMaxPiecesPerCurve ? int(wanted) : kMaxPiecesPerCurve;
        }
        for (int k = 1; k <= pieces; ++k) {
            const double t = double(k) / pieces;
            const double s = 1 - t;
            polyline.push_back(s * s * from + 2 * s * t * control + t * t * to);
        }
        from = to;
    }
    polyline.push_back(points.back());
    fillRoundSegments(p, polyline, widths, color);
}

void fillNibRibbon(QPainter& p, std::span<const QPointF> centres, std::span<const double> scales,
                   QPointF nib, Argb color) {
    if (centres.size() < 2 || scales.size() != centres.size()) {
        return;
    }
    if (DisplayListRecorder* recorder = DisplayListRecorder::recorderOf(p)) {
        recorder->addNibRibbon(p, centres, scales, nib, color);
        return;
    }
    const QColor ink = QColor::fromRgba(color);
    const bool piecewise = overlapsAreHarmless(p, color);
    QPainterPath all;
    all.setFillRule(Qt::WindingFill);
    auto fill = [&](const QPainterPath& path) {
        if (piecewise) {
            p.fillPath(path, ink);
        } else {
            all.addPath(path);
        }
    };
    // The quadrilaterals, each turned the same way so that a winding fill is their union;
    // pieces overlap by one quadrilateral so that no seam shows between them.
    QPainterPath quads;
    quads.setFillRule(Qt::WindingFill);
    std::size_t inPiece = 0;
    double previousArea = 0;
    std::vector<QPointF> folds;  // nib edges where the ribbon turns over: they are outline
    for (std::size_t k = 1; k < centres.size(); ++k) {
        std::array<QPointF, 4> quad{centres[k - 1] + nib * scales[k - 1],
                                    centres[k - 1] - nib * scales[k - 1],
                                    centres[k] - nib * scales[k], centres[k] + nib * scales[k]};
        double area = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            area += cross(quad[i], quad[(i + 1) % 4]);
        }
        if (!std::isfinite(area)) {
            continue;
        }
        if (area * previousArea < 0) {
            folds.push_back(quad[0]);
            folds.push_back(quad[1]);
        }
        previousArea = area != 0 ? area : previousArea;
        if (area < 0) {
            std::reverse(quad.begin(), quad.end());
        }
        quads.moveTo(quad[0]);
        quads.lineTo(quad[1]);
        quads.lineTo(quad[2]);
        quads.lineTo(quad[3]);
        quads.closeSubpath();
        if (piecewise && ++inPiece == kMaxOutlineSegments) {
            fill(quads);
            quads = QPainterPath();
            quads.setFillRule(Qt::WindingFill);
            quads.moveTo(quad[0]);
            quads.lineTo(quad[1]);
            quads.lineTo(quad[2]);
            quads.lineTo(quad[3]);
            quads.closeSubpath();
            inPiece = 1;
        }
    }
    fill(quads);

    // The edge of every quadrilateral, 0.8 wide with round joins: what shows of it are the
    // two sides, the nib at both ends and the nib where the ribbon turns over.
    const std::array<double, 1> edge{0.8};
    const double scale = deviceScale(p);
    auto addEdges = [&](std::span<const QPointF> line) {
        roundSegmentOutlines(line, edge, scale, piecewise ? kMaxOutlineSegments : SIZE_MAX, fill);
    };
    std::vector<QPointF> plus, minus;
    plus.reserve(centres.size());
    minus.reserve(centres.size());
    for (std::size_t k = 0; k < centres.size(); ++k) {
        plus.push_back(centres[k] + nib * scales[k]);
        minus.push_back(centres[k] - nib * scales[k]);
    }
    addEdges(plus);
    addEdges(minus);
    const std::array<QPointF, 2> start{plus.front(), minus.front()};
    const std::array<QPointF, 2> end{plus.back(), minus.back()};
    addEdges(start);
    addEdges(end);
    for (std::size_t i = 0; i + 1 < folds.size(); i += 2) {
        addEdges(std::span<const QPointF>(folds.data() + i, 2));
    }
    if (!all.isEmpty()) {
        p.fillPath(all, ink);
    }
}

void drawRoundDots(QPainter& p, std::span<const QPointF> centres, double size, Argb color) {
    if (centres.empty() || !(size > 0) || !std::isfinite(size)) {
        return;
    }
    if (DisplayListRecorder* recorder = DisplayListRecorder::recorderOf(p)) {
        recorder->addRoundDots(p, centres, size, color);
        return;
    }
    // Qt strokes every point, visible or not; a long spray mostly off screen would cost
    // as much as one on screen.
    bool invertible = false;
    const QTransform fromDevice = p.deviceTransform().inverted(&invertible);
    std::vector<QPointF> visible;
    if (invertible) {
        const QRectF reach =
            fromDevice.mapRect(visibleDeviceRect(p)).adjusted(-size, -size, size, size);
        visible.reserve(centres.size());
        for (const QPointF& c : centres) {
            if (reach.contains(c)) {
                visible.push_back(c);
            }
        }
    } else {
        visible.assign(centres.begin(), centres.end());
    }
    if (visible.empty()) {
        return;
    }
    p.save();
    p.setPen(QPen(QColor::fromRgba(color), size, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPoints(visible.data(), int(std::min<std::size_t>(visible.size(), INT32_MAX)));
    p.restore();
}

}  // namespace velnor
