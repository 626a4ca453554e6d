#include "render/pen_styles.h"
#include "render/display_list.h"
#include "render/ink_primitives.h"
#include "render/pen_toolkit.h"
#include "render_test_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <numbers>

namespace velnor {
namespace {

using namespace velnor::test;

std::vector<StrokePoint> points(const std::vector<P>& list) {
    const Stroke s = makeStroke(StrokeStyle::ballpoint, 1, list);
    return {s.points.begin(), s.points.end()};
}

// --- width models and resampling ---------------------------------------------------------

TEST(WidthModels, PressureWidths) {
    EXPECT_FALSE(pressureWidths(points({{0, 0, 0.0}, {1, 0, 0.01}}), 10));
    EXPECT_FALSE(pressureWidths(points({{0, 0, 0.7}}), 10));
    EXPECT_FALSE(pressureWidths(points({{0, 0, 1.0}, {1, 0, 1.0}, {2, 0, 1.0}}), 10));
    // Pressure is read clamped, so 1.5 and 1 do not vary.
    EXPECT_FALSE(pressureWidths(points({{0, 0, 1.5}, {1, 0, 1.0}}), 10));

    const auto w = pressureWidths(points({{0, 0, 0.0}, {1, 0, 0.02}, {2, 0, 1.0}}), 10);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->size(), 3u);
    EXPECT_DOUBLE_EQ((*w)[0], 4.5);
    const double raw1 = (std::pow(0.02, 0.8) * 0.9 + 0.45) * 10;
    EXPECT_DOUBLE_EQ((*w)[1], (4.5 + raw1) / 2);
    EXPECT_DOUBLE_EQ((*w)[2], ((*w)[1] + 13.5) / 2);
}

TEST(WidthModels, PressureSpeedWidthsOfTheFountain) {
    // Drawn width 4, pressure 0: the first width is 0.35 a and none falls below 0.3 a.
    std::vector<P> slow = line(0, 0, 1, 0, 30, 0.0);
    slow.push_back({60, 0, 0.0});  // a jump
    const WidthList zero = pressureSpeedWidths(points(slow), 4, 0.3, 0.55);
    EXPECT_DOUBLE_EQ(zero[0], 1.4);
    EXPECT_GE(*std::min_element(zero.begin(), zero.end()), 1.2);

    // Pressure 1: width 4 at the first point and slightly less at every later one.
    const WidthList full = pressureSpeedWidths(points(line(0, 0, 1, 0, 10, 1.0)), 4, 0.3, 0.55);
    EXPECT_DOUBLE_EQ(full[0], 4);
    for (std::size_t i = 1; i < full.size(); ++i) {
        EXPECT_LT(full[i], full[i - 1]);
        EXPECT_GT(full[i], 3.8);
    }

    // 22 units at width 4 is full speed: 55 % lost before the floor, then smoothed.
    const WidthList jump = pressureSpeedWidths(points({{0, 0, 1.0}, {22, 0, 1.0}}), 4, 0.3, 0.55);
    EXPECT_DOUBLE_EQ(jump[1], 4 * 0.6 + 4 * 0.45 * 0.4);
    const WidthList floored =
        pressureSpeedWidths(points({{0, 0, 0.0}, {22, 0, 0.0}}), 4, 0.3, 0.55);
    EXPECT_DOUBLE_EQ(floored[1], 1.4 * 0.6 + 1.2 * 0.4);
}

TEST(WidthModels, InkBrushTapers) {
    const WidthList ten = inkBrushWidths(points(line(0, 0, 1, 0, 10)), 16);
    const WidthList plainTen =
        pressureSpeedWidths(points(line(0, 0, 1, 0, 10)), 16, 0.12, 0.7, 0.35);
    EXPECT_DOUBLE_EQ(ten[0], plainTen[0] * 0.25);
    EXPECT_DOUBLE_EQ(ten[5], plainTen[5] * 0.875);
    EXPECT_DOUBLE_EQ(ten[9], plainTen[9]);  // ten points: no taper at the end

    const WidthList eleven = inkBrushWidths(points(line(0, 0, 1, 0, 11)), 16);
    const WidthList plainEleven =
        pressureSpeedWidths(points(line(0, 0, 1, 0, 11)), 16, 0.12, 0.7, 0.35);
    EXPECT_DOUBLE_EQ(eleven[10], plainEleven[10] * 0.15);
    EXPECT_DOUBLE_EQ(eleven[3], plainEleven[3] * std::min(0.625, 0.15 + 7 * 0.85 / 8));
}

TEST(WidthModels, StoredAndTiltWidths) {
    EXPECT_FALSE(storedPointWidths({}));
    EXPECT_FALSE(storedPointWidths(points({{0, 0, 1, std::nan(""), 2}, {1, 0, 1}})));
    EXPECT_EQ(*storedPointWidths(points({{0, 0, 1, std::nan(""), 2}, {1, 0, 1, 0.5, 3}})),
              (WidthList{2, 3}));

    const auto untilted = points(line(0, 0, 1, 0, 3));
    EXPECT_FALSE(tiltWidths(untilted, std::nullopt, 10));
    EXPECT_EQ(*tiltWidths(untilted, WidthList{1, 2, 3}, 10), (WidthList{1, 2, 3}));

    const auto tilted = points({{0, 0, 1, 1.0}, {1, 0, 1}, {2, 0, 1, 5.0}});
    EXPECT_EQ(*tiltWidths(tilted, std::nullopt, 10), (WidthList{18, 10, 18}));
    EXPECT_EQ(*tiltWidths(tilted, WidthList{1, 2, 3}, 10), (WidthList{1.8, 2, 5.4}));
    EXPECT_EQ(scaleWidths({1, 2}, 2.5), (WidthList{2.5, 5}));
    EXPECT_EQ(colorWithOpacity(0xFF123456, 0.5), 0x80123456u);
    EXPECT_EQ(colorWithOpacity(0x00123456, 2), 0xFF123456u);
}

TEST(Resampling, StepsPerSegmentAndEndpoints) {
    const std::vector<QPointF> three{{0, 0}, {16, 0}, {17, 0}};
    const std::vector<QPointF> r = catmullRomResample(three);
    // 16 units: ceil(10) capped at 8 steps; 1 unit: one step.
    EXPECT_EQ(r.size(), 1u + 8 + 1);
    EXPECT_EQ(r[8], QPointF(16, 0));
    EXPECT_EQ(r.back(), QPointF(17, 0));

    const std::vector<double> widths{2, 10, 4};
    const ResampledPoints blurred = resampleWithWidths(three, widths, true);
    EXPECT_EQ(blurred.points.size(), 1u + 3 + 1);
    EXPECT_DOUBLE_EQ(blurred.widths[0], 2);
    EXPECT_NEAR(blurred.widths[1], 2 + 8.0 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(blurred.widths[3], 10);

    const std::vector<QPointF> two{{0, 0}, {16, 0}};
    EXPECT_EQ(catmullRomResample(two), two);
    const std::vector<double> mismatched{1, 2};
    EXPECT_EQ(resampleWithWidths(three, mismatched).points, three);

    const QPainterPath path = smoothStrokePath(three);
    EXPECT_EQ(path.elementCount(), 1 + 3 + 1);  // move, one quadratic (as a cubic), line
    EXPECT_EQ(path.currentPosition(), QPointF(17, 0));
}

TEST(Segments, CutEndsKeepTheirWidth) {
    // One segment of widths 20 and 4: the mean is 12; a cut start keeps 20, a cut end 4.
    const std::vector<QPointF> pts{{20, 50}, {80, 50}};
    const std::vector<double> widths{20, 4};
    struct Row {
        const char* name;
        bool cs, ce;
        int inkUpTo;  // off-axis distance still inked at the middle
    };
    const Row rows[] = {
        {"mean", false, false, 5}, {"cut start", true, false, 9}, {"cut end", false, true, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage image = paintOnPaper(100, 100, [&](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            paintVariableWidthSegments(p, pts, widths, strokePaint(0xFF000000, 1), row.ce, row.cs);
        });
        EXPECT_EQ(rgbAt(image, 50, 50 + row.inkUpTo), (Rgb{0, 0, 0}));
        EXPECT_EQ(rgbAt(image, 50, 50 + row.inkUpTo + 2), (Rgb{255, 255, 255}));
    }
}

TEST(Segments, OutlineCoversWhatRoundCappedSegmentsCover) {
    struct Row {
        const char* name;
        std::vector<QPointF> points;
        std::vector<double> widths;  // per segment, or one for all
    };
    std::vector<QPointF> circle, zigzag, dense, spiral;
    for (int k = 0; k <= 40; ++k) {
        circle.emplace_back(60 + 30 * std::cos(k * 0.16), 60 + 30 * std::sin(k * 0.16));
        zigzag.emplace_back(10 + k * 2.5, k % 2 == 0 ? 30 : 90);
        dense.emplace_back(20 + k * 0.7, 60 + 8 * std::sin(k * 0.9));
    }
    // Long enough to be outlined in several pieces.
    for (int k = 0; k <= 400; ++k) {
        spiral.emplace_back(64 + (10 + k * 0.12) * std::cos(k * 0.05),
                            64 + (10 + k * 0.12) * std::sin(k * 0.05));
    }
    std::vector<double> growing;
    for (int k = 0; k < 40; ++k) {
        growing.push_back(1 + k * 0.6);
    }
    const Row rows[] = {
        {"sharp zig-zag", zigzag, {6}},
        {"zig-zag of growing widths", zigzag, growing},
        {"a loop crossing itself", circle, {9}},
        {"dense points under a wide pen", dense, {30}},
        {"a U-turn", {{20, 60}, {100, 60}, {20, 61}}, {12}},
        {"repeated points", {{20, 60}, {20, 60}, {60, 60}, {60, 60}, {60, 100}}, {10}},
        {"thin line", zigzag, {1.2}},
        {"unusable widths leave gaps", {{20, 60}, {50, 60}, {80, 60}, {110, 60}}, {8, NAN, 8}},
        {"a long spiral", spiral, {5}},
        {"a long thin spiral", spiral, {1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double zoom = 2;
        const QImage ours = paintOnPaper(
            260, 260,
            [&](QPainter& p) {
                p.setRenderHint(QPainter::Antialiasing);
                fillRoundSegments(p, row.points, row.widths, 0xFF000000);
            },
            kWhitePaper, zoom);
        const QImage segments = paintOnPaper(
            260, 260,
            [&](QPainter& p) {
                p.setRenderHint(QPainter::Antialiasing);
                for (std::size_t k = 1; k < row.points.size(); ++k) {
                    const double w = row.widths[std::min(k - 1, row.widths.size() - 1)];
                    if (std::isfinite(w)) {
                        p.setPen(QPen(Qt::black, w, Qt::SolidLine, Qt::RoundCap));
                        p.drawLine(row.points[k - 1], row.points[k]);
                    }
                }
            },
            kWhitePaper, zoom);
        int holes = 0, bulges = 0;
        for (int y = 0; y < 260; ++y) {
            for (int x = 0; x < 260; ++x) {
                const int mine = rgbAt(ours, x, y).r, theirs = rgbAt(segments, x, y).r;
                holes += theirs <= 2 && mine > 60;
                bulges += theirs >= 253 && mine < 195;
            }
        }
        EXPECT_EQ(holes, 0);
        EXPECT_EQ(bulges, 0);
    }
}

TEST(Segments, TranslucentInkIsOneFill) {
    // A long stroke in translucent ink: every pixel inside it has the same colour, with no
    // darker spots where pieces of the outline would overlap.
    std::vector<QPointF> pts;
    for (int k = 0; k <= 300; ++k) {
        pts.emplace_back(10 + k * 0.7, 50 + 10 * std::sin(k * 0.04));
    }
    const std::vector<double> width{12};
    const QImage image = paintOnPaper(240, 100, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        fillRoundSegments(p, pts, width, 0x80000000);
    });
    for (std::size_t k = 0; k < pts.size(); k += 5) {
        SCOPED_TRACE(k);
        EXPECT_EQ(rgbAt(image, int(std::lround(pts[k].x())), int(std::lround(pts[k].y()))),
                  (Rgb{127, 127, 127}));
    }
}

TEST(NibRibbon, CoversWhatItsEdgedQuadrilateralsCover) {
    // Reference: each quadrilateral filled, then outlined 0.8 wide with round joins.
    auto reference = [](QPainter& p, const std::vector<QPointF>& c, QPointF nib) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::black);
        for (std::size_t k = 1; k < c.size(); ++k) {
            const QPointF quad[4] = {c[k - 1] + nib, c[k - 1] - nib, c[k] - nib, c[k] + nib};
            p.drawPolygon(quad, 4);
        }
    };
    std::vector<QPointF> wave, uturn, across;
    for (int k = 0; k <= 200; ++k) {
        wave.emplace_back(10 + k * 0.5, 60 + 20 * std::sin(k * 0.06));
    }
    for (int k = 0; k <= 30; ++k) {
        uturn.emplace_back(20 + k * 3, 50);
    }
    for (int k = 29; k >= 0; --k) {
        uturn.emplace_back(20 + k * 3, 53);
    }
    for (int k = 0; k <= 40; ++k) {  // swings to move along the nib and back
        across.emplace_back(60 + 30 * std::cos(k * 0.15), 60 + 30 * std::sin(k * 0.15));
    }
    struct Row {
        const char* name;
        std::vector<QPointF> centres;
        QPointF nib;
    };
    const Row rows[] = {
        {"long wave under a calligraphy nib", wave, {5.3, -5.3}},
        {"a U-turn under a chisel nib", uturn, {1.2, -5}},
        {"a curve that runs along the nib", across, {6, 6}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<double> scales(row.centres.size(), 1.0);
        const QImage ours = paintOnPaper(
            260, 260,
            [&](QPainter& p) {
                p.setRenderHint(QPainter::Antialiasing);
                fillNibRibbon(p, row.centres, scales, row.nib, 0xFF000000);
            },
            kWhitePaper, 2);
        const QImage theirs = paintOnPaper(
            260, 260, [&](QPainter& p) { reference(p, row.centres, row.nib); }, kWhitePaper, 2);
        // The reference stacks the anti-aliased fringes of many nearly coincident edges
        // where the ribbon runs along the nib, so only plain misses and spills count.
        int holes = 0, bulges = 0;
        for (int y = 0; y < 260; ++y) {
            for (int x = 0; x < 260; ++x) {
                const int mine = rgbAt(ours, x, y).r, ref = rgbAt(theirs, x, y).r;
                holes += ref <= 2 && mine > 200;
                bulges += ref >= 253 && mine < 50;
            }
        }
        EXPECT_EQ(holes, 0);
        EXPECT_EQ(bulges, 0);
    }
}

// --- pixels of each style ---------------------------------------------------------------

struct Probe {
    int x, y;
    Rgb expected;
    int tolerance = 2;
};

constexpr Rgb kInk{0, 0, 0};
constexpr Rgb kPaper{255, 255, 255};

struct StyleCase {
    const char* name;
    Stroke stroke;
    Argb ink;
    QSize size;
    std::vector<Probe> probes;
};

std::vector<P> ramp(double x0, double y, double dx, int count) {
    std::vector<P> pts = line(x0, y, dx, 0, count);
    for (int i = 0; i < count; ++i) {
        pts[std::size_t(i)].p = double(i) / (count - 1);
    }
    return pts;
}

std::vector<P> tilted(std::vector<P> pts, double tilt) {
    for (P& p : pts) {
        p.t = tilt;
    }
    return pts;
}

std::vector<StyleCase> styleCases() {
    const Argb blue = 0xFF0000FF, yellow = 0xFFFFEB3B, brushBlue = 0xFF1976D2;
    // Fountain: 1 unit apart for 80 units, then 40 apart.
    std::vector<P> fountain = line(20, 50, 1, 0, 81);
    for (int i = 1; i <= 6; ++i) {
        fountain.push_back({100.0 + 40 * i, 50, 1});
    }
    // Neon glow: a 24-wide line at 217/255, blurred by 9.
    const double glowAt10 = 217.0 / 255 * (normalCdf(2.0 / 9) - normalCdf(-22.0 / 9));
    const int neonGlow = int(std::lround(255 * (1 - glowAt10)));
    // Soft brush: half-width 7.86 (speed-thinned), blur 4.48.
    const double half = 16 * (1 - 2.0 / 70 * 0.6) / 2, sigma = 0.28 * 16;
    auto soft = [&](double d) {
        const double c = normalCdf((half - d) / sigma) - normalCdf((-half - d) / sigma);
        return Rgb{int(std::lround(255 - c * 230)), int(std::lround(255 - c * 137)),
                   int(std::lround(255 - c * 45))};
    };
    return {
        {"ballpoint, flat pressure: one path of width a",
         makeStroke(StrokeStyle::ballpoint, 10, line(20, 50, 2, 0, 101)),
         0xFF000000,
         {240, 100},
         {{120, 50, kInk}, {120, 54, kInk}, {120, 56, kPaper}, {120, 44, kPaper}}},
        {"ballpoint, pressure 0 to 1: from 0.45 a to 1.35 a",
         makeStroke(StrokeStyle::ballpoint, 20, ramp(20, 50, 2, 101)),
         0xFF000000,
         {240, 100},
         {{24, 53, kInk}, {24, 57, kPaper}, {216, 57, kInk}, {216, 62, kInk}, {216, 65, kPaper}}},
        {"fountain: thinner where the pen moves fast",
         makeStroke(StrokeStyle::fountain, 12, fountain),
         0xFF000000,
         {380, 100},
         {{70, 55, kInk}, {70, 57, kPaper}, {300, 55, kPaper}, {320, 53, kInk}}},
        {"calligraphy along (1, 1): the nib lies across",
         makeStroke(StrokeStyle::calligraphy, 20, line(20, 20, 2, 2, 31)),
         0xFF000000,
         {120, 120},
         {{57, 43, kInk}, {60, 40, kInk}, {62, 38, kPaper}, {43, 57, kInk}}},
        {"calligraphy along (1, -1): the nib lies along",
         makeStroke(StrokeStyle::calligraphy, 20, line(20, 80, 2, -2, 31)),
         0xFF000000,
         {120, 120},
         {{52, 52, kPaper}, {48, 48, kPaper}}},
        {"rainbow ignores the ink",
         makeStroke(StrokeStyle::rainbow, 10, line(20, 50, 100, 0, 2)),
         0xFFFF0000,
         {140, 100},
         {{25, 50, rgbOf(QColor::fromHsvF(80 / 360.0, 0.9, 1).rgba())},
          {115, 50, rgbOf(QColor::fromHsvF(80 / 360.0, 0.9, 1).rgba())}}},
        {"neon: white-hot core in a blurred glow",
         makeStroke(StrokeStyle::neon, 10, line(20, 60, 2, 0, 101)),
         blue,
         {240, 140},
         {{120, 60, {191, 191, 255}},
          {120, 63, {191, 191, 255}},
          {120, 70, {neonGlow, neonGlow, 255}, 12},
          {120, 50, {neonGlow, neonGlow, 255}, 12},
          {120, 120, kPaper}}},
        {"neon, one point: glow of radius 1.2 a under a core of 0.35 a",
         makeStroke(StrokeStyle::neon, 10, {{60, 60}}),
         blue,
         {140, 140},
         {{62, 60, {191, 191, 255}}, {60, 130, kPaper}}},
        {"marker: three times the width, flat ink",
         makeStroke(StrokeStyle::marker, 6, line(20, 50, 2, 0, 101)),
         yellow,
         {240, 100},
         {{120, 57, rgbOf(yellow)}, {120, 61, kPaper}}},
        {"marker tilted: 1.8 times wider",
         makeStroke(StrokeStyle::marker, 6, tilted(line(20, 50, 2, 0, 101), 1)),
         yellow,
         {240, 100},
         {{120, 64, rgbOf(yellow)}, {120, 68, kPaper}}},
        {"chisel, horizontal: the nib stands tall",
         makeStroke(StrokeStyle::chisel, 10, line(20, 50, 2, 0, 101)),
         0xFF000000,
         {240, 100},
         {{120, 62, kInk}, {120, 38, kInk}, {120, 67, kPaper}}},
        {"chisel, vertical: the nib is thin across",
         makeStroke(StrokeStyle::chisel, 10, line(50, 20, 0, 2, 61)),
         0xFF000000,
         {100, 160},
         {{52, 80, kInk}, {56, 80, kPaper}, {44, 80, kPaper}}},
        {"soft brush: blurred by 0.28 a",
         makeStroke(StrokeStyle::softBrush, 8, line(20, 50, 2, 0, 101)),
         brushBlue,
         {240, 100},
         {{120, 50, soft(0), 12}, {120, 61, soft(11), 12}, {120, 75, kPaper, 3}}},
        {"ink brush: tapered at both ends",
         makeStroke(StrokeStyle::inkBrush, 8, line(20, 50, 4, 0, 30)),
         0xFF000000,
         {180, 100},
         {{78, 56, kInk}, {16, 50, kPaper}, {140, 50, kPaper}, {24, 55, kPaper}}},
        {"ink brush of ten points: only the start tapers",
         makeStroke(StrokeStyle::inkBrush, 8, line(20, 50, 4, 0, 10)),
         0xFF000000,
         {100, 100},
         {{56, 56, kInk}, {20, 55, kPaper}}},
    };
}

TEST(PenStyles, PixelsFollowTheWidthModelsAndPaints) {
    for (const StyleCase& c : styleCases()) {
        SCOPED_TRACE(c.name);
        const QImage image = paintOnPaper(c.size.width(), c.size.height(),
                                          [&](QPainter& p) { paintStroke(p, c.stroke, c.ink); });
        for (const Probe& probe : c.probes) {
            SCOPED_TRACE(testing::Message() << "at " << probe.x << "," << probe.y);
            const Rgb actual = rgbAt(image, probe.x, probe.y);
            EXPECT_LE(channelDistance(actual, probe.expected), probe.tolerance)
                << actual << " expected " << probe.expected;
        }
    }
}

TEST(PenStyles, RainbowHueFollowsTheRunningLengthOnly) {
    const Stroke s = makeStroke(StrokeStyle::rainbow, 10, line(20, 50, 10, 0, 41));
    const QImage onWhite =
        paintOnPaper(450, 100, [&](QPainter& p) { paintStroke(p, s, 0xFF000000); });
    const QImage redOnDark = paintOnPaper(
        450, 100, [&](QPainter& p) { paintStroke(p, s, 0xFFFF0000); }, kDarkPaper);
    // The colour at a pixel is that of the last segment painted over it: the last whose
    // round cap (radius 5) still covers it, a few units further on.
    std::vector<QPointF> centre;
    for (const StrokePoint& pt : s.points) {
        centre.emplace_back(pt.x, pt.y);
    }
    const std::vector<QPointF> resampled = catmullRomResample(centre);
    for (const int x : {60, 170, 320}) {
        SCOPED_TRACE(x);
        double length = 0, hue = -1;
        for (std::size_t k = 1; k < resampled.size(); ++k) {
            length += resampled[k].x() - resampled[k - 1].x();
            const double nearest = std::clamp(double(x), resampled[k - 1].x(), resampled[k].x());
            if (std::abs(nearest - x) < 4) {
                hue = std::fmod(0.8 * length, 360);
            }
        }
        ASSERT_GE(hue, 0);
        const Rgb expected = rgbOf(QColor::fromHsvF(hue / 360, 0.9, 1).rgba());
        // The fringe of the covering cap mixes in its neighbour's hue (about 1° apart).
        EXPECT_LE(channelDistance(rgbAt(onWhite, x, 50), expected), 6) << rgbAt(onWhite, x, 50);
        EXPECT_EQ(rgbAt(redOnDark, x, 50), rgbAt(onWhite, x, 50));
    }
    // Past the end only the last segment's cap shows: hue 0.8 × 400 = 320.
    EXPECT_LE(channelDistance(rgbAt(onWhite, 423, 50),
                              rgbOf(QColor::fromHsvF(320 / 360.0, 0.9, 1).rgba())),
              3);
}

TEST(PenStyles, SinglePointStrokes) {
    struct Row {
        StrokeStyle style;
        std::vector<Probe> probes;
    };
    const Rgb red = rgbOf(QColor::fromHsvF(0, 0.9, 1).rgba());
    // Every stroke has drawn width 10 and its one point at (50, 50).
    const Row rows[] = {
        {StrokeStyle::ballpoint, {{54, 50, kInk}, {50, 46, kInk}, {56, 50, kPaper}}},
        {StrokeStyle::fountain, {{54, 50, kInk}, {56, 50, kPaper}}},
        {StrokeStyle::calligraphy,
         {{53, 47, kInk, 40}, {47, 53, kInk, 40}, {53, 53, kPaper}, {55, 50, kPaper}}},
        {StrokeStyle::pencil, {{57, 50, kPaper}, {50, 57, kPaper}, {43, 50, kPaper}}},
        {StrokeStyle::rainbow, {{50, 50, red}, {54, 50, red}, {56, 50, kPaper}}},
        {StrokeStyle::neon,
         {{50, 50, {191, 191, 255}}, {52, 50, {191, 191, 255}}, {50, 95, kPaper}}},
        {StrokeStyle::marker, {{54, 50, kInk}, {56, 50, kPaper}}},
        {StrokeStyle::chisel, {{51, 46, kInk, 40}, {49, 54, kInk, 40}, {54, 50, kPaper}}},
        {StrokeStyle::softBrush, {{50, 50, {52, 52, 52}, 12}, {62, 50, kPaper, 3}}},
        {StrokeStyle::inkBrush, {{50, 50, kInk}, {52, 50, kPaper}, {50, 48, kPaper}}},
        {StrokeStyle::airbrush, {{57, 50, kPaper}, {43, 50, kPaper}, {50, 57, kPaper}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(enumName(row.style).toStdString());
        const Stroke s =
            makeStroke(row.style, 10 / strokeStyleInfo(row.style).widthFactor, {{50, 50}});
        // Neon in blue, so that its core (75 % towards white) differs from the paper.
        const Argb ink = row.style == StrokeStyle::neon ? 0xFF0000FF : 0xFF000000;
        const QImage image = paintOnPaper(100, 100, [&](QPainter& p) { paintStroke(p, s, ink); });
        for (const Probe& probe : row.probes) {
            SCOPED_TRACE(testing::Message() << "at " << probe.x << "," << probe.y);
            EXPECT_LE(channelDistance(rgbAt(image, probe.x, probe.y), probe.expected),
                      probe.tolerance)
                << rgbAt(image, probe.x, probe.y);
        }
        // Something is drawn near the point.
        bool inked = false;
        for (int y = 44; y <= 56 && !inked; ++y) {
            for (int x = 44; x <= 56 && !inked; ++x) {
                inked = rgbAt(image, x, y) != kPaper;
            }
        }
        EXPECT_TRUE(inked);
    }
    // Neon's glow reaches beyond its core: blue-tinted, lighter than the core, 7 from the point.
    const Stroke neon = makeStroke(StrokeStyle::neon, 10, {{50, 50}});
    const QImage glow =
        paintOnPaper(100, 100, [&](QPainter& p) { paintStroke(p, neon, 0xFF0000FF); });
    EXPECT_LT(rgbAt(glow, 57, 50).r, 230);
    EXPECT_GT(rgbAt(glow, 57, 50).r, 100);
    EXPECT_EQ(rgbAt(glow, 57, 50).b, 255);
}

// Centre-band statistics of a horizontal stroke at y = 50.
struct Band {
    std::vector<int> centre;  // red channel of pixels with |dy| <= 2
    int tintedInner = 0;      // |dy| < 2
    int tintedOuter = 0;      // 4 < |dy| < 6
    int tintedFar = 0;        // |dy| >= 8
};

Band bandOf(const QImage& image, int x0, int x1) {
    Band band;
    for (int y = 0; y < image.height(); ++y) {
        const int dy = std::abs(y - 50);
        for (int x = x0; x < x1; ++x) {
            const int r = rgbAt(image, x, y).r;
            if (dy <= 2) {
                band.centre.push_back(r);
            }
            const bool tinted = r < 250;
            band.tintedInner += tinted && dy < 2;
            band.tintedOuter += tinted && dy > 4 && dy < 6;
            band.tintedFar += tinted && dy >= 8;
        }
    }
    return band;
}

TEST(PenStyles, PencilCoreSitsInItsLayerAndGrainOutside) {
    std::vector<P> pts = line(20, 50, 2, 0, 101);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        pts[i].p = 0.6 + 0.4 * std::sin(double(i) * 0.15);
    }
    for (const bool pressure : {false, true}) {
        SCOPED_TRACE(pressure ? "varying pressure: core in a layer" : "flat pressure: one path");
        const Stroke s =
            makeStroke(StrokeStyle::pencil, 10, pressure ? pts : line(20, 50, 2, 0, 101));
        const QImage image =
            paintOnPaper(240, 100, [&](QPainter& p) { paintStroke(p, s, 0xFF000000); });
        Band band = bandOf(image, 40, 200);
        // The core alone is ink at 128 / 255 over white, the same along the stroke.
        const auto core = std::count_if(band.centre.begin(), band.centre.end(),
                                        [](int r) { return r >= 125 && r <= 129; });
        EXPECT_GT(core, std::ptrdiff_t(band.centre.size() / 10));
        // Grain at 0.65 lies over the core, not inside its layer, so it goes darker than 127.
        EXPECT_LT(*std::min_element(band.centre.begin(), band.centre.end()), 100);
        EXPECT_EQ(band.tintedFar, 0);
    }
}

TEST(PenStyles, AirbrushSprayIsDensestAtTheCentreAndStaysInside) {
    const Stroke s = makeStroke(StrokeStyle::airbrush, 4, line(20, 50, 2, 0, 101));
    const QImage image =
        paintOnPaper(240, 100, [&](QPainter& p) { paintStroke(p, s, 0xFF000000); });
    const Band band = bandOf(image, 30, 210);
    EXPECT_EQ(band.tintedFar, 0);
    EXPECT_GT(band.tintedInner, band.tintedOuter);
    EXPECT_GT(band.tintedOuter, 0);
    // Five dots a step: one step per point here (2 units apart, steps of 2.6).
    EXPECT_EQ(airbrushSpray(s, points(line(20, 50, 2, 0, 101)), std::nullopt, 12).size(), 505u);
}

TEST(PenStyles, GrainAndSprayAreTheSameOnEveryPaint) {
    for (const StrokeStyle style : {StrokeStyle::pencil, StrokeStyle::airbrush}) {
        SCOPED_TRACE(enumName(style).toStdString());
        auto paint = [&](const char* id) {
            const Stroke s =
                makeStroke(style, 5, line(20, 50, 3, 0.5, 60), QString::fromLatin1(id));
            return paintOnPaper(220, 100, [&](QPainter& p) { paintStroke(p, s, 0xFF333333); });
        };
        EXPECT_EQ(paint("1700000000000001"), paint("1700000000000001"));
        EXPECT_NE(paint("1700000000000001"), paint("1700000000000002"));
    }
}

// --- hostile strokes ---------------------------------------------------------------------

TEST(PenStyles, HostileStrokesPaintNothingOrSomethingBounded) {
    const double nan = std::nan(""), inf = INFINITY;
    struct Row {
        const char* name;
        double width;
        std::vector<P> points;
        bool paintsNothing;
    };
    std::vector<P> farApart;
    for (int i = 0; i < 300; ++i) {
        farApart.push_back({i * 1e6, 50, 0.3 + 0.002 * i});
    }
    const Row rows[] = {
        {"huge width", 1e9, line(20, 50, 2, 0, 50), false},
        {"width at the top of the double range", 1e307, line(20, 50, 2, 0, 5), false},
        {"NaN and infinite points among good ones",
         4,
         {{20, 50}, {nan, 50}, {40, inf}, {60, 50}, {-inf, -inf}, {80, 52}},
         false},
        {"only NaN points", 4, {{nan, nan}, {nan, 3}}, true},
        {"NaN width", nan, line(20, 50, 2, 0, 10), true},
        {"negative width", -5, line(20, 50, 2, 0, 10), true},
        {"infinite width", inf, line(20, 50, 2, 0, 10), true},
        {"zero width", 0, line(20, 50, 2, 0, 10), true},
        {"two points a billion apart", 4, {{20, 50, 0.2}, {1e9, 50, 0.9}}, false},
        {"hundreds of points a million apart", 4, farApart, false},
        {"coordinates near the double limit",
         4,
         {{1e300, 1e300}, {-1e300, 2e300}, {50, 50}},
         false},
        {"hostile pressure, tilt and stored widths",
         4,
         {{20, 50, nan, inf, inf}, {40, 50, -inf, nan, nan}, {60, 50, 1e300, -5, inf}},
         false},
        {"stored widths that are not usable",
         4,
         {{20, 50, 1, nan, inf}, {40, 50, 1, nan, -3}, {60, 50, 1, nan, 1e300}},
         false},
    };
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < enumCount<StrokeStyle>(); ++i) {
            const StrokeStyle style = StrokeStyle(i);
            for (const double zoom : {1.0, 30.0}) {
                SCOPED_TRACE(testing::Message() << row.name << ", " << enumName(style).toStdString()
                                                << ", zoom " << zoom);
                const Stroke s = makeStroke(style, row.width, row.points);
                const QImage image = paintOnPaper(
                    120, 80, [&](QPainter& p) { paintStroke(p, s, 0xFF000000); }, kWhitePaper,
                    zoom);
                if (row.paintsNothing) {
                    EXPECT_EQ(image, paperImage(120, 80));
                }
            }
        }
    }
    // A huge width covers the view.
    const Stroke wide = makeStroke(StrokeStyle::ballpoint, 1e9, line(20, 50, 2, 0, 50));
    EXPECT_EQ(rgbAt(paintOnPaper(120, 80, [&](QPainter& p) { paintStroke(p, wide, 0xFF000000); }),
                    60, 40),
              kInk);
}

TEST(PenStyles, AirbrushStepsAreCapped) {
    const Stroke far = makeStroke(StrokeStyle::airbrush, 4, {{0, 0}, {1e9, 0}});
    const std::size_t oneSegment =
        airbrushSpray(far, points({{0, 0}, {1e9, 0}}), std::nullopt, 12).size();
    EXPECT_EQ(oneSegment, 5u * (1 + kMaxAirbrushStepsPerSegment));

    std::vector<P> many;
    for (int i = 0; i < 2000; ++i) {
        many.push_back({i * 1e4, 0});
    }
    const Stroke long_ = makeStroke(StrokeStyle::airbrush, 4, many);
    EXPECT_EQ(airbrushSpray(long_, points(many), std::nullopt, 12).size(),
              5u * std::size_t(kMaxAirbrushSteps));

    // Ordinary strokes are far from the caps: a fast 3000-unit flick at drawn width 3 takes
    // steps of 0.35 × 1.5 + 0.5 units.
    const Stroke flick = makeStroke(StrokeStyle::airbrush, 1, {{0, 0}, {3000, 0}});
    const int flickSteps = int(std::ceil(3000 / (1.5 * 0.35 + 0.5)));
    EXPECT_LT(flickSteps, kMaxAirbrushStepsPerSegment);
    EXPECT_EQ(airbrushSpray(flick, points({{0, 0}, {3000, 0}}), std::nullopt, 3).size(),
              5u * std::size_t(1 + flickSteps));
}

// --- the style sheet ---------------------------------------------------------------------

struct SheetRow {
    StrokeStyle style;
    double width;
    Argb ink;
    bool opaqueInk;  // the ink colour itself shows somewhere
};

constexpr std::array<SheetRow, 11> kSheetRows{{
    {StrokeStyle::ballpoint, 4, 0xFF1E88E5, true},
    {StrokeStyle::fountain, 5, 0xFF00897B, true},
    {StrokeStyle::calligraphy, 9, 0xFFD81B60, true},
    {StrokeStyle::pencil, 6, 0xFF757575, false},
    {StrokeStyle::rainbow, 8, 0xFF000000, false},
    {StrokeStyle::neon, 5, 0xFF00E5FF, false},
    {StrokeStyle::marker, 7, 0xFFFFEB3B, true},
    {StrokeStyle::chisel, 6, 0xFF76FF03, true},
    {StrokeStyle::softBrush, 8, 0xFF7E57C2, false},
    {StrokeStyle::inkBrush, 8, 0xFFE53935, true},
    {StrokeStyle::airbrush, 6, 0xFFFB8C00, false},
}};

constexpr int kRowHeight = 64;
constexpr int kColumnWidth = 400;

QImage styleSheet() {
    QImage sheet(2 * kColumnWidth, kRowHeight * int(kSheetRows.size()),
                 QImage::Format_ARGB32_Premultiplied);
    QPainter p(&sheet);
    p.fillRect(QRect(0, 0, kColumnWidth, sheet.height()), QColor::fromRgba(kWhitePaper));
    p.fillRect(QRect(kColumnWidth, 0, kColumnWidth, sheet.height()), QColor::fromRgba(kDarkPaper));
    for (std::size_t row = 0; row < kSheetRows.size(); ++row) {
        const SheetRow& r = kSheetRows[row];
        std::vector<P> pts;
        for (int k = 0; k < 120; ++k) {
            const double centre = kRowHeight * (double(row) + 0.5);
            pts.push_back(
                {30 + k * 2.9, centre + 14 * std::sin(k * 0.09), 0.55 + 0.45 * std::sin(k * 0.07)});
        }
        const Stroke s =
            makeStroke(r.style, r.width, pts, QStringLiteral("17000000000001%1").arg(row));
        for (int column = 0; column < 2; ++column) {
            p.save();
            p.translate(column * kColumnWidth + 0.5, 0.5);
            paintStroke(p, s, r.ink);
            p.restore();
        }
    }
    p.end();
    return sheet;
}

TEST(PenStyles, StyleSheetOnLightAndDarkPaper) {
    const QImage sheet = styleSheet();
    const QString folder = qEnvironmentVariableIsSet("VELNOR_TEST_ARTIFACTS")
                               ? qEnvironmentVariable("VELNOR_TEST_ARTIFACTS")
                               : QString::fromStdString(testing::TempDir());
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("pen_style_sheet.png"));
    ASSERT_TRUE(sheet.save(path));
    RecordProperty("style_sheet", path.toStdString());
    std::cout << "style sheet: " << path.toStdString() << "\n";

    for (std::size_t row = 0; row < kSheetRows.size(); ++row) {
        const SheetRow& r = kSheetRows[row];
        SCOPED_TRACE(enumName(r.style).toStdString());
        for (int column = 0; column < 2; ++column) {
            SCOPED_TRACE(column == 0 ? "light paper" : "dark paper");
            const Rgb paper = rgbOf(column == 0 ? kWhitePaper : kDarkPaper);
            int inked = 0, exact = 0;
            for (int y = int(row) * kRowHeight; y < int(row + 1) * kRowHeight; ++y) {
                for (int x = column * kColumnWidth; x < (column + 1) * kColumnWidth; ++x) {
                    const Rgb c = rgbAt(sheet, x, y);
                    inked += channelDistance(c, paper) > 24;
                    exact += channelDistance(c, rgbOf(r.ink)) <= 2;
                }
            }
            EXPECT_GT(inked, 400);
            if (r.opaqueInk) {
                EXPECT_GT(exact, 100);
            }
            // Strokes stay inside their rows, and no stroke reaches the other paper.
            const int top = int(row) * kRowHeight;
            for (int x = column * kColumnWidth + 4; x < (column + 1) * kColumnWidth - 4; x += 3) {
                EXPECT_LE(channelDistance(rgbAt(sheet, x, top), paper), 4) << "x " << x;
            }
        }
        // The rainbow's colours come from its length: green and blue both appear.
        if (r.style == StrokeStyle::rainbow) {
            bool green = false, blue = false;
            for (int y = int(row) * kRowHeight; y < int(row + 1) * kRowHeight; ++y) {
                for (int x = 0; x < kColumnWidth; ++x) {
                    const Rgb c = rgbAt(sheet, x, y);
                    green |= c.g > 240 && c.r < 60 && c.b < 60;
                    blue |= c.b > 240 && c.r < 60 && c.g < 60;
                }
            }
            EXPECT_TRUE(green && blue);
        }
    }
}

}  // namespace
}  // namespace velnor
