// Snapping guides: alignment, equal spacing and the grid for moving boxes and resize
// handles, and the boxes a drag snaps to.
#include "editor/snapping.h"

#include "render/geometry.h"
#include "render/stroke_grid_index.h"
#include "render/templates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

namespace velnor {

namespace {

std::array<double, 3> xStops(const QRectF& r) {
    return {r.left(), r.center().x(), r.right()};
}

std::array<double, 3> yStops(const QRectF& r) {
    return {r.top(), r.center().y(), r.bottom()};
}

// The same box with x and y swapped, so the y search is the x search.
QRectF transposed(const QRectF& r) {
    return QRectF(r.y(), r.x(), r.height(), r.width());
}

// The grid correction of `value`, when within `tolerance`.
std::optional<double> gridCorrection(double value, double spacing, double tolerance) {
    if (!(spacing > 0)) {
        return std::nullopt;
    }
    const double w = std::round(value / spacing) * spacing - value;  // half away from zero
    return std::abs(w) <= tolerance ? std::optional<double>(w) : std::nullopt;
}

// The best alignment of any of `stops` with the stops of the candidates: the correction and
// the partner's index. Strictly smaller wins, so ties keep the first found.
template <typename StopsOf>
std::optional<std::pair<double, int>> bestAlignment(std::span<const double> stops,
                                                    const QList<QRectF>& candidates,
                                                    double tolerance, StopsOf stopsOf) {
    std::optional<std::pair<double, int>> best;
    double bestDistance = tolerance + 1;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        for (const double m : stops) {
            for (const double s : stopsOf(candidates[i])) {
                const double diff = s - m;
                if (std::abs(diff) <= tolerance && std::abs(diff) < bestDistance) {
                    best = {diff, int(i)};
                    bestDistance = std::abs(diff);
                }
            }
        }
    }
    return best;
}

bool overlapsWithArea(const QRectF& a, const QRectF& b) {
    return std::max(a.left(), b.left()) < std::min(a.right(), b.right()) &&
           std::max(a.top(), b.top()) < std::min(a.bottom(), b.bottom());
}

double squaredDistance(QPointF a, QPointF b) {
    const QPointF d = a - b;
    return d.x() * d.x() + d.y() * d.y();
}

}  // namespace

std::optional<SnapCandidate> equalSpacingSnap(const QRectF& box, const QList<QRectF>& candidates,
                                              bool alongX, double tolerance) {
    const QRectF m = alongX ? box : transposed(box);
    const double o = m.width();
    // The neighbours in M's band, nearest first; a tie keeps the one found first.
    const QRectF* l1 = nullptr;
    const QRectF* l2 = nullptr;
    const QRectF* r1 = nullptr;
    const QRectF* r2 = nullptr;
    std::vector<QRectF> band;
    band.reserve(std::size_t(candidates.size()));
    for (const QRectF& c : candidates) {
        const QRectF t = alongX ? c : transposed(c);
        if (t.top() < m.bottom() && t.bottom() > m.top()) {
            band.push_back(t);
        }
    }
    if (band.empty()) {
        return std::nullopt;
    }
    for (const QRectF& c : band) {
        if (c.right() <= m.left() + tolerance) {
            if (!l1 || c.right() > l1->right()) {
                l2 = l1;
                l1 = &c;
            } else if (!l2 || c.right() > l2->right()) {
                l2 = &c;
            }
        } else if (c.left() >= m.right() - tolerance) {
            if (!r1 || c.left() < r1->left()) {
                r2 = r1;
                r1 = &c;
            } else if (!r2 || c.left() < r2->left()) {
                r2 = &c;
            }
        }
    }

    std::optional<SnapCandidate> best;
    double bestDistance = tolerance + 1;
    const auto consider = [&](double gap, double target, std::pair<double, double> first,
                              std::pair<double, double> second) {
        if (gap < 0) {
            return;
        }
        const double diff = target - m.left();
        if (std::abs(diff) <= tolerance && std::abs(diff) < bestDistance) {
            best = SnapCandidate{diff, {first, second}};
            bestDistance = std::abs(diff);
        }
    };
    if (l1 && r1) {
        const double gap = (r1->left() - l1->right() - o) / 2;
        const double target = l1->right() + gap;
        consider(gap, target, {l1->right(), target}, {target + o, r1->left()});
    }
    if (l1 && l2) {
        const double gap = l1->left() - l2->right();
        const double target = l1->right() + gap;
        consider(gap, target, {l2->right(), l1->left()}, {l1->right(), target});
    }
    if (r1 && r2) {
        const double gap = r2->left() - r1->right();
        const double target = r1->left() - gap - o;
        consider(gap, target, {target + o, r1->left()}, {r1->right(), r2->left()});
    }
    return best;
}

