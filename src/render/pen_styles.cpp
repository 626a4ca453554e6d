/*
 * Turns a stroke into paint calls, with one painter per pen style chosen by a switch. The painters
 * share one path: paintPrepared rejects strokes with nothing to draw, leaves out non-finite points
 * and brackets the painter's state, then the style derives widths from pressure, speed, tilt or
 * stored values and hands positions, widths and colour to the drawing primitives. Where a width
 * model yields no list, the style falls back to one uniform width or to another model. Pencil and
 * airbrush scatter dots from a generator seeded with the stroke's id, so a repaint places them
 * identically.
 */
#include "render/pen_styles.h"

#include "render/geometry.h"
#include "render/ink_primitives.h"
#include "render/planar_length.h"
#include "render/seeded_random.h"

#include <QColor>

#include <array>
#include <cmath>
#include <numbers>

namespace velnor {

namespace {

// A stroke made ready for painting: its finite points and drawn width.
struct Ink {
    std::vector<StrokePoint> storage;  // used only when some points had to be left out
    // Views either the stroke's own array or `storage`, so an Ink must not outlive its stroke.
    // Moving an Ink keeps the view valid because a moved vector hands over its buffer; a copy
    // would still view the source's buffer.
    std::span<const StrokePoint> points;
    std::vector<QPointF> positions;
    double a = 0;
};

std::optional<Ink> prepare(const Stroke& stroke) {
    Ink ink;
    ink.a = drawnWidth(stroke.width, stroke.style);
    // The negated comparison also rejects a NaN width, which `ink.a <= 0` would let through.
    if (!(ink.a > 0) || !std::isfinite(ink.a) || stroke.points.isEmpty()) {
        return std::nullopt;
    }
    auto finite = [](const StrokePoint& pt) { return std::isfinite(pt.x) && std::isfinite(pt.y); };
    ink.points =
        std::span<const StrokePoint>(stroke.points.constData(), std::size_t(stroke.points.size()));
    // Points are copied only when at least one has to go; otherwise the span stays on the stroke's
    // own array.
    if (!std::all_of(ink.points.begin(), ink.points.end(), finite)) {
        std::copy_if(ink.points.begin(), ink.points.end(), std::back_inserter(ink.storage), finite);
        if (ink.storage.empty()) {
            return std::nullopt;
        }
        ink.points = ink.storage;
    }
    ink.positions.reserve(ink.points.size());
    for (const StrokePoint& pt : ink.points) {
        ink.positions.emplace_back(pt.x, pt.y);
    }
    return ink;
}

// Runs `paint` with anti-aliasing on when the stroke has anything to paint.
template <typename Fn>
void paintPrepared(QPainter& p, const Stroke& stroke, Fn&& paint) {
    const std::optional<Ink> ink = prepare(stroke);
    if (!ink) {
        return;
    }
    // The save and restore pair keeps the anti-aliasing hint, and whatever `paint` sets, from
    // reaching the caller's later drawing.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    paint(*ink);
    p.restore();
}

QRectF grownBounds(const Stroke& stroke, double by) {
    return strokeBounds(stroke).adjusted(-by, -by, by, by);
}

// With a width list each segment gets its own width and only the paint's colour and blur count;
// without one the stroke is a single smooth path of paint.width.
void segmentsOrSmooth(QPainter& p, const Ink& ink, const std::optional<WidthList>& widths,
                      const Paint& paint, const Stroke& stroke) {
    if (widths) {
        paintVariableWidthSegments(p, ink.positions, *widths, paint, stroke.ce, stroke.cs);
    } else {
        paintSmoothPath(p, ink.positions, paint);
    }
}

Argb hueColor(double hue) {
    if (!std::isfinite(hue)) {
        hue = 0;
    }
    // fromHsvF takes the hue as a fraction of a turn, hence the division of degrees by 360. The
    // check above matters when a running length overflows to infinity, since fmod then returns
    // NaN.
    return QColor::fromHsvF(float(hue / 360), 0.9f, 1.0f).rgba();
}

// Each channel moved `share` of the way to white.
Argb towardsWhite(Argb color, double share) {
    auto channel = [&](int shift) {
        const double c = double((color >> shift) & 0xFF);
        // A channel of 55 with a share of 0.75 becomes 55 + 200 * 0.75 = 205; 255 stays 255.
        return Argb(std::lround(c + (255 - c) * share)) << shift;
    };
    return (color & 0xFF000000) | channel(16) | channel(8) | channel(0);
}

}  // namespace

void paintStroke(QPainter& p, const Stroke& stroke, Argb ink) {
    // There is no default case, so a new style needs its own case here or its strokes paint
    // nothing. Rainbow is the one style that is not given the ink colour.
    switch (stroke.style) {
        case StrokeStyle::ballpoint:
            return paintBallpointStroke(p, stroke, ink);
        case StrokeStyle::fountain:
            return paintFountainStroke(p, stroke, ink);
        case StrokeStyle::calligraphy:
            return paintCalligraphyStroke(p, stroke, ink);
        case StrokeStyle::pencil:
            return paintPencilStroke(p, stroke, ink);
        case StrokeStyle::rainbow:
            return paintRainbowStroke(p, stroke);
        case StrokeStyle::neon:
            return paintNeonStroke(p, stroke, ink);
        case StrokeStyle::marker:
            return paintMarkerStroke(p, stroke, ink);
        case StrokeStyle::chisel:
            return paintChiselStroke(p, stroke, ink);
        case StrokeStyle::softBrush:
            return paintSoftBrushStroke(p, stroke, ink);
        case StrokeStyle::inkBrush:
            return paintInkBrushStroke(p, stroke, ink);
        case StrokeStyle::airbrush:
            return paintAirbrushStroke(p, stroke, ink);
    }
}

void paintBallpointStroke(QPainter& p, const Stroke& stroke, Argb ink) {
    paintPrepared(p, stroke, [&](const Ink& in) {
        segmentsOrSmooth(p, in, pressureWidths(in.points, in.a), strokePaint(ink, in.a), stroke);
    });
}

void paintFountainStroke(QPainter& p, const Stroke& stroke, Argb ink) {
    paintPrepared(p, stroke, [&](const Ink& in) {
        std::optional<WidthList> widths = storedPointWidths(in.points);
        // Widths stored with the points take precedence. Otherwise full speed takes 55 % off the
        // width, 0.3 a is the floor, and each new width counts 40 % against 60 % of the one
        // before.
        if (!widths) {
            widths = pressureSpeedWidths(in.points, in.a, 0.3, 0.55, 0.4);
        }
        paintVariableWidthSegments(p, in.positions, *widths, strokePaint(ink, in.a), stroke.ce,
                                   stroke.cs);
    });
}

void paintCalligraphyStroke(QPainter& p, const Stroke& stroke, Argb ink) {
    paintPrepared(p, stroke, [&](const Ink& in) {
        const double half = std::numbers::sqrt2 / 2;  // cos 45° = sin 45°
        // Half the nib as a vector, 0.75 a long and pointing up to the right in Qt's y-down
        // coordinates. Lines along that diagonal come out thinnest and lines across it up to 1.5 a
        // wide, before pressure scales them.
        const QPointF nib(half * 0.75 * in.a, -half * 0.75 * in.a);
        paintNibRibbon(p, in.positions, nib, ink, in.a, pressureWidths(in.points, in.a));
    });
}

std::vector<QPointF> pencilGrain(const Stroke& stroke, std::span<const StrokePoint> points,
                                 const std::optional<WidthList>& widths, double a) {
    // A list of another length cannot be matched to the points by index, so every dot then uses
    // `a`.
    const bool useWidths = widths && widths->size() == points.size();
    SeededRandom random(idHash(stroke.id));
    std::vector<QPointF> dots;
    dots.reserve(points.size() * 3);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double r = useWidths ? (*widths)[i] : a;
        for (int d = 0; d < 3; ++d) {
            // Angle first, then distance: each draw has its own statement, which settles their
            // order. Reordering the draws or adding one moves the grain of strokes already on the
            // page.
            const double theta = 2 * std::numbers::pi * random.nextUnit();
            const double dist = random.nextUnit() * r * 0.5;
            dots.emplace_back(points[i].x + dist * std::cos(theta),
                              points[i].y + dist * std::sin(theta));
        }
    }
    return dots;
}

