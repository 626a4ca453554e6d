// Hold-still shape recognition: the pure recogniser over a table of drawn figures, the
// geometric steps it rests on, and the hold through the controller with manual time.
#include "editor/shape_recognition.h"
#include "editor/shape_fitting.h"

#include "editor/board_controller.h"
#include "editor/ink_tool.h"
#include "support/editor_fixture.h"
#include "support/pointer_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

namespace velnor {
namespace {

using namespace std::chrono_literals;

constexpr double kPi = std::numbers::pi;

double norm(QPointF v) {
    return std::hypot(v.x(), v.y());
}

// ---- test strokes ----

// Points every `step` units along the polyline through `corners` (closed: round the ring and
// back to where it started), beginning `startShare` of the way along. A seed other than 0
// adds a smooth hand-like wobble of 2 to 4 units with a wavelength of about 60.
QList<QPointF> trace(const QList<QPointF>& corners, bool closed, double step, unsigned seed = 0,
                     double startShare = 0) {
    QList<QPointF> ring = corners;
    if (closed) {
        ring.append(corners.first());
    }
    // at[i] is the arc length from the start to vertex i, so at.back() is the whole length. For a
    // closed figure that includes the side back to the first corner.
    std::vector<double> at{0};
    for (qsizetype i = 1; i < ring.size(); ++i) {
        at.push_back(at.back() + norm(ring[i] - ring[i - 1]));
    }
    const double total = at.back();
    // Maps an arc length to a point. On a closed ring the length wraps, so a walk begun at
    // startShare runs past the last corner and ends where it began; on an open path it stops at
    // the final corner.
    auto pointAt = [&](double s) {
        s = closed ? std::fmod(s, total) : std::min(s, total);
        qsizetype i = 1;
        // Finds the first segment whose far end is at or beyond s, with the last segment as the
        // fallback. The first two corners must differ, because s = 0 divides by the length of the
        // first segment.
        while (i < ring.size() - 1 && at[std::size_t(i)] < s) {
            ++i;
        }
        const double t =
            (s - at[std::size_t(i - 1)]) / (at[std::size_t(i)] - at[std::size_t(i - 1)]);
        return ring[i - 1] + (ring[i] - ring[i - 1]) * t;
    };
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> amplitude(2, 4), phase(0, 2 * kPi);
    // With seed 0 both amplitudes are 0, so the phases drawn below have no effect and the points
    // lie on the polyline up to rounding.
    const double ax = seed ? amplitude(random) : 0, ay = seed ? amplitude(random) : 0;
    const double px = phase(random), py = phase(random);
    QList<QPointF> out;
    const double start = startShare * total;
    // The step is cut short at the end so that the last sample lies exactly at total. A length of
    // 300 at step 50 gives 0, 50, ... 300, which is seven points.
    for (double s = 0;; s = std::min(s + step, total)) {
        // The wobble depends on the distance walked rather than on the place, so a wobbly closed
        // stroke generally ends a little away from its first point, as one drawn by hand does.
        const QPointF wobble(ax * std::sin(2 * kPi * s / 60 + px),
                             ay * std::sin(2 * kPi * s / 70 + py));
        out.append(pointAt(start + s) + wobble);
        if (s >= total) {
            break;
        }
    }
    return out;
}

// A dense polyline round an ellipse centred at `centre`, `sweep` degrees from angle 0.
QList<QPointF> ellipseCorners(QPointF centre, double rx, double ry, double rotationDeg,
                              double sweepDeg) {
    const double r = rotationDeg * kPi / 180;
    QList<QPointF> out;
    // One vertex every quarter degree, 1441 for a full turn. A sweep above 360 runs over its own
    // beginning, and one below it leaves a gap.
    for (double d = 0; d <= sweepDeg + 1e-9; d += 0.25) {
        const double a = d * kPi / 180;
        const QPointF p(rx * std::cos(a), ry * std::sin(a));
        out.append(centre + QPointF(p.x() * std::cos(r) - p.y() * std::sin(r),
                                    p.x() * std::sin(r) + p.y() * std::cos(r)));
    }
    return out;
}

// firstDeg is the direction of vertex 0 from the centre. With y growing downwards -90 points
// straight up, so -85 gives a pentagon turned 5° from standing on its base.
QList<QPointF> regularPolygon(int sides, double radius, double firstDeg, QPointF centre) {
    QList<QPointF> out;
    for (int k = 0; k < sides; ++k) {
        const double a = (firstDeg + 360.0 * k / sides) * kPi / 180;
        out.append(centre + QPointF(std::cos(a), std::sin(a)) * radius);
    }
    return out;
}

// The turn is about the first corner, which stays at (300, 300) whatever the angle.
QList<QPointF> rotatedRectangle(double w, double h, double deg) {
    const double r = deg * kPi / 180;
    QList<QPointF> out;
    for (QPointF p : {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)}) {
        out.append(QPointF(300, 300) + QPointF(p.x() * std::cos(r) - p.y() * std::sin(r),
                                               p.x() * std::sin(r) + p.y() * std::cos(r)));
    }
    return out;
}

// Builds a stroke directly, bypassing the controller, so the recogniser gets the coordinates
// unsmoothed and results can be compared to within 1e-9. Capture::capture is the counterpart that
// includes the smoothing.
QList<StrokePoint> asStroke(const QList<QPointF>& points, double pressure = 0.5) {
    QList<StrokePoint> out;
    for (QPointF p : points) {
        out.append(StrokePoint{p.x(), p.y(), pressure});
    }
    return out;
}

QList<QPointF> positions(const QList<StrokePoint>& points) {
    QList<QPointF> out;
    for (const StrokePoint& p : points) {
        out.append(QPointF(p.x, p.y));
    }
    return out;
}

// ---- reading a recognised figure back ----

enum class Kind {
    // Stands for a stroke the recogniser refused. A result that fits no figure listed here reads
    // back as other, so the two failures can be told apart in a test message.
    none,
    line,
    arrow,
    circle,
    ellipse,
    triangle,
    rectangle,
    diamond,
    quad,
    pentagon,
    other
};

// The names are indexed by the enum value, so this array and Kind must keep the same order and
// length.
const char* kindName(Kind k) {
    static const char* names[] = {"none",    "line",     "arrow",     "circle",
                                  "ellipse", "triangle", "rectangle", "diamond",
                                  "quad",    "pentagon", "other"};
    return names[int(k)];
}

// What read() works out from the points of a result alone. The recogniser returns no figure type,
// so the tests judge it by the geometry.
struct Figure {
    Kind kind = Kind::none;
    QList<QPointF> path;
    // In path order, without the repeated closing point of a closed figure. An arrow has its tip
    // in here twice, since the path turns there twice.
    QList<QPointF> corners;  // where the path turns; the ends of an open path
    bool closed = false;
};

// Classifies a result by whether it closes and how many sharp turns it has, then by the finer
// geometry of closed paths with no corners or with four.
Figure read(const std::optional<QList<StrokePoint>>& result) {
    Figure f;
    if (!result) {
        return f;
    }
    f.path = positions(*result);
    const QList<QPointF>& p = f.path;
    // The coordinates are compared one by one because the == of QPointF tolerates small
    // differences, while a closed figure has to end on exactly the point it started from.
    f.closed = p.size() > 2 && p.first().x() == p.last().x() && p.first().y() == p.last().y();
    // Leaves out the repeated end point, so the first corner is not counted twice and the wrapped
    // neighbours below are distinct points.
    const qsizetype n = f.closed ? p.size() - 1 : p.size();
    for (qsizetype i = 0; i < n; ++i) {
        const bool end = !f.closed && (i == 0 || i == n - 1);
        // Points along a side measure about 180° and so do not count. Curves stay above 170° too:
        // on a circle of radius 100 with points 3 apart, each point turns by about 1.7° and
        // measures about 178.3°. The ends of an open path are taken without measuring.
        if (end || cornerAngle(p[(i + n - 1) % n], p[i], p[(i + 1) % n]) < 170) {
            f.corners.append(p[i]);
        }
    }
    const QList<QPointF>& c = f.corners;
    if (!f.closed) {
        // The five corners of an arrow are the tail, the tip, one wing end, the tip again and the
        // other wing end.
        f.kind = c.size() == 2 ? Kind::line : c.size() == 5 ? Kind::arrow : Kind::other;
    } else if (c.isEmpty()) {
        QPointF centre(0, 0);
        // The mean of evenly spaced points on a circle is its centre, which is why the closing
        // point must stay out of the sum: counted twice, it would pull the centre towards itself.
        for (qsizetype i = 0; i < n; ++i) {
            centre += p[i] / double(n);
        }
        double lo = INFINITY, hi = 0;
        for (QPointF q : p) {
            lo = std::min(lo, norm(q - centre));
            hi = std::max(hi, norm(q - centre));
        }
        // A generated circle has equal radii up to rounding, so a spread of one millionth of the
        // radius is enough to tell it from an ellipse.
        f.kind = hi - lo < 1e-6 * hi ? Kind::circle : Kind::ellipse;
    } else if (c.size() == 3) {
        f.kind = Kind::triangle;
    } else if (c.size() == 5) {
        f.kind = Kind::pentagon;
    } else if (c.size() == 4) {
        // Right angles are tested before the diamond, so a square standing on its corner would
        // read as a rectangle.
        bool right = true;
        for (int i = 0; i < 4; ++i) {
            right =
                right && std::abs(cornerAngle(c[(i + 3) % 4], c[i], c[(i + 1) % 4]) - 90) < 1e-6;
        }
        // A diamond needs its first and third corners on one vertical and the other two on one
        // horizontal, compared exactly, so a nearly upright rhombus that was not snapped reads as
        // quad.
        f.kind = right                                          ? Kind::rectangle
                 : c[0].x() == c[2].x() && c[1].y() == c[3].y() ? Kind::diamond
                                                                : Kind::quad;
    } else {
        f.kind = Kind::other;
    }
    return f;
}

void expectNear(QPointF actual, QPointF expected, double tolerance, const char* what) {
    EXPECT_LE(norm(actual - expected), tolerance)
        << what << " at (" << actual.x() << ", " << actual.y() << "), expected (" << expected.x()
        << ", " << expected.y() << ")";
}

// The direction of a-b in degrees, folded into 0..90.
double foldedAngle(QPointF a, QPointF b) {
    // Adding 360 first keeps fmod from returning a negative result. Folding at 90 makes it
    // irrelevant which side comes first or which way it runs: 20°, 110° and -160° all give 20.
    return std::fmod(std::atan2(b.y() - a.y(), b.x() - a.x()) * 180 / kPi + 360, 90);
}

// A board controller whose real ink capture turns board points into a stroke as drawn at
// zoom 1, so test strokes carry the capture's smoothing.
class Capture : protected test::EditorOnManualTime {
public:
    Capture() { controller_.setTool(BoardTool::pen); }
    // Draws the points as one pen gesture and takes the stroke back off the page. The page must be
    // empty beforehand, because the stroke is read from index 0; clearing it afterwards lets the
    // next capture rely on the same.
    QList<StrokePoint> capture(const QList<QPointF>& points) {
        controller_.handlePointerDown(points.first(), 0.5);
        for (qsizetype i = 1; i < points.size(); ++i) {
            controller_.handlePointerMove(points[i], 0.5);
        }
        controller_.handlePointerUp();
        QList<StrokePoint> out = controller_.currentPageStrokes().at(0)->points;
        strokeListClear(controller_.currentPageStrokes());
        return out;
    }
};

class RecognizeTest : public ::testing::Test, protected Capture {};

// Every recognised figure: one pressure, no widths or tilts, points at most S apart, and
// polylines with exactly the points their sides need at that spacing.
void expectWellFormed(const std::optional<QList<StrokePoint>>& result, const Figure& f,
                      double zoom) {
    // Three screen pixels converted to board units and kept within 1.5 to 12: zoom 1 gives 3, zoom
    // 4 would give 0.75 and is raised to 1.5.
    const double spacing = std::clamp(3 / zoom, 1.5, 12.0);
    // The result is dereferenced unchecked, so callers must have ruled out a refused stroke first.
    for (const StrokePoint& p : *result) {
        EXPECT_EQ(p.p, result->first().p);
        EXPECT_FALSE(p.hasWidth());
        EXPECT_FALSE(p.hasTilt());
    }
    for (qsizetype i = 1; i < f.path.size(); ++i) {
        EXPECT_LE(norm(f.path[i] - f.path[i - 1]), spacing + 1e-9);
    }
    // Curves have no corners from which a point count could be derived; only the spacing is
    // checked for them.
    if (f.kind == Kind::circle || f.kind == Kind::ellipse || f.corners.isEmpty()) {
        return;
    }
    // An open path has one side fewer than corners. For an arrow that is four: the shaft, the
    // first wing, the way back to the tip and the second wing.
    const qsizetype sides = f.closed ? f.corners.size() : f.corners.size() - 1;
    // One for the starting point; each side then adds the points after its first corner up to and
    // including the next. A 200-unit line at spacing 3 needs ceil(66.7) = 67 steps, so 68 points.
    qsizetype expected = 1;
    for (qsizetype i = 0; i < sides; ++i) {
        const double side = norm(f.corners[(i + 1) % f.corners.size()] - f.corners[i]);
        expected += std::max(1, int(std::ceil(side / spacing)));
    }
    EXPECT_EQ(f.path.size(), expected);
}

TEST_F(RecognizeTest, FiguresBecomeTheirIdealShapesOrStayAsDrawn) {
    // A row without a check is judged by its kind, closure and point layout alone. The zoom
    // matters only for rows that set it.
    struct Row {
        std::string name;
        QList<StrokePoint> stroke;
        Kind kind;
        std::function<void(const Figure&)> check = {};
        double zoom = 1;
    };
    const double tan3 = std::tan(3 * kPi / 180), tan5 = std::tan(5 * kPi / 180);
    // Draws the whole arrow in one go: along the shaft to (300, 0), out to the first wing end,
    // back through the tip and out to the second.
    auto arrow = [&](QPointF wing1, QPointF wing2) {
        return asStroke(trace({{0, 0}, {300, 0}, wing1, {300, 0}, wing2}, false, 1));
    };
    // Both wings are 60 long and 30° off the shaft: 300 - 60 cos 30° = 248.04 and 60 sin 30° = 30.
    // The refused row further down stretches one of them to 130, more than twice the other.
    const QPointF upperWing(248.04, -30), lowerWing(248.04, 30);
    const QList<QPointF> rhombus{{100, 0}, {200, 60}, {100, 120}, {0, 60}};
    const QList<QPointF> parallelogram{{0, 0}, {200, 0}, {260, 120}, {60, 120}};
    const QList<QPointF> triangle{{0, 150}, {100, 0}, {200, 150}};
    const QList<QPointF> square30{{0, 0}, {30, 0}, {30, 30}, {0, 30}};
    // Captured once and used by two rows, so the zoom is the only thing that differs between the
    // refusal at 1 and the rectangle at 2.
    const QList<StrokePoint> smallSquare = capture(trace(square30, true, 1));

    // Alignment is checked exactly, because snapped sides must share their coordinate, while the
    // size has 8 units of room for wobble and smoothing. The 5° row expects the bounding box of
    // the turned rectangle, 200 cos 5° + 120 sin 5° = 209.7 wide and 137.0 high, rather than 200 x
    // 120.
    auto axisAligned = [](QSizeF size) {
        return [size](const Figure& f) {
            const QList<QPointF>& c = f.corners;
            ASSERT_EQ(c.size(), 4);
            EXPECT_EQ(c[0].y(), c[1].y());
            EXPECT_EQ(c[2].y(), c[3].y());
            EXPECT_EQ(c[0].x(), c[3].x());
            EXPECT_EQ(c[1].x(), c[2].x());
            EXPECT_NEAR(std::abs(c[1].x() - c[0].x()), size.width(), 8);
            EXPECT_NEAR(std::abs(c[3].y() - c[0].y()), size.height(), 8);
        };
    };
    // Looks for the nearest found corner to each expected one, so neither the starting corner nor
    // the drawing direction matters. The arguments are captured by value because the check runs
    // after the table has been built.
    auto cornersNear = [](QList<QPointF> expected, double tolerance) {
        return [expected, tolerance](const Figure& f) {
            ASSERT_EQ(f.corners.size(), expected.size());
            for (QPointF e : expected) {
                double best = INFINITY;
                for (QPointF c : f.corners) {
                    best = std::min(best, norm(c - e));
                }
                EXPECT_LE(best, tolerance) << "no corner near (" << e.x() << ", " << e.y() << ")";
            }
        };
    };

    // Rows using asStroke get exact points and can be checked tightly; rows using capture go
    // through the controller while the table is being built and carry its smoothing. Different
    // seeds give the wobbly rows different wobbles. The last argument of trace moves the start:
    // 0.05 of a pentagon's ring is a quarter of one of its five sides.
    std::vector<Row> rows{
        {"a line 3° off the horizontal becomes horizontal at its mean y",
         asStroke(trace({{0, 0}, {200, 200 * tan3}}, false, 1 / std::cos(3 * kPi / 180))),
         Kind::line,
         [&](const Figure& f) {
             EXPECT_EQ(f.path.size(), 68);
             EXPECT_EQ(f.path.first().y(), f.path.last().y());
             // The line rises from 0 to 200 tan 3° = 10.48, so its mean height is 5.24. The next
             // check states the same as a plain number.
             EXPECT_NEAR(f.path.first().y(), 100 * tan3, 1e-9);
             EXPECT_NEAR(f.path.first().y(), 5.24, 0.005);
         }},
        {"a line 5° off stays slanted with its ends",
         asStroke(trace({{0, 0}, {200, 200 * tan5}}, false, 1 / std::cos(5 * kPi / 180))),
         Kind::line,
         [&](const Figure& f) {
             // At 5° the line is beyond the snap, so both ends must stay where they were drawn.
             expectNear(f.path.first(), {0, 0}, 1e-9, "start");
             expectNear(f.path.last(), {200, 200 * tan5}, 1e-9, "end");
         }},
        {"a wobbly straight stroke is a line", capture(trace({{0, 0}, {0, 300}}, false, 2, 7)),
         Kind::line, [](const Figure& f) { EXPECT_EQ(f.path.first().x(), f.path.last().x()); }},
        {"a half circle is an open curve",
         asStroke(trace(ellipseCorners({0, 0}, 100, 100, 0, 180), false, 1)), Kind::none},
        {"a shaft continued into its head is an arrow", arrow(upperWing, lowerWing), Kind::arrow,
         [](const Figure& f) {
             // The tail and the tip must be where they were drawn, up to rounding, while the wing
             // ends may be off by a hundredth of a unit.
             expectNear(f.corners[0], {0, 0}, 1e-9, "tail");
             expectNear(f.corners[1], {300, 0}, 1e-9, "tip");
             expectNear(f.corners[2], {248.04, -30}, 0.01, "first end");
             expectNear(f.corners[3], {300, 0}, 1e-9, "tip again");
             expectNear(f.path.last(), {248.04, 30}, 0.01, "last end");
         }},
        {"a wobbly arrow drawn upwards",
         capture(trace({{400, 400}, {400, 100}, {370, 150}, {400, 100}, {430, 150}}, false, 1, 3)),
         Kind::arrow,
         [](const Figure& f) {
             // The equality is exact although the stroke wobbles by up to 4 units, so it holds
             // only if the shaft was really snapped.
             EXPECT_EQ(f.corners[0].x(), f.corners[1].x()) << "the shaft snaps upright";
         }},
        {"a second wing 130 long is no arrowhead",
         arrow(upperWing, QPointF(300, 0) + (lowerWing - QPointF(300, 0)) * (130.0 / 60)),
         Kind::none},
        {"both wings above the shaft are no arrowhead", arrow(upperWing, {260, -50}), Kind::none},
        {"a circle drawn over 365° is a circle starting where the stroke did",
         capture(trace(ellipseCorners({300, 300}, 100, 100, 0, 365), false, 1)), Kind::circle,
         [](const Figure& f) {
             QPointF centre(0, 0);
             // Starts at 1 because the first and last points coincide and would otherwise weigh
             // double in the mean.
             for (qsizetype i = 1; i < f.path.size(); ++i) {
                 centre += f.path[i] / double(f.path.size() - 1);
             }
             const double r = norm(f.path.first() - centre);
             EXPECT_GT(r, 99);
             EXPECT_LT(r, 100) << "the smoothing cuts inside";
             // The circumference is divided into steps of at most 3 and the start is repeated at
             // the end. A radius of 99.8 gives 627.06 / 3 = 209.02, so 210 steps and 211 points.
             EXPECT_EQ(f.path.size(), int(std::ceil(r * 2 * kPi / 3)) + 1);
             // A cross product of zero means that the two directions from the centre are parallel.
             // It grows with the square of the radius, hence the tolerance scaled by r * r.
             const QPointF start = f.path.first() - centre, drawn = QPointF(400, 300) - centre;
             EXPECT_NEAR(start.x() * drawn.y() - start.y() * drawn.x(), 0, 1e-9 * r * r)
                 << "at the angle of the first point";
         }},
        {"a wobbly circle",
         capture(trace(ellipseCorners({300, 300}, 100, 100, 0, 370), false, 1, 11)), Kind::circle,
         [](const Figure& f) { EXPECT_NEAR(norm(f.path.first() - QPointF(300, 300)), 100, 6); }},
        {"an ellipse 150 x 80 turned 30° stays an ellipse",
         capture(trace(ellipseCorners({300, 300}, 150, 80, 30, 362), false, 1)), Kind::ellipse,
         [](const Figure& f) {
             // The point farthest from the centre gives the long half axis and its direction, the
             // nearest distance the short one. Either end of the long axis may turn out farthest,
             // so the angle is folded at 180: 210° counts as 30°.
             QPointF far = f.path.first();
             double lo = INFINITY;
             for (QPointF p : f.path) {
                 if (norm(p - QPointF(300, 300)) > norm(far - QPointF(300, 300))) {
                     far = p;
                 }
                 lo = std::min(lo, norm(p - QPointF(300, 300)));
             }
             EXPECT_NEAR(norm(far - QPointF(300, 300)), 150, 3);
             EXPECT_NEAR(lo, 80, 3);
             EXPECT_NEAR(std::fmod(std::atan2(far.y() - 300, far.x() - 300) * 180 / kPi + 360, 180),
                         30, 2);
         }},
        {"a three-quarter loop is left as drawn",
         capture(trace(ellipseCorners({300, 300}, 100, 100, 0, 270), false, 1, 2)), Kind::none},
        {"a rectangle turned 5° comes out axis-aligned",
         capture(trace(rotatedRectangle(200, 120, 5), true, 1, 21, 0.3)), Kind::rectangle,
         axisAligned({200 * std::cos(5 * kPi / 180) + 120 * std::sin(5 * kPi / 180),
                      200 * std::sin(5 * kPi / 180) + 120 * std::cos(5 * kPi / 180)})},
        {"a rectangle turned 20° keeps its turn",
         capture(trace(rotatedRectangle(200, 120, 20), true, 1, 22, 0.3)), Kind::rectangle,
         [](const Figure& f) { EXPECT_NEAR(foldedAngle(f.corners[0], f.corners[1]), 20, 1); }},
        {"a rhombus becomes the upright diamond", capture(trace(rhombus, true, 1, 31, 0.1)),
         Kind::diamond, cornersNear(rhombus, 4)},
        {"a leaning parallelogram stays a quadrilateral",
         capture(trace(parallelogram, true, 1, 32, 0.6)), Kind::quad,
         cornersNear(parallelogram, 6)},
        {"a triangle keeps its fitted corners", capture(trace(triangle, true, 1, 33, 0.2)),
         Kind::triangle, cornersNear(triangle, 6)},
        {"a concave dart is no figure",
         capture(trace({{0, 0}, {200, 100}, {0, 200}, {80, 100}}, true, 1, 34)), Kind::none},
        {"an L has six corners and is no figure",
         capture(trace({{0, 0}, {200, 0}, {200, 100}, {100, 100}, {100, 200}, {0, 200}}, true, 1,
                       35, 0.05)),
         Kind::none},
        {"a regular hexagon is round enough to be a circle",
         capture(trace(regularPolygon(6, 100, 0, {300, 300}), true, 1)), Kind::circle},
        {"an exact regular pentagon turned 5° stands on its base",
         asStroke(trace(regularPolygon(5, 100, -85, {300, 300}), true, 1)), Kind::pentagon,
         [](const Figure& f) {
             QPointF centre(0, 0);
             for (QPointF c : f.corners) {
                 centre += c / 5;
             }
             // An upright pentagon has its first corner directly above the centre, which with y
             // growing downwards means the same x and a smaller y. Equal distances for the other
             // corners are checked after that.
             EXPECT_NEAR(f.corners[0].x(), centre.x(), 1e-9) << "a vertex straight up";
             EXPECT_LT(f.corners[0].y(), centre.y());
             for (QPointF c : f.corners) {
                 EXPECT_NEAR(norm(c - centre), norm(f.corners[0] - centre), 1e-9);
             }
         }},
        {"an exact regular pentagon begun a quarter along a side is round enough for a circle",
         asStroke(trace(regularPolygon(5, 100, -85, {300, 300}), true, 1, 0, 0.05)), Kind::circle},
        {"a 30-unit square is too small on screen at zoom 1", smallSquare, Kind::none},
        {"the same square at zoom 2 is a rectangle", smallSquare, Kind::rectangle,
         axisAligned({30, 30}), 2},
    };
    // A wobbly rectangle, started mid-side or at a corner, sampled finely or coarsely.
    for (double startShare : {0.0, 0.13}) {
        // Two starts, three steps and three seeds make 18 rows. A start of 0.13 lies 83.2 units
        // along the 640-unit ring, on the first long side. At step 6 the stroke has about 108
        // points instead of 641.
        for (double step : {1.0, 3.0, 6.0}) {
            for (unsigned seed : {41u, 42u, 43u}) {
                rows.push_back(
                    {"rectangle started at " + std::to_string(startShare) + ", step " +
                         std::to_string(step) + ", seed " + std::to_string(seed),
                     capture(trace(rotatedRectangle(200, 120, 0), true, step, seed, startShare)),
                     Kind::rectangle, axisAligned({200, 120})});
            }
        }
    }

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = recognizeShape(row.stroke, row.zoom);
        const Figure f = read(result);
        // Comparing names makes a failure readable; the std::string makes it a comparison of text
        // rather than of pointers. The assertion ends the test because the checks below rely on
        // the right kind, for instance when they index corners.
        ASSERT_EQ(kindName(f.kind), std::string(kindName(row.kind)));
        // A refused stroke has no points to examine, and expectWellFormed would dereference an
        // empty result.
        if (row.kind == Kind::none) {
            continue;
        }
        expectWellFormed(result, f, row.zoom);
        const bool closed = row.kind != Kind::line && row.kind != Kind::arrow;
        EXPECT_EQ(f.closed, closed);
        if (row.check) {
            row.check(f);
        }
    }
}

