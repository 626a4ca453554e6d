#include "render/stroke_painting.h"

#include "render/ink_primitives.h"
#include "render/pen_styles.h"

#include "model/stroke.h"
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

#include <memory>
#include <optional>
#include <vector>

namespace velnor {
namespace {

using namespace velnor::test;

const Paper kWhiteSheet{kWhitePaper};
const Paper kDarkSheet{kDarkPaper};

StrokePtr shared(Stroke s, Argb color, int layer = 0) {
    s.color = color;
    s.ly = layer;
    return std::make_shared<const Stroke>(std::move(s));
}

Stroke coloured(StrokeStyle style, double width, const std::vector<P>& points, Argb color) {
    Stroke s = makeStroke(style, width, points);
    s.color = color;
    return s;
}

TEST(InkForPaper, DarkInkTurnsWhiteOnDarkPaperOnly) {
    struct Row {
        const char* name;
        Argb ink, paper;
        Rgb expected;
    };
    const Row rows[] = {
        {"black on dark paper", 0xFF000000, kDarkPaper, {255, 255, 255}},
        {"black on white paper", 0xFF000000, kWhitePaper, {0, 0, 0}},
        {"grey is never changed", 0xFF808080, kDarkPaper, {128, 128, 128}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Stroke s = coloured(StrokeStyle::ballpoint, 8, line(10, 20, 10, 0, 5), row.ink);
        const QImage image = paintOnPaper(
            60, 40, [&](QPainter& p) { paintStrokeCached(p, s, {row.paper}); }, row.paper);
        EXPECT_LE(channelDistance(rgbAt(image, 30, 20), row.expected), 1);
    }
    EXPECT_TRUE(isDarkColor(kDarkPaper));
    EXPECT_FALSE(isDarkColor(kWhitePaper));
    EXPECT_EQ(inkColorForPaper(0x80000000, kWhiteSheet), 0x80000000u);
    EXPECT_EQ(inkColorForPaper(0x80000000, kDarkSheet), 0x80FFFFFFu);
}

TEST(StrokeLayers, TranslucentInkIsOneEvenLayer) {
    // A curving stroke with many points: overlapping caps would darken the joints if each
    // segment were composed on its own.
    std::vector<P> points;
    for (int i = 0; i < 60; ++i)
        points.push_back({20 + i * 3.0, 60 + 30 * std::sin(i * 0.12)});
    for (const Argb color : {0x80000000u, 0xFF000000u}) {
        const Stroke s = coloured(StrokeStyle::fountain, 10, points, color);
        const QImage image =
            paintOnPaper(240, 120, [&](QPainter& p) { paintStrokeDirect(p, s, kWhiteSheet); });
        int lo = 255, hi = 0;
        for (const P& pt : points) {
            const int v = rgbAt(image, int(std::lround(pt.x)), int(std::lround(pt.y))).r;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (color == 0x80000000u) {
            EXPECT_NEAR(lo, 127, 3);
            EXPECT_NEAR(hi, 127, 3);
            EXPECT_LE(hi - lo, 4);
        } else {
            EXPECT_LE(hi, 2);
        }
    }
}

TEST(HighlighterGroups, AlphaKeysAndMultiply) {
    EXPECT_EQ(
        highlighterGroupKey(coloured(StrokeStyle::marker, 6, line(0, 0, 1, 0, 2), 0xFFFFEB3B)),
        115);
    EXPECT_EQ(
        highlighterGroupKey(coloured(StrokeStyle::marker, 6, line(0, 0, 1, 0, 2), 0x73FFEB3B)),
        115);
    EXPECT_EQ(
        highlighterGroupKey(coloured(StrokeStyle::chisel, 6, line(0, 0, 1, 0, 2), 0x80FFEB3B)),
        128);

    const Stroke across = makeStroke(StrokeStyle::marker, 6, line(10, 40, 10, 0, 9));
    const Stroke down = makeStroke(StrokeStyle::marker, 6, line(50, 5, 0, 10, 8));
    const auto overlapOf = [&](Argb first, Argb second) {
        const std::vector<StrokePtr> list = {shared(across, first), shared(down, second)};
        return rgbAt(
            paintOnPaper(100, 80, [&](QPainter& p) { paintStrokes(p, list, kWhiteSheet); }), 50,
            40);
    };
    const auto single =
        rgbAt(paintOnPaper(100, 80,
                           [&](QPainter& p) {
                               const std::vector<StrokePtr> list = {shared(across, 0xFFFFEB3B)};
                               paintStrokes(p, list, kWhiteSheet);
                           }),
              30, 40);
    EXPECT_LE(channelDistance(single, {255, 246, 167}), 2);
    // One group: the overlap is painted once.
    EXPECT_LE(channelDistance(overlapOf(0xFFFFEB3B, 0x73FFEB3B), {255, 246, 167}), 2);
    // Two groups multiply each other.
    EXPECT_LT(overlapOf(0xFFFFEB3B, 0x80FFEB3B).b, 140);

    // A highlighter over black ink leaves it black, also when listed after it.
    const Stroke pen = coloured(StrokeStyle::ballpoint, 6, line(50, 5, 0, 10, 8), 0xFF000000);
    const std::vector<StrokePtr> list = {std::make_shared<const Stroke>(pen),
                                         shared(across, 0xFFFFEB3B)};
    const QImage image =
        paintOnPaper(100, 80, [&](QPainter& p) { paintStrokes(p, list, kWhiteSheet); });
    EXPECT_LE(rgbAt(image, 50, 40).r, 5);
    const QImage later = paintOnPaper(100, 80, [&](QPainter& p) {
        paintStrokeCached(p, pen, kWhiteSheet);
        const std::vector<StrokePtr> marker = {shared(across, 0xFFFFEB3B)};
        paintStrokes(p, marker, kWhiteSheet);
    });
    EXPECT_LE(channelDistance(rgbAt(later, 50, 40), {0, 0, 0}), 5);
}

// The highlighters' layer made band by band gives the pixels of one layer: strokes
// across the bands' borders, several groups, bounds cutting strokes off, a device scale
// and a shift off the pixel grid, ink thinner than the raster takes, and a painter clip.
TEST(HighlighterGroups, BandedLayerEqualsOneLayer) {
    std::vector<StrokePtr> strokes;
    for (int i = 0; i < 40; ++i) {
        std::vector<P> points;
        for (int k = 0; k < 30; ++k) {
            points.push_back({5.0 + (i * 37) % 150 + k * 4, 4.0 + i * 13 + 18 * std::sin(k * 0.3),
                              0.5 + 0.3 * std::sin(k * 0.2)});
        }
        const StrokeStyle style = i % 3 == 2 ? StrokeStyle::chisel : StrokeStyle::marker;
        const Argb color = i % 2 == 0 ? 0x66FFEB3B : 0x8040C4FF;
        strokes.push_back(shared(coloured(style, i % 5 == 4 ? 0.2 : 4, points, color), color));
    }
    // Passing a per-stroke action takes the one-layer path.
    const PerStrokePaint passThrough = [](QPainter&, const Stroke&,
                                          const std::function<void()>& paint) { paint(); };
    struct Case {
        const char* name;
        double zoom;
        QPointF shift;
        std::optional<QRectF> bounds;
        std::optional<QRect> clip;
    };
    const Case cases[] = {
        {"at one", 1, {0, 0}, std::nullopt, std::nullopt},
        {"exported at two", 2, {0.3, 0.7}, std::nullopt, std::nullopt},
        {"within bounds", 1.5, {0, 0}, QRectF(20, 30.4, 120, 333.3), std::nullopt},
        {"clipped tile", 2, {-11, -250}, std::nullopt, QRect(40, 17, 300, 411)},
    };
    for (const Case& c : cases) {
        auto draw = [&](const PerStrokePaint& perStroke) {
            return paintOnPaper(
                420, 1100,
                [&](QPainter& p) {
                    if (c.clip) {
                        p.setClipRect(p.transform().inverted().mapRect(QRectF(*c.clip)));
                    }
                    p.translate(c.shift);
                    p.scale(c.zoom, c.zoom);
                    paintHighlighterGroups(p, strokes, kWhiteSheet, c.bounds, perStroke);
                },
                kWhitePaper);
        };
        const QImage banded = draw({});
        const QImage whole = draw(passThrough);
        EXPECT_EQ(maxImageDifference(banded, whole), 0) << c.name;
        EXPECT_NE(banded, paperImage(420, 1100)) << c.name;
    }
}

TEST(StrokeCaches, KeysOnPointCountAndPaper) {
    Stroke s = coloured(StrokeStyle::ballpoint, 4, line(10, 10, 5, 0, 6), 0xFF000000);
    QImage image = paperImage(80, 40);
    QPainter p(&image);
    paintStrokeCached(p, s, kWhiteSheet);
    const auto* slots = strokePictureSlotsOf(s);
    ASSERT_NE(slots, nullptr);
    const auto first = slots->strokes;
    ASSERT_NE(first, nullptr);

    // Painting again, translated (dragged) or as if selected, keeps the recording.
    p.translate(3, 7);
    paintStrokeCached(p, s, kWhiteSheet);
    EXPECT_EQ(slots->strokes, first);

    s.points.append(StrokePoint{50, 20, 1});
    s.cachedBounds.reset();
    paintStrokeCached(p, s, kWhiteSheet);
    EXPECT_NE(slots->strokes, first);
    const auto second = slots->strokes;

    paintStrokeCached(p, s, kDarkSheet);
    EXPECT_NE(slots->strokes, second);
    EXPECT_EQ(slots->strokes->paperColour, kDarkPaper);
    p.end();

    // A copy starts without the original's recordings.
    const Stroke copy = s;
    EXPECT_EQ(strokePictureSlotsOf(copy), nullptr);
}

TEST(StrokeCaches, LayerPictureKeys) {
    StrokeList list;
    for (int i = 0; i < 4; ++i) {
        Stroke s = coloured(StrokeStyle::ballpoint, 4, line(10, 10 + i * 10, 5, 0, 6), 0xFF000000);
        s.ly = i;
        strokeListAdd(list, std::make_shared<const Stroke>(std::move(s)));
    }
    StrokeLayerPicture& cache = strokeLayerCacheFor(list);
    EXPECT_EQ(&cache, &strokeLayerCacheFor(list));
    EXPECT_EQ(cache.listVersion, -2);

    const auto first = strokeLayerPicture(cache, list, {3, 1}, kWhiteSheet);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.hiddenKey, QStringLiteral("1,3"));
    EXPECT_EQ(strokeLayerPicture(cache, list, {1, 3}, kWhiteSheet), first);

    strokeListAdd(list, std::make_shared<const Stroke>(
                            coloured(StrokeStyle::pencil, 4, line(5, 5, 3, 3, 5), 0xFF000000)));
    const auto second = strokeLayerPicture(cache, list, {1, 3}, kWhiteSheet);
    EXPECT_NE(second, first);
    EXPECT_NE(strokeLayerPicture(cache, list, {1}, kWhiteSheet), second);

    // Hiding a layer leaves its strokes out.
    const auto paint = [&](const QSet<int>& hidden) {
        return paintOnPaper(80, 60, [&](QPainter& p) {
            strokeLayerPicture(strokeLayerCacheFor(list), list, hidden, kWhiteSheet)->replay(p);
        });
    };
    EXPECT_LE(rgbAt(paint({}), 20, 30).r, 5);
    EXPECT_GE(rgbAt(paint({2}), 20, 30).r, 250);
}

// A page of every style, three highlighter alphas and a hidden layer: the layer picture,
// the per-stroke recordings and direct painting give the same pixels.
TEST(StrokeCaches, CachedPaintingEqualsDirect) {
    StrokeList list;
    const Argb highlighterColors[] = {0xFFFFEB3B, 0x73FF9800, 0x804CAF50};
    const Argb inks[] = {0xFF000000, 0xFF1976D2, 0x80E53935, 0xFF2E7D32};
    for (int i = 0; i < 700; ++i) {
        const auto style = StrokeStyle(i % 11);
        std::vector<P> points;
        const double x0 = (i * 37) % 380, y0 = (i * 53) % 280;
        const int n = 1 + (i % 13);
        for (int k = 0; k < n; ++k)
            points.push_back({x0 + k * 4.0, y0 + 8 * std::sin(k * 0.7 + i), 0.3 + 0.05 * (k % 9)});
        Stroke s = makeStroke(style, 1 + (i % 5), points, QString::number(1700000000000000 + i));
        const bool highlighter = style == StrokeStyle::marker || style == StrokeStyle::chisel;
        s.color = highlighter ? highlighterColors[i % 3] : inks[i % 4];
        s.ly = i % 5;
        strokeListAdd(list, std::make_shared<const Stroke>(std::move(s)));
    }
    const QSet<int> hidden = {2};
    std::vector<StrokePtr> visible;
    for (const auto& s : list.items())
        if (!hidden.contains(s->ly))
            visible.push_back(s);

    for (const Argb paper : {kWhitePaper, kDarkPaper}) {
        SCOPED_TRACE(paper == kWhitePaper ? "white paper" : "dark paper");
        const Paper current{paper};
        const auto direct = [&](QPainter& p) {
            std::vector<StrokePtr> highlighters;
            for (const auto& s : visible)
                if (isHighlighterStroke(*s))
                    highlighters.push_back(s);
            // Groups painted without recordings: each stroke straight into its group layer.
            std::vector<std::pair<int, std::vector<StrokePtr>>> groups;
            for (const auto& s : highlighters) {
                const int key = highlighterGroupKey(*s);
                auto it = std::find_if(groups.begin(), groups.end(),
                                       [&](const auto& g) { return g.first == key; });
                if (it == groups.end())
                    it = groups.insert(groups.end(), {key, {}});
                it->second.push_back(s);
            }
            for (const auto& [key, members] : groups) {
                paintLayer(p, QRectF(-1000, -1000, 3000, 3000), {key / 255.0, BlendMode::multiply},
                           [&](QPainter& q) {
                               for (const auto& s : members)
                                   paintStroke(q, *s,
                                               inkColorForPaper(s->color | 0xFF000000u, current));
                           });
            }
            for (const auto& s : visible)
                if (!isHighlighterStroke(*s))
                    paintStrokeCached(p, *s, current, false);
        };
        for (const double zoom : {1.6}) {
            const QImage expected = paintOnPaper(420, 320, direct, paper, zoom);
            int inked = 0;
            for (int y = 0; y < expected.height(); y += 4)
                for (int x = 0; x < expected.width(); x += 4)
                    inked += rgbAt(expected, x, y) != rgbOf(paper);
            EXPECT_GT(inked, 1000);
            const QImage perStroke = paintOnPaper(
                420, 320, [&](QPainter& p) { paintStrokes(p, visible, current); }, paper, zoom);
            const QImage layer = paintOnPaper(
                420, 320,
                [&](QPainter& p) {
                    auto picture =
                        strokeLayerPicture(strokeLayerCacheFor(list), list, hidden, current);
                    ASSERT_NE(picture, nullptr);
                    picture->replay(p);
                },
                paper, zoom);
            EXPECT_LE(maxImageDifference(expected, perStroke), 2);
            EXPECT_LE(maxImageDifference(expected, layer), 2);
        }
    }
}

}  // namespace
}  // namespace velnor
