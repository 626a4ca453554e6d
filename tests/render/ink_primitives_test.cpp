/*
 * Checks the building blocks of ink painting pixel by pixel: seeded random numbers, layers, blurs,
 * display lists and round segments. Most tests paint onto a small paper image and compare its
 * channels, on a scale of 0 to 255, with a value worked out from a formula or with a second way of
 * painting the same thing. For display lists, sceneStrokes supplies strokes that paintScene draws
 * together with a layer, plain shapes and a connector. That scene is painted directly, replayed
 * from a recording and replayed from a recording of the replay, and the results must agree.
 */
#include "render/ink_primitives.h"
#include "render/connector.h"
#include "render/display_list.h"
#include "render/pen_styles.h"
#include "render/seeded_random.h"
#include "render_test_support.h"

#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>

namespace velnor {
namespace {

using namespace velnor::test;

TEST(SeededRandom, HashAndSequenceAreFixedValues) {
    // FNV-1a 64 over UTF-16LE bytes, and splitmix64: fixed values, the same everywhere.
    EXPECT_EQ(idHash(u""), 0xcbf29ce484222325ULL);
    // One letter feeds two bytes to the hash, 0x61 and then 0x00, so this differs from the FNV-1a
    // of the single byte.
    EXPECT_EQ(idHash(u"a"), 0x089be207b544f1e4ULL);
    EXPECT_EQ(idHash(u"1700000000000000"), 0x171301bf5973ff4bULL);
    // These letters have a nonzero high byte, so both halves of each UTF-16 unit must reach the
    // hash.
    EXPECT_EQ(idHash(u"خط"), 0x40fb87a6f93599e0ULL);

    SeededRandom zero(0);
    EXPECT_EQ(zero.nextBits(), 0xe220a8397b1dcdafULL);
    EXPECT_EQ(zero.nextBits(), 0x6e789e6aa1b965f4ULL);
    SeededRandom other(12345);
    EXPECT_EQ(other.nextBits(), 0x22118258a9d111a0ULL);

    SeededRandom units(idHash(u"x"));
    double sum = 0;
    for (int i = 0; i < 10000; ++i) {
        const double u = units.nextUnit();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        sum += u;
    }
    // The mean of 10000 even draws strays by about 0.003 (0.289 / 100), so 0.02 is a wide margin,
    // and the fixed seed makes the result the same on every run.
    EXPECT_NEAR(sum / 10000, 0.5, 0.02);
}

// --- layers ------------------------------------------------------------------------------

QImage layerOver(Argb paper, LayerPaint paint, Argb fill) {
    // Gives the tests three areas to probe: bare paper outside 5 to 35, ink filled once, and ink
    // filled twice between 10 and 20.
    return paintOnPaper(
        40, 40,
        [&](QPainter& p) {
            paintLayer(p, QRectF(0, 0, 40, 40), paint, [&](QPainter& layer) {
                layer.fillRect(QRectF(5, 5, 30, 30), QColor::fromRgba(fill));
                // Overlapping content of one layer is composed once.
                layer.fillRect(QRectF(10, 10, 10, 10), QColor::fromRgba(fill));
            });
        },
        paper);
}

TEST(Layers, MultiplyAndSourceOverTable) {
    struct Row {
        const char* name;
        Argb paper;
        LayerPaint paint;
        Rgb expected;
    };
    // The fill is (255, 235, 59). Over white at 0.45 its green becomes 0.55 × 255 + 0.45 × 235 =
    // 246 and its blue 167, and multiplying by white changes nothing, so both modes agree there.
    // Over black, source-over leaves 0.45 of the fill: 115, 106, 27.
    const Row rows[] = {
        {"multiply over white gives the highlighter colour",
         0xFFFFFFFF,
         {0.45, BlendMode::multiply},
         {255, 246, 167}},
        {"multiply keeps black black", 0xFF000000, {0.45, BlendMode::multiply}, {0, 0, 0}},
        {"source-over over black", 0xFF000000, {0.45, BlendMode::sourceOver}, {115, 106, 27}},
        {"source-over over white", 0xFFFFFFFF, {0.45, BlendMode::sourceOver}, {255, 246, 167}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage image = layerOver(row.paper, row.paint, 0xFFFFEB3B);
        EXPECT_LE(channelDistance(rgbAt(image, 15, 15), row.expected), 1) << rgbAt(image, 15, 15);
        // (15, 15) was filled twice and (25, 25) once. If the opacity applied to each fill instead
        // of the finished layer, the first would be covered by 1 − 0.55² = 0.70 and its blue over
        // white would fall to about 118.
        EXPECT_EQ(rgbAt(image, 25, 25), rgbAt(image, 15, 15));
        EXPECT_EQ(rgbAt(image, 2, 2), rgbOf(row.paper));
    }
}

TEST(Layers, BuffersStayWithinTheVisibleDevice) {
    // At zoom 30 a layer over hostile bounds still gets a buffer no larger than the image.
    for (const QRectF bounds : {QRectF(-1e12, -1e12, 2e12, 2e12), QRectF(0, 0, 1e300, 1e300)}) {
        QSize seen;
        int calls = 0;
        const QImage image = paintOnPaper(
            64, 48,
            [&](QPainter& p) {
                paintLayer(p, bounds, {1, BlendMode::sourceOver}, [&](QPainter& layer) {
                    ++calls;
                    // Inside the body the painter's device is the layer's own buffer, so its size
                    // can be read here.
                    seen = QSize(layer.device()->width(), layer.device()->height());
                    layer.fillRect(QRectF(-1e6, -1e6, 2e6, 2e6), Qt::black);
                });
            },
            kWhitePaper, 30);
        EXPECT_EQ(calls, 1);
        EXPECT_LE(seen.width(), 64);
        EXPECT_LE(seen.height(), 48);
        // Cutting the buffer down to the visible part must not lose or shift what is drawn in it.
        EXPECT_EQ(rgbAt(image, 32, 24), (Rgb{0, 0, 0}));
    }

    // Nothing visible, or bounds that are not numbers: the body never runs.
    for (const QRectF bounds :
         {QRectF(1000, 1000, 10, 10), QRectF(std::nan(""), 0, 10, 10), QRectF(0, 0, 0, 0)}) {
        // NaN needs its own case because every ordered comparison with it is false, so a check
        // such as "width <= 0" does not catch it.
        int calls = 0;
        const QImage image = paintOnPaper(64, 48, [&](QPainter& p) {
            paintLayer(p, bounds, {1, BlendMode::sourceOver}, [&](QPainter&) { ++calls; });
        });
        EXPECT_EQ(calls, 0);
    }
}

// --- blur --------------------------------------------------------------------------------

TEST(Blur, EdgeProfileFollowsTheGaussian) {
    // An opaque left half blurred: alpha at distance d right of the edge is 255 Φ(−d / σ).
    for (const double sigma : {1.5, 3.0, 6.0, 15.0}) {
        SCOPED_TRACE(sigma);
        // Tall enough that the vertical pass sees the fill as endless at the middle row.
        QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // blur changes the pixels.
            QPainter p(&image);
            p.fillRect(QRect(0, 0, 100, 120), Qt::black);
        }
        gaussianBlur(image, sigma);
        // The widest sigma is 15, so the columns read stay at least four sigmas from the left and
        // right borders. With sigma 3, pixel 100 has d = 0.5 and expects 255 Φ(−0.167), about 111.
        for (int x = 60; x < 140; ++x) {
            // Pixel x covers [x, x + 1); the edge lies at 100.
            const double d = x + 0.5 - 100;
            const double expected = 255 * normalCdf(-d / sigma);
            EXPECT_NEAR(qAlpha(image.pixel(x, 60)), expected, 6) << "x " << x;
        }
    }
}

TEST(Blur, KeepsTheInkAndWorksAtDeviceScale) {
    // A small square keeps its total alpha.
    QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.fillRect(QRect(36, 36, 8, 8), QColor(0, 0, 255));
    }
    // The square is 36 pixels from every border, more than seven sigmas, so no noticeable ink is
    // lost over the edge.
    gaussianBlur(image, 5);
    double total = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 80; ++x) {
            total += qAlpha(image.pixel(x, y));
            // A premultiplied colour may never exceed its alpha, and rounding in the blur must not
            // break that.
            ASSERT_LE(qBlue(image.pixel(x, y)), qAlpha(image.pixel(x, y)));
        }
    }
    EXPECT_NEAR(total, 64 * 255, 64 * 255 * 0.01);

    // A blur of 2 board units at zoom 3 is a blur of 6 device pixels.
    const QImage zoomed = paintOnPaper(
        200, 40,
        [&](QPainter& p) {
            // Only the right edge of the fill shapes the profile: the other three are more than
            // ten blurred sigmas from the pixels read. The bounds go on to 43, 9.5 units or 4.75
            // sigmas past that edge.
            paintBlurred(p, QRectF(-10, -30, 53, 60), 2, [](QPainter& q) {
                q.fillRect(QRectF(-10, -30, 43.5, 60), Qt::black);  // edge at device x 101
            });
        },
        kWhitePaper, 3);
    for (int x = 80; x < 120; ++x) {
        const double d = x + 0.5 - 101;
        // Black ink over white leaves 255 minus its alpha, hence the 1 − Φ: near 0 on the left and
        // near 255 on the right.
        const double expected = 255 * (1 - normalCdf(-d / 6));
        EXPECT_NEAR(rgbAt(zoomed, x, 15).r, expected, 6) << "x " << x;
    }
}