TEST_F(RecognizeTest, EightPointsAndFortyScreenPixelsAtLeast) {
    const QList<QPointF> seven = trace({{0, 0}, {300, 0}}, false, 50);
    QList<QPointF> sevenAfterThinning = seven;
    // Makes eight points, but the new one is 0.7 px from the first at zoom 1 and is thinned out,
    // leaving seven. At zoom 2 the gap is 1.4 px and all eight count.
    sevenAfterThinning.insert(1, QPointF(0.7, 0));
    struct Row {
        const char* name;
        QList<QPointF> points;
        double zoom;
        bool recognised;
    };
    // The length limit is in screen pixels too: 39 and 40 units at zoom 1 sit on either side of
    // it, and 20 units at zoom 2 just reach it.
    const Row rows[] = {
        {"seven points", seven, 1, false},
        {"eight points", trace({{0, 0}, {300, 0}}, false, 300.0 / 7), 1, true},
        {"eight points, one within 0.75 px of the one before", sevenAfterThinning, 1, false},
        {"the same within 0.75 px only at zoom 2", sevenAfterThinning, 2, true},
        {"39 px long", trace({{0, 0}, {39, 0}}, false, 1), 1, false},
        {"40 px long", trace({{0, 0}, {40, 0}}, false, 1), 1, true},
        {"20 units at zoom 2", trace({{0, 0}, {20, 0}}, false, 1), 2, true},
        {"all on one spot", QList<QPointF>(20, QPointF(5, 5)), 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(recognizeShape(asStroke(row.points), row.zoom).has_value(), row.recognised);
    }
}

TEST_F(RecognizeTest, PressureIsTheClampedMeanAndSpacingFollowsTheZoom) {
    const QList<QPointF> line = trace({{0, 0}, {400, 0}}, false, 1);
    struct Row {
        double pressure, zoom;
        double outPressure;
        qsizetype points;
    };
    // The line is 400 long, so the counts are ceil(400 / 3) + 1 = 135, ceil(400 / 1.5) + 1 = 268
    // and ceil(400 / 12) + 1 = 35. A pressure of 0.1 is raised to 0.3, while 0.6 and 1.0 pass
    // unchanged.
    const Row rows[] = {
        {0.1, 1, 0.3, 135},   // S = 3
        {0.6, 4, 0.6, 268},   // S = 0.75 clamped to 1.5
        {1.0, 0.2, 1.0, 35},  // S = 15 clamped to 12
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.zoom);
        const auto result = recognizeShape(asStroke(line, row.pressure), row.zoom);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->size(), row.points);
        EXPECT_NEAR(result->first().p, row.outPressure, 1e-12);
    }
}