void paintPencilStroke(QPainter& p, const Stroke& stroke, Argb ink) {
    paintPrepared(p, stroke, [&](const Ink& in) {
        const double a = in.a;
        // Tilt widens the pressure widths, or `a` where pressure is steady. The result is empty
        // only when the stroke has neither varying pressure nor tilt.
        const std::optional<WidthList> widths =
            tiltWidths(in.points, pressureWidths(in.points, a), a);
        if (!widths) {
            paintSmoothPath(p, in.positions, strokePaint(colorWithOpacity(ink, 0.5), 0.8 * a));
        } else {
            // The segments use the unfaded ink and the layer carries the half opacity, so
            // overlapping round caps are not faded one by one and do not show as darker spots. The
            // widest segment is 1.35 * 1.8 * 0.8 = 1.944 a, reaching 0.972 a from its centre line,
            // which the 2 a + 4 margin covers.
            paintLayer(p, grownBounds(stroke, 2 * a + 4), {128.0 / 255, BlendMode::sourceOver},
                       [&](QPainter& layer) {
                           paintVariableWidthSegments(
                               layer, in.positions, scaleWidths(*widths, 0.8),
                               strokePaint(ink, 0.8 * a), stroke.ce, stroke.cs);
                       });
        }
        // The grain goes on after the line so that it stays visible on top. The floor of 0.8 takes
        // over for drawn widths below about 3.6.
        drawRoundDots(p, pencilGrain(stroke, in.points, widths, a), std::max(0.22 * a, 0.8),
                      colorWithOpacity(ink, 0.65));
    });
}

