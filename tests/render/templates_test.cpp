#include "render/templates.h"

#include "render/stroke_painting.h"
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <optional>
#include <vector>

namespace velnor {
namespace {

using namespace velnor::test;

// The template painted over the whole image at `zoom`, board (0, 0) on pixel (0, 0).
QImage paintTemplate(BoardBackground kind, double zoom, int w = 200, int h = 200,
                     Argb paper = kWhitePaper) {
    QImage image = paperImage(w, h, paper);
    QPainter p(&image);
    centreOnPixels(p, zoom);
    const QRectF visible(-0.5 / zoom, -0.5 / zoom, w / zoom, h / zoom);
    paintPageTemplate(p, visible, zoom, kind, {paper});
    p.end();
    return image;
}

TEST(Templates, AdaptiveSpacing) {
    EXPECT_EQ(adaptiveSpacing(48, 16, 64, 1), 48);
    EXPECT_EQ(adaptiveSpacing(48, 16, 64, 0.25), 96);
    EXPECT_EQ(adaptiveSpacing(48, 16, 64, 2), 24);
    // Absurd zooms end after the step caps.
    EXPECT_EQ(adaptiveSpacing(48, 16, 64, 1e-300), 48 * std::pow(2.0, 60));
    EXPECT_GT(adaptiveSpacing(48, 16, 64, 1e300), 0);
}

TEST(Templates, PatternsAtZoomOne) {
    struct Probe {
        const char* name;
        BoardBackground kind;
        int x, y;
        std::optional<Rgb> expected;  // none: paper
        int tolerance = 2;
    };
    const Probe probes[] = {
        {"ruled line 48", BoardBackground::ruled, 10, 48, Rgb{181, 220, 251}},
        {"ruled line 96", BoardBackground::ruled, 10, 96, Rgb{181, 220, 251}},
        {"ruled between", BoardBackground::ruled, 10, 72, std::nullopt},
        {"dot", BoardBackground::dots, 40, 40, Rgb{213, 213, 213}},
        {"between dots", BoardBackground::dots, 60, 60, std::nullopt},
        {"grid column", BoardBackground::grid, 40, 13, Rgb{213, 220, 224}},
        {"grid between", BoardBackground::grid, 20, 13, std::nullopt},
        {"isometric +30 line", BoardBackground::isometric, 24, 14, Rgb{213, 220, 224}, 40},
        {"isometric between", BoardBackground::isometric, 24, 28, std::nullopt},
        {"graph major", BoardBackground::graphPaper, 40, 13, Rgb{149, 168, 178}},
        {"music line", BoardBackground::music, 10, 64, Rgb{170, 186, 193}},
        {"music between", BoardBackground::music, 10, 46, std::nullopt},
        {"music gap", BoardBackground::music, 10, 100, std::nullopt},
        {"checklist box edge", BoardBackground::checklist, 40, 36, Rgb{149, 168, 178}, 25},
        {"checklist box inside", BoardBackground::checklist, 52, 36, std::nullopt},
        {"monthly header", BoardBackground::monthly, 100, 35, Rgb{223, 229, 232}},
        {"monthly column", BoardBackground::monthly, 200, 150, Rgb{170, 186, 193}},
        {"monthly cell", BoardBackground::monthly, 100, 100, std::nullopt},
        {"plain", BoardBackground::plain, 48, 48, std::nullopt},
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.name);
        const QImage image = paintTemplate(probe.kind, 1, 220, 220);
        if (probe.expected)
            EXPECT_LE(channelDistance(rgbAt(image, probe.x, probe.y), *probe.expected),
                      probe.tolerance)
                << rgbAt(image, probe.x, probe.y);
        else
            EXPECT_TRUE(isPaper(image, probe.x, probe.y)) << rgbAt(image, probe.x, probe.y);
    }
}

TEST(Templates, SpacingAndWidthFollowTheZoom) {
    const auto tintedRows = [](const QImage& image) {
        std::vector<int> rows;
        for (int y = 0; y < image.height(); ++y)
            if (rgbAt(image, 10, y).r < 200)
                rows.push_back(y);
        return rows;
    };
    // Zoom 0.25: 96-unit spacing, a line every 24 px.
    const auto quarter = tintedRows(paintTemplate(BoardBackground::ruled, 0.25));
    ASSERT_GE(quarter.size(), 3u);
    EXPECT_EQ(quarter[1] - quarter[0], 24);
    // Zoom 4: 12-unit spacing, 48 px apart, and the line stays 1-2 px thin.
    const QImage big = paintTemplate(BoardBackground::ruled, 4);
    EXPECT_FALSE(isPaper(big, 10, 48));
    EXPECT_TRUE(isPaper(big, 10, 46));
    EXPECT_TRUE(isPaper(big, 10, 50));
    EXPECT_TRUE(isPaper(big, 10, 24));

    // Graph paper's 8-unit lines appear from zoom 0.5 on.
    const QImage fine = paintTemplate(BoardBackground::graphPaper, 0.5);
    const QImage coarse = paintTemplate(BoardBackground::graphPaper, 0.49);
    EXPECT_FALSE(isPaper(fine, 4, 13));
    EXPECT_LT(rgbAt(fine, 20, 13).r, rgbAt(fine, 4, 13).r);  // major darker than minor
    EXPECT_TRUE(isPaper(coarse, 4, 13));

    // Cornell at 0.25: the cue line x = 700 starts below the header (y = 140).
    const QImage cornell = paintTemplate(BoardBackground::cornell, 0.25, 300, 300);
    EXPECT_FALSE(isPaper(cornell, 175, 100));
    EXPECT_TRUE(isPaper(cornell, 175, 20));
}

TEST(Templates, CapsAndViewLimits) {
    const auto dotsOver = [](double side) {
        QImage image = paperImage(200, 200);
        QPainter p(&image);
        p.scale(200 / side, 200 / side);
        paintDotGrid(p, QRectF(0, 0, side, side), 1, {kWhitePaper});
        p.end();
        int tinted = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                tinted += !isPaper(image, x, y);
        return tinted;
    };
    EXPECT_GT(dotsOver(5600), 0);  // 141² dots
    EXPECT_EQ(dotsOver(6000), 0);  // 151² dots: skipped

    // Extreme zooms stay bounded and still draw.
    for (const double zoom : {1e-6, 1e6}) {
        SCOPED_TRACE(zoom);
        for (int k = 1; k <= 9; ++k)
            paintTemplate(BoardBackground(k), zoom, 60, 60);
    }

    // Far from the origin every painter still ends.
    for (int k = 1; k <= 9; ++k) {
        QImage image = paperImage(20, 20);
        QPainter p(&image);
        paintPageTemplate(p, QRectF(1e20, 1e20, 20, 20), 1, BoardBackground(k), {kWhitePaper});
    }

    // The structured pages are not drawn beside their width, and checklist boxes only
    // where the box column shows.
    const auto paintAt = [](BoardBackground kind, QRectF v) {
        QImage image = paperImage(100, 100);
        QPainter p(&image);
        p.translate(-v.left(), -v.top());
        paintPageTemplate(p, v, 1, kind, {kWhitePaper});
        p.end();
        int tinted = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                tinted += !isPaper(image, x, y);
        return tinted;
    };
    EXPECT_EQ(paintAt(BoardBackground::monthly, QRectF(1401, 100, 100, 100)), 0);
    EXPECT_EQ(paintAt(BoardBackground::cornell, QRectF(-200, 100, 100, 100)), 0);
    EXPECT_GT(paintAt(BoardBackground::cornell, QRectF(-50, -50, 100, 100)), 0);
    // Negative coordinates: the ruled lines continue above the origin.
    EXPECT_GT(paintAt(BoardBackground::ruled, QRectF(0, -100, 100, 100)), 0);
    EXPECT_GT(paintAt(BoardBackground::monthly, QRectF(0, -1000, 100, 100)), 0);
}

TEST(Templates, DarkPaperUsesWhiteColours) {
    const QImage image = paintTemplate(BoardBackground::ruled, 1, 100, 100, kDarkPaper);
    EXPECT_LE(channelDistance(rgbAt(image, 10, 48), {77, 77, 77}), 2);
    EXPECT_EQ(rgbAt(image, 10, 72), rgbOf(kDarkPaper));
    EXPECT_EQ(templateLineColor({kDarkPaper}), 0x40FFFFFFu);
    EXPECT_EQ(templateMajorColor({kDarkPaper}), 0x66FFFFFFu);
    EXPECT_EQ(templateMinorColor({kDarkPaper}), 0x1FFFFFFFu);
    EXPECT_EQ(templateLineColor({kWhitePaper}), 0x88607D8Bu);
}

// Graph paper as the rasteriser draws it line by line, in its order: minor vertical, minor
// horizontal, major vertical, major horizontal.
void graphPaperLineByLine(QPainter& p, const QRectF& v, double zoom, Paper paper) {
    const auto lines = [&](double step, bool minor, bool vertical) {
        QPen pen(QColor::fromRgba(minor ? templateMinorColor(paper) : templateMajorColor(paper)),
                 (minor ? 0.8 : 1.4) / zoom);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        const double from = vertical ? v.left() : v.top(), to = vertical ? v.right() : v.bottom();
        for (double k = std::floor(from / step); k * step <= to; ++k) {
            if (minor && std::fmod(std::fmod(k, 5) + 5, 5) == 0)
                continue;
            const double at = k * step;
            if (vertical)
                p.drawLine(QPointF(at, v.top()), QPointF(at, v.bottom()));
            else
                p.drawLine(QPointF(v.left(), at), QPointF(v.right(), at));
        }
    };
    p.setRenderHint(QPainter::Antialiasing);
    if (zoom >= 0.5) {
        lines(8, true, true);
        lines(8, true, false);
    }
    lines(40, false, true);
    lines(40, false, false);
}

// However its tall vertical lines are drawn, graph paper has the pixels of its lines drawn one
// by one, whatever the zoom, the fraction of a pixel the view is moved by, the paper or a clip,
// and whether the view reaches past the image (a tile's) or ends inside its edge pixels.
TEST(Templates, GraphPaperHasThePixelsOfItsLinesDrawnOneByOne) {
    struct Case {
        double zoom;
        QPointF pan;
        Argb paper;
        bool clipped;
    };
    const Case cases[] = {
        {1, {0.5, 0.5}, kWhitePaper, false},    {0.73, {-37.25, 12.75}, kWhitePaper, false},
        {2.6, {3.3, -1.9}, kDarkPaper, false},  {0.5, {0.37, 0.81}, kDarkPaper, true},
        {0.2, {0.1, 0.6}, kWhitePaper, false},  {0.06, {0.7, 0.2}, kWhitePaper, false},
        {7.5, {-0.4, 0.25}, kWhitePaper, true},
    };
    constexpr int kW = 300, kH = 220;
    for (const Case& c : cases) {
        for (const double reach : {30.0, -0.3}) {
            SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " reach " << reach);
            const QRectF visible(-c.pan.x() / c.zoom - reach, -c.pan.y() / c.zoom - reach,
                                 kW / c.zoom + 2 * reach, kH / c.zoom + 2 * reach);
            const auto paint = [&](auto&& draw) {
                QImage image = paperImage(kW, kH, c.paper);
                QPainter p(&image);
                if (c.clipped)
                    p.setClipRect(QRect(17, 9, 201, 150));
                p.translate(c.pan);
                p.scale(c.zoom, c.zoom);
                draw(p);
                p.end();
                return image;
            };
            const QImage painted = paint([&](QPainter& p) {
                paintPageTemplate(p, visible, c.zoom, BoardBackground::graphPaper, {c.paper});
            });
            const QImage oneByOne =
                paint([&](QPainter& p) { graphPaperLineByLine(p, visible, c.zoom, {c.paper}); });
            EXPECT_EQ(maxImageDifference(painted, oneByOne), 0);
        }
    }
}

}  // namespace
}  // namespace velnor