TEST(Blur, WideBlursUseBoundedBuffers) {
    for (const double zoom : {1.0, 30.0}) {
        SCOPED_TRACE(zoom);
        QSize seen;
        const QImage image = paintOnPaper(
            100, 60,
            [&](QPainter& p) {
                // At zoom 30 this sigma is 6000 device pixels, and a margin of three on each side
                // would make the buffer 36100 wide. With the sigma reduced to at most 24 it stays
                // within 100 + 144 + 2 = 246.
                paintBlurred(p, QRectF(-1e9, -1e9, 2e9, 2e9), 200, [&](QPainter& q) {
                    seen = QSize(q.device()->width(), q.device()->height());
                    q.fillRect(QRectF(-1e9, -1e9, 2e9, 2e9), Qt::black);
                });
            },
            kWhitePaper, zoom);
        // The visible 100 × 60 plus three reduced sigmas on each side.
        EXPECT_LE(seen.width(), 100 + 2 * 3 * 24 + 2);
        EXPECT_LE(seen.height(), 60 + 2 * 3 * 24 + 2);
        // Ink everywhere around stays ink under any blur.
        EXPECT_LE(rgbAt(image, 50, 30).r, 3);
    }
}

// --- display lists -----------------------------------------------------------------------

std::vector<Stroke> sceneStrokes() {
    std::vector<Stroke> strokes;
    // One stroke for each style, 16 units below the one before. The cast from i covers them all
    // only while the enumerators run from 0 without gaps.
    for (std::size_t i = 0; i < enumCount<StrokeStyle>(); ++i) {
        std::vector<P> points;
        for (int k = 0; k < 40; ++k) {
            const double x = 10 + k * 4.5;
            // Even styles get a third value that varies between 0.3 and 0.9 along the stroke, odd
            // ones a constant 1.
            points.push_back({x, 12 + 16.0 * double(i) + 5 * std::sin(k * 0.3),
                              i % 2 == 0 ? 0.3 + 0.6 * std::abs(std::sin(k * 0.2)) : 1.0});
        }
        const StrokeStyle style = StrokeStyle(i);
        // Dividing by the style's own factor evens out the widths: a factor of 3 is given 2, and
        // the product is 6 for every style.
        strokes.push_back(makeStroke(style, 6 / strokeStyleInfo(style).widthFactor, points,
                                     QStringLiteral("17000000000000%1").arg(i)));
    }
    return strokes;
}

