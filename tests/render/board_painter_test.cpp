#include "render/board_painter.h"

#include "render/element_painters.h"
#include "render/geometry.h"
#include "render/stroke_painting.h"

#include "model/elements.h"
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <memory>
#include <vector>

namespace velnor {
namespace {

using namespace velnor::test;

constexpr int kW = 400;
constexpr int kH = 300;

StrokePtr inkStroke(double x0, double y0, double x1, double y1, double width = 6,
                    StrokeStyle style = StrokeStyle::ballpoint, QString id = {}) {
    Stroke s = makeStroke(style, width, {{x0, y0}, {(x0 + x1) / 2, (y0 + y1) / 2}, {x1, y1}},
                          std::move(id));
    s.color = 0xFF000000;
    return std::make_shared<const Stroke>(std::move(s));
}

BoardPaintState idleState(double zoom = 1, QPointF pan = {0, 0}) {
    BoardPaintState state;
    state.zoom = zoom;
    state.panOffset = pan;
    state.viewportSize = QSizeF(kW, kH);
    state.lastViewChangeMs = kNow - 10'000;
    return state;
}

QImage boardLayer(const PageContent& page, const BoardPaintState& state,
                  BoardLayerResult* result = nullptr, const BoardImageCache& images = {},
                  std::int64_t now = kNow) {
    QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    BoardLayerResult r = paintBoardLayer(p, QSizeF(kW, kH), page, state, images, now);
    p.end();
    if (result) {
        *result = std::move(r);
    }
    return image;
}

QImage liveLayer(const BoardPaintState& state) {
    QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintLiveLayer(p, state);
    return image;
}

bool isInk(const QImage& image, int x, int y) {
    return channelDistance(rgbAt(image, x, y), Rgb{0, 0, 0}) < 60;
}

TEST(BoardPainter, PlacesContentForPanAndZoom) {
    struct Row {
        const char* name;
        double zoom;
        QPointF pan;
    };
    const Row rows[] = {
        {"identity", 1, {0, 0}},
        {"panned", 1, {-60, 40}},
        {"zoomed in and panned", 2.5, {-200, -150}},
        {"zoomed out past the origin", 0.5, {120, 80}},
    };
    PageContent page;
    strokeListAdd(page.strokes, inkStroke(100, 100, 200, 100, 8));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage image = boardLayer(page, idleState(row.zoom, row.pan));
        const QPointF at = row.pan + QPointF(150, 100) * row.zoom;
        EXPECT_TRUE(isInk(image, int(at.x()), int(at.y())));
        const QPointF off = row.pan + QPointF(150, 140) * row.zoom;
        EXPECT_TRUE(isPaper(image, int(off.x()), int(off.y())));
    }
}

TEST(BoardPainter, EmptyPagePaintsPaperOnly) {
    BoardPaintState state = idleState();
    state.paperColour = 0xFF336699;
    BoardLayerResult result;
    const QImage image = boardLayer({}, state, &result);
    EXPECT_EQ(rgbAt(image, 10, 10), rgbOf(0xFF336699));
    EXPECT_EQ(rgbAt(image, kW - 1, kH - 1), rgbOf(0xFF336699));
    EXPECT_EQ(result.visibleRect, QRectF(0, 0, kW, kH));
}

TEST(BoardPainter, UnusableViewPaintsPaperOnly) {
    PageContent page;
    strokeListAdd(page.strokes, inkStroke(0, 0, 400, 300, 40));
    for (double zoom : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        SCOPED_TRACE(zoom);
        BoardPaintState state = idleState(zoom);
        state.strokeInProgress = std::make_shared<Stroke>(*page.strokes.at(0));
        BoardLayerResult result;
        EXPECT_TRUE(isPaper(boardLayer(page, state, &result), 200, 150));
        EXPECT_EQ(result.stats.candidates, 0);
        EXPECT_EQ(qAlpha(liveLayer(state).pixel(200, 150)), 0);
    }
}

TEST(BoardPainter, CulledStrokesLeaveTheSamePixelsAsPaintingAll) {
    PageContent page;
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 10; ++j) {
            const double x = -2000 + i * 211.0, y = -1500 + j * 307.0;
            strokeListAdd(page.strokes, inkStroke(x, y, x + 150, y + 90, 3 + i % 4));
        }
    }
    const BoardPaintState state = idleState(1.3, {-170, 90});
    BoardLayerResult result;
    const QImage culled = boardLayer(page, state, &result);

    QImage all = paperImage(kW, kH);
    {
        QPainter p(&all);
        p.translate(state.panOffset);
        p.scale(state.zoom, state.zoom);
        paintStrokes(
            p, std::span<const StrokePtr>(page.strokes.items().constData(), page.strokes.size()),
            {state.paperColour});
    }
    EXPECT_GT(result.stats.strokesPainted, 0);
    EXPECT_LT(result.stats.strokesPainted, page.strokes.size() / 4);
    EXPECT_FALSE(result.stats.layerPictureUsed);
    EXPECT_LE(maxImageDifference(culled, all), 2);
}