// ---- the geometric steps ----

TEST(ShapeFittingTest, ResamplingSmoothingAndDensifyingKeepTheirEnds) {
    const QList<QPointF> path{{0, 0}, {10, 0}, {10, 30}};
    // The path is 10 + 30 = 40 long, and 120 samples leave 119 gaps, so neighbours are 40 / 119
    // apart along it.
    const QList<QPointF> samples = resampleByArcLength(path, 120);
    ASSERT_EQ(samples.size(), 120);
    EXPECT_EQ(samples.first(), path.first());
    EXPECT_EQ(samples.last(), path.last());
    for (qsizetype i = 1; i < samples.size(); ++i) {
        // Evenly spread along the path; across the corner the chord is shorter.
        EXPECT_LE(norm(samples[i] - samples[i - 1]), 40.0 / 119 + 1e-9);
        // The shortest chord arises when the right-angled corner falls in the middle of a gap: two
        // legs of half a gap give the gap divided by √2.
        EXPECT_GE(norm(samples[i] - samples[i - 1]), 40.0 / 119 / std::sqrt(2) - 1e-9);
    }
    // With a half-width of 1 the second point becomes the mean of (0, 0), (3, 3) and (6, 0), which
    // is (3, 1). The last point must stay put rather than be drawn inwards.
    const QList<QPointF> smooth = movingAverage({{0, 0}, {3, 3}, {6, 0}, {9, 3}}, 1);
    EXPECT_EQ(smooth[1], QPointF(3, 1));
    EXPECT_EQ(smooth.last(), QPointF(9, 3));

    // At spacing 3 a side of 10 takes 4 steps and a side of 1 still takes one; the last 1 is the
    // starting point.
    const QList<QPointF> open = densifyPath({{0, 0}, {10, 0}, {10, 1}}, false, 3);
    EXPECT_EQ(open.size(), 4 + 1 + 1);
    // The closing side counts as well: from (9, 9) back to (0, 0) is 12.73 long and takes 5 steps,
    // after 3 for each of the other two.
    const QList<QPointF> closed = densifyPath({{0, 0}, {9, 0}, {9, 9}}, true, 3);
    EXPECT_EQ(closed.size(), 3 + 3 + 5 + 1);
    EXPECT_EQ(closed.last(), closed.first());
}

