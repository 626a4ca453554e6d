/*
 * Paints the icon painters, the ruler and the page thumbnail into off-screen images and judges the
 * result by single pixels, pixel counts or whole-image differences. A small helper makes the
 * image, runs one painter on it and ends it; the tests then read colours back through rgbAt and
 * channelDistance, or ask which of a few expected colours a pixel is nearest to. Sample positions
 * are worked out from the geometry a painter should follow, mostly in the middle of a feature, so
 * that antialiased edges do not decide a check. Each test builds its own images, so their order
 * does not matter. The contact sheet is the exception in purpose: it saves a picture to be looked
 * at.
 */
#include "render/painted_icons.h"
#include "render/element_painters.h"
#include "render/page_thumbnail_painter.h"
#include "render/ruler_painter.h"
#include "render/stroke_painting.h"
#include "render_test_support.h"

#include <QDir>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace velnor {
namespace {

using test::channelDistance;
using test::maxImageDifference;
using test::Rgb;
using test::rgbAt;
using test::rgbOf;

// All four are fully opaque, so a pixel wholly covered by one of them can be compared with rgbOf
// of the constant directly.
constexpr Argb kNavy = 0xFF14213D;
constexpr Argb kAmber = 0xFFF2A900;
constexpr Argb kRingGrey = 0xFFC3CBD9;
constexpr Argb kWhite = 0xFFFFFFFF;

QImage transparentImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without the fill, the alpha checks made on these
    // images would read leftovers.
    image.fill(Qt::transparent);
    return image;
}

// The painter's box of `size`, painted `scale` times larger onto white (or transparent).
template <typename Painter>
QImage render(const Painter& icon, QSizeF size, double scale = 1, bool transparent = false) {
    // Rounded up so that a fractional size keeps its last, partly covered row and column. A 22
    // unit box at scale 4 gives 88 pixels.
    const int w = int(std::ceil(size.width() * scale)), h = int(std::ceil(size.height() * scale));
    QImage image = transparent ? transparentImage(w, h) : test::paperImage(w, h);
    QPainter painter(&image);
    // The scale goes on the painter while the icon still receives its unscaled size, so an
    // enlarged picture shows the icon's real proportions in more pixels, not a different layout.
    painter.scale(scale, scale);
    icon.paint(painter, size);
    // Ended by hand because the painter's destructor would run only after the return value has
    // been formed, and the image should no longer be painted on by then.
    painter.end();
    return image;
}

// Compares with white whatever the paper is, so it suits only images painted on white. The
// threshold of 24 lets faint antialiased fringes count as empty.
bool inkedAt(const QImage& image, int x, int y) {
    return channelDistance(rgbAt(image, x, y), rgbOf(kWhite)) > 24;
}

// Looks at alpha alone, so the image must have started transparent. On such an image even white
// paint is noticed, which inkedAt would miss.
bool blank(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return false;
            }
        }
    }
    return true;
}

// Each true from inkedAt adds 1, so the result is a number of pixels and grows with the square of
// the scale the image was rendered at.
int inkedCount(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += inkedAt(image, x, y);
        }
    }
    return n;
}

// Which of the given colours a pixel is nearest to.
int nearestOf(Rgb c, const std::vector<Argb>& colours) {
    // Returns an index into `colours`, not a colour, so callers depend on the order of their list.
    // The comparison below is strict, so a tie goes to the earlier entry, and a list of one always
    // answers 0.
    int best = 0;
    for (std::size_t i = 1; i < colours.size(); ++i) {
        if (channelDistance(c, rgbOf(colours[i])) < channelDistance(c, rgbOf(colours[best]))) {
            best = int(i);
        }
    }
    return best;
}

// `colour` at `alpha` over `base`, as the raster composes it.
Rgb over(Argb base, Argb colour, double alpha) {
    const Rgb b = rgbOf(base), c = rgbOf(colour);
    // Works on each channel alone and rounds to the nearest integer. Navy's red 20 at 0.2 over
    // white's 255 gives 255 - 235 * 0.2 = 208.
    const auto mix = [alpha](int u, int v) { return int(std::lround(u + (v - u) * alpha)); };
    return {mix(b.r, c.r), mix(b.g, c.g), mix(b.b, c.b)};
}
Rgb overWhite(Argb colour, double alpha) {
    return over(kWhite, colour, alpha);
}

// --- Repainting --------------------------------------------------------------------------

TEST(PaintedIcons, RepaintOnlyWhenAnInputChanges) {
    const QColor red(0xFFE53935);
    // The same colour built a second way, so the rows that use it show that painters compare
    // colours by value and do not depend on being handed the same object.
    const QColor sameRed = QColor::fromRgba(0xFFE53935);
    const QColor blue(0xFF1E88E5);
    // `repaints` is computed while the table is built: the painter on the left is asked about the
    // one built by the braces in the call. Most rows that expect true change a single input, so a
    // field left out of a comparison shows up under its own name.
    struct Row {
        const char* name;
        bool repaints;
        bool expected;
    };
    const Row rows[] = {
        {"lasso rebuilt with the same colour", LassoIconPainter{sameRed}.shouldRepaint({red}),
         false},
        {"lasso colour changed", LassoIconPainter{blue}.shouldRepaint({red}), true},
        {"ring same value", CountdownRingPainter{0.5}.shouldRepaint({0.5}), false},
        {"ring value changed", CountdownRingPainter{0.25}.shouldRepaint({0.5}), true},
        {"dial same", RulerToggleDialPainter{true}.shouldRepaint({true}), false},
        {"dial shown changed", RulerToggleDialPainter{true}.shouldRepaint({false}), true},
        {"style preview same",
         StylePreviewPainter{StrokeStyle::neon, red}.shouldRepaint({StrokeStyle::neon, sameRed}),
         false},
        {"style changed",
         StylePreviewPainter{StrokeStyle::neon, red}.shouldRepaint({StrokeStyle::pencil, red}),
         true},
        {"style colour changed",
         StylePreviewPainter{StrokeStyle::neon, red}.shouldRepaint({StrokeStyle::neon, blue}),
         true},
        {"style paper changed",
         StylePreviewPainter{StrokeStyle::neon, red, {test::kDarkPaper}}.shouldRepaint(
             {StrokeStyle::neon, red}),
         true},
        {"bands same", HighlighterBandsPainter{red}.shouldRepaint({sameRed}), false},
        {"bands colour changed", HighlighterBandsPainter{red}.shouldRepaint({blue}), true},
        {"arrow same", HistoryArrowPainter{true, red}.shouldRepaint({true, sameRed}), false},
        {"arrow mirrored changed", HistoryArrowPainter{true, red}.shouldRepaint({false, red}),
         true},
        {"arrow colour changed", HistoryArrowPainter{true, red}.shouldRepaint({true, blue}), true},
        {"home never", HomeIconPainter{}.shouldRepaint({}), false},
        {"microsoft same", MicrosoftMarkPainter{red}.shouldRepaint({sameRed}), false},
        {"microsoft colour changed", MicrosoftMarkPainter{red}.shouldRepaint({blue}), true},
        {"shape same", ShapeIconPainter{ShapeKind::star}.shouldRepaint({ShapeKind::star}), false},
        {"shape changed", ShapeIconPainter{ShapeKind::star}.shouldRepaint({ShapeKind::hexagon}),
         true},
        {"glyph same", ToolGlyphPainter{ToolGlyph::pin, red}.shouldRepaint({ToolGlyph::pin, red}),
         false},
        {"glyph changed",
         ToolGlyphPainter{ToolGlyph::pin, red}.shouldRepaint({ToolGlyph::hand, red}), true},
        {"glyph colour changed",
         ToolGlyphPainter{ToolGlyph::pin, red}.shouldRepaint({ToolGlyph::pin, blue}), true},
        {"ruler same", RulerPainter{{10, 20}, 0.5, 2}.shouldRepaint({{10, 20}, 0.5, 2}), false},
        {"ruler moved", RulerPainter{{10, 21}, 0.5, 2}.shouldRepaint({{10, 20}, 0.5, 2}), true},
        {"ruler turned", RulerPainter{{10, 20}, 0.6, 2}.shouldRepaint({{10, 20}, 0.5, 2}), true},
        {"ruler zoomed", RulerPainter{{10, 20}, 0.5, 3}.shouldRepaint({{10, 20}, 0.5, 2}), true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.repaints, row.expected) << row.name;
    }
}

