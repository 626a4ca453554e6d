/*
 * Removes ink from the page's strokes along the path of a pointer. Each sample of a running pass
 * becomes a segment in board units from the previous sample; strokes near it are looked up in the
 * grid index, and each one hit is replaced by the runs of its points outside a capsule around the
 * segment. The page's list changes during the pass, while a snapshot taken at the press serves
 * both the undo command at the release and the restoring after a cancel. A pass must be begun
 * first: continuing or committing without one does nothing.
 */
#include "editor/eraser_tool.h"

#include "render/geometry.h"
#include "render/pen_toolkit.h"
#include "render/stroke_grid_index.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace velnor {

namespace {

struct Vec {
    double x, y;
};

double distance(double ax, double ay, double bx, double by) {
    return std::hypot(ax - bx, ay - by);
}

// Distance from p to the segment a–b (to a when they coincide).
double pointSegmentDistance(double px, double py, QPointF a, QPointF b) {
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double len2 = dx * dx + dy * dy;
    double t = 0;
    if (len2 > 0) {
        // The clamp keeps the nearest point on the segment. For a = (0,0), b = (10,0) and p =
        // (13,4), t is 1.3 before the clamp and 1 after it, so the distance is measured to b and
        // is 5.
        t = std::clamp(((px - a.x()) * dx + (py - a.y()) * dy) / len2, 0.0, 1.0);
    }
    return distance(px, py, a.x() + t * dx, a.y() + t * dy);
}

double cross(QPointF o, QPointF a, QPointF b) {
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

double segmentSegmentDistance(QPointF p, QPointF q, QPointF a, QPointF b) {
    const double d1 = cross(p, q, a), d2 = cross(p, q, b);
    const double d3 = cross(a, b, p), d4 = cross(a, b, q);
    // Only a proper crossing is caught here, with the ends of each segment strictly on opposite
    // sides of the other. Touching or collinear segments have a zero cross product and fall
    // through to the end point distances, which are 0 for them too.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) {
        return 0;
    }
    return std::min(
        {pointSegmentDistance(p.x(), p.y(), a, b), pointSegmentDistance(q.x(), q.y(), a, b),
         pointSegmentDistance(a.x(), a.y(), p, q), pointSegmentDistance(b.x(), b.y(), p, q)});
}

struct Interval {
    double lo = 1, hi = 0;
    // The default 1 to 0 counts as empty, and the negated comparison makes an interval with a NaN
    // bound empty as well.
    bool empty() const { return !(lo <= hi); }
};

// Parameters t of p + t·d within distance D of point c.
Interval discInterval(Vec p, Vec d, QPointF c, double D) {
    const double fx = p.x - c.x(), fy = p.y - c.y();
    const double A = d.x * d.x + d.y * d.y;
    const double B = 2 * (fx * d.x + fy * d.y);
    const double C = fx * fx + fy * fy - D * D;
    const double disc = B * B - 4 * A * C;
    // A zero direction would divide by zero below; a negative discriminant means the line misses
    // the disc.
    if (A <= 0 || disc < 0) {
        return {};
    }
    const double root = std::sqrt(disc);
    return {(-B - root) / (2 * A), (-B + root) / (2 * A)};
}

// Parameters where lo <= k + m·t <= hi.
Interval linearBetween(double k, double m, double lo, double hi) {
    if (m == 0) {
        return lo <= k && k <= hi ? Interval{-INFINITY, INFINITY} : Interval{};
    }
    double t0 = (lo - k) / m, t1 = (hi - k) / m;
    // A negative slope meets the upper bound first, so the ends are swapped to keep lo <= hi.
    if (t0 > t1) {
        std::swap(t0, t1);
    }
    return {t0, t1};
}

Interval intersect(Interval a, Interval b) {
    return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)};
}

// The part of the line through p with direction d inside the capsule of radius D around
// a–b; the capsule is convex, so it is one interval.
Interval capsuleInterval(Vec p, Vec d, QPointF a, QPointF b, double D) {
    Interval result;
    // Takes the hull of both intervals, bridging a gap between them. That is right only because
    // the parts belong to one convex capsule: a line through both end discs is also inside the
    // band that joins them.
    auto unite = [&](Interval i) {
        if (i.empty()) {
            return;
        }
        if (result.empty()) {
            result = i;
        } else {
            result = {std::min(result.lo, i.lo), std::max(result.hi, i.hi)};
        }
    };
    unite(discInterval(p, d, a, D));
    unite(discInterval(p, d, b, D));
    const double ex = b.x() - a.x(), ey = b.y() - a.y();
    const double len = std::hypot(ex, ey);
    // The straight middle part is a rectangle, 0 to len along the segment and −D to D across it.
    // When a and b coincide there is no such part and the disc alone is the capsule.
    if (len > 0) {
        const double ux = ex / len, uy = ey / len;
        const double rx = p.x - a.x(), ry = p.y - a.y();
        const Interval along = linearBetween(rx * ux + ry * uy, d.x * ux + d.y * uy, 0, len);
        const Interval across = linearBetween(rx * -uy + ry * ux, d.x * -uy + d.y * ux, -D, D);
        unite(intersect(along, across));
    }
    return result;
}

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