TEST(ShapeFittingTest, TheBuildingBlocksOfThePolygonFit) {
    // Two coinciding points have no direction between them. The answer is 180, that of a straight
    // run, so a repeated point is not taken for a corner.
    EXPECT_EQ(cornerAngle({0, 0}, {0, 0}, {1, 0}), 180);
    EXPECT_NEAR(cornerAngle({1, 0}, {0, 0}, {0, 1}), 90, 1e-12);
    // Two equal points define no line, so the distance to that one point is returned, 5 for the
    // 3-4-5 triangle.
    EXPECT_EQ(distanceToLine({3, 4}, {0, 0}, {0, 0}), 5);

    EXPECT_TRUE(isConvexPolygon({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}})) << "a straight run";
    // The last vertex, (1, 1), dents the outline inwards.
    EXPECT_FALSE(isConvexPolygon({{0, 0}, {2, 1}, {0, 2}, {1, 1}}));

    const PrincipalAxis horizontal{{0, 0}, {1, 0}};
    // The second axis is turned by 0.19 rad, about 10.9°. A crossing of lines that nearly parallel
    // would shift far with a small change of either, so none is given.
    EXPECT_FALSE(intersectAxes(horizontal, {{0, 5}, {std::cos(0.19), std::sin(0.19)}}))
        << "within about 11.5° of parallel";
    const auto crossing = intersectAxes(horizontal, {{3, 5}, {0, 1}});
    ASSERT_TRUE(crossing);
    EXPECT_EQ(*crossing, QPointF(3, 0));
    // Two points are too few for a fit. The four below lie on y = x + 1, so the direction must be
    // the unit vector at 45°.
    EXPECT_FALSE(fitPrincipalAxis({{0, 0}, {1, 1}}));
    const auto axis = fitPrincipalAxis({{0, 1}, {1, 2}, {2, 3}, {3, 4}});
    ASSERT_TRUE(axis);
    EXPECT_NEAR(axis->direction.x(), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(axis->direction.y(), std::sqrt(0.5), 1e-12);
}