TEST(BoardPainter, HiddenLayersAreLeftOut) {
    PageContent page;
    Stroke s = *inkStroke(50, 100, 250, 100, 10, StrokeStyle::ballpoint, "a");
    s.ly = 2;
    strokeListAdd(page.strokes, std::make_shared<const Stroke>(s));
    Stroke h = *inkStroke(50, 200, 250, 200, 20, StrokeStyle::marker, "h");
    h.ly = 2;
    strokeListAdd(page.strokes, std::make_shared<const Stroke>(h));

    BoardPaintState state = idleState();
    EXPECT_TRUE(isInk(boardLayer(page, state), 150, 100));
    state.hiddenLayers = {2};
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        if (selected) {
            state.selectedStrokeIds = {"a", "h"};
        }
        const QImage image = boardLayer(page, state);
        EXPECT_TRUE(isPaper(image, 150, 100));
        EXPECT_TRUE(isPaper(image, 150, 200));
    }
}

TEST(BoardPainter, PaintsKindsInTheirOrder) {
    BoardPaintState state = idleState();
    state.paperColour = 0xFFC0C0C0;
    PageContent page;
    auto table = std::make_shared<TableElement>(QList<QStringList>{{""}, {""}}, QList<double>{100},
                                                QList<double>{100, 100}, "t", 100, 0);
    page.elements.append(table);
    page.elements.append(
        std::make_shared<ImageElement>("i", 0, 0, 200, 200, "missing", "", 10, 10));
    strokeListAdd(page.strokes, inkStroke(10, 150, 190, 150, 10));
    const QImage image = boardLayer(page, state);
    EXPECT_EQ(rgbAt(image, 50, 50), rgbOf(0xFFEEEEEE));     // the placeholder over the paper
    EXPECT_TRUE(isInk(image, 50, 150));                     // the stroke over the picture
    EXPECT_EQ(rgbAt(image, 150, 150), Rgb(255, 255, 255));  // the table over the stroke
}