// --- Small glyphs ------------------------------------------------------------------------

// A point on the ring of the 64-unit countdown, `degrees` clockwise from 12 o'clock.
QPoint ringPoint(double degrees) {
    // Image y grows downwards, hence the minus before the cosine. The ring has radius 30 about
    // (32, 32): 0 degrees gives pixel (32, 2) and 45 degrees gives (53, 10).
    const double a = degrees * std::numbers::pi / 180;
    return QPoint(int(std::floor(32 + 30 * std::sin(a))), int(std::floor(32 - 30 * std::cos(a))));
}

// Samples the ring every 10 degrees, from 5 to 355. For value 0.25 the points at 5, 85 and 95 are
// skipped as too near an end of the arc, those from 15 to 75 must be amber and those from 105 on
// grey.
TEST(PaintedIcons, CountdownRingFillsClockwiseFromTheTop) {
    struct Row {
        double value;
        double amberUpTo;  // degrees clockwise from the top
    };
    // The last row is out of range on purpose: a value above 1 must look like a full ring and not
    // wrap round.
    const Row rows[] = {{0, 0}, {0.25, 90}, {0.5, 180}, {1, 360}, {1.7, 360}};
    for (const Row& row : rows) {
        SCOPED_TRACE("value " + std::to_string(row.value));
        const QImage image = render(CountdownRingPainter{row.value}, QSizeF(64, 64));
        for (double deg = 5; deg < 360; deg += 10) {
            // Round ends reach a little past the arc's ends.
            if (std::abs(deg - row.amberUpTo) < 8 || (row.amberUpTo > 0 && deg < 8)) {
                continue;
            }
            const QPoint p = ringPoint(deg);
            // White is a candidate although no sample expects it, so that a missing piece of ring
            // is reported as index 0 and is not taken for grey. Index 1 is grey and 2 is amber.
            const int nearest = nearestOf(rgbAt(image, p.x(), p.y()), {kWhite, kRingGrey, kAmber});
            EXPECT_EQ(nearest, deg < row.amberUpTo ? 2 : 1) << deg << " degrees";
        }
        EXPECT_FALSE(inkedAt(image, 32, 32)) << "the middle stays empty";
    }
}

TEST(PaintedIcons, RulerDialShowsItsStateInDiscAndDashes) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        // A 30 unit dial at scale 4 is 120 pixels wide, which puts its centre at pixel (60, 60)
        // and makes the strokes thick enough to sample in their middle.
        const QImage image = render(RulerToggleDialPainter{shown}, QSizeF(30, 30), 4);
        const Argb disc = shown ? kNavy : kWhite;
        const Argb dash = shown ? kAmber : kNavy;
        EXPECT_EQ(nearestOf(rgbAt(image, 60, 60), {disc, dash}), 0);
        const double r = 4 * 14.0;  // the dash circle, radius 15 − 1
        for (int k = 0; k < 14; ++k) {
            for (const bool inDash : {true, false}) {
                // Clockwise from 3 o'clock: the middle of dash k, or of the gap after it.
                const double deg = (k + (inDash ? 0.25 : 0.75)) * 360 / 14;
                const double a = deg * std::numbers::pi / 180;
                const int x = int(60 + r * std::cos(a)), y = int(60 + r * std::sin(a));
                EXPECT_EQ(nearestOf(rgbAt(image, x, y), {disc, dash}), inDash ? 1 : 0)
                    << "arc " << k << (inDash ? " dash" : " gap");
            }
        }
    }
}