// The samples the recogniser gives the closed fits, from exact points every unit.
QList<QPointF> closedSamples(const QList<QPointF>& corners) {
    return movingAverage(resampleByArcLength(trace(corners, true, 1), 120), 3);
}

TEST(ShapeFittingTest, ClosedFitsRefuseWhatIsNotTheirFigure) {
    // Six corners reach the polygon fit only when called directly: it gives nothing.
    const QList<QPointF> hexagon = regularPolygon(6, 100, 0, {0, 0});
    // With radius 100 the hexagon has sides of 100, so a perimeter of 600, and it measures 200 by
    // 200 sin 60° = 173.2.
    EXPECT_FALSE(fitPolygon(closedSamples(hexagon), 600, 200, 173.2));
    EXPECT_TRUE(fitEllipse(closedSamples(hexagon), 3)) << "the recogniser's way: round enough";

    // An arc of 300° leaves part of the turn uncovered.
    EXPECT_FALSE(fitEllipse(
        movingAverage(
            resampleByArcLength(trace(ellipseCorners({0, 0}, 100, 100, 0, 300), false, 1), 120), 3),
        3));
    // A flat ellipse, axes 1 : 6, is beyond the aspect limit.
    EXPECT_FALSE(fitEllipse(closedSamples(ellipseCorners({0, 0}, 120, 20, 0, 360)), 3));
    // An aspect of 1 : 4 still passes, so together with the refusal above this puts the limit
    // between 1 : 4 and 1 : 6.
    EXPECT_TRUE(fitEllipse(closedSamples(ellipseCorners({0, 0}, 120, 30, 0, 360)), 3));

    EXPECT_FALSE(fitQuadrilateral({{0, 0}, {200, 100}, {0, 200}, {80, 100}})) << "concave";
    // The sides leaving (0, 0) run along (300, 0) and (40, 20), an angle of atan(20 / 40) = 26.6°.
    EXPECT_FALSE(fitQuadrilateral({{0, 0}, {300, 0}, {340, 20}, {40, 20}})) << "too sharp";
    // Pentagons with one side twice the others, or one sharp corner.
    EXPECT_FALSE(regularizePentagon({{0, 0}, {300, 0}, {320, 60}, {150, 120}, {-20, 60}}));
    // The corner at (50, 300) measures 2 atan(50 / 200) = 28°, against 108° in a regular pentagon.
    EXPECT_FALSE(regularizePentagon({{0, 0}, {100, 0}, {100, 100}, {50, 300}, {0, 100}}));
    // 14° from upright is beyond the snap: the corners keep their turn.
    const auto pentagon = regularizePentagon(regularPolygon(5, 50, 40, {0, 0}));
    ASSERT_TRUE(pentagon);
    // The input corners lie at 40°, 112°, 184°, 256° and 328°; the one nearest to straight up,
    // 270°, is the 256° one. The input's first corner is expected at index 1 of the result.
    EXPECT_NEAR(std::atan2((*pentagon)[1].y(), (*pentagon)[1].x()) * 180 / kPi, 40, 1e-9);
    EXPECT_NEAR(norm((*pentagon)[1]), 50, 1e-9);
}