void paintRainbowStroke(QPainter& p, const Stroke& stroke) {
    paintPrepared(p, stroke, [&](const Ink& in) {
        // A single point has no length for the hue to follow, so it becomes a dot in the starting
        // hue.
        if (in.positions.size() == 1) {
            const std::array<double, 1> dot{in.a};
            fillRoundSegments(p, in.positions, dot, hueColor(0));
            return;
        }
        std::vector<QPointF> points;
        WidthList widths;
        if (const std::optional<WidthList> w = pressureWidths(in.points, in.a)) {
            ResampledPoints r = resampleWithWidths(in.positions, *w);
            points = std::move(r.points);
            widths = std::move(r.widths);
        } else {
            // `widths` stays empty here, and the loop below reads that as a uniform width of in.a.
            points = catmullRomResample(in.positions);
        }
        double length = 0;
        for (std::size_t k = 1; k < points.size(); ++k) {
            // The length grows before the piece is painted, so its colour belongs to its end. The
            // hue advances 0.8 degrees per unit: a piece ending at 100 units has hue 80, and the
            // colours repeat every 450 units.
            length +=
                planarLength(points[k].x() - points[k - 1].x(), points[k].y() - points[k - 1].y());
            const std::array<QPointF, 2> segment{points[k - 1], points[k]};
            const std::array<double, 1> width{widths.empty() ? in.a
                                                             : (widths[k - 1] + widths[k]) / 2};
            fillRoundSegments(p, segment, width, hueColor(std::fmod(0.8 * length, 360)));
        }
    });
}

void paintNeonStroke(QPainter& p, const Stroke& stroke, Argb ink) {
    paintPrepared(p, stroke, [&](const Ink& in) {
        const double a = in.a;
        const std::optional<WidthList> widths = pressureWidths(in.points, a);
        const double sigma = std::max(0.9 * a, 1.0);
        const Argb core = towardsWhite(ink, 0.75);
        // In both branches the wide blurred glow is painted before the narrow pale core, which it
        // would otherwise cover.
        if (!widths) {
            Paint glow = strokePaint(colorWithOpacity(ink, 0.85), 2.4 * a);
            glow.blur = sigma;
            paintSmoothPath(p, in.positions, glow);
            paintSmoothPath(p, in.positions, strokePaint(core, 0.7 * a));
            return;
        }
        // 217 / 255 is about 0.85, the glow opacity of the uniform branch. Here the layer holds
        // it, while the segments inside use the ink as given.
        paintLayer(p, grownBounds(stroke, 4 * a + 8), {217.0 / 255, BlendMode::sourceOver},
                   [&](QPainter& layer) {
                       Paint glow = strokePaint(ink, 2.4 * a);
                       glow.blur = sigma;
                       paintVariableWidthSegments(layer, in.positions, scaleWidths(*widths, 2.4),
                                                  glow, stroke.ce, stroke.cs);
                   });
        paintVariableWidthSegments(p, in.positions, scaleWidths(*widths, 0.7),
                                   strokePaint(core, 0.7 * a), stroke.ce, stroke.cs);
    });
}

void paintMarkerStroke(QPainter& p, const Stroke& stroke, Argb ink) {
    paintPrepared(p, stroke, [&](const Ink& in) {
        // Passing no base list leaves pressure out: only tilt changes the width, from `a` up to
        // 1.8 a.
        segmentsOrSmooth(p, in, tiltWidths(in.points, std::nullopt, in.a), strokePaint(ink, in.a),
                         stroke);
    });
}

void paintChiselStroke(QPainter& p, const Stroke& stroke, Argb ink) {
    paintPrepared(p, stroke, [&](const Ink& in) {
        // The whole nib is 0.24 a wide and `a` high, so horizontal lines come out about `a` thick
        // and vertical ones about 0.24 a. No width list is passed, so pressure has no effect.
        paintNibRibbon(p, in.positions, QPointF(0.12 * in.a, -0.5 * in.a), ink);
    });
}