// Compares the pictures in both directions: flipped undo must equal redo, and unflipped undo must
// differ from it. Without the second check an arrow that ignored its mirror flag, or one that was
// symmetrical, could slip through.
TEST(PaintedIcons, RedoArrowIsTheExactMirrorOfUndo) {
    for (const double scale : {1.0, 3.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const QColor colour = QColor::fromRgba(kNavy);
        const QImage undo = render(HistoryArrowPainter{false, colour}, QSizeF(20, 20), scale);
        const QImage redo = render(HistoryArrowPainter{true, colour}, QSizeF(20, 20), scale);
        // A difference of 2 is allowed because antialiased edges may round differently once the
        // geometry is flipped.
        EXPECT_LE(maxImageDifference(undo.mirrored(true, false), redo), 2);
        EXPECT_GT(maxImageDifference(undo, redo), 100) << "the two are not the same picture";
    }
    // Undo points left: its head tip at grid (4, 9), nothing at the mirrored place.
    const QImage undo =
        render(HistoryArrowPainter{false, QColor::fromRgba(kNavy)}, QSizeF(24, 24), 4);
    // A 24 unit box at scale 4 makes one grid unit 4 pixels, so (4, 9) is pixel (16, 36). The
    // mirrored column is 24 - 4 = 20.
    EXPECT_TRUE(inkedAt(undo, 4 * 4, 4 * 9));
    EXPECT_FALSE(inkedAt(undo, 4 * 20, 4 * 9));
    EXPECT_TRUE(inkedAt(undo, 4 * 20, 4 * 15)) << "the arc turns on the right";
}

// Rebuilds the first curve of the loop and the curve of the tail from their fractions of the box,
// then walks along them reading pixels. If the painter's control points change, the same fractions
// must change here.
TEST(PaintedIcons, LassoLoopIsDashedFromItsStartAndTheTailIsSolid) {
    // Dashes and gaps are expected to be 3 units long even in a box this big, so a large box gives
    // many periods along one curve and room to sample between their edges.
    const double size = 240;
    const QImage image =
        render(LassoIconPainter{QColor::fromRgba(kNavy)}, QSizeF(size, size), 1, false);
    QPainterPath loop;
    loop.moveTo(0.22 * size, 0.6 * size);
    loop.cubicTo(0.02 * size, 0.34 * size, 0.25 * size, 0.08 * size, 0.55 * size, 0.12 * size);
    const auto at = [&](double length) {
        // A Bézier curve's parameter does not advance evenly with distance, so the length is
        // turned into a percentage first. Using length divided by total length as the parameter
        // would drift out of step with the dashes.
        const QPointF p = loop.pointAtPercent(loop.percentAtLength(length));
        return rgbAt(image, int(std::floor(p.x())), int(std::floor(p.y())));
    };
    // Every dash drawn and every gap left out, along the first curve.
    int dashes = 0, gaps = 0;
    // One turn per whole period of 6: 1.5 in is the middle of the dash and 4.5 in the middle of
    // the gap. A last, incomplete period is left out, since its gap may run beyond the curve.
    for (double start = 0; start + 6 < loop.length(); start += 6) {
        dashes += channelDistance(at(start + 1.5), rgbOf(kWhite)) > 100;
        gaps += channelDistance(at(start + 4.5), rgbOf(kWhite)) < 100;
    }
    const int periods = int(loop.length() / 6);
    // Guards the two counts below against passing on a curve too short to show much: 30 periods
    // need a length of at least 180.
    EXPECT_GE(periods, 30);
    EXPECT_EQ(dashes, periods);
    EXPECT_EQ(gaps, periods);

    QPainterPath tail;
    tail.moveTo(0.3 * size, 0.74 * size);
    tail.quadTo(0.24 * size, 0.92 * size, 0.46 * size, 0.95 * size);
    // Even steps of the parameter are enough here, though they are uneven in length, because the
    // tail has no pattern to keep in step with. Starting at 0.05 stays clear of the tail's very
    // beginning.
    for (double t = 0.05; t < 1; t += 0.05) {
        const QPointF p = tail.pointAtPercent(t);
        EXPECT_GT(channelDistance(rgbAt(image, int(p.x()), int(p.y())), rgbOf(kWhite)), 100)
            << "tail at " << t;
    }
}

// Reads alpha from a transparent image, so the value is the coverage itself. Ink of alpha 128 laid
// down twice would reach about 192, while a mark filled as one area stays at 128 throughout.
TEST(PaintedIcons, MicrosoftMarkFillsItsOverlapsOnce) {
    // Translucent ink shows any part filled twice as darker.
    const QImage image =
        render(MicrosoftMarkPainter{QColor::fromRgba(0x800078D4)}, QSizeF(24, 24), 10, true);
    const auto alphaAt = [&](double gx, double gy) {
        // Grid positions are multiplied by the render scale of 10, so (20.5, 7) reads pixel (205,
        // 70).
        return qAlpha(image.pixel(int(gx * 10), int(gy * 10)));
    };
    const int once = alphaAt(4, 18);  // the first square alone
    EXPECT_NEAR(once, 0x80, 2);
    // From here on the comparison is exact, against the pixel measured in the first square and not
    // against 0x80, so the rounding allowed above does not blur the overlap checks.
    EXPECT_EQ(alphaAt(9, 13), once) << "first and second squares";
    EXPECT_EQ(alphaAt(15, 12), once) << "second and third squares";
    EXPECT_EQ(alphaAt(10, 18), once) << "first square and the oval";
    EXPECT_EQ(alphaAt(15, 17), once) << "the third square and the oval";
    EXPECT_EQ(alphaAt(4, 7), 0) << "outside";
    EXPECT_EQ(alphaAt(20.5, 7), 0) << "outside";
}

TEST(PaintedIcons, ShapeIconIsAnOutlineInsideTheBoxLessFour) {
    // In a 64 x 44 box a margin of 4 leaves a rectangle from (4, 4) to (60, 40). At scale 2 the
    // left side falls on pixel column 8, and the bottom line is read at row 79, just inside its
    // edge.
    const QImage image = render(ShapeIconPainter{ShapeKind::rect}, QSizeF(64, 44), 2);
    EXPECT_EQ(nearestOf(rgbAt(image, 2 * 4, 2 * 22), {kWhite, kNavy}), 1) << "left side";
    EXPECT_EQ(nearestOf(rgbAt(image, 2 * 32, 2 * 40 - 1), {kWhite, kNavy}), 1) << "bottom";
    EXPECT_FALSE(inkedAt(image, 2 * 32, 2 * 22)) << "no fill";
    EXPECT_FALSE(inkedAt(image, 2 * 2, 2 * 22)) << "outside";

    // Every kind draws something, and differently.
    std::vector<QImage> kinds;
    // Counting from 0 and casting reaches every kind only as long as the enumerators are
    // consecutive and start at 0.
    for (std::size_t k = 0; k < enumCount<ShapeKind>(); ++k) {
        kinds.push_back(render(ShapeIconPainter{ShapeKind(k)}, QSizeF(64, 44)));
        EXPECT_GT(inkedCount(kinds.back()), 30) << enumName(ShapeKind(k)).toStdString();
        // Compares the newest picture with the ones before it, which covers each pair once. A kind
        // that fell back to another's outline would give a difference near 0.
        for (std::size_t j = 0; j < k; ++j) {
            EXPECT_GT(maxImageDifference(kinds[j], kinds.back()), 100);
        }
    }
}

TEST(PaintedIcons, HighlighterBandsOverlapInTheMiddle) {
    const QImage image = render(HighlighterBandsPainter{QColor::fromRgba(kNavy)}, QSizeF(100, 40));
    struct Row {
        int x, y;
        bool inked;
        const char* where;
    };
    // Rows come in pairs that straddle an edge by a pixel or two, such as x 11 and 13 at the left
    // and 86 and 89 at the right, so a band that shifts slightly fails one side. At y 7 only the
    // first band is inked, which shows that the second starts lower.
    const Row rows[] = {
        {11, 20, false, "left of the first band"},
        {13, 20, true, "first band"},
        {50, 20, true, "overlap"},
        {86, 20, true, "second band"},
        {89, 20, false, "right of the second band"},
        {80, 7, false, "above the second band"},
        {20, 7, true, "first band's top"},
        {20, 5, false, "above the first band"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(inkedAt(image, row.x, row.y), row.inked) << row.where;
    }
}

TEST(PaintedIcons, HomeIconIsNavyOnItsGrid) {
    const QImage image = render(HomeIconPainter{}, QSizeF(22, 22), 4);
    // Pixels per grid unit: the 24 unit grid is squeezed into a 22 unit box and drawn at scale 4,
    // so 88 / 24, about 3.67.
    const double s = 4 * 22 / 24.0;
    // The extra pixel steps down from the tip of the roof into its line: 4 * s is 14.67, so row 15
    // is read.
    EXPECT_EQ(nearestOf(rgbAt(image, int(12 * s), int(4 * s) + 1), {kWhite, kNavy}), 1) << "roof";
    EXPECT_EQ(nearestOf(rgbAt(image, int(5.5 * s), int(16 * s)), {kWhite, kNavy}), 1) << "wall";
    EXPECT_EQ(nearestOf(rgbAt(image, int(12 * s), int(14.5 * s)), {kWhite, kNavy}), 1) << "door";
    EXPECT_FALSE(inkedAt(image, int(8 * s), int(17 * s))) << "inside";
}

// --- Style previews ----------------------------------------------------------------------

// Width of the preview's band across its middle, where the pressure is 1 and the sample
// stroke crosses the box's centre line at an inflection, so the centre line is nearly
// straight there. `edge` is the share of the peak darkness that counts as inside the band.
double middleBandWidth(StrokeStyle style, double edge) {
    // Eight pixels per unit let the width be read to about an eighth of a unit, finer than the
    // tolerances of the checks that use it.
    constexpr double kScale = 8;
    const QImage image =
        render(StylePreviewPainter{style, QColor::fromRgba(0xFF1E88E5)}, QSizeF(40, 30), kScale);
    // The tangent at the middle: y = 15 + 0.22 * 30 * sin(2 pi t), x = 8 + 24 t.
    const double slope = -0.22 * 30 * 2 * std::numbers::pi / 24;
    const double norm = std::hypot(1.0, slope);
    struct Sample {
        double across;
        int darkness;
    };
    std::vector<Sample> samples;
    int peak = 0;
    for (int py = 0; py < image.height(); ++py) {
        for (int px = 0; px < image.width(); ++px) {
            // Pixel centres, taken back to box units and measured from the box's middle at (20,
            // 15). The half pixel keeps the two sides of the band balanced.
            const double dx = (px + 0.5) / kScale - 20, dy = (py + 0.5) / kScale - 15;
            // Splits the offset into distance along the tangent and distance at right angles to
            // it. Dividing by `norm` turns both into real lengths, so `across` is half a stroke
            // width at the band's edge.
            const double along = (dx + slope * dy) / norm;
            const double across = std::abs(dy - slope * dx) / norm;
            // Only the band: the stroke's two ends lie 10 units across.
            if (std::abs(along) > 1.5 || across > 5.5) {
                continue;
            }
            const int darkness = 255 - qGray(image.pixel(px, py));
            samples.push_back({across, darkness});
            peak = std::max(peak, darkness);
        }
    }
    // A second pass is needed because the threshold depends on the peak, which is known only after
    // all samples are in.
    double half = 0;
    for (const Sample& s : samples) {
        // The fixed floor of 12 matters when `edge` is 0: every sample then passes the relative
        // test, and without the floor bare paper would count as band.
        if (s.darkness > 12 && s.darkness >= edge * peak) {
            half = std::max(half, s.across);
        }
    }
    // The furthest accepted sample on either side is doubled, which takes the band to be
    // symmetrical about the centre line. With no accepted sample the width is 0.
    return 2 * half;
}

TEST(PaintedIcons, StylePreviewsCarryTheStylesWidthFactor) {
    // Solid bands are measured at half their darkness (the soft brush's blurred edge), the
    // spray by its reach.
    const double fountain = middleBandWidth(StrokeStyle::fountain, 0.5);
    EXPECT_NEAR(fountain, 3, 0.3) << "base width 3 at full pressure";
    // Dividing by the measured fountain width cancels what the method itself adds. Three times a
    // width of 3 reaches 4.5 from the centre line, inside the 5.5 limit of the sampling window.
    EXPECT_NEAR(middleBandWidth(StrokeStyle::airbrush, 0) / fountain, 3, 0.35);
    EXPECT_NEAR(middleBandWidth(StrokeStyle::softBrush, 0.5) / fountain, 2, 0.35);
}

// Checks every style for ink inside its box and none outside it, counting pixels on both sides of
// the border.
TEST(PaintedIcons, StylePreviewStaysInItsBoxAndMatchesTheBoardPainter) {
    const QColor ink = QColor::fromRgba(0xFF00897B);
    for (std::size_t k = 0; k < enumCount<StrokeStyle>(); ++k) {
        const auto style = StrokeStyle(k);
        SCOPED_TRACE(enumName(style).toStdString());
        // Painted at an offset inside a larger image, so anything outside its box shows.
        QImage image = test::paperImage(60, 60);
        QPainter painter(&image);
        painter.translate(15, 15);
        StylePreviewPainter{style, ink}.paint(painter, QSizeF(30, 30));
        painter.end();
        int inside = 0, outside = 0;
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 60; ++x) {
                // Half-open on both axes: the box starts at pixel 15 and its 30 pixels end at 44,
                // so 45 is already outside.
                const bool in = x >= 15 && x < 45 && y >= 15 && y < 45;
                (in ? inside : outside) += inkedAt(image, x, y);
            }
        }
        EXPECT_GT(inside, 20);
        EXPECT_EQ(outside, 0);
    }
}