// Two boards on different papers, painted in turn as two open windows would be: each paint
// follows its own state's paper whatever was painted before, also where the two share
// strokes (and so their recordings) and where the whole-page recording is used.
TEST(BoardPainter, BoardsOnDifferentPapersPaintedInTurnKeepTheirOwnInk) {
    struct Row {
        const char* name;
        int dots;
        bool layerPicture;
    };
    const Row rows[] = {
        {"stroke by stroke", 0, false},
        {"whole-page recording", kLayerPictureMinCandidates, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PageContent light;
        PageContent dark;
        const auto addToBoth = [&](const StrokePtr& s) {
            strokeListAdd(light.strokes, s);
            strokeListAdd(dark.strokes, s);
        };
        addToBoth(inkStroke(50, 100, 350, 100, 10));
        for (int i = 0; i < row.dots; ++i) {
            const double x = 20 + (i % 60) * 6, y = 220 + (i / 60) * 6;
            addToBoth(inkStroke(x, y, x + 2, y, 2));
        }
        BoardPaintState onWhite = idleState();
        onWhite.pageTemplate = BoardBackground::ruled;
        BoardPaintState onDark = onWhite;
        onDark.paperColour = kDarkPaper;
        BoardPaintState liveOnWhite = onWhite;
        liveOnWhite.strokeInProgress = std::make_shared<Stroke>(*inkStroke(50, 150, 350, 150, 10));
        BoardPaintState liveOnDark = liveOnWhite;
        liveOnDark.paperColour = kDarkPaper;

        BoardLayerResult lightResult, darkResult;
        const QImage lightFirst = boardLayer(light, onWhite, &lightResult);
        const QImage darkLive = liveLayer(liveOnDark);
        const QImage darkAfterLight = boardLayer(dark, onDark, &darkResult);
        const QImage lightLive = liveLayer(liveOnWhite);
        const QImage lightAfterDark = boardLayer(light, onWhite);
        const QImage darkAgain = boardLayer(dark, onDark);
        EXPECT_EQ(lightResult.stats.layerPictureUsed, row.layerPicture);
        EXPECT_EQ(darkResult.stats.layerPictureUsed, row.layerPicture);

        EXPECT_TRUE(isInk(lightFirst, 200, 100));
        EXPECT_LE(channelDistance(rgbAt(darkAfterLight, 200, 100), {255, 255, 255}), 5)
            << "black ink is white on dark paper";
        EXPECT_EQ(rgbAt(darkAfterLight, 200, 130), rgbOf(kDarkPaper));
        EXPECT_EQ(maxImageDifference(lightFirst, lightAfterDark), 0);
        EXPECT_EQ(maxImageDifference(darkAfterLight, darkAgain), 0);

        // The ruled lines at y = 48 are tinted for their paper.
        EXPECT_LT(rgbAt(lightFirst, 10, 48).r, 235);
        EXPECT_GT(rgbAt(darkAfterLight, 10, 48).r, rgbOf(kDarkPaper).r + 20);

        // The stroke in progress, on a layer without paper of its own.
        EXPECT_EQ(qAlpha(lightLive.pixel(200, 150)), 255);
        EXPECT_LE(channelDistance(rgbAt(lightLive, 200, 150), {0, 0, 0}), 5);
        EXPECT_EQ(qAlpha(darkLive.pixel(200, 150)), 255);
        EXPECT_LE(channelDistance(rgbAt(darkLive, 200, 150), {255, 255, 255}), 5);
    }
}

TEST(BoardPainter, ElementsOutsideTheViewAreCulled) {
    struct Row {
        const char* name;
        double x;
        double rotation;
        bool painted;
    };
    const Row rows[] = {
        {"in view", 100, 0, true},
        {"right of the view", 450, 0, false},
        {"touching the right edge only", 400, 0, false},
        {"turned into the view", 401, 45, true},
        {"turned by -720", 401, -720, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearAllTextCaches();
        PageContent page;
        auto text = std::make_shared<TextElement>();
        text->id = "t";
        text->text = "Hi";
        text->x = row.x;
        text->y = 100;
        text->width = 40;
        text->height = 40;
        text->rotation = row.rotation;
        page.elements.append(text);
        auto empty = std::make_shared<TextElement>(*text);
        empty->text.clear();
        empty->x = 100;
        page.elements.append(empty);
        boardLayer(page, idleState());
        EXPECT_EQ(textCacheSizes().textBoxes, row.painted ? 1 : 0);
    }
}

TEST(BoardPainter, SelectedTextGetsAHaloAroundItsLetters) {
    PageContent page;
    auto text = std::make_shared<TextElement>();
    text->id = "t";
    text->text = "HH";
    text->x = 100;
    text->y = 100;
    fitTextElementSize(*text);
    page.elements.append(text);
    const QRect box = elementRect(*text).toAlignedRect();
    const auto tinted = [&](const QImage& image, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const Rgb c = rgbAt(image, x, y);
                count += c.b > c.r + 20;
            }
        }
        return count;
    };
    BoardPaintState state = idleState();
    EXPECT_EQ(tinted(boardLayer(page, state), box.adjusted(-8, -8, 8, 8)), 0);
    state.selectedElementIds = {"t"};
    const QImage selected = boardLayer(page, state);
    EXPECT_GT(tinted(selected, box.adjusted(-8, -8, 8, 8)), 20);
    EXPECT_EQ(tinted(selected, QRect(0, box.bottom() + 10, kW, 40)), 0);
}

TEST(BoardPainter, PicturesUseDecodeThenPreviewThenPlaceholder) {
    QImage red(8, 8, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    QImage blue(8, 8, QImage::Format_ARGB32_Premultiplied);
    blue.fill(Qt::blue);
    struct Row {
        const char* name;
        bool preview, decoded;
        Rgb inside;
    };
    const Row rows[] = {
        {"placeholder", false, false, rgbOf(0xFFEEEEEE)},
        {"preview", true, false, {255, 0, 0}},
        {"decode over preview", true, true, {0, 0, 255}},
    };
    PageContent page;
    page.elements.append(
        std::make_shared<ImageElement>("i", 40, 40, 100, 80, "a.png", "", 8, 8, false, 360));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BoardImageCache images;
        if (row.preview) {
            images.previewImages.insert("a.png", red);
        }
        if (row.decoded) {
            images.decodedImages.insert("a.png", blue);
        }
        const QImage image = boardLayer(page, idleState(), nullptr, images);
        EXPECT_EQ(rgbAt(image, 90, 80), row.inside);
        EXPECT_TRUE(isPaper(image, 150, 80));
    }
    const QImage placeholder = boardLayer(page, idleState());
    EXPECT_EQ(rgbAt(placeholder, 40, 80), rgbOf(0xFFBDBDBD));
}

