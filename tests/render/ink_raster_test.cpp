#include "render/ink_raster.h"
#include "render/ink_primitives.h"
#include "render/pen_toolkit.h"
#include "render_test_support.h"

#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace velnor {
namespace {

using namespace velnor::test;

// The analytic raster against Qt's outline fill. A premultiplied image takes the analytic
// path; the same painting onto an RGB32 image (which Qt blends the same way) takes the
// outline fill, so the two are compared pixel by pixel.
struct Compared {
    int worst = 0;      // largest channel difference
    bool fast = false;  // whether the premultiplied image took the analytic path
    long far = 0;       // pixels apart by more than 32 levels
    long inked = 0;     // pixels that either image inks
    double ink = 1;     // the raster's amount of ink over the outline fill's
};

using PainterSetup = std::function<void(QPainter&)>;

Compared compare(int width, int height, const PainterSetup& setup,
                 const std::vector<QPointF>& points, const std::vector<double>& widths,
                 Argb color) {
    auto draw = [&](QImage::Format format, bool* fast) {
        QImage image(width, height, format);
        image.fill(QColor(0xF0, 0xE8, 0xD8));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        setup(p);
        if (fast) {
            *fast = inkRasterTarget(p).has_value();
        }
        fillRoundSegments(p, points, widths, color);
        p.end();
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    Compared result;
    const QImage analytic = draw(QImage::Format_ARGB32_Premultiplied, &result.fast);
    const QImage outline = draw(QImage::Format_RGB32, nullptr);

    double inkA = 0, inkB = 0;
    const QRgb paper = qRgb(0xF0, 0xE8, 0xD8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb a = analytic.pixel(x, y), b = outline.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            result.worst = std::max(result.worst, d);
            if (d > 32) {
                ++result.far;
            }
            const int pixelInkA = std::abs(qRed(a) - qRed(paper)) +
                                  std::abs(qGreen(a) - qGreen(paper)) +
                                  std::abs(qBlue(a) - qBlue(paper));
            const int pixelInkB = std::abs(qRed(b) - qRed(paper)) +
                                  std::abs(qGreen(b) - qGreen(paper)) +
                                  std::abs(qBlue(b) - qBlue(paper));
            inkA += pixelInkA;
            inkB += pixelInkB;
            if (pixelInkA > 0 || pixelInkB > 0) {
                ++result.inked;
            }
        }
    }
    result.ink = inkB > 0 ? inkA / inkB : (inkA > 0 ? 2 : 1);
    return result;
}

std::vector<QPointF> wave(int count, double step, double amplitude) {
    std::vector<QPointF> points;
    for (int i = 0; i < count; ++i) {
        points.push_back(
            {10 + i * step, 60 + amplitude * std::sin(i * 0.2) + 0.3 * std::cos(i * 1.7)});
    }
    return points;
}

std::vector<QPointF> loop() {
    std::vector<QPointF> points;
    for (int i = 0; i <= 90; ++i) {
        const double t = i * 0.09;
        points.push_back({80 + 40 * std::sin(t), 60 + 30 * std::sin(2 * t)});
    }
    return points;
}

std::vector<double> fountainWidths(std::size_t segments, double base) {
    std::vector<double> widths;
    for (std::size_t i = 0; i < segments; ++i) {
        widths.push_back(base * (0.5 + 0.4 * std::sin(double(i) * 0.15)));
    }
    return widths;
}

// Handwriting as a fountain pen leaves it: points 2 apart with a hand's jitter, resampled
// along the curve with widths between them, so that its short segments turn at every joint
// and change width a little each.
struct Handwriting {
    std::vector<QPointF> points;
    std::vector<double> widths;  // one for each segment
};

Handwriting handwriting() {
    std::vector<QPointF> hand;
    std::vector<double> pressure;
    for (int i = 0; i < 40; ++i) {
        hand.push_back({6 + 2.0 * i + 0.6 * std::sin(i * 2.7),
                        27 + 10 * std::sin(i * 0.2) + 0.6 * std::cos(i * 1.9)});
        pressure.push_back(1.5 + 0.8 * std::sin(i * 0.11));
    }
    const ResampledPoints r = resampleWithWidths(hand, pressure);
    Handwriting h{r.points, {}};
    for (std::size_t k = 1; k < r.widths.size(); ++k) {
        h.widths.push_back((r.widths[k - 1] + r.widths[k]) / 2);
    }
    return h;
}

TEST(InkRaster, MatchesTheOutlineFillOverATableOfStrokes) {
    const PainterSetup none = [](QPainter&) {};
    const PainterSetup boardAtTwo = [](QPainter& p) {
        p.translate(3, -7);
        p.scale(2, 2);
    };
    const PainterSetup farOut = [](QPainter& p) { p.scale(0.37, 0.37); };
    const PainterSetup mirrored = [](QPainter& p) {
        p.translate(200, 0);
        p.scale(-1.25, 1.25);
    };
    const PainterSetup tileClip = [](QPainter& p) {
        p.setClipRect(QRect(30, 20, 90, 70));
        p.translate(0.25, 0.75);
    };
    const PainterSetup scaledClip = [](QPainter& p) {
        p.scale(2, 2);
        p.setClipRect(QRectF(15, 10, 40.5, 30));  // whole device pixels: 81 × 60
    };
    const std::vector<QPointF> line{{20, 30}, {180, 90}};
    const std::vector<QPointF> dot{{100, 60}};
    const std::vector<QPointF> dense = wave(180, 1, 25);
    const std::vector<QPointF> sparse = wave(20, 9, 30);
    const PainterSetup exportScale = [](QPainter& p) { p.scale(2.2, 2.2); };
    const Handwriting hand = handwriting();
    struct Case {
        const char* name;
        PainterSetup setup;
        std::vector<QPointF> points;
        std::vector<double> widths;
        Argb color;
    };
    const Case cases[] = {
        {"one pixel", none, dense, {1}, 0xFF1A237E},
        {"one and a half", farOut, dense, {4}, 0xFF1A237E},
        {"pen", none, dense, {3}, 0xFF1A237E},
        {"thick", none, sparse, {24}, 0xFF1A237E},
        {"straight line", none, line, {5}, 0xFF000000},
        {"dot", none, dot, {9}, 0xFF000000},
        {"fountain", none, dense, fountainWidths(dense.size() - 1, 6), 0xFF1A237E},
        {"fountain at two", boardAtTwo, dense, fountainWidths(dense.size() - 1, 3), 0xFF1A237E},
        {"translucent marker", none, dense, {14}, 0x66FFEB3B},
        {"translucent loop", none, loop(), {8}, 0x801A237E},
        {"far out", farOut, dense, {6}, 0xFF1A237E},
        {"mirrored", mirrored, sparse, fountainWidths(sparse.size() - 1, 10), 0xC0FF0000},
        {"clipped", tileClip, dense, {7}, 0xFF1A237E},
        {"clipped at two", scaledClip, dense, {4}, 0x66FFEB3B},
        {"handwriting exported", exportScale, hand.points, hand.widths, 0xFF1A237E},
        {"highlighter exported", exportScale, hand.points, {9}, 0x66FFEB3B},
    };
    for (const Case& c : cases) {
        const Compared r = compare(200, 120, c.setup, c.points, c.widths, c.color);
        EXPECT_TRUE(r.fast) << c.name;
        // Qt flattens the round caps and joins; the raster takes each pixel's deepest edge.
        // Both are anti-aliasing of the same shape, apart by a few levels at its rim.
        // Where strokes cross, the union covers a rim pixel more than its deepest edge does,
        // and Qt's flattened circles lie a little inside the true ones; a few pixels of the
        // rim are apart by more than a few levels, and the ink is the same within 3.5 %.
        EXPECT_LE(r.worst, 100) << c.name;
        EXPECT_LE(r.far, r.inked / 50) << c.name;
        EXPECT_NEAR(r.ink, 1, 0.035) << c.name;
    }
}

// The ink a capsule leaves is its area, at any angle and width down to a hairline.
TEST(InkRaster, InkEqualsTheAreaOfTheShape) {
    struct Case {
        QPointF a, b;
        double width;
    };
    const Case cases[] = {
        {{20.3, 30.1}, {170.7, 30.1}, 6},       {{20.3, 20.6}, {150.2, 97.9}, 6},
        {{40, 20}, {41.5, 100}, 17.3},          {{30.2, 60.4}, {170.9, 62.2}, 0.4},
        {{100.25, 60.75}, {100.25, 60.75}, 31},
    };
    for (const Case& c : cases) {
        QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const std::vector<QPointF> points =
            c.a == c.b ? std::vector<QPointF>{c.a} : std::vector<QPointF>{c.a, c.b};
        const std::vector<double> widths{c.width};
        fillRoundSegments(p, points, widths, 0xFF000000);
        p.end();
        double ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                ink += qAlpha(image.pixel(x, y)) / 255.0;
            }
        }
        const double r = c.width / 2;
        const double length = std::hypot(c.b.x() - c.a.x(), c.b.y() - c.a.y());
        const double area = 2 * r * length + M_PI * r * r;
        EXPECT_NEAR(ink / area, 1, 0.006) << c.width << " " << length;
    }
}