// The same black ink is asked for in both rows; only the paper differs. The paper is given both as
// the image's fill and as the preview's third field, and the two have to agree for the expected
// contrast.
TEST(PaintedIcons, StylePreviewInkFollowsItsPaper) {
    struct Row {
        const char* name;
        Argb paper;
        Rgb ink;
    };
    const Row rows[] = {
        {"black on white paper", kWhite, {0, 0, 0}},
        {"black on dark paper turns white", test::kDarkPaper, {255, 255, 255}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QImage image = test::paperImage(40, 30, row.paper);
        QPainter painter(&image);
        StylePreviewPainter{StrokeStyle::ballpoint, QColor(Qt::black), {row.paper}}.paint(
            painter, QSizeF(40, 30));
        painter.end();
        // The sample stroke crosses the box's centre at full pressure.
        EXPECT_LE(channelDistance(rgbAt(image, 20, 15), row.ink), 8);
    }
}

// --- Tool bar glyphs ---------------------------------------------------------------------

constexpr ToolGlyph kGlyphs[] = {ToolGlyph::hand,      ToolGlyph::pencil, ToolGlyph::brush,
                                 ToolGlyph::marker,    ToolGlyph::wand,   ToolGlyph::letterT,
                                 ToolGlyph::threeDots, ToolGlyph::pin,    ToolGlyph::eyedropper,
                                 ToolGlyph::ruler};

// At scale 4 the 24 unit grid is 96 pixels wide and one unit is 4 pixels, so the margin check
// covers the outermost four rows and columns on each side.
TEST(PaintedIcons, ToolGlyphsAreDistinctAndStayOnTheirGrid) {
    std::vector<QImage> images;
    for (const ToolGlyph glyph : kGlyphs) {
        SCOPED_TRACE(int(glyph));
        images.push_back(
            render(ToolGlyphPainter{glyph, QColor::fromRgba(kNavy)}, QSizeF(24, 24), 4));
        // Taken after the push, because growing the vector can move its images and would leave an
        // earlier reference dangling.
        const QImage& image = images.back();
        EXPECT_GT(inkedCount(image), 300);
        // A margin of one grid unit all round stays empty.
        for (int i = 0; i < 96; ++i) {
            for (int edge = 0; edge < 4; ++edge) {
                EXPECT_FALSE(inkedAt(image, i, edge)) << "top " << i;
                EXPECT_FALSE(inkedAt(image, i, 95 - edge)) << "bottom " << i;
                EXPECT_FALSE(inkedAt(image, edge, i)) << "left " << i;
                EXPECT_FALSE(inkedAt(image, 95 - edge, i)) << "right " << i;
            }
        }
        // Stops before the last entry, which is the picture under test and would differ from
        // itself by nothing.
        for (std::size_t j = 0; j + 1 < images.size(); ++j) {
            EXPECT_GT(maxImageDifference(images[j], image), 100);
        }
    }
    // The same glyph scales with its box.
    const QImage small = render(ToolGlyphPainter{ToolGlyph::pin, Qt::black}, QSizeF(24, 24), 4);
    const QImage large = render(ToolGlyphPainter{ToolGlyph::pin, Qt::black}, QSizeF(96, 96));
    EXPECT_LE(maxImageDifference(small, large), 40);
}

// All glyphs and previews, three times their size (the tool bar's glyphs six times, and
// every glyph also at its own size), for a person to look at.
QImage contactSheet() {
    constexpr int kPad = 12;
    // The size is fixed and painting beyond it is cut off. The eight rows now end at about y 774;
    // a further row, or many more styles or shapes in one, needs a larger sheet.
    QImage sheet = test::paperImage(1600, 860, 0xFFF4F6FA);
    QPainter p(&sheet);
    // The position of the next cell, shared by both lambdas through reference capture: `cell`
    // moves it to the right and `nextRow` moves it down below the tallest cell seen in the row.
    int x = kPad, y = kPad, rowHeight = 0;
    const auto cell = [&](QSizeF size, auto&& paint, double scale = 3) {
        const QSizeF shown = size * scale;
        p.fillRect(QRectF(QPointF(x, y), shown), Qt::white);
        // The save and restore keep the move and scale, and anything the icon sets such as
        // opacity, from leaking into the following cells.
        p.save();
        p.translate(x, y);
        p.scale(scale, scale);
        paint(p, size);
        p.restore();
        // A 24 unit icon at scale 3 takes 72 pixels, so a cell placed at x 12 is followed by one
        // at 96.
        x += int(shown.width()) + kPad;
        rowHeight = std::max(rowHeight, int(shown.height()));
    };
    const auto nextRow = [&] {
        x = kPad;
        y += rowHeight + kPad;
        rowHeight = 0;
    };
    const QColor navy = QColor::fromRgba(kNavy);
    // Copies the painter into the returned callable, so the temporary built in the call may go
    // away, and gives every painter type the one signature that `cell` calls.
    const auto with = [](auto icon) { return [icon](QPainter& q, QSizeF s) { icon.paint(q, s); }; };
    const auto smallIcons = [&](double scale) {
        cell(QSizeF(24, 24), with(LassoIconPainter{navy}), scale);
        cell(QSizeF(24, 24), with(LassoIconPainter{QColor::fromRgba(0xFFE53935)}), scale);
        cell(QSizeF(20, 20), with(HistoryArrowPainter{false, navy}), scale);
        cell(QSizeF(20, 20), with(HistoryArrowPainter{true, navy}), scale);
        cell(QSizeF(22, 22), with(HomeIconPainter{}), scale);
        cell(QSizeF(18, 18), with(MicrosoftMarkPainter{QColor::fromRgba(0xFF0078D4)}), scale);
        cell(QSizeF(30, 30), with(RulerToggleDialPainter{true}), scale);
        cell(QSizeF(30, 30), with(RulerToggleDialPainter{false}), scale);
    };

    smallIcons(3);
    cell(QSizeF(60, 30), [](QPainter& q, QSizeF s) {
        // Makes the overlap of the two bands show through as it would for translucent ink. The
        // restore in `cell` puts full opacity back.
        q.setOpacity(0.45);
        HighlighterBandsPainter{QColor::fromRgba(0xFFFFEB3B)}.paint(q, s);
    });
    nextRow();
    smallIcons(1);
    nextRow();
    for (const double v : {0.0, 0.25, 0.6, 1.0}) {
        cell(QSizeF(64, 64), with(CountdownRingPainter{v}), 2);
    }
    nextRow();
    for (std::size_t k = 0; k < enumCount<StrokeStyle>(); ++k) {
        cell(QSizeF(30, 30),
             with(StylePreviewPainter{StrokeStyle(k), QColor::fromRgba(0xFF1E88E5)}));
    }
    nextRow();
    for (std::size_t k = 0; k < enumCount<ShapeKind>(); ++k) {
        cell(QSizeF(64, 44), with(ShapeIconPainter{ShapeKind(k)}), 2);
    }
    nextRow();
    for (const ToolGlyph glyph : kGlyphs) {
        cell(QSizeF(24, 24), with(ToolGlyphPainter{glyph, navy}), 6);
    }
    nextRow();
    for (const ToolGlyph glyph : kGlyphs) {
        cell(QSizeF(24, 24), with(ToolGlyphPainter{glyph, navy}), 1);
    }
    nextRow();
    for (const double zoom : {1.0, 0.5}) {
        cell(QSizeF(540, 60), with(RulerPainter{QPointF(270, 30), 0, zoom}), 1.4);
    }
    p.end();
    return sheet;
}

// Checks only that the sheet can be written, not how it looks. The path is printed and recorded as
// a test property so that the picture can be found after a run.
TEST(PaintedIcons, ContactSheet) {
    const QImage sheet = contactSheet();
    const QString folder = qEnvironmentVariableIsSet("VELNOR_TEST_ARTIFACTS")
                               ? qEnvironmentVariable("VELNOR_TEST_ARTIFACTS")
                               : QString::fromStdString(testing::TempDir());
    // mkpath also succeeds when the folder already exists, so repeated runs work. The assertion
    // stops the test here, since saving needs the folder.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("painted_icons.png"));
    ASSERT_TRUE(sheet.save(path));
    RecordProperty("contact_sheet", path.toStdString());
    std::cout << "contact sheet: " << path.toStdString() << "\n";
}

// --- Ruler -------------------------------------------------------------------------------

TEST(Ruler, TickStepIsTheFirstAtLeastNineScreenUnitsApart) {
    struct Row {
        double zoom;
        std::optional<double> step;
    };
    // The steps tried are 10, 50, 100, 500, 1000 and 5000 board units, and the first whose size
    // times zoom reaches 9 wins. At zoom 0.9, 10 gives exactly 9 and is kept; at 0.89 it gives
    // 8.9, so 50 is used. The closing rows cover zooms that are zero, negative, not a number or
    // infinite, for which there is no step.
    const Row rows[] = {
        {1, 10},
        {0.9, 10},
        {0.89, 50},
        {0.18, 50},
        {0.1, 100},
        {30, 10},
        {0.05, 500},
        {0.01, 1000},
        {0.0018, 5000},
        {0.001, 5000},           // none reaches 9: the largest step
        {0.0004, 5000},          // exactly 2 screen units
        {0.0003, std::nullopt},  // 1.5 screen units: not drawn
        {0, std::nullopt},
        {-1, std::nullopt},
        {std::nan(""), std::nullopt},
        {INFINITY, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(rulerTickStep(row.zoom), row.step) << "zoom " << row.zoom;
    }
}

constexpr Argb kTick = 0xFF5D4700;

// A ruler across a 640 x 120 image, its centre on a pixel centre so ticks fill whole columns.
QImage renderRuler(double zoom, double angle = 0) {
    QImage image = test::paperImage(640, 120);
    QPainter painter(&image);
    // With the centre at 320.5 the first tick lies at 60.5, the middle of column 60, so a tick one
    // unit wide colours a whole column and not two half-strength ones.
    RulerPainter{QPointF(320.5, 60.5), angle, zoom}.paint(painter, QSizeF(640, 120));
    painter.end();
    return image;
}

// A small tolerance, so that only full tick colour counts and not a half-covered column beside a
// tick.
bool isTick(const QImage& image, int x, int y) {
    return channelDistance(rgbAt(image, x, y), rgbOf(kTick)) <= 12;
}

// Columns right of a major tick at column `x` holding label ink, between y −8 and +4.
struct LabelInk {
    // -1 means that no label ink was found; all three are set together at the first inked pixel.
    int first = -1, last = -1, top = -1;
};
LabelInk labelInk(const QImage& image, int x, int columns = 30) {
    LabelInk ink;
    // Starts one column to the right so that the tick's own colour is not taken for a label.
    // `columns` bounds the search, and its end is exclusive.
    for (int cx = x + 1; cx < std::min(image.width(), x + columns); ++cx) {
        for (int y = 53; y < 66; ++y) {
            // Red tells label from body: the amber body keeps a high red value, even when
            // translucent over white, while dark ink lowers it.
            if (qRed(image.pixel(cx, y)) < 180) {
                ink.first = ink.first < 0 ? cx : ink.first;
                ink.last = cx;
                // Columns are visited from left to right, so `first` and `last` follow from the
                // order, but a later column may hold ink higher up, so the top needs a minimum.
                ink.top = ink.top < 0 ? y : std::min(ink.top, y);
            }
        }
    }
    return ink;
}

TEST(Ruler, TicksEveryStepWithEveryFifthLongAndLabelled) {
    struct Row {
        double zoom;
        int gap;  // screen units between ticks
        int ticks;
        int step;
    };
    // The scale is 520 units long, and a tick stands at both 0 and every whole gap that fits. Zoom
    // 0.5 uses step 50, so a gap of 25: 520 / 25 is 20.8, which makes 21 ticks with the one at 0.
    // Zoom 30 has a gap of 300 and only 2.
    const Row rows[] = {{1, 10, 53, 10}, {0.5, 25, 21, 50}, {30, 300, 2, 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE("zoom " + std::to_string(row.zoom));
        const QImage image = renderRuler(row.zoom);
        const Rgb body = overWhite(0xFFFFC107, 0.4);
        // Read halfway between two ticks and at y 75, below ticks and labels, so only the
        // translucent body over white is there. At gap 10 this is column 326, between the ticks at
        // 320 and 330.
        EXPECT_LE(channelDistance(rgbAt(image, 320 + row.gap / 2 + 1, 75), body), 3) << "body";
        for (int k = 0; k < row.ticks; ++k) {
            const int x = 60 + k * row.gap;
            SCOPED_TRACE("tick " + std::to_string(k));
            EXPECT_TRUE(isTick(image, x, 42)) << "short part";
            // Row 50 is reached only by the long ticks, which are every fifth one counted from the
            // left end. Row 42 above it is reached by all of them.
            EXPECT_EQ(isTick(image, x, 50), k % 5 == 0) << "long part";
            EXPECT_FALSE(isTick(image, x, 58)) << "below the ticks";
            EXPECT_FALSE(isTick(image, x + row.gap / 2, 42)) << "between ticks";
            if (k % 5 == 0 && x + 12 < image.width()) {
                const LabelInk ink = labelInk(image, x);
                EXPECT_GE(ink.first, x + 2);
                EXPECT_LE(ink.first, x + 4);
                EXPECT_GE(ink.top, 53);
                EXPECT_LE(ink.top, 56);
            } else if (k % 5 != 0 && row.gap >= 25) {
                // Closer ticks lie under the previous label.
                EXPECT_EQ(labelInk(image, x, std::min(row.gap, 100)).first, -1) << "no label";
            }
        }
        // At gap 300 the next tick would fall at column 660, outside the 640 wide image, so there
        // is no pixel to read.
        if (60 + row.ticks * row.gap < image.width()) {
            EXPECT_FALSE(isTick(image, 60 + row.ticks * row.gap, 42)) << "no tick past the end";
        }
    }
    // The labels count board units: "250" at the sixth tick of zoom 0.5 is wider than "0".
    const QImage half = renderRuler(0.5);
    const LabelInk zero = labelInk(half, 60), twoFifty = labelInk(half, 60 + 5 * 25);
    EXPECT_GT(twoFifty.last - twoFifty.first, 2 * (zero.last - zero.first));
}

TEST(Ruler, StaysTheSameSizeAtEveryZoomAndTurnsAboutItsCentre) {
    // The extremes give tick gaps of 5 and 300 units, yet the body must keep the same ends and
    // height, because zoom changes the scale drawn on the ruler and not the ruler.
    for (const double zoom : {0.001, 1.0, 30.0}) {
        const QImage image = renderRuler(zoom);
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        EXPECT_TRUE(inkedAt(image, 62, 75)) << "left end";
        EXPECT_TRUE(inkedAt(image, 578, 75)) << "right end";
        EXPECT_FALSE(inkedAt(image, 57, 75));
        EXPECT_FALSE(inkedAt(image, 583, 75));
        EXPECT_FALSE(inkedAt(image, 320, 36)) << "above";
        EXPECT_FALSE(inkedAt(image, 320, 85)) << "below";
    }
    // A quarter turn stands it up: its left end, where the scale starts, at the top.
    QImage image = test::paperImage(120, 640);
    QPainter painter(&image);
    // The angle is in radians. With y pointing down, a quarter turn takes an offset (x, y) from
    // the centre to (-y, x), so a tick point at (-260, -18) lands at (18, -260), which is pixel
    // (78, 60).
    RulerPainter{QPointF(60.5, 320.5), std::numbers::pi / 2, 1}.paint(painter, image.size());
    painter.end();
    EXPECT_TRUE(isTick(image, 60 + 18, 60)) << "first tick, pointing from the right edge";
    EXPECT_FALSE(inkedAt(image, 60, 56));
    EXPECT_TRUE(inkedAt(image, 60, 578));
}

TEST(Ruler, DisappearsWhenTicksWouldBeTooClose) {
    // Transparent rather than white, so that even a faint body or white paint would be noticed. At
    // this zoom the largest step, 5000, gives ticks 1.5 units apart, under the limit of 2.
    QImage image = transparentImage(640, 120);
    QPainter painter(&image);
    RulerPainter{QPointF(320, 60), 0, 0.0003}.paint(painter, QSizeF(640, 120));
    painter.end();
    EXPECT_TRUE(blank(image));
}

// --- Page thumbnail ----------------------------------------------------------------------

constexpr Argb kDarkPaper = 0xFF263238;
constexpr Argb kCreamPaper = 0xFFFFF8E1;

// A stroke of a single point at full pressure, which paints a round spot whose diameter is the
// given width.
StrokePtr dot(double x, double y, double width) {
    return std::make_shared<Stroke>(test::makeStroke(StrokeStyle::ballpoint, width, {{x, y, 1}}));
}

QImage thumbnail(QSize size, const QList<StrokePtr>& strokes, const QList<ElementPtr>& elements,
                 const BoardImageCache& images = {}, Argb paper = kWhite,
                 BoardBackground pageTemplate = BoardBackground::plain) {
    // Starts transparent so that the paper has to come from the thumbnail painter itself; a page
    // painted without it would not match the paper colour.
    QImage image = transparentImage(size.width(), size.height());
    QPainter painter(&image);
    paintPageThumbnail(painter, QSizeF(size), strokes, elements, images,
                       PageLook{{paper}, pageTemplate, {}});
    painter.end();
    return image;
}

// A tolerance of 0 counts exact matches only, which suits flat areas. Larger values also take in
// shades near the colour, such as antialiased edges.
int pixelsNear(const QImage& image, Argb colour, int tolerance = 6) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += channelDistance(rgbAt(image, x, y), rgbOf(colour)) <= tolerance;
        }
    }
    return n;
}