// ---- the hold, through the controller ----

using test::penMove;
using test::penUp;
using test::Step;

// Plays timed pen steps against the controller and counts the haptic pulses it asks for. Time
// passes through the steps, so a hold is a pause while the pen is still down.
class ShapeHoldTest : public ::testing::Test, protected test::InputRig {
protected:
    ShapeHoldTest() {
        controller_.setHapticFeedback([this] { ++pulses_; });
    }
    static Step pause(int ms) { return {Step::wait, {}, 0, {}, 0, 0, ms}; }
    // A straight pen stroke from (100, 100) to the right, one move every 5 px.
    static std::vector<Step> lineSteps(double toX, double pressure = 0.5) {
        // No pen-up is added: the pen rests at the last point, so a following pause acts as a
        // hold. Up to 400 this is one pen-down and 60 moves.
        std::vector<Step> steps{test::penDown({100, 100}, pressure)};
        for (double x = 105; x <= toX; x += 5) {
            steps.push_back(test::penMove({x, 100}, pressure));
        }
        return steps;
    }
    StrokePtr live() const { return controller_.paint().strokeInProgress; }

    int pulses_ = 0;
};

TEST_F(ShapeHoldTest, AHeldStrokeBecomesItsShapeAndUndoesInTwoSteps) {
    int changes = 0;
    QObject::connect(&controller_, &Notifier::changed, [&] { ++changes; });
    run(lineSteps(400, 0.2));
    // Keeps the raw stroke alive, so that after the hold it can be compared with the shape that
    // replaced it and with what undo brings back.
    const StrokePtr raw = live();
    ASSERT_TRUE(raw);
    const qsizetype rawPoints = raw->points.size();
    // Drawing has already sent notifications; the reset leaves only those caused by the hold.
    changes = 0;
    run({pause(650)});
    // The shape must be a new stroke object, not the raw one altered in place. Its id is the raw
    // id with an s appended.
    ASSERT_NE(live(), raw);
    EXPECT_EQ(live()->id, raw->id + u"s"_qs);
    EXPECT_EQ(controller_.shapeCount(), 1);
    EXPECT_EQ(pulses_, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(controller_.paint().strokeIsShape);
    const qsizetype shapePoints = live()->points.size();
    // These moves leave the horizontal line, so any point they added would show in the count
    // checked below.
    run({penMove({420, 130}), penMove({450, 180}), penUp({450, 180})});

    ASSERT_EQ(strokes(), 1);
    const Stroke& shape = *controller_.currentPageStrokes().at(0);
    EXPECT_EQ(shape.id, raw->id + u"s"_qs);
    EXPECT_EQ(shape.points.size(), shapePoints) << "moves after the hold add nothing";
    EXPECT_EQ(shape.points.first().y, shape.points.last().y);
    for (const StrokePoint& p : shape.points) {
        EXPECT_EQ(p.p, 0.3) << "the mean pressure 0.2, clamped";
        EXPECT_FALSE(p.hasWidth());
        EXPECT_FALSE(p.hasTilt());
    }
    // Colour, width, style and ly must be carried over from the raw stroke unchanged.
    EXPECT_EQ(shape.color, raw->color);
    EXPECT_EQ(shape.width, raw->width);
    EXPECT_EQ(shape.style, raw->style);
    EXPECT_EQ(shape.ly, raw->ly);

    // Two steps: the first undo gives the raw stroke back in the shape's place, the second
    // takes it away.
    ASSERT_EQ(controller_.undoDepth(), 2);
    controller_.undo();
    ASSERT_EQ(strokes(), 1);
    EXPECT_EQ(controller_.currentPageStrokes().at(0)->id, raw->id);
    EXPECT_EQ(controller_.currentPageStrokes().at(0)->points.size(), rawPoints);
    controller_.undo();
    EXPECT_EQ(strokes(), 0);
    // Undoing does not lower the count, which records recognitions rather than shapes on the page.
    EXPECT_EQ(controller_.shapeCount(), 1);
}

TEST_F(ShapeHoldTest, TheHoldWaitsForStillnessAndRetriesAfterAFailedTry) {
    // Held at once: one point, nothing to recognise; drawing on, a second hold recognises.
    run({test::penDown({100, 100}), pause(700)});
    EXPECT_EQ(live()->points.size(), 1);
    EXPECT_FALSE(controller_.paint().strokeIsShape);
    std::vector<Step> more;
    for (double x = 105; x <= 300; x += 5) {
        more.push_back(penMove({x, 100}));
    }
    run(more);
    run({pause(650)});
    EXPECT_TRUE(controller_.paint().strokeIsShape);
    run({penUp({300, 100})});

    // Jitter of 6 px from where the timer started leaves it running; 7 px restarts it.
    for (const auto& [jitter, recognisedAfter650] : {std::pair{6.0, true}, {7.0, false}}) {
        SCOPED_TRACE(jitter);
        run(lineSteps(300));  // the last move, at 300, restarted the timer 8 ms ago
        // Counting 8 ms for each pen step, 8 + 592 + 8 + 42 = 650 ms have passed since the move to
        // 300. That completes the hold if the jitter left the timer running, but is only 50 ms
        // after a restart.
        run({pause(592), penMove({300 + jitter, 100}), pause(42)});
        EXPECT_EQ(controller_.paint().strokeIsShape, recognisedAfter650);
        // For the restarted timer this makes 8 + 42 + 600 = 650 ms, so both cases have been
        // recognised by now.
        run({pause(600)});
        EXPECT_TRUE(controller_.paint().strokeIsShape);
        run({penUp({300 + jitter, 100})});
    }
    // One from the second hold above and one from each jitter case. The failed first try does not
    // count.
    EXPECT_EQ(controller_.shapeCount(), 3);
}

TEST_F(ShapeHoldTest, NoRecognitionOnTheRulerOrAfterTheGestureEnded) {
    // The ruler lies at angle 0 through (250, 100), along the very line the stroke follows, so the
    // stroke is drawn on it.
    controller_.ink().ruler = RulerGuide{true, {250, 100}, 0};
    run(lineSteps(400));
    run({pause(2000)});
    EXPECT_TRUE(controller_.paint().strokeOnRuler);
    EXPECT_FALSE(controller_.paint().strokeIsShape);
    run({penUp({400, 100})});
    // Hidden again, or the ruler alone could keep the strokes below from being recognised and the
    // endings would prove nothing.
    controller_.ink().ruler.shown = false;

    // Released, pinched or grabbed by a long press: a late timer finds nothing to do.
    auto picture = std::make_shared<ImageElement>(u"p"_qs, 150, 50, 300, 100, u"a.png"_qs,
                                                  QString(), 10, 10, false, 0.0);
    // The picture spans 150 to 450 across and 50 to 150 down, so the long press at (400, 100) has
    // an element to grab.
    controller_.currentPageElements().append(picture);
    const std::function<void()> endings[] = {
        [this] { controller_.handlePointerUp(); },
        [this] { controller_.cancelGestureForPinch(); },
        [this] {
            EXPECT_TRUE(controller_.grabElementOnLongPress({400, 100}));
        },
    };
    for (const auto& end : endings) {
        // Each round starts with an empty page; the first one also removes the stroke drawn on the
        // ruler.
        strokeListClear(controller_.currentPageStrokes());
        controller_.handlePointerDown({100, 100}, 0.5);
        for (double x = 105; x <= 400; x += 5) {
            controller_.handlePointerMove({x, 100}, 0.5);
        }
        // The stroke is a straight 300-unit line that a hold would recognise, so what prevents it
        // can only be the ending of the gesture.
        end();
        controller_.handlePointerUp();
        // Longer than the 650 ms a hold takes, so a timer still running would have fired by the
        // time of the checks.
        run({pause(1000)});
        EXPECT_EQ(controller_.shapeCount(), 0);
        for (const StrokePtr& s : controller_.currentPageStrokes().items()) {
            // Shape ids end in s, so this catches a shape that reached the page even if it was not
            // counted.
            EXPECT_FALSE(s->id.endsWith(u's'));
        }
    }
}

}  // namespace
}  // namespace velnor