// Where the raster would not be exact enough, painting takes Qt's outline fill.
TEST(InkRaster, OtherTransformsClipsAndDevicesFallBack) {
    const PainterSetup rotated = [](QPainter& p) {
        p.translate(100, 60);
        p.rotate(30);
        p.translate(-100, -60);
    };
    const PainterSetup uneven = [](QPainter& p) { p.scale(2, 1); };
    const PainterSetup halfPixelClip = [](QPainter& p) { p.setClipRect(QRectF(30.5, 20, 90, 70)); };
    const PainterSetup roundClip = [](QPainter& p) {
        QPainterPath ellipse;
        ellipse.addEllipse(QRectF(20, 10, 160, 100));
        p.setClipPath(ellipse);
    };
    const PainterSetup aliased = [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
    };
    const PainterSetup multiply = [](QPainter& p) {
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
    };
    const std::vector<QPointF> points = wave(120, 1.4, 25);
    const std::pair<const char*, PainterSetup> cases[] = {
        {"rotated", rotated},      {"uneven scale", uneven}, {"half-pixel clip", halfPixelClip},
        {"round clip", roundClip}, {"aliased", aliased},     {"multiply", multiply},
    };
    for (const auto& [name, setup] : cases) {
        const Compared r = compare(200, 120, setup, points, {5}, 0x991A237E);
        EXPECT_FALSE(r.fast) << name;
        EXPECT_EQ(r.worst, 0) << name;
    }
    // Thinner than a pixel: an outline fill on any painter.
    const PainterSetup none = [](QPainter&) {};
    EXPECT_EQ(compare(200, 120, none, points, {0.6}, 0x991A237E).worst, 0);
}