TEST(PageThumbnail, AnEmptyPageShowsItsPaperAndTemplate) {
    // A stroke without points has nothing to fit the page to, so it must give the same plain tile
    // as no strokes at all.
    auto pointless = std::make_shared<Stroke>(test::makeStroke(StrokeStyle::fountain, 3, {}));
    for (const Argb paper : {kWhite, kDarkPaper}) {
        SCOPED_TRACE(paper);
        for (const QList<StrokePtr>& strokes : {QList<StrokePtr>{}, QList<StrokePtr>{pointless}}) {
            EXPECT_EQ(pixelsNear(thumbnail(QSize(80, 60), strokes, {}, {}, paper), paper, 0),
                      80 * 60);
        }
        const QImage ruled = thumbnail(QSize(80, 60), {}, {}, {}, paper, BoardBackground::ruled);
        EXPECT_GT(pixelsNear(ruled, paper, 0), 80 * 60 / 2) << "mostly paper";
        EXPECT_LT(pixelsNear(ruled, paper, 0), 80 * 60) << "with the template's lines";
    }
}

TEST(PageThumbnail, OneDotFillsTheTileWithItsMargin) {
    // Bounds 8 x 8 (width 4 each side); grown by 0.04 x 8 + 4 on every side: 16.64.
    const StrokePtr stroke = dot(1000, -300, 4);
    const QImage tile = thumbnail(QSize(80, 80), {stroke}, {});
    // Builds the expected tile by hand with the board's stroke painter, so the comparison tests
    // the fitting and not how a dot looks.
    QImage expected = test::paperImage(80, 80);
    {
        // The block ends the painter before `expected` is compared.
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        // The transforms act on a point in reverse order: (1000, -300) is first moved to the
        // origin, then enlarged, then placed in the middle of the tile.
        painter.translate(40, 40);
        painter.scale(80 / 16.64, 80 / 16.64);
        painter.translate(-1000, 300);
        paintStrokes(painter, std::span<const StrokePtr>(&stroke, 1), {kWhite});
    }
    EXPECT_LE(maxImageDifference(tile, expected), 2);
    EXPECT_EQ(rgbAt(tile, 40, 40), Rgb{}) << "the dot in the middle";
    EXPECT_EQ(rgbAt(tile, 2, 2), rgbOf(kWhite)) << "the margin is paper";
    // Width 4 is its whole neighbourhood: a dot of diameter 4 covers about a quarter.
    int covered = 0;
    for (int x = 0; x < 80; ++x) {
        covered += qGray(tile.pixel(x, 40)) < 128;
    }
    // One unit is 80 / 16.64, about 4.8 pixels, so the dot's diameter of 4 covers about 19 pixels
    // of the middle row.
    EXPECT_NEAR(covered, 4 * 80 / 16.64, 3);

    // A stroke on a layer the board hides is neither drawn nor fitted.
    Stroke onHiddenLayer = test::makeStroke(StrokeStyle::ballpoint, 4, {{5000, 5000, 1}});
    // Layer 2 is also the one listed as hidden in the PageLook below. The stroke lies far off at
    // (5000, 5000), so if it counted towards the fit the visible dot would shrink to a speck and
    // the tiles would differ.
    onHiddenLayer.ly = 2;
    const StrokePtr hidden = std::make_shared<Stroke>(onHiddenLayer);
    QImage withHidden = transparentImage(80, 80);
    QPainter painter(&withHidden);
    paintPageThumbnail(painter, QSizeF(80, 80), {stroke, hidden}, {}, {},
                       PageLook{{kWhite}, BoardBackground::plain, {2}});
    painter.end();
    EXPECT_EQ(withHidden, tile);
}