// Strokes 0..inView-1 in view, the rest far outside it.
PageContent thresholdPage(int inView, int total) {
    PageContent page;
    QList<StrokePtr> strokes;
    for (int i = 0; i < total; ++i) {
        const double x = i < inView ? 10 + (i % 30) * 12 : 100'000 + (i % 50) * 40;
        const double y = i < inView ? 10 + (i / 30) * 12 : 100'000 + (i / 50) * 40;
        strokes.append(
            inkStroke(x, y, x + 6, y + 4, 2, StrokeStyle::ballpoint, QString::number(i)));
    }
    strokeListAddAll(page.strokes, strokes);
    return page;
}

TEST(BoardPainter, WholeLayerPictureThreshold) {
    struct Row {
        const char* name;
        int inView, total;
        bool used;
    };
    const Row rows[] = {
        {"600 in view", 600, 600, false},
        {"601 in view, 2003 on the page", 601, 2003, true},
        {"601 in view, 2004 on the page", 601, 2004, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PageContent page = thresholdPage(row.inView, row.total);
        BoardLayerResult result;
        boardLayer(page, idleState(), &result);
        EXPECT_EQ(result.stats.candidates, row.inView);
        EXPECT_EQ(result.stats.layerPictureUsed, row.used);
        EXPECT_EQ(result.stats.strokesPainted, row.used ? 0 : row.inView);
    }
}

TEST(BoardPainter, WholeLayerPictureIsNotUsedWhileBlocked) {
    const PageContent page = thresholdPage(601, 601);
    BoardLayerResult result;
    const QImage withPicture = boardLayer(page, idleState(), &result);
    ASSERT_TRUE(result.stats.layerPictureUsed);

    struct Row {
        const char* name;
        void (*change)(BoardPaintState&);
    };
    const Row rows[] = {
        {"dragging",
         [](BoardPaintState& s) {
             s.selectionOffset = {0.001, 0};
         }},
        {"lasso bar shown", [](BoardPaintState& s) { s.currentTool = BoardTool::lasso; }},
        {"stroke in progress",
         [](BoardPaintState& s) {
             s.strokeInProgress = std::make_shared<Stroke>(*inkStroke(0, 0, 1, 1));
         }},
        {"replay running", [](BoardPaintState& s) { s.replayRecordingId = "none"; }},
        {"stroke selected, lasso bar hidden by a crop",
         [](BoardPaintState& s) {
             s.selectedStrokeIds = {"nothing"};
             s.croppingElementId = "c";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BoardPaintState state = idleState();
        row.change(state);
        const QImage oneByOne = boardLayer(page, state, &result);
        EXPECT_FALSE(result.stats.layerPictureUsed);
        EXPECT_EQ(result.stats.strokesPainted, 601);
        if (state.selectionOffset == QPointF(0, 0)) {
            EXPECT_LE(maxImageDifference(oneByOne, withPicture), 2);
        }
    }
}

TEST(BoardPainter, DraggedItemsAreDrawnAtTheirOffset) {
    PageContent page;
    strokeListAdd(page.strokes, inkStroke(-250, 100, -150, 100, 8, StrokeStyle::ballpoint, "s"));
    strokeListAdd(page.strokes, inkStroke(-250, 50, -150, 50, 8, StrokeStyle::ballpoint, "left"));
    // A highlighter is painted inside its group's layer, and moves there.
    strokeListAdd(page.strokes, inkStroke(-250, 150, -150, 150, 8, StrokeStyle::marker, "h"));
    page.elements.append(std::make_shared<ImageElement>("i", -280, 200, 60, 60, "x", "", 1, 1));
    BoardPaintState state = idleState();
    state.selectedStrokeIds = {"s", "h"};
    state.selectedElementIds = {"i"};
    state.selectionOffset = {300, 0};
    BoardLayerResult result;
    const QImage image = boardLayer(page, state, &result);
    EXPECT_TRUE(isInk(image, 100, 100));
    // The highlighter shows as one stored where it is drawn would.
    PageContent placed;
    strokeListAdd(placed.strokes, inkStroke(50, 150, 150, 150, 8, StrokeStyle::marker, "h"));
    BoardPaintState still = state;
    still.selectionOffset = {0, 0};
    const QImage stored = boardLayer(placed, still);
    for (const int x : {60, 100, 140}) {
        EXPECT_EQ(rgbAt(image, x, 150), rgbAt(stored, x, 150)) << x;
    }
    EXPECT_EQ(rgbAt(image, 50, 230), rgbOf(0xFFEEEEEE));
    EXPECT_TRUE(isPaper(image, 100, 50));
    // Every stroke is a candidate while dragging; the ones that stay off screen are culled.
    EXPECT_EQ(result.stats.candidates, 3);
    EXPECT_EQ(result.stats.strokesPainted, 2);
}

TEST(BoardPainter, ReplayDimsLaterStrokesOfTheRecording) {
    PageContent page;
    Stroke later = *inkStroke(50, 100, 250, 100, 14);
    later.rec = "r";
    later.at = 5000;
    Stroke earlier = later;
    earlier.at = 500;
    Stroke other = later;
    other.rec = "q";
    const std::pair<Stroke*, double> placed[] = {{&later, 100}, {&earlier, 150}, {&other, 200}};
    for (const auto& [s, y] : placed) {
        s->points[0].y = s->points[1].y = s->points[2].y = y;
        s->cachedBounds.reset();
        strokeListAdd(page.strokes, std::make_shared<const Stroke>(*s));
    }
    BoardPaintState state = idleState();
    state.replayRecordingId = "r";
    state.replayPositionMs = 1000;
    const QImage image = boardLayer(page, state);
    EXPECT_LE(channelDistance(rgbAt(image, 150, 100), {178, 178, 178}), 2);
    EXPECT_TRUE(isInk(image, 150, 150));
    EXPECT_TRUE(isInk(image, 150, 200));
}

TEST(BoardPainter, LiveLayerPaintsTheStrokeAndItsLeadLine) {
    struct Row {
        const char* name;
        StrokeStyle style;
        bool ruler, shape;
        double tipAhead;  // screen pixels
        bool lead;
    };
    const Row rows[] = {
        {"pen", StrokeStyle::ballpoint, false, false, 10, true},
        {"highlighter", StrokeStyle::marker, false, false, 10, false},
        {"on the ruler", StrokeStyle::ballpoint, true, false, 10, false},
        {"recognised shape", StrokeStyle::ballpoint, false, true, 10, false},
        {"tip within half a pixel", StrokeStyle::ballpoint, false, false, 0.4, false},
    };
    const double zoom = 2;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BoardPaintState state = idleState(zoom, {-100, -100});
        // Rows of board y 100.25 run through the centres of screen row 100.
        state.strokeInProgress =
            std::make_shared<Stroke>(*inkStroke(100, 100.25, 120, 100.25, 2, row.style));
        state.strokeOnRuler = row.ruler;
        state.strokeIsShape = row.shape;
        state.predictedTip = QPointF(120 + row.tipAhead / zoom, 100.25);
        const QImage image = liveLayer(state);
        EXPECT_GT(qAlpha(image.pixel(120, 100)), 0);  // the stroke itself
        EXPECT_EQ(qAlpha(image.pixel(10, 10)), 0);    // no paper
        const int midway = qAlpha(image.pixel(146, 100));
        if (row.lead) {
            EXPECT_NEAR(midway, 153, 6);
        } else if (row.tipAhead > 1) {
            EXPECT_EQ(midway, 0);
        }
    }
    EXPECT_EQ(qAlpha(liveLayer(idleState()).pixel(200, 150)), 0);
}

PageContent heavyPage() {
    PageContent page;
    for (int i = 0; i < kSnapshotStrokeCount; ++i) {
        strokeListAdd(page.strokes, inkStroke(-3000 + i, -3000, -2990 + i, -2990, 2));
    }
    return page;
}

TEST(BoardPainter, QuickGesturesShowTheSnapshot) {
    PageContent page = heavyPage();
    BoardPaintState state = idleState();
    state.lastViewChangeMs = kNow - 50;
    BoardLayerResult first;
    boardLayer(page, state, &first);
    ASSERT_TRUE(first.snapshot);
    EXPECT_TRUE(first.fromSnapshot);
    EXPECT_EQ(first.snapshot->boardRect, QRectF(-100, -75, 600, 450));

    strokeListAdd(page.strokes, inkStroke(100, 100, 200, 100, 8));
    state.capturedImage = first.snapshot;
    BoardLayerResult during;
    EXPECT_TRUE(isPaper(boardLayer(page, state, &during), 150, 100));
    EXPECT_EQ(during.snapshot, first.snapshot);

    struct Row {
        const char* name;
        std::int64_t sinceChange;
        bool fromSnapshot;
    };
    const Row rows[] = {
        {"199 ms after", 199, true},
        {"200 ms after", 200, false},
        {"clock stepped back", -5000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state.lastViewChangeMs = kNow - row.sinceChange;
        BoardLayerResult result;
        const QImage image = boardLayer(page, state, &result);
        EXPECT_EQ(result.fromSnapshot, row.fromSnapshot);
        EXPECT_EQ(isInk(image, 150, 100), !row.fromSnapshot);
        EXPECT_EQ(result.snapshot != nullptr, row.fromSnapshot);
    }
}

TEST(BoardPainter, SnapshotIsReusedWithinItsZoomRange) {
    const PageContent page = heavyPage();
    struct Row {
        const char* name;
        double ratio;
        bool reused;
    };
    const Row rows[] = {
        {"0.59", 0.59, false}, {"0.6", 0.6, true},    {"1", 1, true},
        {"1.7", 1.7, true},    {"1.71", 1.71, false},
    };
    QImage green(4, 4, QImage::Format_ARGB32_Premultiplied);
    green.fill(Qt::green);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BoardPaintState state = idleState(row.ratio);
        state.lastViewChangeMs = kNow - 50;
        state.capturedImage = std::make_shared<ViewportSnapshot>(
            ViewportSnapshot{green, QRectF(-10'000, -10'000, 20'000, 20'000), 1});
        BoardLayerResult result;
        const QImage image = boardLayer(page, state, &result);
        EXPECT_EQ(result.snapshot == state.capturedImage, row.reused);
        EXPECT_TRUE(result.fromSnapshot);
        EXPECT_EQ(rgbAt(image, 200, 150) == Rgb(0, 255, 0), row.reused);
    }
    // A view that leaves the snapshot's rectangle recaptures.
    BoardPaintState state = idleState(1, {100, 0});
    state.lastViewChangeMs = kNow - 50;
    state.capturedImage =
        std::make_shared<ViewportSnapshot>(ViewportSnapshot{green, QRectF(0, 0, 1000, 1000), 1});
    BoardLayerResult result;
    boardLayer(page, state, &result);
    EXPECT_NE(result.snapshot, state.capturedImage);
}

TEST(BoardPainter, SnapshotSize) {
    const PageContent page;
    BoardPaintState state = idleState();
    state.devicePixelRatio = 2;
    const auto snap = captureViewportSnapshot(QRectF(0, 0, 2000, 1000), page, state, {});
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->image.size(), QSize(4096, 2048));
    EXPECT_EQ(snap->boardRect, QRectF(-500, -250, 3000, 1500));

    EXPECT_FALSE(captureViewportSnapshot(QRectF(0, 0, 20'000, 100), page, state, {}));
    EXPECT_FALSE(captureViewportSnapshot(QRectF(0, 0, 0.5, 100), page, state, {}));

    // A canvas too wide to snapshot (scale below 0.2) is painted directly in the same frame.
    PageContent heavy = heavyPage();
    strokeListAdd(heavy.strokes, inkStroke(0, 5, 13'000, 5, 8));
    state = idleState();
    state.lastViewChangeMs = kNow - 50;
    QImage image(14'000, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    const BoardLayerResult result =
        paintBoardLayer(p, QSizeF(image.size()), heavy, state, {}, kNow);
    p.end();
    EXPECT_FALSE(result.snapshot);
    EXPECT_FALSE(result.fromSnapshot);
    EXPECT_EQ(result.stats.strokesPainted, 1);
    EXPECT_TRUE(isInk(image, 9000, 5));
}

TEST(BoardPainter, EraserRingKeepsItsScreenSize) {
    for (double zoom : {0.5, 4.0}) {
        SCOPED_TRACE(zoom);
        BoardPaintState state = idleState(zoom);
        state.eraserCursor = QPointF(200.5, 150.5);
        state.currentEraserRadius = 30;
        const QImage image = boardLayer({}, state);
        EXPECT_EQ(rgbAt(image, 200, 150), Rgb(235, 235, 235));
        EXPECT_LE(channelDistance(rgbAt(image, 230, 150), rgbOf(0xFF616161)), 60);
        EXPECT_TRUE(isPaper(image, 234, 150));
    }
}

}  // namespace
}  // namespace velnor
