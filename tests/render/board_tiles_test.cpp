#include "render/board_tiles.h"

#include "render/board_painter.h"
#include "render/element_painters.h"
#include "render/stroke_painting.h"

#include "model/elements.h"
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace velnor {
namespace {

using namespace velnor::test;

constexpr int kViewW = 600;
constexpr int kViewH = 420;

StrokePtr stroke(StrokeStyle style, Argb colour, double width, std::vector<P> points, QString id) {
    Stroke s = makeStroke(style, width, points, std::move(id));
    s.color = colour;
    return std::make_shared<const Stroke>(std::move(s));
}

// A wave across several tiles.
std::vector<P> wave(double x0, double y0, double length, double amplitude, int count = 40) {
    std::vector<P> points;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / (count - 1);
        points.push_back({x0 + t * length, y0 + amplitude * std::sin(t * 9), 0.3 + 0.7 * t});
    }
    return points;
}

BoardPaintState viewState(double zoom, QPointF pan, BoardBackground background) {
    BoardPaintState state;
    state.zoom = zoom;
    state.panOffset = pan;
    state.viewportSize = QSizeF(kViewW, kViewH);
    state.lastViewChangeMs = kNow - 10'000;
    state.pageTemplate = background;
    return state;
}

QImage directFrame(const PageContent& page, const BoardPaintState& state) {
    return directBoardFrame(page, state, QSize(kViewW, kViewH));
}

QImage tiledFrame(BoardTileCache& cache, const PageContent& page, const BoardPaintState& state,
                  int pageKey = 1) {
    QImage image(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    cache.paint(p, QSizeF(kViewW, kViewH), pageKey, page, state, BoardImageCache{});
    return image;
}

// Paints, lets every asked-for tile arrive, and paints again from the finished tiles.
QImage settledFrame(BoardTileCache& cache, const PageContent& page, const BoardPaintState& state,
                    int pageKey = 1) {
    tiledFrame(cache, page, state, pageKey);
    cache.waitForTiles();
    return tiledFrame(cache, page, state, pageKey);
}

void addInk(PageContent& page) {
    const struct {
        StrokeStyle style;
        Argb colour;
        double width;
    } inks[] = {
        {StrokeStyle::ballpoint, 0xFF000000, 4}, {StrokeStyle::fountain, 0xFF1A237E, 6},
        {StrokeStyle::pencil, 0xFF333333, 5},    {StrokeStyle::calligraphy, 0xFF880E4F, 8},
        {StrokeStyle::inkBrush, 0xFF004D40, 6},  {StrokeStyle::fountain, 0x80000000, 10},
        {StrokeStyle::airbrush, 0xFFD32F2F, 4},  {StrokeStyle::chisel, 0xFF1976D2, 6},
        {StrokeStyle::rainbow, 0xFF000000, 6},   {StrokeStyle::neon, 0xFF00E5FF, 5},
        {StrokeStyle::softBrush, 0xFF6A1B9A, 7},
    };
    int n = 0;
    for (const auto& ink : inks) {
        strokeListAdd(page.strokes, stroke(ink.style, ink.colour, ink.width,
                                           wave(20 + 13 * n, 30 + 35 * n, 520, 25),
                                           QString::number(1700000000000000 + n)));
        ++n;
    }
}

void addHighlighters(PageContent& page) {
    strokeListAdd(page.strokes, stroke(StrokeStyle::marker, 0xFFFFEB3B, 6, wave(40, 200, 480, 60),
                                       QStringLiteral("1700000000000100")));
    strokeListAdd(page.strokes, stroke(StrokeStyle::marker, 0x73FFEB3B, 6, wave(60, 230, 450, -50),
                                       QStringLiteral("1700000000000101")));
    strokeListAdd(page.strokes, stroke(StrokeStyle::marker, 0x8000E676, 5, wave(10, 260, 500, 30),
                                       QStringLiteral("1700000000000102")));
}

ElementPtr shapeAt(double x, double y) {
    auto shape = std::make_shared<ShapeElement>();
    shape->id = QStringLiteral("shape");
    shape->x = x;
    shape->y = y;
    shape->width = 200;
    shape->height = 120;
    shape->fill = 0xFF90CAF9;
    return shape;
}

ElementPtr noteAt(double x, double y) {
    auto note = std::make_shared<StickyNote>();
    note->id = QStringLiteral("note");
    note->x = x;
    note->y = y;
    note->width = 220;
    note->height = 160;
    note->text = QStringLiteral("مرحبا hello");
    return note;
}

QString inkId(int n) {
    return QString::number(1700000000000000 + n);
}

// What of the selection a frame shows.
enum class Selection {
    none,
    lassoTool,   // the lasso tool, nothing selected
    shown,       // ink, a highlighter, a locked stroke, the shape and the note selected
    dragged,     // the same, dragged by a fraction of a pixel off the grid
    draggedFar,  // the same, dragged into tiles none of it lies in
};

// Sets `selection` on the state; the page's ink 7 is locked for it, so it glows but stays.
void applySelection(Selection selection, PageContent& page, BoardPaintState& state) {
    if (selection == Selection::none) {
        return;
    }
    state.currentTool = BoardTool::lasso;
    if (selection == Selection::lassoTool) {
        return;
    }
    Stroke locked = *page.strokes.at(7);
    locked.locked = true;
    strokeListSet(page.strokes, 7, std::make_shared<const Stroke>(std::move(locked)));
    state.selectedStrokeIds = {inkId(3), inkId(7), inkId(9), QStringLiteral("1700000000000101")};
    state.selectedElementIds = {QStringLiteral("shape"), QStringLiteral("note")};
    if (selection == Selection::dragged) {
        state.selectionOffset = QPointF(23.25, -17.4);
    }
    if (selection == Selection::draggedFar) {
        state.selectionOffset = QPointF(1100.5, 700.25);
    }
}

struct FrameCase {
    const char* name;
    double zoom;
    QPointF pan;
    BoardBackground background;
    bool highlighters;
    bool shape;
    bool note;
    Selection selection = Selection::none;
};

class TilesEqualDirectPainting : public ::testing::TestWithParam<FrameCase> {};

TEST_P(TilesEqualDirectPainting, PixelForPixel) {
    const FrameCase& row = GetParam();
    PageContent page;
    addInk(page);
    if (row.highlighters) {
        addHighlighters(page);
    }
    if (row.shape) {
        page.elements.append(shapeAt(230, 150));
    }
    if (row.note) {
        page.elements.append(noteAt(240, 100));
    }
    BoardPaintState state = viewState(row.zoom, row.pan, row.background);
    applySelection(row.selection, page, state);
    BoardTileCache cache;
    const QImage tiled = settledFrame(cache, page, state);
    EXPECT_EQ(cache.lastFrame().fallback, 0);
    EXPECT_EQ(cache.lastFrame().missing, 0);
    EXPECT_EQ(maxImageDifference(tiled, directFrame(page, state)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, TilesEqualDirectPainting,
    ::testing::Values(
        FrameCase{"inkOnPixelCentres", 1, {0.5, 0.5}, BoardBackground::plain, false, false, false},
        FrameCase{"inkPannedByFractions",
                  1,
                  {-37.25, 12.75},
                  BoardBackground::plain,
                  false,
                  false,
                  false},
        FrameCase{
            "highlighterGroupsUnderInk", 1, {0.5, 0.5}, BoardBackground::plain, true, false, false},
        FrameCase{
            "zoomTwoAcrossTileEdges", 2, {-150.5, -90}, BoardBackground::plain, true, false, false},
        FrameCase{
            "shapeUnderStrokesOnWorkers", 1, {0.5, 0.5}, BoardBackground::plain, true, true, false},
        FrameCase{"stickyNotePaintedOnTheUiThread",
                  1,
                  {0.5, 0.5},
                  BoardBackground::plain,
                  false,
                  false,
                  true},
        FrameCase{"ruledTemplate", 1, {0.5, 0.5}, BoardBackground::ruled, true, false, false},
        FrameCase{
            "ruledTemplateAtZoomTwo", 2, {3.5, -20}, BoardBackground::ruled, false, true, false},
        FrameCase{"graphPaperPannedByFractions",
                  1,
                  {-37.25, 12.75},
                  BoardBackground::graphPaper,
                  true,
                  true,
                  false},
        FrameCase{"graphPaperZoomedIn",
                  2.6,
                  {-150.5, -90},
                  BoardBackground::graphPaper,
                  false,
                  false,
                  true},
        FrameCase{"gridFarOut", 0.25, {20.5, 10.5}, BoardBackground::grid, true, true, false},
        FrameCase{"lassoToolWithNothingSelected",
                  1,
                  {0.5, 0.5},
                  BoardBackground::plain,
                  true,
                  true,
                  false,
                  Selection::lassoTool},
        FrameCase{"selectionGlows",
                  1,
                  {0.5, 0.5},
                  BoardBackground::plain,
                  true,
                  true,
                  true,
                  Selection::shown},
        // Far out a glow reaches past the stroke's own paint, into tiles the stroke is not in.
        FrameCase{"selectionGlowsFarOut",
                  0.25,
                  {20.5, 10.5},
                  BoardBackground::ruled,
                  true,
                  true,
                  false,
                  Selection::shown},
        FrameCase{"selectionDraggedUnderInkAndTheNote",
                  1,
                  {-37.25, 12.75},
                  BoardBackground::plain,
                  true,
                  true,
                  true,
                  Selection::dragged},
        FrameCase{"selectionDraggedIntoOtherTilesFarOut",
                  0.25,
                  {20.5, 10.5},
                  BoardBackground::plain,
                  true,
                  true,
                  true,
                  Selection::draggedFar},
        FrameCase{"selectionDraggedAtZoomTwo",
                  2,
                  {-150.5, -90},
                  BoardBackground::ruled,
                  true,
                  false,
                  false,
                  Selection::dragged}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST(BoardTiles, CommitUndoAndRedoLeaveTheTilesOfAFreshRender) {
    PageContent page;
    addInk(page);
    addHighlighters(page);
    const BoardPaintState state = viewState(1, {0.5, 0.5}, BoardBackground::ruled);
    BoardTileCache cache;
    settledFrame(cache, page, state);

    // A pen stroke with nothing above it is drawn onto the shown tiles at once.
    const StrokePtr pen = stroke(StrokeStyle::fountain, 0xFF000000, 5, wave(100, 90, 60, 10),
                                 QStringLiteral("1700000000000200"));
    strokeListAdd(page.strokes, pen);
    QImage frame = tiledFrame(cache, page, state);
    EXPECT_GT(cache.lastFrame().patched, 0);
    EXPECT_EQ(cache.lastFrame().requested, 0);
    EXPECT_EQ(maxImageDifference(frame, directFrame(page, state)), 0);

    // A highlighter over existing ink lies under it once its tiles are repainted.
    const StrokePtr marker = stroke(StrokeStyle::marker, 0xFFFFEB3B, 6, wave(60, 50, 400, 40),
                                    QStringLiteral("1700000000000201"));
    const QImage withoutMarker = frame;
    strokeListAdd(page.strokes, marker);
    frame = tiledFrame(cache, page, state);
    EXPECT_GT(cache.lastFrame().invalidated, 0);
    EXPECT_EQ(cache.lastFrame().patched, 0);
    // Until its tiles arrive it is painted over them, so it shows from the commit on.
    EXPECT_GT(maxImageDifference(frame, withoutMarker), 60);
    EXPECT_LE(maxImageDifference(frame, directFrame(page, state)), 80);
    cache.waitForTiles();
    frame = tiledFrame(cache, page, state);
    EXPECT_EQ(maxImageDifference(frame, directFrame(page, state)), 0);

    // Undo, then redo, the highlighter; then undo the pen stroke.
    const StrokePtr removed = strokeListRemoveLast(page.strokes);
    EXPECT_EQ(maxImageDifference(settledFrame(cache, page, state), directFrame(page, state)), 0);
    strokeListAdd(page.strokes, removed);
    EXPECT_EQ(maxImageDifference(settledFrame(cache, page, state), directFrame(page, state)), 0);
    strokeListRemoveAt(page.strokes, page.strokes.size() - 2);
    EXPECT_EQ(maxImageDifference(settledFrame(cache, page, state), directFrame(page, state)), 0);
}

TEST(BoardTiles, AChangeRepaintsOnlyTheTilesUnderIt) {
    PageContent page;
    addInk(page);
    const BoardPaintState state = viewState(1, {0.5, 0.5}, BoardBackground::plain);
    BoardTileCache cache;
    settledFrame(cache, page, state);
    const int shown = cache.lastFrame().exact;
    ASSERT_GE(shown, 6);

    // A highlighter dot inside one tile: that tile is repainted, none else.
    strokeListAdd(page.strokes, stroke(StrokeStyle::marker, 0xFFFFEB3B, 3, {{120, 120}, {124, 122}},
                                       QStringLiteral("1700000000000300")));
    tiledFrame(cache, page, state);
    EXPECT_EQ(cache.lastFrame().invalidated, 1);
    EXPECT_EQ(cache.lastFrame().requested, 1);

    // An element moved in place: the tiles under its old and new place.
    page.elements.append(shapeAt(10, 10));
    settledFrame(cache, page, state);
    page.elements[0]->x = 20;
    page.elements.touch();
    tiledFrame(cache, page, state);
    EXPECT_EQ(cache.lastFrame().requested + cache.lastFrame().paintedNow, 4);
    cache.waitForTiles();
    EXPECT_EQ(maxImageDifference(tiledFrame(cache, page, state), directFrame(page, state)), 0);
}

// The element list says that something changed, not what: only the elements that hold
// something else, or came or went, are repainted. A shape in tile (0, 0), a note in tile (1, 0).
TEST(BoardTiles, AnElementChangeRepaintsOnlyTheTilesOfTheElementsThatChanged) {
    PageContent page;
    page.elements.append(shapeAt(30, 30));
    page.elements.append(noteAt(290, 40));
    page.elements[0]->width = 180;
    auto& note = static_cast<StickyNote&>(*page.elements[1]);
    note.width = 180;
    note.height = 150;
    const BoardPaintState state = viewState(1, {0.5, 0.5}, BoardBackground::plain);
    BoardTileCache cache;
    settledFrame(cache, page, state);
    ASSERT_GE(cache.lastFrame().exact, 6);
    const struct {
        const char* name;
        std::function<void()> change;
        int repainted;
    } steps[] = {
        {"counted, but nothing changed", [&] { page.elements.touch(); }, 0},
        {"the shape recoloured in place",
         [&] {
             static_cast<ShapeElement&>(*page.elements[0]).fill = 0xFFE57373;
             page.elements.touch();
         },
         1},
        {"the note's text edited in place",
         [&] {
             note.text = QStringLiteral("نص آخر");
             page.elements.touch();
         },
         1},
        {"new text layouts", [&] { clearTextCaches(); }, 1},
        {"the shape removed", [&] { page.elements.removeAt(0); }, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        tiledFrame(cache, page, state);
        // Painted for this frame where it shows, asked for around it.
        EXPECT_EQ(cache.lastFrame().requested + cache.lastFrame().paintedNow, step.repainted);
        cache.waitForTiles();
        EXPECT_EQ(maxImageDifference(tiledFrame(cache, page, state), directFrame(page, state)), 0);
    }
}

// A connector paints its route, which may leave the box its stored ends span: a curve bulges
// past it, and a bound end follows its target wherever the stored end was left.
TEST(BoardTiles, AConnectorsTilesFollowItsRouteBeyondTheBoxOfItsEnds) {
    const auto box = [](const char* id, double x) {
        auto shape = std::make_shared<ShapeElement>();
        shape->id = QString::fromLatin1(id);
        shape->x = x;
        shape->y = 300;  // the ends lie in the second row of tiles
        shape->width = 80;
        shape->height = 60;
        return shape;
    };
    const auto boxA = box("a", 40);
    const auto boxB = box("b", 440);
    PageContent page;
    page.elements.append(boxA);
    page.elements.append(boxB);
    auto link = std::make_shared<ConnectorElement>(
        QStringLiteral("c"), ConnectorEnd{80, 300, QStringLiteral("a"), ConnectorAnchor::top},
        ConnectorEnd{480, 300, QStringLiteral("b"), ConnectorAnchor::top});
    updateConnectorBox(*link);
    page.elements.append(link);
    const BoardPaintState state = viewState(1, {0.5, 0.5}, BoardBackground::plain);
    BoardTileCache cache;
    settledFrame(cache, page, state);
    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"curved in place", [&] { link->style = ConnectorStyle::curved; }},
        {"straight again", [&] { link->style = ConnectorStyle::straight; }},
        {"a target moved, the stored end left behind", [&] { boxB->y = 40; }},
        {"moved back", [&] { boxB->y = 300; }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        page.elements.touch();
        EXPECT_EQ(maxImageDifference(settledFrame(cache, page, state), directFrame(page, state)),
                  0);
    }
}

TEST(BoardTiles, AnEraserCutRepaintsOnlyTheTilesUnderTheOldStrokeAndItsPieces) {
    PageContent page;
    addInk(page);
    const StrokePtr dot =
        stroke(StrokeStyle::marker, 0xFF2040FF, 3, {{120, 120}, {124, 122}, {128, 120}, {132, 122}},
               QStringLiteral("1700000000000400"));
    strokeListAdd(page.strokes, dot);
    const BoardPaintState state = viewState(1, {0.5, 0.5}, BoardBackground::plain);
    BoardTileCache cache;
    settledFrame(cache, page, state);
    ASSERT_GE(cache.lastFrame().exact, 6);
    const qsizetype at = page.strokes.size() - 1;

    // Cut into a piece inside the same tile, then removed: one tile each time, and the
    // tiles then equal a full repaint.
    Stroke piece = *dot;
    piece.id = QStringLiteral("1700000000000400_1_0");
    piece.points = piece.points.mid(0, 2);
    strokeListReplace(page.strokes, at, {std::make_shared<const Stroke>(piece)});
    tiledFrame(cache, page, state);
    EXPECT_EQ(cache.lastFrame().requested, 1);
    cache.waitForTiles();
    EXPECT_EQ(maxImageDifference(tiledFrame(cache, page, state), directFrame(page, state)), 0);

    strokeListReplace(page.strokes, at, {});
    tiledFrame(cache, page, state);
    EXPECT_EQ(cache.lastFrame().requested, 1);
    cache.waitForTiles();
    EXPECT_EQ(maxImageDifference(tiledFrame(cache, page, state), directFrame(page, state)), 0);

    // Several cuts of the wide ink and an append in one frame still end as a full repaint.
    strokeListReplace(page.strokes, 0, {});
    strokeListAdd(page.strokes, dot);
    strokeListReplace(page.strokes, 0, {});
    EXPECT_EQ(maxImageDifference(settledFrame(cache, page, state), directFrame(page, state)), 0);
}

TEST(BoardTiles, AZoomDrawsTheNearestLevelUntilItsOwnArrives) {
    PageContent page;
    addInk(page);
    BoardTileCache cache;
    const BoardPaintState before = viewState(1, {0.5, 0.5}, BoardBackground::plain);
    settledFrame(cache, page, before);
    for (const double zoom : {1.3, 0.6, 2.2}) {
        SCOPED_TRACE(zoom);
        const BoardPaintState after = viewState(zoom, {0.5, 0.5}, BoardBackground::plain);
        tiledFrame(cache, page, after);
        EXPECT_EQ(cache.lastFrame().missing, 0);
        EXPECT_GT(cache.lastFrame().fallback, 0);
        cache.waitForTiles();
        const QImage exact = tiledFrame(cache, page, after);
        EXPECT_EQ(cache.lastFrame().fallback, 0);
        EXPECT_EQ(maxImageDifference(exact, directFrame(page, after)), 0);
    }
}

TEST(BoardTiles, MemoryStaysUnderTheCapButKeepsTheShownTiles) {
    PageContent page;
    addInk(page);
    BoardTileCache cache;
    const std::int64_t tileBytes =
        std::int64_t(BoardTileCache::kTilePixels) * BoardTileCache::kTilePixels * 4;
    cache.setMemoryCap(20 * tileBytes);
    for (int step = 0; step < 6; ++step) {
        const BoardPaintState state =
            viewState(1, {-700.0 * step + 0.5, 0.5}, BoardBackground::plain);
        settledFrame(cache, page, state);
        EXPECT_LE(cache.memoryBytes(), 20 * tileBytes);
        EXPECT_EQ(cache.lastFrame().missing, 0);
    }
    // Below what one frame shows, the shown tiles stay and the rest go.
    cache.setMemoryCap(0);
    const BoardPaintState state = viewState(1, {0.5, 0.5}, BoardBackground::plain);
    const QImage frame = settledFrame(cache, page, state);
    EXPECT_EQ(maxImageDifference(frame, directFrame(page, state)), 0);
    EXPECT_EQ(cache.tileCount(), cache.lastFrame().exact);
}

TEST(BoardTiles, TilesOfAChangedPageThatArriveLateAreDropped) {
    PageContent page;
    addInk(page);
    const BoardPaintState state = viewState(1, {0.5, 0.5}, BoardBackground::plain);
    BoardTileCache cache;
    tiledFrame(cache, page, state);  // workers start on the old content
    addHighlighters(page);
    tiledFrame(cache, page, state);
    cache.waitForTiles();
    EXPECT_EQ(maxImageDifference(tiledFrame(cache, page, state), directFrame(page, state)), 0);

    // Another paper invalidates the page.
    BoardPaintState dark = state;
    dark.paperColour = kDarkPaper;
    EXPECT_EQ(maxImageDifference(settledFrame(cache, page, dark), directFrame(page, dark)), 0);
}

TEST(BoardTiles, PagesAndCachesMayGoWhileTilesArePainted) {
    {
        auto page = std::make_unique<PageContent>();
        addInk(*page);
        addHighlighters(*page);
        page->elements.append(shapeAt(50, 50));
        BoardTileCache cache;
        int arrivals = 0;
        cache.onTilesArrived = [&arrivals] { ++arrivals; };
        tiledFrame(cache, *page, viewState(1, {0.5, 0.5}, BoardBackground::plain));
        page.reset();  // the board closes while its tiles are painted
        cache.waitForTiles();
        EXPECT_GE(arrivals, 1);
    }
    {
        // The board closes with tiles running and queued: the frame asks for the ring around
        // the view, more tiles than there are workers.
        auto page = std::make_unique<PageContent>();
        addInk(*page);
        addHighlighters(*page);
        page->elements.append(shapeAt(50, 50));
        auto cache = std::make_unique<BoardTileCache>();
        int arrivals = 0;
        cache->onTilesArrived = [&arrivals] { ++arrivals; };
        const BoardPaintState state = viewState(0.5, {0.5, 0.5}, BoardBackground::plain);
        tiledFrame(*cache, *page, state);
        ASSERT_GT(cache->lastFrame().requested, 3);
        cache.reset();  // waits for running tiles, drops queued ones
        page.reset();
        QCoreApplication::processEvents();  // results queued for the gone cache are discarded
        EXPECT_EQ(arrivals, 0);
    }
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

// Far out, a stroke a few device pixels across is painted as a chord on the tiles; the
// frame stays within a few levels of the full painting.
TEST(BoardTiles, FarOutSmallStrokesAreChordsCloseToTheFullPainting) {
    PageContent page;
    const StrokeStyle styles[] = {StrokeStyle::fountain, StrokeStyle::ballpoint,
                                  StrokeStyle::pencil,   StrokeStyle::marker,
                                  StrokeStyle::inkBrush, StrokeStyle::calligraphy};
    QList<StrokePtr> strokes;
    for (int i = 0; i < 400; ++i) {
        const StrokeStyle style = styles[i % 6];
        const Argb colour = style == StrokeStyle::marker ? 0x80FFEB3B
                            : i % 5 == 0                 ? 0x80000000
                                                         : 0xFF1A237E;
        strokes.append(stroke(style, colour, 3, wave(200.0 * (i % 20), 300.0 * (i / 20), 50, 8, 20),
                              QString::number(1700000000001000 + i)));
    }
    strokeListAddAll(page.strokes, strokes);
    const BoardPaintState state = viewState(0.05, {20.5, 20.5}, BoardBackground::plain);
    BoardTileCache cache;
    const QImage tiled = settledFrame(cache, page, state);
    const QImage direct = directFrame(page, state);
    // Compared pixel by pixel and as seen from afar, averaged over 4 x 4 blocks.
    int worst = 0;
    int worstBlock = 0;
    for (int by = 0; by + 4 <= kViewH; by += 4) {
        for (int bx = 0; bx + 4 <= kViewW; bx += 4) {
            int sum[2][3] = {};
            for (int y = by; y < by + 4; ++y) {
                for (int x = bx; x < bx + 4; ++x) {
                    const Rgb a = rgbAt(tiled, x, y), b = rgbAt(direct, x, y);
                    worst = std::max(worst, channelDistance(a, b));
                    sum[0][0] += a.r, sum[0][1] += a.g, sum[0][2] += a.b;
                    sum[1][0] += b.r, sum[1][1] += b.g, sum[1][2] += b.b;
                }
            }
            for (int c = 0; c < 3; ++c) {
                worstBlock = std::max(worstBlock, std::abs(sum[0][c] - sum[1][c]) / 16);
            }
        }
    }
    EXPECT_GT(worst, 0) << "the chords are in use";
    EXPECT_LE(worst, 96);
    EXPECT_LE(worstBlock, 12);
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

// A pen stroke committed over a tile still waiting for its repaint shows from the commit on.
TEST(BoardTiles, AStrokeOverATileBeingRepaintedShowsAtOnce) {
    PageContent page;
    addInk(page);
    const BoardPaintState state = viewState(1, {0.5, 0.5}, BoardBackground::plain);
    BoardTileCache cache;
    settledFrame(cache, page, state);
    strokeListAdd(page.strokes, stroke(StrokeStyle::marker, 0xFFFFEB3B, 6, wave(60, 50, 400, 40),
                                       QStringLiteral("1700000000000400")));
    tiledFrame(cache, page, state);
    strokeListAdd(page.strokes, stroke(StrokeStyle::ballpoint, 0xFF000000, 8, wave(80, 70, 380, 30),
                                       QStringLiteral("1700000000000401")));
    const QImage frame = tiledFrame(cache, page, state);
    EXPECT_LE(maxImageDifference(frame, directFrame(page, state)), 80);
    cache.waitForTiles();
    EXPECT_EQ(maxImageDifference(tiledFrame(cache, page, state), directFrame(page, state)), 0);
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

StrokePtr movedBy(const Stroke& stroke, QPointF offset) {
    Stroke moved = stroke;
    for (StrokePoint& p : moved.points) {
        p.x += offset.x();
        p.y += offset.y();
    }
    moved.cachedBounds.reset();
    return std::make_shared<const Stroke>(std::move(moved));
}

// A selection made, lifted, dragged and put down: every frame on the way shows what the page
// would show painted directly, the first one after each change included, and the tiles
// repainted are those under the selection.
TEST(BoardTiles, ASelectionShowsFromItsFirstFrameThroughADragToItsDrop) {
    PageContent page;
    addInk(page);
    addHighlighters(page);
    page.elements.append(shapeAt(230, 150));
    BoardPaintState state = viewState(1, {0.5, 0.5}, BoardBackground::plain);
    state.currentTool = BoardTool::lasso;
    BoardTileCache cache;
    settledFrame(cache, page, state);

    // The tiles painted for the frame: none, the one under a dot, or those under the selection.
    enum class Repaint { none, one, some };
    struct Step {
        const char* name;
        std::function<void()> change;
        Repaint repaint;
    };
    const QPointF drop(31.5, 22.25);
    const Step steps[] = {
        {"a dot of ink selected",
         [&] {
             strokeListAdd(page.strokes,
                           stroke(StrokeStyle::ballpoint, 0xFF000000, 4, {{30, 400}, {34, 402}},
                                  QStringLiteral("1700000000000500")));
             settledFrame(cache, page, state);
             state.selectedStrokeIds = {QStringLiteral("1700000000000500")};
         },
         Repaint::one},
        {"ink and the shape selected",
         [&] {
             state.selectedStrokeIds = {inkId(2), QStringLiteral("1700000000000102")};
             state.selectedElementIds = {QStringLiteral("shape")};
         },
         Repaint::some},
        {"lifted", [&] { state.selectionOffset = QPointF(0.25, 0.5); }, Repaint::some},
        {"dragged", [&] { state.selectionOffset = QPointF(12.75, 8.5); }, Repaint::none},
        {"dragged on", [&] { state.selectionOffset = drop; }, Repaint::none},
        {"put down where it was dragged to",
         [&] {
             for (qsizetype i = 0; i < page.strokes.size(); ++i) {
                 if (state.selectedStrokeIds.contains(page.strokes.at(i)->id)) {
                     strokeListSet(page.strokes, i, movedBy(*page.strokes.at(i), drop));
                 }
             }
             page.elements[0]->x += drop.x();
             page.elements[0]->y += drop.y();
             page.elements.touch();
             state.selectionOffset = QPointF(0, 0);
         },
         Repaint::some},
        {"let go",
         [&] {
             state.selectedStrokeIds.clear();
             state.selectedElementIds.clear();
         },
         Repaint::some},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const QImage frame = tiledFrame(cache, page, state);
        EXPECT_EQ(maxImageDifference(frame, directFrame(page, state)), 0);
        EXPECT_EQ(cache.lastFrame().fallback, 0);
        switch (step.repaint) {
            case Repaint::none:
                EXPECT_EQ(cache.lastFrame().invalidated, 0);
                EXPECT_EQ(cache.lastFrame().paintedNow, 0);
                EXPECT_EQ(cache.lastFrame().requested, 0);
                break;
            case Repaint::one:
                EXPECT_EQ(cache.lastFrame().paintedNow, 1);
                break;
            case Repaint::some:
                EXPECT_GT(cache.lastFrame().paintedNow, 0);
                break;
        }
    }
}

// A move of a dragged selection paints what moves over the tiles, and where that comes under
// ink painted after it, that place again; no tile is repainted.
TEST(BoardTiles, ADragMovePaintsWhatMovesAndOnlyWhereItPassesUnderInkWhatIsThere) {
    PageContent page;
    addInk(page);
    addHighlighters(page);
    BoardPaintState state = viewState(1, {0.5, 0.5}, BoardBackground::plain);
    state.currentTool = BoardTool::lasso;
    BoardTileCache cache;
    settledFrame(cache, page, state);

    struct Case {
        const char* name;
        QString selected;
        bool passesUnder;
    };
    const Case cases[] = {
        {"the ink painted last", inkId(10), false},
        {"ink under later ink", inkId(2), true},
        {"a highlighter, under the ink and the others", QStringLiteral("1700000000000100"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.selectedStrokeIds = {c.selected};
        state.selectionOffset = QPointF(3.5, 40.25);
        settledFrame(cache, page, state);
        for (const QPointF offset : {QPointF(9.25, 52), QPointF(17, 61.75)}) {
            state.selectionOffset = offset;
            const QImage frame = tiledFrame(cache, page, state);
            EXPECT_EQ(maxImageDifference(frame, directFrame(page, state)), 0);
            const BoardTileCache::FrameStats& stats = cache.lastFrame();
            EXPECT_EQ(stats.requested + stats.paintedNow + stats.invalidated, 0);
            EXPECT_EQ(stats.lifted, 1);
            if (c.passesUnder) {
                EXPECT_GT(stats.repaired, 0);
            } else {
                EXPECT_EQ(stats.repaired, 0) << "nothing that stays is painted again";
            }
        }
    }
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

// Runs the cache's jobs, and what they send back, on the test's thread when the test says so.
class ManualExecutor final : public TileExecutor {
public:
    void start(std::function<void()> job, int priority) override {
        // After the queued jobs of the same priority, before those of a lower one.
        const auto at = std::find_if(jobs_.begin(), jobs_.end(),
                                     [priority](const Job& j) { return j.priority < priority; });
        jobs_.insert(at, {priority, std::move(job)});
    }
    void post(QObject* guard, std::function<void()> f) override {
        posted_.push_back({guard, std::move(f)});
    }
    void clear() override { jobs_.clear(); }
    void waitForDone() override { runJobs(); }

    int queued() const { return int(jobs_.size()); }
    void runJobs() {
        while (!jobs_.empty()) {
            const std::function<void()> job = std::move(jobs_.front().run);
            jobs_.erase(jobs_.begin());
            job();
        }
    }
    void deliver() {
        auto posted = std::move(posted_);
        posted_.clear();
        for (auto& [guard, f] : posted) {
            if (guard) {
                f();
            }
        }
    }

private:
    struct Job {
        int priority;
        std::function<void()> run;
    };
    std::vector<Job> jobs_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> posted_;
};

struct SteppedCache {
    ManualExecutor* workers = new ManualExecutor;  // owned by the cache
    BoardTileCache cache{std::unique_ptr<TileExecutor>(workers)};
    int arrivals = 0;
    SteppedCache() {
        cache.onTilesArrived = [this] { ++arrivals; };
    }
};

// Where the drawn frame differs from the paper, as a rectangle.
QRect inkOf(const QImage& frame, const BoardPaintState& state) {
    QRect ink;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            if (frame.pixel(x, y) != state.paperColour) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

TEST(BoardTilesStepped, AZoomShowsTheLevelBeforeUntilItsOwnTilesRanAndCameBack) {
    PageContent page;
    addInk(page);
    addHighlighters(page);
    SteppedCache stepped;
    BoardTileCache& cache = stepped.cache;
    ManualExecutor& workers = *stepped.workers;

    // Nothing can stand in for the first frame: it is painted for it, no worker run.
    const BoardPaintState before = viewState(1, {0.5, 0.5}, BoardBackground::plain);
    EXPECT_EQ(maxImageDifference(tiledFrame(cache, page, before), directFrame(page, before)), 0);
    workers.runJobs();  // the ring around it
    workers.deliver();
    const int arrived = stepped.arrivals;

    const BoardPaintState after = viewState(1.5, {0.5, 0.5}, BoardBackground::plain);
    const QImage direct = directFrame(page, after);
    const QImage standIn = tiledFrame(cache, page, after);
    ASSERT_GT(workers.queued(), 0);
    EXPECT_GT(maxImageDifference(standIn, direct), 0) << "the level before, scaled";
    const QRect ink = inkOf(direct, after);
    const QRect standInInk = inkOf(standIn, after);
    for (const int gap : {standInInk.left() - ink.left(), standInInk.top() - ink.top(),
                          standInInk.right() - ink.right(), standInInk.bottom() - ink.bottom()}) {
        EXPECT_LE(std::abs(gap), 2);
    }

    // Frames keep the stand-in until the jobs ran and what they painted came back.
    EXPECT_EQ(maxImageDifference(tiledFrame(cache, page, after), standIn), 0);
    workers.runJobs();
    EXPECT_EQ(maxImageDifference(tiledFrame(cache, page, after), standIn), 0);
    EXPECT_EQ(stepped.arrivals, arrived);
    workers.deliver();
    EXPECT_EQ(stepped.arrivals, arrived + 1);
    EXPECT_EQ(maxImageDifference(tiledFrame(cache, page, after), direct), 0);
}

TEST(BoardTilesStepped, TheRingOfALevelLeftBeforeItsJobsRanNeverLands) {
    PageContent page;
    addInk(page);
    SteppedCache stepped;
    BoardTileCache& cache = stepped.cache;
    ManualExecutor& workers = *stepped.workers;
    const BoardPaintState here = viewState(1, {0.5, 0.5}, BoardBackground::plain);
    tiledFrame(cache, page, here);
    tiledFrame(cache, page, here);  // shown two frames running: its ring is asked for
    ASSERT_GT(workers.queued(), 0);
    tiledFrame(cache, page, viewState(2, {0.5, 0.5}, BoardBackground::plain));
    workers.runJobs();
    workers.deliver();

    // Back one tile across: the ring's column comes into view and no level has it, so the
    // frame paints it itself; the level zoomed to lies elsewhere.
    const BoardPaintState across =
        viewState(1, {0.5 - BoardTileCache::kTilePixels, 0.5}, BoardBackground::plain);
    EXPECT_EQ(maxImageDifference(tiledFrame(cache, page, across), directFrame(page, across)), 0);
    const int rows = int(std::ceil(double(kViewH) / BoardTileCache::kTilePixels));
    EXPECT_EQ(cache.lastFrame().paintedNow, rows);
    EXPECT_EQ(cache.lastFrame().fallback, 0);
}

}  // namespace
}  // namespace velnor