void paintScene(QPainter& p) {
    // Built once, so recording and direct painting use the very same strokes.
    static const std::vector<Stroke> strokes = sceneStrokes();
    for (const Stroke& s : strokes) {
        paintStroke(p, s, 0xFF1976D2);
    }
    paintLayer(p, QRectF(150, 20, 60, 60), {0.45, BlendMode::multiply},
               [](QPainter& q) { q.fillRect(QRectF(160, 30, 40, 40), QColor(0xFFFFEB3B)); });
    // This pen and brush are set on the painter passed in and not put back here, so a recording
    // has to carry painter state as well as shapes.
    p.setPen(QPen(Qt::darkGreen, 1.5));
    p.setBrush(QColor(200, 40, 40, 120));
    p.drawEllipse(QRectF(190, 100, 30, 20));
    p.drawRect(QRectF(195, 130, 20, 20));
    const ConnectorElement c(QStringLiteral("cn_1"), ConnectorEnd{20, 190}, ConnectorEnd{200, 170},
                             ConnectorStyle::curved, true, 0xFF14213D, 3);
    paintConnector(p, c, {}, Paper{}, {}, 1, true);
}

TEST(DisplayList, ReplayEqualsDirectPaintingAtAnyTransform) {
    const DisplayList list = recordDisplayList(paintScene);
    ASSERT_FALSE(list.isEmpty());
    // Replaying inside another recording composes lists without losing anything.
    const DisplayList nested = recordDisplayList([&](QPainter& p) { list.replay(p); });

    struct Row {
        const char* name;
        QTransform transform;
    };
    // In a product of QTransforms the left one applies first, so the panning is in device pixels:
    // (100, 100) at zoom 2.5 goes to (250 − 40, 250 − 20) = (210, 230).
    const Row rows[] = {
        {"zoom 1", QTransform::fromTranslate(0.5, 0.5)},
        {"zoom 2.5, panned", QTransform::fromScale(2.5, 2.5) * QTransform::fromTranslate(-40, -20)},
        {"zoom 0.6, turned",
         QTransform().rotate(12).scale(0.6, 0.6) * QTransform::fromTranslate(60, 10)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto render = [&](auto&& paint) {
            QImage image = paperImage(300, 240);
            QPainter p(&image);
            p.setTransform(row.transform);
            paint(p);
            return image;
        };
        const QImage direct = render(paintScene);
        const QImage replayed = render([&](QPainter& p) { list.replay(p); });
        const QImage replayedNested = render([&](QPainter& p) { nested.replay(p); });
        EXPECT_LE(maxImageDifference(direct, replayed), 2);
        EXPECT_LE(maxImageDifference(direct, replayedNested), 2);
        // Without this, a scene that fell outside the image would pass as two equal blank papers.
        EXPECT_NE(direct, paperImage(300, 240));
    }
}

TEST(DisplayList, ReplayKeepsThePainterStateAndHonoursItsOpacity) {
    const DisplayList list = recordDisplayList([](QPainter& p) {
        p.setPen(QPen(Qt::red, 3));
        p.setOpacity(0.5);
        p.fillRect(QRectF(0, 0, 10, 10), Qt::black);
    });
    QImage image = paperImage(20, 20);
    QPainter p(&image);
    // The painter's own opacity has to multiply the recorded one. A replay that replaced it would
    // still leave 0.5 here, but would paint a grey near 128 instead of 255 × 0.75 = 191.
    p.setOpacity(0.5);
    p.setPen(QPen(Qt::blue, 1));
    list.replay(p);
    EXPECT_EQ(p.opacity(), 0.5);
    EXPECT_EQ(p.pen().color(), QColor(Qt::blue));
    // Painting is ended before the pixels are read.
    p.end();
    // 0.5 × 0.5 of black over white.
    EXPECT_LE(channelDistance(rgbAt(image, 5, 5), {191, 191, 191}), 1);
}

// Far out, many points fall within a pixel; they are outlined together, which must not
// change what the ink looks like.
TEST(RoundSegments, SubPixelSegmentsPaintLikeTheirChord) {
    struct Case {
        const char* name;
        double zoom;
        std::vector<QPointF> dense;  // drawn with one width per point
        std::vector<QPointF> chord;  // what it must look like
    };
    std::vector<QPointF> straight;
    // 2001 points from −100 to 100. Even at zoom 1 they are a tenth of a pixel apart, so the
    // grouping matters in that case too.
    for (int i = 0; i <= 2000; ++i) {
        straight.push_back({-100 + i * 0.1, 0});  // 0.1 units apart: 0.02 px at zoom 0.2
    }
    std::vector<QPointF> backAndForth;
    // Every segment turns straight back on the last one, and at zoom 0.2 the whole scribble spans
    // 0.1 pixel. Its path length is 200 units while its chord is only 0.5.
    for (int i = 0; i <= 400; ++i) {
        backAndForth.push_back({(i % 2) * 0.5, 0});  // a scribble within half a unit
    }
    const Case cases[] = {
        {"straight", 0.2, straight, {{-100, 0}, {100, 0}}},
        {"scribble", 0.2, backAndForth, {{0, 0}, {0.5, 0}}},
        {"straight at zoom 1", 1, straight, {{-100, 0}, {100, 0}}},
    };
    for (const Case& c : cases) {
        const std::vector<double> widths(c.dense.size(), 12);
        const std::vector<double> chordWidths(c.chord.size(), 12);
        const QImage dense = test::paintOnPaper(
            200, 60, [&](QPainter& p) { fillRoundSegments(p, c.dense, widths, 0xFF000000); },
            test::kWhitePaper, c.zoom);
        const QImage chord = test::paintOnPaper(
            200, 60, [&](QPainter& p) { fillRoundSegments(p, c.chord, chordWidths, 0xFF000000); },
            test::kWhitePaper, c.zoom);
        // The two need not match exactly, but a gap in the line or a wrong width would put whole
        // pixels much further apart than 40 levels.
        EXPECT_LE(test::maxImageDifference(dense, chord), 40) << c.name;
    }
}

TEST(DisplayList, StrokeRecordingsAreCompact) {
    std::vector<P> points;
    for (int k = 0; k < 500; ++k) {
        points.push_back({k * 2.0, 100 + 30 * std::sin(k * 0.05), 0.5 + 0.4 * std::sin(k * 0.1)});
    }
    const Stroke s = makeStroke(StrokeStyle::fountain, 4, points);
    const DisplayList list = recordDisplayList([&](QPainter& p) { paintStroke(p, s, 0xFF000000); });
    // The resampled centre line and one width per segment, not an outline.
    EXPECT_LT(list.byteSize(), 40'000u);
    // The stroke has 499 segments between its input points, so recording an operation for each
    // would go far beyond this limit.
    EXPECT_LE(list.opCount(), 2u);
}

}  // namespace
}  // namespace velnor