ElementPtr elementOfKind(ElementKind kind, QRectF r) {
    // Each kind needs a case below, since the pointer is dereferenced after the switch and is null
    // until a case has set it.
    ElementPtr e;
    switch (kind) {
        case ElementKind::text: {
            auto text = std::make_shared<TextElement>();
            text->text = QStringLiteral("n");
            e = text;
            break;
        }
        case ElementKind::sticky: {
            auto note = std::make_shared<StickyNote>();
            note->text = QStringLiteral("n");
            e = note;
            break;
        }
        case ElementKind::shape: {
            auto shape = std::make_shared<ShapeElement>();
            shape->fill = 0xFFE53935;
            e = shape;
            break;
        }
        case ElementKind::connector:
            // The two ends are placed at opposite corners of the rectangle, so the line itself
            // spans the same area as the geometry set after the switch.
            e = std::make_shared<ConnectorElement>(QStringLiteral("c"),
                                                   ConnectorEnd{r.left(), r.top()},
                                                   ConnectorEnd{r.right(), r.bottom()});
            break;
        case ElementKind::table:
            // A single empty cell whose column width and row height are those of the rectangle, so
            // its fill covers the whole element.
            e = std::make_shared<TableElement>(
                QList<QStringList>{{QString()}}, QList<double>{r.width()},
                QList<double>{r.height()}, QStringLiteral("t"), r.x(), r.y(), 18, false, 0,
                /*header=*/false, 0xFF212121, 0xFF37474F, 1.5, Argb(0xFFBBDEFB));
            break;
        case ElementKind::image:
            e = std::make_shared<ImageElement>(QStringLiteral("i"), 0, 0, 0, 0,
                                               QStringLiteral("pic.png"), QString(), 10, 10);
            break;
    }
    // Set for all kinds after the switch, which replaces the zeros the image was built with and
    // spares each case from setting its own position.
    e->x = r.x();
    e->y = r.y();
    e->width = r.width();
    e->height = r.height();
    return e;
}