// A tile is the view shifted by whole pixels; its pixels must be those of the view.
TEST(InkRaster, WholePixelShiftsGiveTheSamePixels) {
    const std::vector<QPointF> points = wave(150, 1.1, 30);
    const std::vector<double> widths = fountainWidths(points.size() - 1, 5);
    auto draw = [&](int shiftX, int shiftY) {
        QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-shiftX, -shiftY);
        p.translate(1.3, 0.6);
        p.scale(1.7, 1.7);
        fillRoundSegments(p, points, widths, 0xB01A237E);
        return image;
    };
    const QImage whole = draw(0, 0);
    const QImage shifted = draw(37, 11);
    EXPECT_EQ(maxImageDifference(whole.copy(37, 11, 163, 109), shifted.copy(0, 0, 163, 109)), 0);
}

// Eight pixels at a time (where the processor has AVX2) and four give the same pixels: the
// wide rows and compositing must not drift from the narrow ones by a level.
TEST(InkRaster, WideAndNarrowLanesGiveTheSamePixels) {
    const Handwriting hand = handwriting();
    const std::vector<QPointF> dense = wave(180, 1, 25);
    const std::vector<QPointF> sparse = wave(20, 9, 30);
    const std::vector<double> thick{24}, marker{8}, disc{9};
    auto draw = [&](bool wide) {
        setWideInkLanes(wide);
        QImage image(203, 121, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0xF0, 0xE8, 0xD8));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        fillRoundSegments(p, dense, fountainWidths(dense.size() - 1, 6), 0xFF1A237E);
        fillRoundSegments(p, sparse, thick, 0x801A237E);
        fillRoundSegments(p, loop(), marker, 0x66FFEB3B);
        fillRoundSegments(p, std::vector<QPointF>{{100, 60}}, disc, 0xFF000000);
        p.translate(0.3, 0.55);
        p.scale(2.2, 2.2);
        fillRoundSegments(p, hand.points, hand.widths, 0xFF1A237E);
        fillRoundSegments(p, hand.points, disc, 0x66FFEB3B);
        p.end();
        setWideInkLanes(true);
        return image;
    };
    const QImage wide = draw(true), narrow = draw(false);
    EXPECT_EQ(maxImageDifference(wide, narrow), 0);
}

}  // namespace
}  // namespace velnor
