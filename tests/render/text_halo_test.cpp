#include "render/board_painter.h"

#include "render/element_painters.h"
#include "render/geometry.h"
#include "render/text_layout.h"

#include "model/elements.h"
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace velnor {
namespace {

using namespace velnor::test;

constexpr double kHaloZoom = 2;
constexpr QSize kHaloCanvas(1100, 420);

// The bundled fonts, as the app sets them, for the tests of this file only.
class TextHalo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        previousFamily_ = builtInFontFamily();
        previousFallbacks_ = builtInFallbackFamilies();
        ASSERT_TRUE(installBuiltInFonts());
        clearAllTextCaches();
    }
    static void TearDownTestSuite() {
        setBuiltInFontFamily(previousFamily_, previousFallbacks_);
        clearAllTextCaches();
    }

    static inline QString previousFamily_;
    static inline QStringList previousFallbacks_;
};

QImage haloTestBoard(const PageContent& page, bool selected) {
    BoardPaintState state;
    state.zoom = kHaloZoom;
    state.viewportSize = QSizeF(kHaloCanvas);
    state.lastViewChangeMs = kNow - 10'000;
    if (selected) {
        state.selectedElementIds = {QStringLiteral("t")};
    }
    QImage image(kHaloCanvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintBoardLayer(p, QSizeF(kHaloCanvas), page, state, {}, kNow);
    return image;
}

// Pixels of one picture that are ink, row by row.
using InkMask = std::vector<std::vector<bool>>;

template <typename IsInk>
InkMask inkMaskOf(QSize size, IsInk&& isInk) {
    InkMask mask(std::size_t(size.height()), std::vector<bool>(std::size_t(size.width())));
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            mask[std::size_t(y)][std::size_t(x)] = isInk(x, y);
        }
    }
    return mask;
}

// Every pixel within `radius` of an ink pixel.
InkMask grownBy(const InkMask& mask, int radius) {
    const int h = int(mask.size()), w = h > 0 ? int(mask[0].size()) : 0;
    InkMask grown(mask.size(), std::vector<bool>(std::size_t(w)));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!mask[std::size_t(y)][std::size_t(x)]) {
                continue;
            }
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int gx = x + dx, gy = y + dy;
                    if (dx * dx + dy * dy <= radius * radius && gx >= 0 && gx < w && gy >= 0 &&
                        gy < h) {
                        grown[std::size_t(gy)][std::size_t(gx)] = true;
                    }
                }
            }
        }
    }
    return grown;
}

struct InkCentre {
    double x = 0, y = 0;
    int count = 0;
};

// The centre of the ink of rows [top, bottom).
InkCentre inkCentreOf(const InkMask& mask, int top, int bottom) {
    InkCentre c;
    double sx = 0, sy = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, int(mask.size())); ++y) {
        for (int x = 0; x < int(mask[std::size_t(y)].size()); ++x) {
            if (mask[std::size_t(y)][std::size_t(x)]) {
                sx += x;
                sy += y;
                ++c.count;
            }
        }
    }
    if (c.count > 0) {
        c.x = sx / c.count;
        c.y = sy / c.count;
    }
    return c;
}

// The halo rings the letters it belongs to, whatever script sets them: line by line, the
// selected box covers what its letters grown by the halo's reach cover.
TEST_F(TextHalo, SitsOnTheLettersOfEachLine) {
    struct Row {
        const char* name;
        QString text;
    };
    const Row rows[] = {
        {"Arabic", QStringLiteral("مرحبا بكم في السبورة")},
        {"Latin", QStringLiteral("Hello board")},
        {"mixed on one line", QStringLiteral("Hello مرحبا بكم")},
        {"Arabic then Latin", QStringLiteral("مرحبا بكم\nHello board")},
        {"Latin then Arabic", QStringLiteral("Hello board\nمرحبا بكم")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PageContent page;
        auto text = std::make_shared<TextElement>();
        text->id = QStringLiteral("t");
        text->text = row.text;
        text->x = 20;
        text->y = 20;
        fitTextElementSize(*text);
        page.elements.append(text);
        ASSERT_LT((text->x + text->width + 10) * kHaloZoom, kHaloCanvas.width());
        ASSERT_LT((text->y + text->height + 10) * kHaloZoom, kHaloCanvas.height());

        const QImage plain = haloTestBoard(page, false);
        const QImage selected = haloTestBoard(page, true);
        const auto letters = [&](int x, int y) { return qGray(plain.pixel(x, y)) < 128; };
        const auto changed = [&](int x, int y) {
            const QRgb a = plain.pixel(x, y), b = selected.pixel(x, y);
            return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                       std::abs(qBlue(a) - qBlue(b)) >
                   24;
        };
        // A halo 10 px wide on the outlines covers the letters grown by 5 px.
        const InkMask covered =
            inkMaskOf(kHaloCanvas, [&](int x, int y) { return changed(x, y) || letters(x, y); });
        const InkMask expected = grownBy(inkMaskOf(kHaloCanvas, letters), 5);
        const qsizetype lineCount = row.text.count(u'\n') + 1;
        const double lineHeight = text->fontSize * 1.3 * kHaloZoom;
        for (qsizetype i = 0; i < lineCount; ++i) {
            SCOPED_TRACE(i);
            const int top = int(std::lround(text->y * kHaloZoom + double(i) * lineHeight));
            const int bottom = int(std::lround(text->y * kHaloZoom + double(i + 1) * lineHeight));
            const InkCentre want = inkCentreOf(expected, top, bottom);
            const InkCentre got = inkCentreOf(covered, top, bottom);
            ASSERT_GT(want.count, 500);
            EXPECT_NEAR(got.y, want.y, 1.0);
            // Latin letters are heavier than Arabic ones, which moves the centres apart a
            // little along a mixed line; a line placed wrong is further off.
            EXPECT_NEAR(got.x, want.x, 2.0);
        }
    }
}

}  // namespace
}  // namespace velnor