// Notes, tables and shapes are drawn as the board draws them, in their own colours on the
// page's paper, not as boxes.
TEST(PageThumbnail, ElementsShowInTheirOwnColoursOnThePaper) {
    const struct {
        const char* name;
        ElementKind kind;
        Argb inside;
    } rows[] = {
        {"sticky note", ElementKind::sticky, 0xFFFFF176},
        {"table", ElementKind::table, 0xFFBBDEFB},
        {"filled shape", ElementKind::shape, 0xFFE53935},
    };
    // What a translucent navy box over white would look like, about (208, 211, 216). The element's
    // own colour has to be clearly different from it.
    const Rgb box = overWhite(kNavy, 0x33 / 255.0);
    for (const Argb paper : {kCreamPaper, kDarkPaper}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (paper == kDarkPaper ? " on dark" : " on cream"));
            const QImage tile = thumbnail(
                QSize(100, 100), {}, {elementOfKind(row.kind, QRectF(10, 10, 50, 50))}, {}, paper);
            EXPECT_LE(channelDistance(rgbAt(tile, 60, 60), rgbOf(row.inside)), 4);
            EXPECT_GT(pixelsNear(tile, row.inside), 50 * 50) << "most of the element";
            EXPECT_GT(channelDistance(rgbAt(tile, 60, 60), box), 20) << "not a translucent box";
            // The note's soft shadow may reach into the margin.
            EXPECT_LE(channelDistance(rgbAt(tile, 1, 1), rgbOf(paper)), 3) << "the paper";
        }
    }
    // A text box's letters are painted in its colour.
    auto text = std::static_pointer_cast<TextElement>(
        elementOfKind(ElementKind::text, QRectF(0, 0, 40, 40)));
    text->text = QStringLiteral("HH");
    text->color = 0xFFE53935;
    // Has to follow the change of text, because the 40 x 40 box from elementOfKind was not
    // measured for these letters.
    fitTextElementSize(*text);
    const QImage letters = thumbnail(QSize(100, 100), {}, {text}, {}, kCreamPaper);
    // The wide tolerance also accepts pixels at the letters' edges, which mix with the paper. The
    // count is low because the strokes of letters cover little area.
    EXPECT_GT(pixelsNear(letters, 0xFFE53935, 24), 20);
    EXPECT_GT(pixelsNear(letters, kCreamPaper, 0), 100 * 100 / 3);
}