SnapResult snapToGuides(const QRectF& box, QPointF offset, const QList<QRectF>& candidates,
                        double zoom, double gridSpacing) {
    const double t = kSnapTolerancePx / zoom;
    const double e = kSnapGuideReachPx / zoom;
    const QRectF m = box.translated(offset);

    const std::array<double, 3> mx = xStops(m);
    const std::array<double, 3> my = yStops(m);
    const auto xPartner = bestAlignment(mx, candidates, t, xStops);
    const auto yPartner = bestAlignment(my, candidates, t, yStops);

    double dx = 0;
    double dy = 0;
    QList<std::pair<double, double>> xSpans;
    QList<std::pair<double, double>> ySpans;
    if (xPartner) {
        dx = xPartner->first;
    } else if (const auto spacing = equalSpacingSnap(m, candidates, true, t)) {
        dx = spacing->distance;
        xSpans = spacing->spans;
    } else if (const auto grid = gridCorrection(m.left(), gridSpacing, t)) {
        dx = *grid;
    }
    if (yPartner) {
        dy = yPartner->first;
    } else if (const auto spacing = equalSpacingSnap(m.translated(dx, 0), candidates, false, t)) {
        dy = spacing->distance;
        ySpans = spacing->spans;
    } else if (const auto grid = gridCorrection(m.top(), gridSpacing, t)) {
        dy = *grid;
    }

    SnapResult result{offset + QPointF(dx, dy), {}};
    const QRectF f = box.translated(result.value);
    for (const auto& [from, to] : xSpans) {
        result.guides.append(SnapGuide{false, f.center().y(), from, to, true});
    }
    for (const auto& [from, to] : ySpans) {
        result.guides.append(SnapGuide{true, f.center().x(), from, to, true});
    }
    // One alignment guide at each of the partner's stops that F now shares, reaching past
    // both boxes.
    const auto alignmentGuides = [&](bool vertical, const QRectF& p) {
        const auto stopsOf = vertical ? xStops : yStops;
        const double from = vertical ? std::min(f.top(), p.top()) : std::min(f.left(), p.left());
        const double to =
            vertical ? std::max(f.bottom(), p.bottom()) : std::max(f.right(), p.right());
        for (const double fs : stopsOf(f)) {
            for (const double ps : stopsOf(p)) {
                if (std::abs(fs - ps) < 0.01) {
                    result.guides.append(SnapGuide{vertical, ps, from - e, to + e, false});
                }
            }
        }
    };
    if (xPartner) {
        alignmentGuides(true, candidates[xPartner->second]);
    }
    if (yPartner) {
        alignmentGuides(false, candidates[yPartner->second]);
    }
    return result;
}

SnapResult snapResizePoint(QPointF point, const QRectF& start, const QList<QRectF>& candidates,
                           bool snapX, bool snapY, double zoom, double gridSpacing) {
    const double t = kSnapTolerancePx / zoom;
    const double e = kSnapGuideReachPx / zoom;
    const std::array<double, 1> px{point.x()};
    const std::array<double, 1> py{point.y()};
    std::optional<std::pair<double, int>> xPartner;
    std::optional<std::pair<double, int>> yPartner;
    if (snapX) {
        xPartner = bestAlignment(px, candidates, t, xStops);
    }
    if (snapY) {
        yPartner = bestAlignment(py, candidates, t, yStops);
    }
    double x = point.x();
    double y = point.y();
    if (xPartner) {
        x += xPartner->first;
    } else if (snapX) {
        x += gridCorrection(x, gridSpacing, t).value_or(0);
    }
    if (yPartner) {
        y += yPartner->first;
    } else if (snapY) {
        y += gridCorrection(y, gridSpacing, t).value_or(0);
    }

    SnapResult result{QPointF(x, y), {}};
    if (xPartner) {
        const QRectF& p = candidates[xPartner->second];
        result.guides.append(SnapGuide{true, x, std::min({start.top(), y, p.top()}) - e,
                                       std::max({start.bottom(), y, p.bottom()}) + e, false});
    }
    if (yPartner) {
        const QRectF& q = candidates[yPartner->second];
        result.guides.append(SnapGuide{false, y, std::min({start.left(), x, q.left()}) - e,
                                       std::max({start.right(), x, q.right()}) + e, false});
    }
    return result;
}

double snapGridSpacing(BoardBackground pageTemplate, double zoom) {
    // The spacings the square grid and dot templates are drawn at.
    switch (pageTemplate) {
        case BoardBackground::grid:
            return adaptiveSpacing(40, 14, 56, zoom);
        case BoardBackground::dots:
            return adaptiveSpacing(40, 18, 72, zoom);
        default:
            return 0;
    }
}

QList<QRectF> snapCandidateBoxes(const PageContent& page, const BoardPaintState& paint,
                                 const BoardElement* transformed,
                                 const std::optional<QRectF>& sourceBox) {
    const double grow = 200 / paint.zoom;
    const auto toBoard = [&](QPointF p) { return (p - paint.panOffset) / paint.zoom; };
    const QRectF visible =
        QRectF(toBoard(QPointF(0, 0)),
               toBoard(QPointF(paint.viewportSize.width(), paint.viewportSize.height())))
            .adjusted(-grow, -grow, grow, grow);

    QList<QRectF> boxes;
    StrokeGridIndex& index = strokeGridIndexFor(page.strokes);
    const QList<StrokePtr>& strokes = page.strokes.items();
    for (const int i : queryStrokeIndices(index, visible)) {
        const Stroke& stroke = *strokes[i];
        if (paint.selectedStrokeIds.contains(stroke.id)) {
            continue;
        }
        const double half = drawnWidth(stroke.width, stroke.style) / 2;
        const QRectF box = strokeBounds(stroke).adjusted(-half, -half, half, half);
        if (overlapsWithArea(box, visible)) {
            boxes.append(box);
        }
    }
    for (const ElementPtr& element : page.elements) {
        if (element.get() == transformed || paint.selectedElementIds.contains(element->id)) {
            continue;
        }
        const QRectF box = elementRotatedBounds(*element).normalized();
        if (overlapsWithArea(box, visible)) {
            boxes.append(box);
        }
    }
    if (boxes.size() > kMaxSnapCandidates) {
        const QPointF centre = (sourceBox ? *sourceBox : visible).center();
        std::stable_sort(boxes.begin(), boxes.end(), [&](const QRectF& a, const QRectF& b) {
            return squaredDistance(a.center(), centre) < squaredDistance(b.center(), centre);
        });
        boxes.resize(kMaxSnapCandidates);
    }
    return boxes;
}

}  // namespace velnor