StrokePoint between(const StrokePoint& a, const StrokePoint& b, double t) {
    StrokePoint p;
    p.x = lerp(a.x, b.x, t);
    p.y = lerp(a.y, b.y, t);
    p.p = lerp(a.p, b.p, t);
    if (a.hasWidth() && b.hasWidth()) {
        p.w = lerp(a.w, b.w, t);
    }
    return p;
}

bool finitePoint(const StrokePoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

std::optional<WidthList> styleWidths(const Stroke& stroke, std::span<const StrokePoint> points) {
    if (auto stored = storedPointWidths(points)) {
        return stored;
    }
    const double a = drawnWidth(stroke.width, stroke.style);
    switch (stroke.style) {
        case StrokeStyle::fountain:
            return pressureSpeedWidths(points, a, 0.3, 0.55);
        case StrokeStyle::softBrush:
            return pressureSpeedWidths(points, a, 0.35, 0.6);
        case StrokeStyle::inkBrush:
            return inkBrushWidths(points, a);
        default:
            return std::nullopt;
    }
}

// Pieces get ids such as s1_500_0. Cutting back to s1 before a new suffix is added keeps ids from
// growing each time a piece is cut again.
QString idStem(const QString& id) {
    const qsizetype cut = id.indexOf(u'_');
    return cut < 0 ? id : id.left(cut);
}

}  // namespace