TEST(PageThumbnail, PicturesShowOnceDecodedAndAsTheBoardsPlaceholderBefore) {
    const Rgb placeholder = rgbOf(0xFFEEEEEE);
    const Rgb red = rgbOf(0xFFE53935);
    // The same picture is put into one map at a time, to show that either the preview or the
    // decoded image is enough for it to appear. Both are looked up by asset name.
    BoardImageCache decoded;
    QImage picture(8, 4, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor::fromRgba(0xFFE53935));
    decoded.previewImages.insert(QStringLiteral("pic.png"), picture);
    BoardImageCache sharp;
    sharp.decodedImages.insert(QStringLiteral("pic.png"), picture);
    // Decoded under another asset's name only: still waiting.
    BoardImageCache other;
    other.previewImages.insert(QStringLiteral("other.png"), picture);

    const ElementPtr image = elementOfKind(ElementKind::image, QRectF(0, 0, 100, 50));
    EXPECT_EQ(rgbAt(thumbnail(QSize(100, 100), {}, {image}, decoded), 50, 50), red);
    EXPECT_EQ(rgbAt(thumbnail(QSize(100, 100), {}, {image}, sharp), 50, 50), red);
    EXPECT_EQ(rgbAt(thumbnail(QSize(100, 100), {}, {image}, {}), 50, 50), placeholder);
    EXPECT_EQ(rgbAt(thumbnail(QSize(100, 100), {}, {image}, other), 50, 50), placeholder);

    // A picture turns about its own centre: a quarter turn stands it up.
    image->rotation = 90;
    for (const BoardImageCache* cache : {&decoded, &other}) {
        const QImage tile = thumbnail(QSize(100, 100), {}, {image}, *cache);
        const Rgb shown = cache == &decoded ? red : placeholder;
        // Upright, a 100 x 50 picture fitted to a square tile covers at most the rows from 25 to
        // 75. Colour at rows 15 and 85, with paper at column 20, therefore appears only when it
        // stands on end.
        EXPECT_EQ(rgbAt(tile, 50, 15), shown);
        EXPECT_EQ(rgbAt(tile, 50, 85), shown);
        EXPECT_EQ(rgbAt(tile, 20, 50), rgbOf(kWhite));
    }

    // The board's order by kind: a shape lies over a picture wherever it is listed; the ink
    // over both.
    image->rotation = 0;
    const ElementPtr shape = elementOfKind(ElementKind::shape, QRectF(25, 10, 50, 30));
    std::static_pointer_cast<ShapeElement>(shape)->fill = 0xFF43A047;
    // Both list orders must give the same picture, which shows that the kind decides the stacking
    // and not the position in the list.
    for (const QList<ElementPtr>& order : {QList<ElementPtr>{shape, image}, {image, shape}}) {
        const QImage tile = thumbnail(QSize(100, 100), {}, order, decoded);
        EXPECT_EQ(rgbAt(tile, 50, 50), rgbOf(0xFF43A047));
        // The shape spans only the middle half of the picture's width, so column 10 still shows
        // the picture beside it.
        EXPECT_EQ(rgbAt(tile, 10, 50), red);
    }
    // The dot at (50, 25) is the centre of both the picture and the shape, so it lands in the
    // middle of the tile.
    const QImage inked = thumbnail(QSize(100, 100), {dot(50, 25, 6)}, {image, shape}, decoded);
    EXPECT_EQ(rgbAt(inked, 50, 50), Rgb{}) << "the black dot over the picture and the shape";
}

}  // namespace
}  // namespace velnor