void paintSoftBrushStroke(QPainter& p, const Stroke& stroke, Argb ink) {
    paintPrepared(p, stroke, [&](const Ink& in) {
        std::optional<WidthList> widths = storedPointWidths(in.points);
        if (!widths) {
            widths = pressureSpeedWidths(in.points, in.a, 0.35, 0.6, 0.4);
        }
        Paint paint = strokePaint(ink, in.a);
        // The blur never drops below 1, so the segments take the blurred route, which also
        // resamples them more coarsely.
        paint.blur = std::max(0.28 * in.a, 1.0);
        paintVariableWidthSegments(p, in.positions, *widths, paint, stroke.ce, stroke.cs);
    });
}

void paintInkBrushStroke(QPainter& p, const Stroke& stroke, Argb ink) {
    paintPrepared(p, stroke, [&](const Ink& in) {
        std::optional<WidthList> widths = storedPointWidths(in.points);
        if (!widths) {
            // The tapered model applies only when some point lacks a stored width; stored widths
            // are drawn without a further taper.
            widths = inkBrushWidths(in.points, in.a);
        }
        paintVariableWidthSegments(p, in.positions, *widths, strokePaint(ink, in.a), stroke.ce,
                                   stroke.cs);
    });
}

std::vector<QPointF> airbrushSpray(const Stroke& stroke, std::span<const StrokePoint> points,
                                   const std::optional<WidthList>& widths, double a) {
    const bool useWidths = widths && widths->size() == points.size();
    const double half = a / 2;
    auto radiusAt = [&](std::size_t i) { return useWidths ? (*widths)[i] / 2 : half; };
    SeededRandom random(idHash(stroke.id));
    std::vector<QPointF> dots;
    dots.reserve(points.size() * 10);
    int totalSteps = 0;
    for (std::size_t i = 0; i < points.size() && totalSteps < kMaxAirbrushSteps; ++i) {
        const QPointF here(points[i].x, points[i].y);
        // The first point is its own predecessor, so its distance is 0 and it gets one step: a
        // burst of five dots, which also makes a single tap visible.
        const QPointF prev = i == 0 ? here : QPointF(points[i - 1].x, points[i - 1].y);
        const double r = radiusAt(i);
        const double rPrev = i == 0 ? r : radiusAt(i - 1);
        // Step spacing grows with the radius, and the added 0.5 keeps the divisor above zero for
        // very thin strokes. With a = 10 the radius is 5 and the spacing 2.25, so a 20-unit
        // segment takes 9 steps and 45 dots.
        const double raw =
            std::ceil(planarLength(here.x() - prev.x(), here.y() - prev.y()) / (r * 0.35 + 0.5));
        // The value is compared before it is converted, because converting NaN or a huge double to
        // int is undefined. NaN gives 1 step and infinity the segment cap.
        int steps =
            raw > 1 ? (raw < kMaxAirbrushStepsPerSegment ? int(raw) : kMaxAirbrushStepsPerSegment)
                    : 1;
        // The loop condition guarantees at least one step is left in the budget here. The stroke's
        // total therefore stops at 131072 steps, or 655360 dots.
        steps = std::min(steps, kMaxAirbrushSteps - totalSteps);
        totalSteps += steps;
        for (int l = 1; l <= steps; ++l) {
            const double t = double(l) / steps;
            const QPointF centre = prev + (here - prev) * t;
            const double radius = useWidths ? rPrev + (r - rPrev) * t : half;
            for (int d = 0; d < 5; ++d) {
                const double theta = 2 * std::numbers::pi * random.nextUnit();
                const double u2 = random.nextUnit();
                const double u3 = random.nextUnit();
                // Averaging two draws makes dots near the rim rare, since both must be close to 1
                // to reach it.
                const double dist = (u2 + u3) / 2 * radius;
                dots.emplace_back(centre.x() + dist * std::cos(theta),
                                  centre.y() + dist * std::sin(theta));
            }
        }
    }
    return dots;
}

void paintAirbrushStroke(QPainter& p, const Stroke& stroke, Argb ink) {
    paintPrepared(p, stroke, [&](const Ink& in) {
        // With steady pressure no width list results, and the spray keeps a radius of a / 2
        // throughout.
        const std::vector<QPointF> dots =
            airbrushSpray(stroke, in.points, pressureWidths(in.points, in.a), in.a);
        drawRoundDots(p, dots, std::max(0.08 * in.a, 1.0), colorWithOpacity(ink, 0.35));
    });
}

}  // namespace velnor