QList<StrokePoint> densifyStroke(const Stroke& stroke) {
    QList<StrokePoint> points;
    points.reserve(stroke.points.size());
    for (const StrokePoint& p : stroke.points) {
        if (finitePoint(p)) {
            points.append(p);
        }
    }
    const qsizetype n = points.size();
    if (n < 2) {
        return points;
    }
    // Widths are worked out on the original points, before resampling, so the curve below
    // interpolates them like the coordinates. Styles without a width model get NaN in each point
    // instead.
    if (const auto widths = styleWidths(stroke, points)) {
        for (qsizetype i = 0; i < n; ++i) {
            points[i].w = (*widths)[std::size_t(i)];
        }
    } else {
        for (StrokePoint& p : points) {
            p.w = std::numeric_limits<double>::quiet_NaN();
        }
    }
    double total = 0;
    for (qsizetype i = 1; i < n; ++i) {
        total += distance(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    }
    // The spacing is the mean segment length held between 1.5 and 6, so 5 points over a length of
    // 80 (mean 20) use 6. At least two points are left here, so the divisor is not zero.
    const double step = std::clamp(total / double(n - 1), 1.5, 6.0);
    // Once the stroke's budget is spent the rest gets the fewest points each curve allows.
    auto count = [&](double length, int least, qsizetype made) {
        if (made >= kMaxDensifyPoints) {
            return least;
        }
        const double k = std::ceil(length / step);
        // The limit is applied while the count is still a double, because converting a huge
        // quotient to int first would be undefined.
        return std::max(least, int(std::min<double>(k, kMaxDensifyPointsPerSegment)));
    };
    QList<StrokePoint> out;
    out.reserve(std::min<qsizetype>(qsizetype(total / step) + n * 2, kMaxDensifyPoints));
    StrokePoint z = points[0];
    z.t = std::numeric_limits<double>::quiet_NaN();
    out.append(z);
    // Each inner point is the control point of a quadratic from the previous midpoint z to the
    // next midpoint m. For (0,0), (10,0), (10,10) the step is 6: the curve to (10,5) gets 3
    // points, the straight rest 1, and with the start that makes 5.
    for (qsizetype i = 1; i + 1 < n; ++i) {
        const StrokePoint& c = points[i];
        const StrokePoint m = between(c, points[i + 1], 0.5);
        const int k =
            count(distance(c.x, c.y, z.x, z.y) + distance(m.x, m.y, c.x, c.y), 2, out.size());
        const bool widths = z.hasWidth() && c.hasWidth() && m.hasWidth();
        // Counting starts at 1 because z is already in the output; j = k lands exactly on m, where
        // the next curve starts.
        for (int j = 1; j <= k; ++j) {
            const double t = double(j) / k, u = 1 - t;
            StrokePoint q;
            q.x = u * u * z.x + 2 * u * t * c.x + t * t * m.x;
            q.y = u * u * z.y + 2 * u * t * c.y + t * t * m.y;
            q.p = u * u * z.p + 2 * u * t * c.p + t * t * m.p;
            if (widths) {
                q.w = u * u * z.w + 2 * u * t * c.w + t * t * m.w;
            }
            out.append(q);
        }
        z = m;
    }
    const StrokePoint& last = points[n - 1];
    // At least one step is made, so the stroke's last point is kept even when it coincides with z.
    const int k = count(distance(last.x, last.y, z.x, z.y), 1, out.size());
    for (int j = 1; j <= k; ++j) {
        out.append(between(z, last, double(j) / k));
    }
    return out;
}

// Works in four stages: a cheap distance test, resampling to the drawn curve, inserting points
// where that curve enters and leaves the capsule, and collecting the runs outside it. An empty
// list means that the stroke was hit and nothing remains, which differs from nullopt.
std::optional<QList<StrokePtr>> splitStrokeByEraser(const Stroke& stroke, QPointF a, QPointF b,
                                                    double reach,
                                                    const std::function<std::int64_t()>& cutTime) {
    const double D = reach;
    const auto toEraser = [&](const StrokePoint& p) {
        return pointSegmentDistance(p.x, p.y, a, b);
    };
    const auto& stored = stroke.points;
    if (stored.isEmpty()) {
        return std::nullopt;
    }
    if (stored.size() == 1) {
        return toEraser(stored[0]) <= D ? std::optional(QList<StrokePtr>{}) : std::nullopt;
    }
    double longest = 0, nearest = INFINITY;
    for (qsizetype i = 1; i < stored.size(); ++i) {
        const QPointF p(stored[i - 1].x, stored[i - 1].y), q(stored[i].x, stored[i].y);
        longest = std::max(longest, std::hypot(q.x() - p.x(), q.y() - p.y()));
        nearest = std::min(nearest, segmentSegmentDistance(p, q, a, b));
    }
    // The drawn curve can leave the straight lines between stored points, so the test allows half
    // the longest segment plus 0.5 of slack. With a reach of 10 and a longest segment of 4,
    // strokes beyond 12.5 are dismissed without resampling.
    if (!(nearest <= D + 0.5 * longest + 0.5)) {
        return std::nullopt;
    }

    QList<StrokePoint> q;
    // A flat stroke, such as a piece of an earlier cut, is taken point by point. Resampling it
    // again would round its shape a little more with every cut.
    if (stroke.flat) {
        for (const StrokePoint& p : stored) {
            if (finitePoint(p)) {
                q.append(p);
            }
        }
    } else {
        q = densifyStroke(stroke);
    }
    // Inserted boundary points lie at distance D give or take rounding. Testing against a slightly
    // smaller reach keeps them outside, so they can serve as the ends of pieces.
    const double e = D - 0.001;
    bool hit = false;
    QList<StrokePoint> l;
    l.reserve(q.size() + 8);
    for (qsizetype j = 0; j < q.size(); ++j) {
        l.append(q[j]);
        if (toEraser(q[j]) < e) {
            hit = true;
        }
        if (j + 1 == q.size()) {
            break;
        }
        const StrokePoint& p0 = q[j];
        const StrokePoint& p1 = q[j + 1];
        const Vec d{p1.x - p0.x, p1.y - p0.y};
        if (std::hypot(d.x, d.y) < 1e-9) {
            continue;
        }
        // Finds cuts that fall between two samples. For a step from x = 0 to x = 10, an eraser
        // resting at x = 5 on the line and D = 3, the interval is 0.2 to 0.8 and points are added
        // at x = 2 and x = 8.
        const Interval in = capsuleInterval({p0.x, p0.y}, d, a, b, D);
        if (in.empty() || in.hi <= 0.001 || in.lo >= 0.999) {
            continue;
        }
        if (in.lo > 0.001) {
            l.append(between(p0, p1, in.lo));
        }
        if (in.hi < 0.999) {
            l.append(between(p0, p1, in.hi));
        }
        hit = true;
    }
    if (!hit) {
        return std::nullopt;
    }

    const double u = drawnWidth(stroke.width, stroke.style);
    QList<StrokePtr> pieces;
    std::optional<std::int64_t> time;
    // Turns the run first..last, both included, into a piece. Single points and runs shorter than
    // a quarter of the drawn width are dropped, so a width of 8 needs a length of at least 2.
    auto emit = [&](qsizetype first, qsizetype last) {
        if (last - first + 1 < 2) {
            return;
        }
        double length = 0;
        for (qsizetype i = first + 1; i <= last; ++i) {
            length += distance(l[i - 1].x, l[i - 1].y, l[i].x, l[i].y);
        }
        if (length < 0.25 * u) {
            return;
        }
        // The stamp is fetched once per cut and shared; the running number at the end of the id
        // tells the pieces apart.
        if (!time) {
            time = cutTime();
        }
        auto piece = std::make_shared<Stroke>();
        piece->id = QStringLiteral("%1_%2_%3").arg(idStem(stroke.id)).arg(*time).arg(pieces.size());
        piece->color = stroke.color;
        piece->width = stroke.width;
        piece->style = stroke.style;
        piece->rec = stroke.rec;
        piece->at = stroke.at;
        piece->ly = stroke.ly;
        piece->locked = false;
        piece->flat = true;
        piece->cs = first == 0 ? stroke.cs : true;
        piece->ce = last == l.size() - 1 ? stroke.ce : true;
        piece->points = l.mid(first, last - first + 1);
        pieces.append(std::move(piece));
    };
    qsizetype start = -1;  // the open run's first point, −1 when none
    for (qsizetype i = 0; i < l.size(); ++i) {
        if (toEraser(l[i]) < e) {
            if (start >= 0) {
                emit(start, i - 1);
            }
            start = -1;
            continue;
        }
        // Two neighbours can both lie outside with the erased stretch between them, like the
        // inserted points at x = 2 and x = 8. Testing their midpoint closes the run there;
        // otherwise the piece would bridge the gap.
        if (start >= 0 && i > 0) {
            const StrokePoint mid = between(l[i - 1], l[i], 0.5);
            if (toEraser(mid) < e) {
                emit(start, i - 1);
                start = -1;
            }
        }
        if (start < 0) {
            start = i;
        }
    }
    if (start >= 0) {
        emit(start, l.size() - 1);
    }
    return pieces;
}

EraserTool::EraserTool(ToolContext& context, EraserInputs inputs)
    : context_(context), inputs_(inputs) {}

// With dynamic size this is halfway between the smallest and the full radius: a size of 18 gives
// (18 + 5.04) / 2 = 11.52.
double EraserTool::ringRadius() const {
    return eraserDynamicSize ? (eraserSize + std::max(0.28 * eraserSize, 5.0)) / 2 : eraserSize;
}

// Updates the stored speed, time and position, so it should run once per sample. It returns an
// eased radius without storing it; the caller writes it to the paint state, from where the next
// call continues.
double EraserTool::eraserRadius(QPointF p, double pressure, bool reset) {
    if (!eraserDynamicSize) {
        return eraserSize;
    }
    const double s = eraserSize;
    const double m = std::max(0.28 * s, 5.0);
    const std::int64_t now = context_.clock().nowMicros();
    double v = 0;
    if (!reset && lastEraserScreenPoint) {
        const QPointF d = p - *lastEraserScreenPoint;
        // At least one microsecond is assumed, so two samples with the same time do not divide by
        // zero.
        const double ms = double(std::max<std::int64_t>(now - lastEraserTimeUs, 1)) / 1000;
        v = 0.65 * eraserSpeed + 0.35 * std::hypot(d.x(), d.y()) / ms;
    }
    eraserSpeed = v;
    lastEraserTimeUs = now;
    lastEraserScreenPoint = p;
    const double g = std::clamp((v - 0.15) / 2.2, 0.0, 1.0);
    const double l = inputs_.pointerHasPressure ? std::pow(std::clamp(pressure, 0.0, 1.0), 1.3) : 0;
    // Speed and pressure each enlarge the eraser, and either at 1 gives the full size. With both
    // at 0.5 the share is 0.75, which for a size of 18 is 5.04 + 12.96 · 0.75 = 14.76.
    const double target = m + (s - m) * (1 - (1 - g) * (1 - l));
    const double r = context_.paintState().currentEraserRadius;
    // Growth is quicker than shrinking: from 10 towards 20 one sample reaches 14.5, from 20
    // towards 10 it reaches 18.
    return target > r ? r + (target - r) * 0.45 : r + (target - r) * 0.2;
}

void EraserTool::beginEraserPass(QPointF screenPoint, double pressure) {
    if (erasing) {
        // A second press while a pass runs: what was erased so far is kept as one step.
        commitEraserPass();
    }
    BoardPaintState& paint = context_.paintState();
    erasing = true;
    erasedSomething = false;
    strokesBeforeErase = context_.pageContent().strokes.items();
    paint.eraserCursor = screenPoint;
    lastEraserScreenPoint.reset();
    // The radius eases from its current value, so it is set to the smallest size first; otherwise
    // the pass would start from the ring shown while hovering.
    paint.currentEraserRadius = eraserDynamicSize ? std::max(0.28 * eraserSize, 5.0) : eraserSize;
    paint.currentEraserRadius = eraserRadius(screenPoint, pressure, true);
    const QPointF board = context_.screenToBoard(screenPoint);
    lastEraserBoardPoint = board;
    // A segment of no length erases a disc, so a tap without movement works too.
    eraseAlongPath(board, board);
}

void EraserTool::continueEraserPass(QPointF screenPoint, double pressure) {
    if (!erasing) {
        return;
    }
    BoardPaintState& paint = context_.paintState();
    paint.eraserCursor = screenPoint;
    paint.currentEraserRadius = eraserRadius(screenPoint, pressure, false);
    const QPointF board = context_.screenToBoard(screenPoint);
    eraseAlongPath(lastEraserBoardPoint.value_or(board), board);
    lastEraserBoardPoint = board;
}

bool EraserTool::commitEraserPass() {
    if (!erasing) {
        return false;
    }
    // A pass that hit nothing leaves no undo step. The list already holds the result, so the
    // command receives both the snapshot and the present state.
    if (erasedSomething && strokesBeforeErase) {
        ++erasePassCount;
        context_.pushUndo(std::make_unique<ReplaceStrokesCommand>(
            *strokesBeforeErase, context_.pageContent().strokes.items()));
    }
    strokesBeforeErase.reset();
    erasedSomething = false;
    erasing = false;
    return true;
}

void EraserTool::eraseAlongPath(QPointF from, QPointF to) {
    const BoardPaintState& paint = context_.paintState();
    StrokeList& strokes = context_.pageContent().strokes;
    // The radius is in screen pixels and the strokes are in board units: 18 pixels at zoom 2 reach
    // 9 units.
    const double R = paint.currentEraserRadius / paint.zoom;
    const QRectF box = QRectF(from, to).normalized();
    const std::vector<int> candidates =
        queryStrokeIndices(strokeGridIndexFor(strokes), box.adjusted(-R, -R, R, R));
    const auto stamp = [this] { return context_.nextIdStamp(); };
    // Goes from the back because a replacement changes the list's length: putting two pieces at
    // index 5 shifts only what follows it. This relies on the candidate indices being in ascending
    // order.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        const qsizetype i = *it;
        const StrokePtr stroke = strokes.at(i);
        if (stroke->locked || paint.hiddenLayers.contains(stroke->ly) ||
            inputs_.lockedLayers.contains(stroke->ly)) {
            continue;
        }
        const double u = drawnWidth(stroke->width, stroke->style);
        // Half the drawn width is added so that touching the edge of the ink counts, not just its
        // centre line.
        const double D = u * 0.5 + R;
        const QRectF sb = strokeBounds(*stroke);
        const QRectF grown = box.adjusted(-D, -D, D, D);
        if (sb.right() + u <= grown.left() || grown.right() <= sb.left() - u ||
            sb.bottom() + u <= grown.top() || grown.bottom() <= sb.top() - u) {
            continue;
        }
        const auto pieces = splitStrokeByEraser(*stroke, from, to, D, stamp);
        if (!pieces) {
            continue;
        }
        strokeListReplace(strokes, i, eraseWholeStrokes ? QList<StrokePtr>{} : *pieces);
        erasedSomething = true;
    }
}

void EraserTool::hover(QPointF point) {
    BoardPaintState& paint = context_.paintState();
    paint.eraserCursor = point;
    paint.currentEraserRadius = ringRadius();
    context_.notifyChanged(toolTopic);
}

void EraserTool::cancel() {
    // The list is refilled from the snapshot only if the pass changed it.
    if (erasing && erasedSomething && strokesBeforeErase) {
        StrokeList& strokes = context_.pageContent().strokes;
        strokeListClear(strokes);
        strokeListAddAll(strokes, *strokesBeforeErase);
    }
    erasing = false;
    strokesBeforeErase.reset();
    erasedSomething = false;
    context_.paintState().eraserCursor.reset();
}

// Forgets the pass without touching the strokes or the undo history, unlike cancel and
// commitEraserPass.
void EraserTool::reset() {
    erasing = false;
    strokesBeforeErase.reset();
}

}  // namespace velnor
