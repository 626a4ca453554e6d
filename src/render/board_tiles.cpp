/*
 * Shows a page of the board from cached square tile images, so that a pan or a selection drag
 * mostly copies pixels instead of painting strokes. Each frame runs through paint, which turns the
 * page's changes into tiles marked out of date, draws the tiles of the current zoom and pan phase,
 * lets other zooms stand in, paints what is still lacking and asks workers for the rest. Tile
 * versions come from one counter, and a worker's image is taken only while its tile still has the
 * version the job started with. The cache's state belongs to the UI thread: workers paint from
 * snapshots and return images through a list under a mutex. During a drag the tiles hold just the
 * resting items, and the moving ones are painted over them in each frame.
 */
#include "render/board_tiles.h"

#include "base/thread_handoff.h"
#include "model/board_json.h"
#include "model/element_copy.h"
#include "render/connector.h"
#include "render/element_painters.h"
#include "render/geometry.h"
#include "render/paint_order.h"
#include "render/stroke_grid_index.h"
#include "render/stroke_painting.h"

#include <QPolygonF>
#include <QRegion>
#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace velnor {

namespace {

// Side of the shown part of a tile. In its level's device pixels, column tx covers [tx * T, (tx +
// 1) * T), and rows work the same way.
constexpr int T = BoardTileCache::kTilePixels;
// Tiles are painted with a border of this many device pixels that is never shown: the
// rasteriser's coverage in an image's last column and row differs from a wider image's.
constexpr int kBleed = 2;
// The border lies on both sides, so an image is T + 4 pixels wide and high.
constexpr int kPainted = T + 2 * kBleed;
// Four bytes a pixel, border included, so the memory cap counts what an image holds and not just
// what it shows.
constexpr std::int64_t kTileBytes = std::int64_t(kPainted) * kPainted * 4;
// The part of a tile image that is drawn to the screen. It starts at (2, 2), past the border.
const QRectF kShown(kBleed, kBleed, T, T);
// Where the tile workers' hand-offs are named (see thread_handoff.h); read by address only,
// so naming it never reads what is being handed over.
const char kHandOff = 0;
// Element painting reaches past the element's bounds (note shadows, table grid, arrow
// heads) by less than this many board units.
constexpr double kElementReach = 24;

// What the tiles of a page depend on as a whole. When one of these changes, syncContent drops the
// page's levels instead of marking rectangles.
struct TileStyle {
    Argb paper = 0;
    BoardBackground pageTemplate = BoardBackground::plain;
    QString hiddenKey;
    bool operator==(const TileStyle&) const = default;
};

TileStyle styleOf(const BoardPaintState& state) {
    return {state.paperColour, state.pageTemplate, hiddenLayersKey(state.hiddenLayers)};
}

// Decides two things: a tile near such an element is painted on the UI thread, and the element is
// repainted when text layouts change. A shape counts only while it has text.
bool bearsText(const BoardElement& e) {
    switch (e.kind()) {
        case ElementKind::text:
        case ElementKind::sticky:
        case ElementKind::table:
            return true;
        case ElementKind::shape:
            return !static_cast<const ShapeElement&>(e).text.isEmpty();
        default:
            return false;
    }
}

// Normalized before it is grown, or a box of negative width would be adjusted the wrong way. A box
// from x = 10 with width -4 becomes 6 to 10 and then reaches from -18 to 34.
QRectF elementReach(const BoardElement& e) {
    return elementRotatedBounds(e).normalized().adjusted(-kElementReach, -kElementReach,
                                                         kElementReach, kElementReach);
}

// Changes whenever a picture cache gains, loses or replaces an entry.
std::uint64_t picturesKey(const BoardImageCache& images) {
    // The order in which entries are visited counts too, so equal contents listed in another order
    // may give another key. That costs a repaint of the picture elements and nothing else.
    std::uint64_t key = 0;
    // Multiplying before the xor makes position matter: mixing 1 and then 2 gives a different key
    // from mixing 2 and then 1.
    const auto mix = [&key](std::uint64_t v) { key = key * 1099511628211ull ^ v; };
    for (auto it = images.decodedImages.cbegin(); it != images.decodedImages.cend(); ++it) {
        mix(std::uint64_t(it->cacheKey()) + qHash(it.key()));
    }
    // Separates the caches, so an entry that moves from one to the next changes the key even if
    // its image and name stay the same.
    mix(0x51);
    for (auto it = images.previewImages.cbegin(); it != images.previewImages.cend(); ++it) {
        mix(std::uint64_t(it->cacheKey()) + qHash(it.key()));
    }
    mix(0x52);
    for (auto it = images.pdfRasters.cbegin(); it != images.pdfRasters.cend(); ++it) {
        mix(std::uint64_t(it->image.cacheKey()) + qHash(it.key()));
    }
    return key;
}

QRectF indexRect(const StrokeIndexBounds& b) {
    return QRectF(QPointF(b.left, b.top), QPointF(b.right, b.bottom));
}

// The right and bottom edges are sums, so a finite corner with an infinite size fails as well.
// diffStrokes uses this to mark a whole page.
bool finiteRect(const QRectF& r) {
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) &&
           std::isfinite(r.bottom());
}

// Edges that only touch do not count: 0 to 10 and 10 to 20 do not overlap. A flat rectangle, such
// as the bounds of a straight line, still overlaps one that encloses it, which QRectF::intersects
// would deny.
bool overlaps(const QRectF& a, const QRectF& b) {
    return !(a.left() >= b.right() || a.right() <= b.left() || a.top() >= b.bottom() ||
             a.bottom() <= b.top());
}

// Column in the high half, row in the low half. The casts through 32 unsigned bits keep a negative
// row from spilling its sign into the column: tile (-1, 2) becomes 0xFFFFFFFF00000002. Readers
// unpack it with int(id >> 32) and int(std::uint32_t(id)).
std::uint64_t tileId(int tx, int ty) {
    return (std::uint64_t(std::uint32_t(tx)) << 32) | std::uint32_t(ty);
}

// Tile columns (or rows) whose device span meets [from, to) in level device pixels.
std::pair<int, int> tileSpan(double from, double to) {
    const double lo = std::floor(from / T);
    // The end is exclusive, so it is moved down by the smallest step before the division. A span
    // from 0 to 2 * T gives tiles 0 and 1, not 2.
    const double hi = std::floor(std::nextafter(to, -1e300) / T);
    // Keeps the conversion to int defined for far-off coordinates and leaves room for callers that
    // step one tile beyond the span.
    constexpr double kLimit = 1 << 30;
    return {int(std::clamp(lo, -kLimit, kLimit)), int(std::clamp(hi, -kLimit, kLimit))};
}

// Both ends are inclusive. The count is a double because the product of two clamped spans would
// overflow an int.
struct TileRange {
    int x0, x1, y0, y1;
    double count() const { return double(x1 - x0 + 1) * double(y1 - y0 + 1); }
};

// The tiles of `level` that a board rectangle, grown by `margin` device pixels, meets.
TileRange tilesUnder(const BoardTileCache::Level& level, const QRectF& board, double margin) {
    // A board coordinate b lies at b * scale + phase in level pixels. With scale 2, phase 0.5 and
    // margin 2, a board span from 10 to 20 becomes 18.5 to 42.5.
    const double s = level.scale();
    const auto [x0, x1] = tileSpan(board.left() * s + level.phaseX - margin,
                                   board.right() * s + level.phaseX + margin);
    const auto [y0, y1] = tileSpan(board.top() * s + level.phaseY - margin,
                                   board.bottom() * s + level.phaseY + margin);
    return {x0, x1, y0, y1};
}

// Splits the pan, in device pixels, into a whole part and a phase in [0, 1). The phase belongs to
// the level because it changes how ink falls on pixels, while the whole part only moves finished
// tiles, so a pan by whole device pixels finds the same level again. A pan of 10.25 at a pixel
// ratio of 2 is 20.5: whole 20, phase 0.5. A pan of -0.25 at ratio 1 gives whole -1, phase 0.75.
BoardTileCache::Level levelOf(const BoardPaintState& state, QPointF* whole) {
    const double dpr = state.devicePixelRatio > 0 ? state.devicePixelRatio : 1;
    const double px = state.panOffset.x() * dpr;
    const double py = state.panOffset.y() * dpr;
    const double ix = std::floor(px);
    const double iy = std::floor(py);
    *whole = QPointF(ix, iy);
    return {state.zoom, dpr, px - ix, py - iy};
}

// Also bounds the pan, which the tile coordinates are computed from.
bool viewTileable(const BoardPaintState& state) {
    return state.zoom > 0 && std::isfinite(state.zoom) && std::isfinite(state.panOffset.x()) &&
           std::isfinite(state.panOffset.y()) && std::abs(state.panOffset.x()) < 1e12 &&
           std::abs(state.panOffset.y()) < 1e12;
}

// A board point b lands at b * scale + phase - tx * T + kBleed, which puts the tile's shown corner
// at (kBleed, kBleed). The translation is in device pixels and so has to come before the scale.
void transformToTile(QPainter& p, const BoardTileCache::Level& level, int tx, int ty) {
    p.translate(level.phaseX - double(tx) * T + kBleed, level.phaseY - double(ty) * T + kBleed);
    p.scale(level.scale(), level.scale());
}

// The board rectangle whose content can reach the tile.
QRectF tileReach(const BoardTileCache::Level& level, int tx, int ty) {
    // The border and two more device pixels, turned into board units, plus one unit. At scale 2
    // that is (2 + 2) / 2 + 1 = 3 units.
    const double m = (kBleed + 2) / level.scale() + 1;
    return boardRectOfTile(level, tx, ty).adjusted(-m, -m, m, m);
}

QRectF grownBy(const QRectF& r, double m) {
    return r.adjusted(-m, -m, m, m);
}

// What of the selection the tiles show: the items painted with their glow while the lasso bar
// shows, and those left out while a drag is under way (the selected ones; locked ones and
// connectors are told apart when painting).
struct TileSelection {
    QSet<QString> glowingStrokes;
    QSet<QString> glowingElements;
    QSet<QString> liftedStrokes;
    QSet<QString> liftedElements;
    // syncSelection compares whole values: while this stays equal between frames, the selection
    // costs no tile its image.
    bool operator==(const TileSelection&) const = default;
    bool glows() const { return !glowingStrokes.isEmpty() || !glowingElements.isEmpty(); }
};

TileSelection tileSelectionOf(const BoardPaintState& state) {
    TileSelection t;
    if (showsLassoBar(state)) {
        t.glowingStrokes = state.selectedStrokeIds;
        t.glowingElements = state.selectedElementIds;
    }
    // Only whether there is an offset matters here, not how large it is. The first move of a drag
    // takes the items off the tiles, and the moves after it leave the tiles alone.
    if (state.selectionOffset != QPointF(0, 0)) {
        t.liftedStrokes = state.selectedStrokeIds;
        t.liftedElements = state.selectedElementIds;
    }
    return t;
}

// Where a connector's route reaches: it follows the elements it is bound to, and a curve
// bulges past the box its ends span.
QRectF routeReach(const ConnectorElement& connector, const QList<ElementPtr>& elements,
                  const OffsetOf& offsetOf = {}) {
    const std::vector<QPointF> route = connectorPolyline(connector, elements, offsetOf);
    // An empty rectangle adds nothing when it is united with the element's own reach.
    if (route.empty()) {
        return {};
    }
    const QRectF bounds = QPolygonF(QList<QPointF>(route.begin(), route.end())).boundingRect();
    // Grows with the line width, so that thick lines and their ends are covered. A connector 3
    // units wide gets 24 + 12 = 36 units on each side.
    const double m = kElementReach + 4 * connector.strokeWidth;
    return bounds.adjusted(-m, -m, m, m);
}

// Where an element of `elements` paints.
QRectF elementReachAmong(const BoardElement& e, const QList<ElementPtr>& elements) {
    const QRectF reach = elementReach(e);
    const auto* connector = elementAs<ConnectorElement>(&e);
    return connector ? reach.united(routeReach(*connector, elements)) : reach;
}

// Where an element's paint reaches while the selection is dragged.
QRectF elementReachDuringDrag(const BoardElement& e, const QList<ElementPtr>& elements,
                              const BoardPaintState& state, bool moves) {
    // `moves` is not consulted for a connector. Its route is worked out anew with the offset
    // applied to selected, unlocked elements only, so one end can follow the drag while the other
    // stays where it is.
    if (const auto* connector = elementAs<ConnectorElement>(&e)) {
        const auto offsetOf = [&state](const BoardElement& x) {
            return !x.locked && state.selectedElementIds.contains(x.id) ? state.selectionOffset
                                                                        : QPointF(0, 0);
        };
        return routeReach(*connector, elements, offsetOf);
    }
    const QRectF reach = elementReach(e);
    return moves ? reach.translated(state.selectionOffset) : reach;
}

// An item's place in the page's paint order: its pass, then its place in its list.
std::int64_t paintRank(PaintPass pass, qsizetype index) {
    // The pass sits above bit 40, so a later pass outranks an earlier one whatever the list
    // positions. Within one pass the later item in the list ranks higher.
    return (std::int64_t(pass) << 40) + std::int64_t(index);
}

// What of an item a frame paints, for telling whether a moving item comes under a resting one.
struct Footprint {
    QRectF reach;
    std::int64_t rank = 0;
    bool highlighter = false;
};

// The moving item `m` must be painted under the resting item `n` where they meet: `n` comes
// later in the paint order, or both are highlighters, which share their layers.
bool paintsOver(const Footprint& n, const Footprint& m) {
    // If pen stroke 3 moves over resting stroke 7, then 7 has to end up on top, and the place
    // needs a repaint. If 7 moves over resting 3, painting the moving stroke last is already
    // right.
    return n.rank > m.rank || (n.highlighter && m.highlighter);
}

// The cells of `size` board units a finite rectangle meets, as column and row spans.
struct CellSpan {
    std::int64_t x0, x1, y0, y1;
    double count() const { return double(x1 - x0 + 1) * double(y1 - y0 + 1); }
};

// Both ends are inclusive, so with cells of 256 units a rectangle from 0 to 256 also takes cell 1.
// Such extra cells are harmless because visit tests the real rectangles afterwards.
CellSpan cellsUnder(const QRectF& r, double size) {
    const auto cell = [size](double v) {
        // Cell numbers stay well within 32 bits, which cellKey needs to keep column and row apart
        // in one key.
        constexpr double kLimit = double(1 << 30);
        return std::int64_t(std::clamp(std::floor(v / size), -kLimit, kLimit));
    };
    return {cell(r.left()), cell(r.right()), cell(r.top()), cell(r.bottom())};
}

std::int64_t cellKey(std::int64_t cx, std::int64_t cy) {
    return (cx << 32) ^ (cy & 0xFFFFFFFF);
}

}  // namespace

// The inverse of the mapping in tilesUnder, without the border. With scale 2 and phase 0.5, tile
// column 0 starts at board x = -0.25 and is T / 2 units wide.
QRectF boardRectOfTile(const BoardTileCache::Level& level, int tx, int ty) {
    const double s = level.scale();
    const double left = (double(tx) * T - level.phaseX) / s;
    const double top = (double(ty) * T - level.phaseY) / s;
    return QRectF(left, top, T / s, T / s);
}

QImage paintBoardTile(const BoardTileCache::Level& level, int tx, int ty, const PageContent& page,
                      const BoardPaintState& state, const BoardImageCache& images) {
    QImage image(kPainted, kPainted, QImage::Format_ARGB32_Premultiplied);
    // Allocation can fail. A null image passed back leaves the tile without one, and it is then
    // neither fresh nor showable.
    if (image.isNull()) {
        return image;
    }
    image.fill(QColor::fromRgba(state.paperColour));
    const SharedRecordingsOff off;
    QPainter p(&image);
    transformToTile(p, level, tx, ty);
    // Widened by the element reach on top of the tile's own, so that an element whose bounds end
    // just outside, but whose shadow or arrow head reaches in, is not culled.
    const QRectF visible =
        tileReach(level, tx, ty)
            .adjusted(-kElementReach, -kElementReach, kElementReach, kElementReach);
    // Leaves out what moves with a dragged selection; paintLifted adds that to the frame. Without
    // a drag nothing moves, and this paints the whole page content.
    paintBoardPart(p, visible, page, state, images, BoardPart::resting);
    return image;
}

// An image may lag behind its tile. Painted at version 12 and then marked 20, it is no longer
// fresh but may still be shown while its repaint is under way. If the mark was urgent,
// showableFrom is 20 too, and the old image is kept off the screen.
struct BoardTileCache::Tile {
    QImage image;
    std::uint64_t version = 0;       // bumped on every invalidation
    std::uint64_t imageVersion = 0;  // the version the image shows
    // The version the queued job paints. If the tile has since moved on, request starts another
    // job.
    std::uint64_t pendingVersion = 0;
    bool pending = false;
    // Shared with the job. Setting it makes a job that has not begun painting return at once, and
    // a job already painting does not look at it again.
    std::shared_ptr<std::atomic_bool> cancelled;
    // Number of the frame that last used the tile, by which evict orders tiles and spares those of
    // the latest frame.
    std::uint64_t lastUsed = 0;

    // Images older than this are not shown: a selection change made them wrong to look at.
    std::uint64_t showableFrom = 0;

    bool hasImage() const { return !image.isNull(); }
    bool fresh() const { return hasImage() && imageVersion == version; }
    bool showable() const { return hasImage() && imageVersion >= showableFrom; }
};

// The tiles of one zoom, pixel ratio and pan phase. lastUsed is the number of the frame that last
// chose this level.
struct BoardTileCache::LevelTiles {
    Level level;
    std::unordered_map<std::uint64_t, Tile> tiles;
    std::uint64_t lastUsed = 0;
};

struct BoardTileCache::PageTiles {
    int key = 0;
    std::uint64_t serial = 0;  // tells a re-created page apart from the one a job saw
    bool synced = false;
    TileStyle style;
    // Compared by address and not read through: another list under the same page key means
    // starting over.
    const StrokeList* list = nullptr;
    std::uint64_t changeCount = 0;
    // While this stays the same, syncStrokes takes a change to the list as strokes added at its
    // end. Otherwise it follows the edit log or compares the lists.
    std::uint64_t structuralVersion = 0;
    struct Seen {
        const Stroke* stroke = nullptr;
        // Keeps a make_shared stroke's storage, so its address is not reused while seen.
        std::weak_ptr<const Stroke> hold;
        StrokeIndexBounds bounds;
    };
    // One entry a stroke, in list order. followEdits depends on a position here being the position
    // the edit log speaks of.
    std::vector<Seen> seen;
    // The elements as last seen: where each reached and a hash of what it stored.
    QList<ElementPtr> elements;
    std::vector<QRectF> elementBounds;
    // Compared together with the bounds, so an edit that leaves the box alone, such as a new
    // colour, can still be noticed through the stored values.
    std::vector<std::size_t> elementPrints;
    std::uint64_t elementsStamp = 0;
    std::uint64_t textGeneration = 0;
    std::uint64_t picturesKey = 0;
    // Copies of the elements for the workers, made when first needed after a change.
    std::shared_ptr<const QList<ElementPtr>> elementCopies;
    // Held by pointer, so that a LevelTiles pointer taken during a frame stays good when another
    // level is added.
    std::vector<std::unique_ptr<LevelTiles>> levels;
    // Appended strokes not yet on every tile they cross; frames paint them over those tiles
    // meanwhile (a highlighter then multiplies over the ink for that while).
    std::vector<StrokePtr> overlay;
    // The selection the tiles were painted for, and the board rectangles its items' paint
    // reaches (their glows still to add).
    TileSelection selection;
    // Kept so the next selection change can repaint where the old one was shown, even if those
    // items have left the page.
    std::vector<QRectF> selectionReach;
    // While a drag is under way: what moves with it, kept while the page and selection stay.
    std::unique_ptr<Lifted> lifted;

    void rememberStrokes(const StrokeList& list) {
        seen.clear();
        seen.reserve(std::size_t(list.size()));
        for (const StrokePtr& s : list.items()) {
            seen.push_back({s.get(), s, strokeIndexBounds(*s)});
        }
    }

    // `reaches` and `prints`: the elementReach and elementPrint of each element of `now`.
    void rememberElements(const ElementList& now, std::vector<QRectF> reaches,
                          std::vector<std::size_t> prints) {
        elements = now.items();
        elementBounds = std::move(reaches);
        elementPrints = std::move(prints);
        elementsStamp = now.stamp();
        textGeneration = textLayoutGeneration();
        // The copies show the old elements. Jobs already started hold their own reference and are
        // not disturbed.
        elementCopies.reset();
    }
    void rememberElements(const ElementList& now) {
        std::vector<QRectF> reaches;
        std::vector<std::size_t> prints;
        reaches.reserve(std::size_t(now.size()));
        prints.reserve(std::size_t(now.size()));
        for (const ElementPtr& e : now) {
            reaches.push_back(elementReachAmong(*e, now.items()));
            prints.push_back(elementPrint(*e));
        }
        rememberElements(now, std::move(reaches), std::move(prints));
    }
};

// The strokes moving with the dragged selection and where they reach before the move, binned
// in cells so a frame finds the moving strokes a resting item meets.
struct BoardTileCache::Lifted {
    static constexpr double kCell = 256;
    static constexpr int kMaxCells = 64;

    // This, zoom and glowing say what the footprints were built for, and paintLifted rebuilds them
    // when one differs. Zoom matters because the glow is a fixed number of screen pixels, which is
    // a different board distance at each zoom.
    std::uint64_t changeCount = 0;
    double zoom = 0;
    bool glowing = false;
    std::vector<int> moving;         // stroke indices, ascending
    // Runs parallel to `moving`: strokes[k] is the footprint of the stroke with index moving[k].
    std::vector<Footprint> strokes;  // unmoved
    std::unordered_map<std::int64_t, std::vector<int>> cells;
    std::vector<int> wide;  // in too many cells to bin
    QRectF bounds;          // of every footprint, unmoved
    // stamps[k] equal to stamp means that footprint k has been looked at in the current visit.
    std::vector<std::uint32_t> stamps;
    std::uint32_t stamp = 0;

    void add(const Footprint& f) {
        const int k = int(strokes.size());
        strokes.push_back(f);
        const QRectF& r = f.reach;
        bounds = k == 0 ? r : bounds.united(r);
        // A footprint over too many cells goes to a list that each visit walks in full. From the
        // origin, 2000 by 2000 units meets 8 by 8 = 64 cells and is binned, while 2100 by 2100
        // meets 81 and is not.
        if (!finiteRect(r) || !(cellsUnder(r, kCell).count() <= kMaxCells)) {
            wide.push_back(k);
            return;
        }
        const CellSpan span = cellsUnder(r, kCell);
        for (std::int64_t cy = span.y0; cy <= span.y1; ++cy) {
            for (std::int64_t cx = span.x0; cx <= span.x1; ++cx) {
                cells[cellKey(cx, cy)].push_back(k);
            }
        }
    }

    // Calls `f` once with each footprint that overlaps `unmoved`.
    template <typename F>
    void visit(const QRectF& unmoved, F&& f) {
        if (stamps.size() != strokes.size()) {
            stamps.assign(strokes.size(), 0);
        }
        // Counting up saves clearing the marks on each visit. On wrapping to 0, which is what
        // untouched marks hold, they are cleared and counting restarts at 1.
        if (++stamp == 0) {
            std::fill(stamps.begin(), stamps.end(), 0);
            stamp = 1;
        }
        // A footprint lies in several cells, so the mark is set before the overlap test and later
        // meetings in the same visit are skipped.
        const auto take = [&](int k) {
            if (stamps[std::size_t(k)] != stamp) {
                stamps[std::size_t(k)] = stamp;
                if (overlaps(strokes[std::size_t(k)].reach, unmoved)) {
                    f(k);
                }
            }
        };
        for (const int k : wide) {
            take(k);
        }
        // When the rectangle covers more cells than there are footprints to test, plus 16, walking
        // the footprints is cheaper. With 100 footprints the limit is 116 cells. A rectangle that
        // is not finite has no usable cells and takes this way too.
        if (!finiteRect(unmoved) ||
            !(cellsUnder(unmoved, kCell).count() <= double(strokes.size()) + 16)) {
            for (int k = 0; k < int(strokes.size()); ++k) {
                take(k);
            }
            return;
        }
        const CellSpan span = cellsUnder(unmoved, kCell);
        for (std::int64_t cy = span.y0; cy <= span.y1; ++cy) {
            for (std::int64_t cx = span.x0; cx <= span.x1; ++cx) {
                const auto it = cells.find(cellKey(cx, cy));
                if (it != cells.end()) {
                    for (const int k : it->second) {
                        take(k);
                    }
                }
            }
        }
    }

    // The moving strokes whose paint meets `drawn` once moved by `offset`, ascending.
    std::vector<int> movingIn(const QRectF& drawn, QPointF offset) {
        std::vector<int> found;
        // The window is moved back instead of the strokes forward, so the bins serve the whole
        // drag. With an offset of (100, 0), a window from x = 300 to 400 looks for strokes that
        // lay at 200 to 300.
        visit(drawn.translated(-offset), [&](int k) { found.push_back(moving[std::size_t(k)]); });
        // Strokes were found cell by cell; painting needs them in page order.
        std::sort(found.begin(), found.end());
        return found;
    }
};

// A painted tile on its way back to the UI thread. It names its place by keys instead of pointers,
// since the page, level or tile may be gone when it arrives.
struct BoardTileCache::Finished {
    int pageKey = 0;
    std::uint64_t serial = 0;
    Level level;
    int tx = 0;
    int ty = 0;
    std::uint64_t version = 0;
    QImage image;
};

// Guarded by a standard mutex, whose order ThreadSanitizer sees.
struct BoardTileCache::Shared {
    // Held through a shared pointer by the cache and by its jobs. The mutex guards `done` and
    // nothing else.
    std::mutex mutex;
    std::vector<Finished> done;
};

namespace {

class PoolTileExecutor final : public TileExecutor {
public:
    // At least one thread, whatever number is asked for.
    explicit PoolTileExecutor(int workers) { pool_.setMaxThreadCount(std::max(1, workers)); }

    void start(std::function<void()> job, int priority) override {
        // The pool takes higher priorities first. paintNow uses 1 and request uses 0, so a frame
        // that waits overtakes tiles painted ahead.
        pool_.start(std::move(job), priority);
    }
    void post(QObject* guard, std::function<void()> f) override {
        // Queued to the guard's thread, and discarded by Qt if the guard is destroyed before it
        // runs.
        QMetaObject::invokeMethod(guard, std::move(f), Qt::QueuedConnection);
    }
    void clear() override { pool_.clear(); }
    void waitForDone() override { pool_.waitForDone(); }

private:
    QThreadPool pool_;
};

}  // namespace

std::unique_ptr<TileExecutor> poolTileExecutor(int workers) {
    return std::make_unique<PoolTileExecutor>(workers);
}

BoardTileCache::BoardTileCache(int workers, QObject* parent)
    : BoardTileCache(poolTileExecutor(workers), parent) {}

BoardTileCache::BoardTileCache(std::unique_ptr<TileExecutor> executor, QObject* parent)
    : QObject(parent), executor_(std::move(executor)), shared_(std::make_shared<Shared>()) {}

BoardTileCache::~BoardTileCache() {
    // Jobs not yet started are dropped first, so the wait covers only those running. It has to
    // finish before the members go, because running jobs use this object and its executor.
    executor_->clear();
    executor_->waitForDone();
}

void BoardTileCache::setMemoryCap(std::int64_t bytes) {
    // A negative cap counts as 0. Even then the tiles of the latest frame stay, so memoryBytes can
    // remain above the cap.
    cap_ = std::max<std::int64_t>(bytes, 0);
    evict();
}

int BoardTileCache::tileCount() const {
    // Counts tiles that hold an image. One still waiting for its first takes no image memory.
    int n = 0;
    for (const auto& page : pages_) {
        for (const auto& level : page->levels) {
            for (const auto& [id, tile] : level->tiles) {
                n += tile.hasImage() ? 1 : 0;
            }
        }
    }
    return n;
}

std::int64_t BoardTileCache::memoryBytes() const {
    return std::int64_t(tileCount()) * kTileBytes;
}

// False during the replay of a recording. paint does not test this, so the caller has to ask
// first.
bool BoardTileCache::canShow(const BoardPaintState& state) {
    return !state.replayRecordingId;
}

// Finds the page or makes an empty one, which the next syncContent fills. The reference survives
// other pages being added, as they are held by pointer, but not dropPage for this key.
BoardTileCache::PageTiles& BoardTileCache::pageTiles(int pageKey) {
    for (auto& page : pages_) {
        if (page->key == pageKey) {
            return *page;
        }
    }
    auto page = std::make_unique<PageTiles>();
    page->key = pageKey;
    page->serial = ++serials_;
    pages_.push_back(std::move(page));
    return *pages_.back();
}

void BoardTileCache::dropPage(int pageKey) {
    // Jobs for the page are not stopped. Their results carry its old serial, so they are dropped
    // even if a page with the same key is made again.
    std::erase_if(pages_, [pageKey](const auto& p) { return p->key == pageKey; });
}

void BoardTileCache::invalidateRect(PageTiles& page, const QRectF& board, double screenMargin) {
    const auto mark = [this](Tile& tile) {
        // A new number makes any result still on its way for the old one unacceptable to
        // applyFinished.
        tile.version = ++versions_;
        if (urgent_) {
            tile.showableFrom = tile.version;
        }
        ++stats_.invalidated;
    };
    // There is no telling which tiles such a rectangle meets, so the whole page is marked.
    if (!finiteRect(board)) {
        for (auto& level : page.levels) {
            for (auto& [id, tile] : level->tiles) {
                mark(tile);
            }
        }
        return;
    }
    // The glows of the selection the tiles show reach past what changed.
    const double screen = std::max(screenMargin, page.selection.glows() ? kSelectionGlowReach : 0);
    for (auto& level : page.levels) {
        const Level& l = level->level;
        // Two device pixels for antialiasing, plus the screen margin in device pixels. A glow of
        // 12 at a pixel ratio of 2 gives 2 + 24 = 26.
        const double margin = 2 + screen * l.dpr;
        const TileRange range = tilesUnder(l, board, margin);
        const auto [x0, x1, y0, y1] = range;
        // A large rectangle, or a high zoom, can span far more tile places than the level holds.
        // Going through the existing tiles bounds the work by their number.
        if (range.count() > double(level->tiles.size())) {
            const QRectF grown = grownBy(board, margin / l.scale());
            for (auto& [id, tile] : level->tiles) {
                if (overlaps(tileReach(l, int(id >> 32), int(std::uint32_t(id))), grown)) {
                    mark(tile);
                }
            }
            continue;
        }
        for (int tx = x0; tx <= x1; ++tx) {
            for (int ty = y0; ty <= y1; ++ty) {
                if (const auto it = level->tiles.find(tileId(tx, ty)); it != level->tiles.end()) {
                    mark(it->second);
                }
            }
        }
    }
}

// Marks the places where the old selection and the new one differ from plain content, and returns
// whether the selection changed at all. Sizes of the drag offset do not count as a change.
bool BoardTileCache::syncSelection(PageTiles& page, const PageContent& content,
                                   const BoardPaintState& state) {
    TileSelection now = tileSelectionOf(state);
    if (now == page.selection) {
        return false;
    }
    // The set of moving strokes was gathered for the old selection.
    page.lifted.reset();
    // The old places first: glows there have to go, and items that were left out for a drag have
    // to come back.
    for (const QRectF& r : page.selectionReach) {
        invalidateRect(page, r, kSelectionGlowReach);
    }
    page.selection = std::move(now);
    page.selectionReach.clear();
    const TileSelection& t = page.selection;
    if (!t.glowingStrokes.isEmpty() || !t.liftedStrokes.isEmpty()) {
        for (const StrokePtr& s : content.strokes.items()) {
            if (t.glowingStrokes.contains(s->id) || t.liftedStrokes.contains(s->id)) {
                page.selectionReach.push_back(indexRect(strokeIndexBounds(*s)));
            }
        }
    }
    if (!t.glowingElements.isEmpty() || !t.liftedElements.isEmpty()) {
        const auto inSelection = [&t](const QString& id) {
            return t.glowingElements.contains(id) || t.liftedElements.contains(id);
        };
        for (const ElementPtr& e : content.elements) {
            bool touched = inSelection(e->id);
            // A connector bound to a moving element leaves the tiles with it.
            if (const auto* connector = elementAs<ConnectorElement>(e.get()); connector) {
                for (const ConnectorEnd* end : {&connector->start, &connector->end}) {
                    touched = touched || (end->target && t.liftedElements.contains(*end->target));
                }
            }
            if (touched) {
                page.selectionReach.push_back(elementReachAmong(*e, content.elements.items()));
            }
        }
    }
    for (const QRectF& r : page.selectionReach) {
        invalidateRect(page, r, kSelectionGlowReach);
    }
    return true;
}

// Adds a newly appended stroke straight onto finished tiles instead of repainting them. Returns
// true when the tiles have been dealt with, and false when the caller has to invalidate the
// stroke's reach.
bool BoardTileCache::patchAppended(PageTiles& page, const StrokePtr& strokePtr,
                                   const PageContent& content, const BoardPaintState& state) {
    const Stroke& stroke = *strokePtr;
    bool lacking = false;
    if (stroke.points.isEmpty() || state.hiddenLayers.contains(stroke.ly)) {
        return true;  // paints nothing
    }
    if (isHighlighterStroke(stroke)) {
        return false;  // goes into a multiply group under the pens
    }
    const QRectF reach = indexRect(strokeIndexBounds(stroke));
    // A selected stroke is either painted with its glow or left out of the tiles during a drag, so
    // plain ink laid on top would be wrong.
    if (!finiteRect(reach) || page.selection.glowingStrokes.contains(stroke.id) ||
        page.selection.liftedStrokes.contains(stroke.id)) {
        return false;
    }
    // Where the stroke meets such an element, laying it on top may break the paint order. The
    // tiles there are repainted in full.
    for (const ElementPtr& e : content.elements) {
        if (coversOtherElements(*e) && overlaps(elementReach(*e), reach)) {
            return false;
        }
    }
    // Only the level drawn last is patched; the others are repainted when next shown.
    LevelTiles* current = nullptr;
    for (auto& level : page.levels) {
        if (!current || level->lastUsed > current->lastUsed) {
            current = level.get();
        }
    }
    const Paper paper{state.paperColour};
    for (auto& level : page.levels) {
        const Level& l = level->level;
        const TileRange range = tilesUnder(l, reach, 2);
        const auto [x0, x1, y0, y1] = range;
        // Too many places to go through, for example more than 64 by 64. Levels handled earlier in
        // this loop are covered as well, since the caller then invalidates the reach on each
        // level.
        if (range.count() > 4096) {
            return false;
        }
        for (int tx = x0; tx <= x1; ++tx) {
            for (int ty = y0; ty <= y1; ++ty) {
                const auto it = level->tiles.find(tileId(tx, ty));
                // A tile that does not exist needs nothing; when made, it is painted from the
                // page, which has the stroke.
                if (it == level->tiles.end()) {
                    continue;
                }
                Tile& tile = it->second;
                // Only a fresh tile may be patched. A stale one would be declared up to date below
                // while still lacking its earlier change.
                if (level.get() == current && tile.fresh()) {
                    // Paints exactly what the tile's own paint would add last among the strokes.
                    const SharedRecordingsOff off;
                    QPainter p(&tile.image);
                    transformToTile(p, l, tx, ty);
                    paintStrokeCached(p, stroke, paper);
                    // A new version even though the image is up to date: a job started before the
                    // stroke was added would otherwise deliver an image without it.
                    tile.version = ++versions_;
                    tile.imageVersion = tile.version;
                    ++stats_.patched;
                } else {
                    tile.version = ++versions_;
                    ++stats_.invalidated;
                    // A shown tile still waiting for its repaint lacks the stroke meanwhile.
                    lacking = lacking || level.get() == current;
                }
            }
        }
    }
    if (lacking) {
        page.overlay.push_back(strokePtr);
    }
    return true;
}

// Replays the list's edit log on `seen` and marks just the strokes that each edit replaced or put
// in. Returns false, with nothing changed, when the log does not fit what was seen; syncStrokes
// then compares the whole lists.
bool BoardTileCache::followEdits(PageTiles& page, const StrokeList& list) {
    const auto edits = list.editsSince(page.structuralVersion);
    if (!edits) {
        return false;
    }
    // Checked first, so a log that does not start from what was seen changes nothing.
    std::size_t size = page.seen.size();
    for (const StrokeListEdit* edit : *edits) {
        // Each edit takes out one stroke and puts in any number. An edit with 3 inserted strokes
        // on a list of 10 leaves 12, which the next edit must name as its size before.
        if (std::size_t(edit->sizeBefore) != size || edit->index >= edit->sizeBefore) {
            return false;
        }
        size = size - 1 + std::size_t(edit->inserted.size());
    }
    const auto& items = list.items();
    if (std::size_t(items.size()) < size) {
        return false;
    }
    for (const StrokeListEdit* edit : *edits) {
        const auto at = std::size_t(edit->index);
        // The remembered bounds are used, since the replaced stroke may no longer exist.
        invalidateRect(page, indexRect(page.seen[at].bounds));
        const auto count = std::size_t(edit->inserted.size());
        if (count == 0) {
            page.seen.erase(page.seen.begin() + std::ptrdiff_t(at));
        } else {
            // The replaced stroke's slot takes the first inserted one, and empty slots are made
            // for the rest. An edit at index 4 with 3 strokes fills slots 4, 5 and 6 in the loop
            // below.
            page.seen.insert(page.seen.begin() + std::ptrdiff_t(at) + 1, count - 1, {});
        }
        for (std::size_t k = 0; k < count; ++k) {
            const StrokePtr& s = edit->inserted[qsizetype(k)];
            const StrokeIndexBounds bounds = strokeIndexBounds(*s);
            invalidateRect(page, indexRect(bounds));
            page.seen[at + k] = {s.get(), s, bounds};
        }
    }
    // Strokes appended after the last edit.
    for (std::size_t i = page.seen.size(); i < std::size_t(items.size()); ++i) {
        const StrokePtr& s = items[qsizetype(i)];
        const StrokeIndexBounds bounds = strokeIndexBounds(*s);
        invalidateRect(page, indexRect(bounds));
        page.seen.push_back({s.get(), s, bounds});
    }
    return true;
}

void BoardTileCache::syncPage(PageTiles& page, const PageContent& content,
                              const BoardPaintState& state, const BoardImageCache& images) {
    // What a selection change makes out of date is painted for this frame, not shown old.
    urgent_ = !(tileSelectionOf(state) == page.selection);
    // Content comes first, so the reaches gathered for the selection are those of the page as it
    // is now.
    syncContent(page, content, state, images);
    syncSelection(page, content, state);
    urgent_ = false;
}

void BoardTileCache::syncContent(PageTiles& page, const PageContent& content,
                                 const BoardPaintState& state, const BoardImageCache& images) {
    const StrokeList& list = content.strokes;
    const TileStyle style = styleOf(state);
    // Nothing of the old tiles can be kept: the page is new here, its style changed, or another
    // stroke list stands behind the key. All that later frames compare with is taken afresh.
    if (!page.synced || page.style != style || page.list != &list) {
        page.levels.clear();
        page.serial = ++serials_;  // what workers still paint for the old page is dropped
        page.synced = true;
        page.style = style;
        page.list = &list;
        page.changeCount = list.changeCount();
        page.structuralVersion = list.structuralVersion();
        page.rememberStrokes(list);
        page.rememberElements(content.elements);
        page.overlay.clear();
        page.lifted.reset();
        page.picturesKey = picturesKey(images);
        return;
    }
    // The key tells that some picture changed, not which, so each picture element's place is
    // marked.
    if (const std::uint64_t key = picturesKey(images); key != page.picturesKey) {
        page.picturesKey = key;
        for (const ElementPtr& e : content.elements) {
            if (e->kind() == ElementKind::image) {
                invalidateRect(page, elementReach(*e));
            }
        }
    }
    syncStrokes(page, content, state);
    syncElements(page, content.elements);
}

void BoardTileCache::syncStrokes(PageTiles& page, const PageContent& content,
                                 const BoardPaintState& state) {
    const StrokeList& list = content.strokes;
    if (list.changeCount() == page.changeCount) {
        return;
    }
    const auto& items = list.items();
    // Equal structural versions mean that the strokes already seen are untouched, so only the tail
    // of the list is new.
    const bool appendsOnly = list.structuralVersion() == page.structuralVersion &&
                             std::size_t(items.size()) >= page.seen.size();
    if (appendsOnly) {
        for (qsizetype i = qsizetype(page.seen.size()); i < items.size(); ++i) {
            const StrokePtr& s = items[i];
            if (!patchAppended(page, s, content, state)) {
                // The tiles are marked for a repaint, and the stroke is painted over them
                // meanwhile, so new ink shows in this frame.
                invalidateRect(page, indexRect(strokeIndexBounds(*s)));
                page.overlay.push_back(s);
            }
            page.seen.push_back({s.get(), s, strokeIndexBounds(*s)});
        }
    } else if (followEdits(page, list)) {
        // A stroke waiting there may be one the edits took out, and painting it over the tiles
        // would bring it back.
        page.overlay.clear();
    } else {
        page.overlay.clear();
        diffStrokes(page, list);
    }
    page.changeCount = list.changeCount();
    page.structuralVersion = list.structuralVersion();
}

// The slow way, for when no usable log exists: strokes are compared by address. Those gone or new
// have their places marked, and the ones in both lists are checked for a changed order.
void BoardTileCache::diffStrokes(PageTiles& page, const StrokeList& list) {
    const auto& items = list.items();
    std::unordered_set<const Stroke*> now;
    now.reserve(std::size_t(items.size()));
    for (const StrokePtr& s : items) {
        now.insert(s.get());
    }
    std::unordered_set<const Stroke*> before;
    before.reserve(page.seen.size());
    // The strokes still present, in their old order. Walking the new list beside it shows whether
    // they kept that order.
    std::vector<const Stroke*> keptBefore;
    for (const auto& seen : page.seen) {
        before.insert(seen.stroke);
        if (!now.contains(seen.stroke)) {
            invalidateRect(page, indexRect(seen.bounds));
        } else {
            keptBefore.push_back(seen.stroke);
        }
    }
    std::size_t k = 0;
    bool reordered = false;
    for (const StrokePtr& s : items) {
        if (!before.contains(s.get())) {
            // From A B C to A X C, the places of B and X are marked, and A and C still match in
            // order. From A B C D to A C B D, C meets B in keptBefore, which counts as a reorder.
            invalidateRect(page, indexRect(strokeIndexBounds(*s)));
        } else if (k >= keptBefore.size() || keptBefore[k++] != s.get()) {
            reordered = true;
        }
    }
    if (reordered) {
        // The infinite width fails finiteRect, so each tile of the page is marked. A new order can
        // change the picture anywhere strokes cross.
        invalidateRect(page, QRectF(0, 0, std::numeric_limits<double>::infinity(), 0));
    }
    page.rememberStrokes(list);
}

void BoardTileCache::syncElements(PageTiles& page, const ElementList& now) {
    const bool newLayouts = page.textGeneration != textLayoutGeneration();
    // New text layouts can change the picture of an element that stores the same values, so an
    // equal stamp alone is not enough to stop here.
    if (now.stamp() == page.elementsStamp && !newLayouts) {
        return;
    }
    // The list tells that something changed, not what: each element is compared with what it
    // reached and stored when last seen. What an edit changed is painted for the frame that
    // shows it, as a stroke is, so an element never appears a frame late or stays stale.
    const bool wasUrgent = urgent_;
    urgent_ = true;
    std::unordered_map<const BoardElement*, std::size_t> before;
    before.reserve(std::size_t(page.elements.size()));
    for (qsizetype i = 0; i < page.elements.size(); ++i) {
        before.emplace(page.elements[i].get(), std::size_t(i));
    }
    // Old elements found again in the new list. Those still false at the end were removed.
    std::vector<bool> kept(page.elementBounds.size(), false);
    // Measured once, compared now and remembered for the next change.
    std::vector<QRectF> reaches;
    std::vector<std::size_t> prints;
    reaches.reserve(std::size_t(now.size()));
    prints.reserve(std::size_t(now.size()));
    bool anyChanged = false;
    bool reordered = false;
    std::size_t lastKept = 0;
    bool keptAny = false;
    for (const ElementPtr& e : now) {
        const QRectF reach = reaches.emplace_back(elementReachAmong(*e, now.items()));
        const std::size_t print = prints.emplace_back(elementPrint(*e));
        const auto found = before.find(e.get());
        if (found == before.end()) {
            invalidateRect(page, reach);
            anyChanged = true;
            continue;
        }
        const std::size_t i = found->second;
        kept[i] = true;
        // Kept elements should come with rising old positions. From A B C to B A C, B has position
        // 1 and A then has 0, so the order changed.
        reordered = reordered || (keptAny && i < lastKept);
        lastKept = i;
        keptAny = true;
        // A moved element leaves one place and enters another, so both its old and its new reach
        // are marked.
        if (page.elementBounds[i] != reach || page.elementPrints[i] != print ||
            (newLayouts && bearsText(*e))) {
            invalidateRect(page, page.elementBounds[i]);
            invalidateRect(page, reach);
            anyChanged = true;
        }
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!kept[i]) {
            invalidateRect(page, page.elementBounds[i]);
            anyChanged = true;
        }
    }
    // Where the order changed, so may what covers what; and a bound connector's route follows
    // the elements it is bound to, whatever it stores itself.
    if (anyChanged) {
        // After any change each connector counts as touched, and after a reorder each element
        // does.
        const auto follows = [reordered](const BoardElement& e) {
            return reordered || e.kind() == ElementKind::connector;
        };
        for (qsizetype i = 0; i < page.elements.size(); ++i) {
            if (follows(*page.elements[i])) {
                invalidateRect(page, page.elementBounds[std::size_t(i)]);
            }
        }
        for (qsizetype i = 0; i < now.size(); ++i) {
            if (follows(*now[i])) {
                invalidateRect(page, reaches[std::size_t(i)]);
            }
        }
    }
    urgent_ = wasUrgent;
    // Remembering also drops the workers' copies of the elements. If only the stamp moved, the
    // copies are still right and are kept.
    if (anyChanged || newLayouts) {
        page.rememberElements(now, std::move(reaches), std::move(prints));
    } else {
        page.elementsStamp = now.stamp();
    }
}

// All that a tile's paint reads, held apart from the page so that a worker can use it while the UI
// thread goes on editing.
struct BoardTileCache::Snapshot {
    std::vector<StrokePtr> strokes;
    // The page's own elements when `text` (painted on the UI thread), else copies.
    std::shared_ptr<const QList<ElementPtr>> elements;
    BoardPaintState values;
    BoardImageCache images;
    bool text = false;

    QImage paint(const Level& level, int tx, int ty) const {
        // A page made for this one call, holding only the strokes near the tile, so the paint
        // never touches the stroke list the UI thread works on.
        PageContent own;
        strokeListAddAll(own.strokes, QList<StrokePtr>(strokes.begin(), strokes.end()));
        own.elements = *elements;
        return paintBoardTile(level, tx, ty, own, values, images);
    }
};

BoardTileCache::Snapshot BoardTileCache::snapshotOf(PageTiles& page, const Level& l, int tx, int ty,
                                                    const PageContent& content,
                                                    const BoardPaintState& state,
                                                    const BoardImageCache& images) {
    Snapshot snap;
    const QRectF reach = tileReach(l, tx, ty);
    const QRectF elementsReach =
        reach.adjusted(-kElementReach, -kElementReach, kElementReach, kElementReach);
    // One text element near the tile is enough to keep the whole tile on the UI thread.
    for (const ElementPtr& e : content.elements) {
        if (bearsText(*e) && overlaps(elementReach(*e), elementsReach)) {
            snap.text = true;
            break;
        }
    }
    // Selected strokes glow past their paint.
    const double glow = page.selection.glowingStrokes.isEmpty() ? 0 : kSelectionGlowReach / l.zoom;
    // Only strokes the grid finds near the tile are taken. The glow is a screen distance, so at
    // zoom 2 its 12 pixels widen the search by 6 board units.
    snap.strokes = queryStrokes(strokeGridIndexFor(content.strokes), grownBy(reach, glow));
    snap.values = state;
    // A tile shows the page only, so the live stroke, the held picture and the cursors are not
    // kept alive by queued jobs.
    snap.values.strokeInProgress.reset();
    snap.values.capturedImage.reset();
    snap.values.predictedTip.reset();
    snap.values.eraserCursor.reset();
    snap.images = images;
    if (snap.text) {
        // The text layout caches and the font resolver belong to the UI thread.
        snap.elements = std::make_shared<const QList<ElementPtr>>(content.elements);
    } else {
        // Copied once after a change and then shared by the following jobs, until rememberElements
        // drops the copy.
        if (!page.elementCopies) {
            page.elementCopies =
                std::make_shared<const QList<ElementPtr>>(copyElements(content.elements));
        }
        snap.elements = page.elementCopies;
    }
    return snap;
}

// Sees to it that the tile gets an image of its current version. Text tiles are painted here and
// now; the others go to a worker and come back through applyFinished.
void BoardTileCache::request(PageTiles& page, LevelTiles& level, int tx, int ty,
                             const PageContent& content, const BoardPaintState& state,
                             const BoardImageCache& images) {
    Tile& tile = tileAt(level, tx, ty);
    // Nothing to do when the image is current or a job for this very version is on its way.
    if (tile.fresh() || (tile.pending && tile.pendingVersion == tile.version)) {
        return;
    }
    // The earlier job paints a version no longer wanted, so it can be skipped if it has not begun.
    if (tile.cancelled) {
        tile.cancelled->store(true);
    }
    ++stats_.requested;
    const Level l = level.level;
    Snapshot snap = snapshotOf(page, l, tx, ty, content, state, images);
    if (snap.text) {
        tile.image = snap.paint(l, tx, ty);
        tile.imageVersion = tile.version;
        tile.pending = false;
        ++stats_.paintedHere;
        return;
    }
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    tile.cancelled = cancelled;
    tile.pending = true;
    tile.pendingVersion = tile.version;
    // The version is fixed now. If the tile is marked while the job waits or paints, the result no
    // longer matches and is dropped.
    Finished job{page.key, page.serial, l, tx, ty, tile.version, {}};
    std::function<void()> run = [shared = shared_, self = this, executor = executor_.get(),
                                 job = std::move(job), cancelled,
                                 snap = std::move(snap)]() mutable {
        takeOver(&kHandOff);
        if (cancelled->load()) {
            return;
        }
        job.image = snap.paint(job.level, job.tx, job.ty);
        bool first = false;
        {
            const std::lock_guard lock(shared->mutex);
            // Only the job that finds the list empty posts a call. If three jobs finish before the
            // UI thread gets to it, one call to applyFinished collects all three.
            first = shared->done.empty();
            shared->done.push_back(std::move(job));
        }
        if (first) {
            // The cache outlives this call: its destructor waits for its executor.
            executor->post(self, [self] { self->applyFinished(); });
        }
    };
    // Has to come before the start, because the job may run at once on another thread. The
    // takeOver at the head of the job is its counterpart.
    handOff(&kHandOff);
    executor_->start(std::move(run), 0);
}

void BoardTileCache::paintNow(PageTiles& page, LevelTiles& level,
                              const std::vector<std::pair<int, int>>& wanted,
                              const PageContent& content, const BoardPaintState& state,
                              const BoardImageCache& images) {
    // The workers paint what they may while this thread paints the text tiles, then paints
    // the tiles no worker has started yet; the frame waits for all of them. A tile goes to
    // whoever claims it first. The jobs share their state, so a job a worker takes up after
    // the frame, its tile long claimed, still finds it.
    struct Jobs {
        Level level;
        std::vector<std::pair<int, int>> tiles;
        std::vector<Snapshot> snaps;
        std::vector<QImage> results;
        // Starts out all false. Whoever turns an entry to true first paints that tile.
        std::unique_ptr<std::atomic<bool>[]> claimed;
        // Released once for each finished tile, so acquiring as many as there are tiles waits for
        // the last of them.
        QSemaphore done;

        bool paint(std::size_t i) {
            // exchange tests and claims in one step, so a tile is painted once even when a worker
            // and this thread reach it together. The return value says whether this call did the
            // painting.
            if (claimed[i].exchange(true)) {
                return false;
            }
            // Each index writes its own slot in a vector sized beforehand, so the results need no
            // lock.
            results[i] = snaps[i].paint(level, tiles[i].first, tiles[i].second);
            handOff(&kHandOff);
            done.release();
            return true;
        }
    };
    auto now = std::make_shared<Jobs>();
    now->level = level.level;
    now->tiles = wanted;
    now->results.resize(wanted.size());
    now->claimed = std::make_unique<std::atomic<bool>[]>(wanted.size());
    now->snaps.reserve(wanted.size());
    std::vector<std::size_t> here;
    std::vector<std::size_t> queued;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const auto [tx, ty] = wanted[i];
        now->snaps.push_back(snapshotOf(page, level.level, tx, ty, content, state, images));
        (now->snaps.back().text ? here : queued).push_back(i);
    }
    // The tiles with the most strokes first, so the last to finish are small ones.
    std::stable_sort(queued.begin(), queued.end(), [&](std::size_t a, std::size_t b) {
        return now->snaps[a].strokes.size() > now->snaps[b].strokes.size();
    });
    for (const std::size_t i : queued) {
        std::function<void()> run = [now, i] {
            takeOver(&kHandOff);
            now->paint(i);
        };
        handOff(&kHandOff);
        // Ahead of the tiles requested for later, which are started with priority 0.
        executor_->start(std::move(run), 1);
    }
    for (const std::size_t i : here) {
        now->paint(i);
        ++stats_.paintedHere;
    }
    // From the back: the workers take the queue from the front.
    for (auto i = queued.rbegin(); i != queued.rend(); ++i) {
        if (now->paint(*i)) {
            ++stats_.paintedHere;
        }
    }
    // Also waits for tiles that workers claimed and are still painting. Afterwards no one writes
    // to the results.
    now->done.acquire(int(wanted.size()));
    std::vector<QImage>& results = now->results;
    takeOver(&kHandOff);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        Tile& tile = tileAt(level, wanted[i].first, wanted[i].second);
        // A job requested earlier for the same tile has become needless.
        if (tile.cancelled) {
            tile.cancelled->store(true);
        }
        tile.pending = false;
        tile.image = std::move(results[i]);
        // The version cannot have moved since the snapshots were taken, because this thread
        // changes versions and was here all the while.
        tile.imageVersion = tile.version;
        tile.lastUsed = frame_;
        ++stats_.paintedNow;
    }
}

// Finds the tile or makes one without an image, so asking for a tile never fails but may add to
// the level.
BoardTileCache::Tile& BoardTileCache::tileAt(LevelTiles& level, int tx, int ty) {
    const auto [it, added] = level.tiles.try_emplace(tileId(tx, ty));
    if (added) {
        // Versions are unique across tiles, so a tile made again never takes a result
        // painted for the one it replaces.
        it->second.version = ++versions_;
    }
    return it->second;
}

void BoardTileCache::applyFinished() {
    std::vector<Finished> done;
    {
        const std::lock_guard lock(shared_->mutex);
        // The swap keeps the lock short and leaves the shared list empty, so the next finished job
        // posts a new call.
        done.swap(shared_->done);
    }
    bool any = false;
    for (Finished& f : done) {
        for (auto& page : pages_) {
            if (page->key != f.pageKey || page->serial != f.serial) {
                continue;
            }
            for (auto& level : page->levels) {
                if (!(level->level == f.level)) {
                    continue;
                }
                const auto it = level->tiles.find(tileId(f.tx, f.ty));
                if (it == level->tiles.end()) {
                    continue;
                }
                Tile& tile = it->second;
                // Only the job last started clears the flag. A result for an older version leaves
                // a newer job pending.
                if (tile.pending && tile.pendingVersion == f.version) {
                    tile.pending = false;
                }
                // If the tile was marked from version 7 to 9 while the job painted 7, the image is
                // dropped, and the next request asks for 9.
                if (tile.version == f.version && !f.image.isNull()) {
                    tile.image = std::move(f.image);
                    tile.imageVersion = f.version;
                    any = true;
                }
            }
        }
    }
    // Results that were all out of date cause no eviction and no new frame.
    if (any) {
        evict();
        if (onTilesArrived) {
            onTilesArrived();
        }
    }
}

// Takes the results directly, without the event loop. A call posted by a worker may still run
// later; it then finds the list empty and does nothing.
void BoardTileCache::waitForTiles() {
    executor_->waitForDone();
    applyFinished();
}

// Removes the tiles used longest ago until the images fit the cap. Tiles without an image are not
// counted and not removed, so levels waiting for their first images survive.
void BoardTileCache::evict() {
    struct Entry {
        std::uint64_t lastUsed;
        LevelTiles* level;
        std::uint64_t id;
    };
    std::vector<Entry> entries;
    for (auto& page : pages_) {
        for (auto& level : page->levels) {
            for (auto& [id, tile] : level->tiles) {
                if (tile.hasImage()) {
                    entries.push_back({tile.lastUsed, level.get(), id});
                }
            }
        }
    }
    std::int64_t bytes = std::int64_t(entries.size()) * kTileBytes;
    if (bytes <= cap_) {
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.lastUsed < b.lastUsed; });
    for (const Entry& e : entries) {
        // The entries are sorted by use, so once one belongs to the latest frame the rest do too.
        if (bytes <= cap_ || e.lastUsed >= frame_) {
            break;  // the last frame's tiles stay
        }
        auto it = e.level->tiles.find(e.id);
        if (it->second.cancelled) {
            it->second.cancelled->store(true);
        }
        e.level->tiles.erase(it);
        bytes -= kTileBytes;
    }
    for (auto& page : pages_) {
        std::erase_if(page->levels, [](const auto& l) { return l->tiles.empty(); });
    }
}

// Completes a frame during a drag, with the painter in device pixels. The moving items are painted
// over the resting tiles, and then the places where a moving item belongs under a resting one are
// painted again from the paper up in true page order.
void BoardTileCache::paintLifted(QPainter& painter, PageTiles& page, const Level& l, QPointF whole,
                                 QSizeF deviceSize, const QRectF& visible,
                                 const PageContent& content, const BoardPaintState& state,
                                 const BoardImageCache& images) {
    const StrokeList& list = content.strokes;
    const QList<StrokePtr>& items = list.items();
    const QList<ElementPtr>& elements = content.elements;
    const bool glowing = showsLassoBar(state);
    const double glow = glowing ? kSelectionGlowReach / state.zoom : 0;
    if (!page.lifted || page.lifted->changeCount != list.changeCount() ||
        page.lifted->zoom != state.zoom || page.lifted->glowing != glowing) {
        // Found once a drag: the moves after it only shift them.
        auto lifted = std::make_unique<Lifted>();
        lifted->changeCount = list.changeCount();
        lifted->zoom = state.zoom;
        lifted->glowing = glowing;
        lifted->moving = strokesMovingWithSelection(state, list);
        for (const int i : lifted->moving) {
            const Stroke& stroke = *items[i];
            const bool highlighter = isHighlighterStroke(stroke);
            // Footprints are stored unmoved, so the offset can change with each frame without a
            // rebuild.
            lifted->add({grownBy(indexRect(strokeIndexBounds(stroke)), glow),
                         paintRank(highlighter ? PaintPass::highlighters : PaintPass::strokes, i),
                         highlighter});
        }
        page.lifted = std::move(lifted);
    }
    Lifted& lifted = *page.lifted;
    const QPointF offset = state.selectionOffset;
    const double s = l.scale();
    // Whole part plus phase is the pan in device pixels, so moving items meet the pixel grid just
    // as the tiles do.
    const QPointF origin(whole.x() + l.phaseX, whole.y() + l.phaseY);
    const Paper paper{state.paperColour};

    // What moves, over the tiles.
    std::vector<int> shown = lifted.movingIn(visible, offset);
    painter.save();
    painter.translate(origin);
    painter.scale(s, s);
    stats_.lifted =
        paintBoardPart(painter, visible, content, state, images, BoardPart::lifted, true, &shown)
            .strokesPainted;
    painter.restore();

    // Where a moving item comes under a resting one the page paints after it.
    std::vector<Footprint> movingElements;
    // Kept for the second walk over the elements, which has to leave out the moving ones.
    std::vector<bool> elementMoves(std::size_t(elements.size()), false);
    for (qsizetype j = 0; j < elements.size(); ++j) {
        const BoardElement& e = *elements[j];
        if (elementMovesWithSelection(state, elements, e)) {
            elementMoves[std::size_t(j)] = true;
            QRectF reach = elementReachDuringDrag(e, elements, state, true);
            // A connector that only follows a bound element is not selected itself and has no
            // glow.
            if (state.selectedElementIds.contains(e.id)) {
                reach = grownBy(reach, glow);
            }
            movingElements.push_back({reach, paintRank(paintPassOf(e), j), false});
        }
    }
    // `under` becomes the rectangle around all that moves, where it is drawn now. Resting items
    // outside it cannot conflict with anything.
    bool anything = !lifted.strokes.empty();
    QRectF under = anything ? lifted.bounds.translated(offset) : QRectF();
    for (const Footprint& f : movingElements) {
        under = anything ? under.united(f.reach) : f.reach;
        anything = true;
    }
    if (!anything || !overlaps(under, visible)) {
        return;
    }
    under = under.intersected(visible);
    std::vector<QRectF> conflicts;
    // Collects the places where the resting item `n` has to lie over something that moves.
    const auto meet = [&](const Footprint& n) {
        for (const Footprint& m : movingElements) {
            if (overlaps(m.reach, n.reach) && paintsOver(n, m)) {
                conflicts.push_back(m.reach.intersected(n.reach));
            }
        }
        // Moving elements are held at their shifted places but strokes at their old ones, so `n`
        // is shifted back for the strokes. With an offset of (100, 0), a resting item at x = 300
        // to 350 is compared at 200 to 250, and the place they share is shifted forward again.
        const QRectF unmoved = n.reach.translated(-offset);
        lifted.visit(unmoved, [&](int k) {
            const Footprint& m = lifted.strokes[std::size_t(k)];
            if (paintsOver(n, m)) {
                conflicts.push_back(m.reach.intersected(unmoved).translated(offset));
            }
        });
    };
    for (const int i : queryStrokeIndices(strokeGridIndexFor(list), grownBy(under, glow))) {
        // These strokes were painted as moving ones and do not rest.
        if (std::binary_search(lifted.moving.begin(), lifted.moving.end(), i)) {
            continue;
        }
        const Stroke& stroke = *items[i];
        if (state.hiddenLayers.contains(stroke.ly)) {
            continue;
        }
        const bool highlighter = isHighlighterStroke(stroke);
        QRectF reach = indexRect(strokeIndexBounds(stroke));
        // A selected stroke can rest as well, when it is locked, and its glow then reaches past
        // its ink.
        if (glow > 0 && state.selectedStrokeIds.contains(stroke.id)) {
            reach = grownBy(reach, glow);
        }
        meet({reach, paintRank(highlighter ? PaintPass::highlighters : PaintPass::strokes, i),
              highlighter});
    }
    for (qsizetype j = 0; j < elements.size(); ++j) {
        const BoardElement& e = *elements[j];
        if (elementMoves[std::size_t(j)]) {
            continue;
        }
        QRectF reach = elementReachDuringDrag(e, elements, state, false);
        if (glow > 0 && state.selectedElementIds.contains(e.id)) {
            reach = grownBy(reach, glow);
        }
        if (overlaps(reach, under)) {
            meet({reach, paintRank(paintPassOf(e), j), false});
        }
    }
    if (conflicts.empty()) {
        return;
    }

    // Those places, in cells of device pixels, are painted again from the paper up, in blocks
    // so each paint takes only the strokes near its own cells.
    constexpr int kCellPixels = 8;
    // A block is at most 32 * 8 = 256 device pixels wide and high.
    constexpr int kBlockCells = 32;
    const int columns = std::max(1, int(std::ceil(deviceSize.width() / kCellPixels)));
    const int rows = std::max(1, int(std::ceil(deviceSize.height() / kCellPixels)));
    const QRect frame(0, 0, int(std::ceil(deviceSize.width())),
                      int(std::ceil(deviceSize.height())));
    std::vector<char> marked(std::size_t(columns) * std::size_t(rows), 0);
    for (const QRectF& r : conflicts) {
        const QRectF device(r.left() * s + origin.x(), r.top() * s + origin.y(), r.width() * s,
                            r.height() * s);
        // Such a place cannot be turned into cells, so the whole frame is painted again; with all
        // cells marked, the other conflicts add nothing.
        if (!finiteRect(device)) {
            std::fill(marked.begin(), marked.end(), 1);
            break;
        }
        const auto cellOf = [](double v, int count) {
            return int(std::clamp(std::floor(v / kCellPixels), 0.0, double(count - 1)));
        };
        // Without this test the clamping in cellOf would pull a conflict outside the frame onto
        // its edge cells.
        if (device.right() + 1 < 0 || device.bottom() + 1 < 0 ||
            device.left() - 1 > deviceSize.width() || device.top() - 1 > deviceSize.height()) {
            continue;
        }
        // One pixel more on each side for antialiased edges. A conflict from 10 to 20 becomes 9 to
        // 21 and marks cells 1 and 2.
        const int cx0 = cellOf(device.left() - 1, columns),
                  cx1 = cellOf(device.right() + 1, columns);
        const int cy0 = cellOf(device.top() - 1, rows), cy1 = cellOf(device.bottom() + 1, rows);
        for (int cy = cy0; cy <= cy1; ++cy) {
            std::fill_n(marked.begin() + std::ptrdiff_t(cy) * columns + cx0, cx1 - cx0 + 1, 1);
        }
    }
    for (int by = 0; by < rows; by += kBlockCells) {
        for (int bx = 0; bx < columns; bx += kBlockCells) {
            // One rectangle a block: the ink rasteriser paints only within a rectangular clip
            // as it does unclipped.
            int x0 = columns, x1 = -1, y0 = rows, y1 = -1;
            for (int cy = by; cy < std::min(rows, by + kBlockCells); ++cy) {
                const char* row = marked.data() + std::ptrdiff_t(cy) * columns;
                for (int cx = bx; cx < std::min(columns, bx + kBlockCells); ++cx) {
                    if (row[cx]) {
                        x0 = std::min(x0, cx);
                        x1 = std::max(x1, cx);
                        y0 = std::min(y0, cy);
                        y1 = std::max(y1, cy);
                    }
                }
            }
            // No conflict in this block, so it costs no paint.
            if (x1 < 0) {
                continue;
            }
            // Cells at the right and bottom may stick out of the frame, whose size need not be a
            // multiple of 8.
            const QRect box = QRect(x0 * kCellPixels, y0 * kCellPixels, (x1 - x0 + 1) * kCellPixels,
                                    (y1 - y0 + 1) * kCellPixels)
                                  .intersected(frame);
            const QRectF board((box.left() - origin.x()) / s, (box.top() - origin.y()) / s,
                               box.width() / s, box.height() / s);
            // Grown so that items whose shadow or arrow head reaches into the box are painted too.
            const QRectF near = grownBy(board, kElementReach);
            std::vector<int> moving = lifted.movingIn(near, offset);
            // Painted as a tile is, with a border never shown, and at the frame's phase.
            QImage patch(box.width() + 2 * kBleed, box.height() + 2 * kBleed,
                         QImage::Format_ARGB32_Premultiplied);
            // Without memory for the patch, this place keeps the tiles with the moving items on
            // top.
            if (patch.isNull()) {
                continue;
            }
            patch.fill(QColor::fromRgba(paper.colour));
            {
                QPainter q(&patch);
                // The box starts on a whole pixel, so the fraction in origin carries over and the
                // patch lines up with the tiles around it.
                q.translate(origin.x() - box.left() + kBleed, origin.y() - box.top() + kBleed);
                q.scale(s, s);
                // The whole part paints resting and moving items together in page order, which is
                // what puts the resting ones back on top.
                stats_.repaired +=
                    paintBoardPart(q, near, content, state, images, BoardPart::whole, true, &moving)
                        .strokesPainted;
            }
            painter.drawImage(box, patch, QRect(kBleed, kBleed, box.width(), box.height()));
        }
    }
}

// Where a frame stands: its level, the whole device pixels of its pan and the tiles it shows.
struct BoardTileCache::FrameView {
    LevelTiles* tiles = nullptr;
    Level level;
    QPointF whole;
    QSizeF device;  // the frame, in device pixels
    // Tile columns and rows with inclusive ends; the starting values describe an empty span.
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    bool steady = false;

    // Where `board` falls in this frame's device pixels: b * s + phase + whole.
    QRectF deviceRectOf(const QRectF& board) const {
        const double s = level.scale();
        return QRectF(board.left() * s + level.phaseX + whole.x(),
                      board.top() * s + level.phaseY + whole.y(), board.width() * s,
                      board.height() * s);
    }
    // Offsets are whole device pixels, so a tile of the frame's own level is copied pixel for
    // pixel without smoothing.
    QRectF targetOf(int tx, int ty) const {
        return QRectF(double(tx) * T + whole.x(), double(ty) * T + whole.y(), T, T);
    }
};

struct BoardTileCache::DrawnTiles {
    QRegion behind;                            // tiles that may lack what was appended last
    std::vector<std::pair<int, int>> missing;  // tiles to paint for this frame
};

BoardTileCache::FrameView BoardTileCache::chooseLevel(PageTiles& page, const BoardPaintState& state,
                                                      QSizeF size) {
    FrameView view;
    const Level l = levelOf(state, &view.whole);
    for (auto& candidate : page.levels) {
        if (candidate->level == l) {
            view.tiles = candidate.get();
        }
    }
    // A new level starts without tiles; drawTiles then uses other levels or asks for a paint.
    if (!view.tiles) {
        page.levels.push_back(std::make_unique<LevelTiles>());
        view.tiles = page.levels.back().get();
        view.tiles->level = l;
    }
    // A level shown two frames running is not passing by in a pinch: worth its ring.
    view.steady = view.tiles->lastUsed + 1 == frame_;
    // Set only after `steady` has read the previous value.
    view.tiles->lastUsed = frame_;
    view.level = l;
    view.device = QSizeF(size.width() * l.dpr, size.height() * l.dpr);
    // The screen's left edge lies at -whole in tile pixels. For tiles of, say, 256 pixels, a whole
    // pan of 100 and a frame 1000 wide, the span from -100 to 900 needs columns -1 to 3.
    std::tie(view.x0, view.x1) = tileSpan(-view.whole.x(), -view.whole.x() + view.device.width());
    std::tie(view.y0, view.y1) = tileSpan(-view.whole.y(), -view.whole.y() + view.device.height());
    return view;
}

std::vector<BoardTileCache::LevelTiles*> BoardTileCache::rankFallbacks(
    PageTiles& page, const FrameView& view) const {
    std::vector<LevelTiles*> others;
    for (auto& candidate : page.levels) {
        if (candidate.get() != view.tiles && !candidate->tiles.empty()) {
            others.push_back(candidate.get());
        }
    }
    const double scale = view.level.scale();
    const auto distance = [scale](const LevelTiles* t) {
        // The logarithm makes half the scale and twice the scale equally distant.
        return std::abs(std::log(t->level.scale() / scale));
    };
    std::sort(others.begin(), others.end(),
              [&](const LevelTiles* a, const LevelTiles* b) { return distance(a) < distance(b); });
    // The four nearest are enough to look through for each lacking tile.
    if (others.size() > 4) {
        others.resize(4);
    }
    return others;
}

// Draws the best image at hand for each place in view and sorts the places into those that may lag
// behind the page and those that have to be painted before the frame ends.
BoardTileCache::DrawnTiles BoardTileCache::drawTiles(QPainter& painter, const FrameView& view,
                                                     const std::vector<LevelTiles*>& fallbacks) {
    DrawnTiles drawn;
    auto& tiles = view.tiles->tiles;
    for (int ty = view.y0; ty <= view.y1; ++ty) {
        for (int tx = view.x0; tx <= view.x1; ++tx) {
            const QRectF target = view.targetOf(tx, ty);
            const auto it = tiles.find(tileId(tx, ty));
            // A stale image is still drawn while it may be shown. Its place is noted as behind, so
            // that new strokes are laid over it.
            if (it != tiles.end() && it->second.showable()) {
                it->second.lastUsed = frame_;
                painter.drawImage(target, it->second.image, kShown);
                ++stats_.exact;
                if (!it->second.fresh()) {
                    drawn.behind += target.toRect();
                }
                continue;
            }
            // Other levels are not tried here: the selection change that ruled this image out
            // applies to them as well.
            if (it != tiles.end() && it->second.hasImage()) {
                drawn.missing.emplace_back(tx, ty);  // the selection changed under it
                continue;
            }
            if (!drawFallback(painter, view, fallbacks, tx, ty)) {
                // Nothing anywhere to stand in: painted for this frame, not shown blank.
                drawn.missing.emplace_back(tx, ty);
                continue;
            }
            ++stats_.fallback;
            drawn.behind += target.toRect();
        }
    }
    return drawn;
}

// Fills one tile's place with scaled tiles of other levels. Returns false, with nothing drawn,
// when none of them has a showable tile there.
bool BoardTileCache::drawFallback(QPainter& painter, const FrameView& view,
                                  const std::vector<LevelTiles*>& fallbacks, int tx, int ty) {
    // From the nearest levels that have something here; the farthest first, so the nearest
    // covers it where both do.
    const QRectF board = boardRectOfTile(view.level, tx, ty);
    std::vector<std::pair<LevelTiles*, std::vector<std::uint64_t>>> layers;
    for (LevelTiles* other : fallbacks) {
        const TileRange under = tilesUnder(other->level, board, 0);
        const auto [ox0, ox1, oy0, oy1] = under;
        // A level zoomed in much further would need many small tiles for this one place.
        if (under.count() > 64) {
            continue;
        }
        std::vector<std::uint64_t> found;
        bool full = true;
        for (int oy = oy0; oy <= oy1; ++oy) {
            for (int ox = ox0; ox <= ox1; ++ox) {
                const auto ot = other->tiles.find(tileId(ox, oy));
                if (ot != other->tiles.end() && ot->second.showable()) {
                    found.push_back(tileId(ox, oy));
                } else {
                    full = false;
                }
            }
        }
        if (!found.empty()) {
            layers.emplace_back(other, std::move(found));
        }
        // This level covers the whole place, so farther ones would be hidden behind it.
        if (full) {
            break;
        }
    }
    if (layers.empty()) {
        return false;
    }
    painter.save();
    // Tiles of another level seldom end where this place ends, and what sticks out must not cover
    // the neighbours.
    painter.setClipRect(view.targetOf(tx, ty));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        for (const std::uint64_t id : layer->second) {
            Tile& t = layer->first->tiles[id];
            t.lastUsed = frame_;
            // The tile is placed by its board rectangle: one painted at half the frame's scale is
            // drawn twice as wide and high.
            painter.drawImage(view.deviceRectOf(boardRectOfTile(layer->first->level, int(id >> 32),
                                                                int(std::uint32_t(id)))),
                              t.image, kShown);
        }
    }
    painter.restore();
    return true;
}

void BoardTileCache::paintMissingTiles(QPainter& painter, PageTiles& page, const FrameView& view,
                                       const DrawnTiles& drawn, const PageContent& content,
                                       const BoardPaintState& state,
                                       const BoardImageCache& images) {
    if (drawn.missing.empty()) {
        return;
    }
    // These tiles are painted from the page as it is now, so they already hold the appended
    // strokes and do not count as behind.
    paintNow(page, *view.tiles, drawn.missing, content, state, images);
    for (const auto& [tx, ty] : drawn.missing) {
        const Tile& tile = tileAt(*view.tiles, tx, ty);
        if (tile.hasImage()) {
            painter.drawImage(view.targetOf(tx, ty), tile.image, kShown);
        } else {
            // The tile's image could not be made, and its place stays plain paper in this frame.
            ++stats_.missing;
        }
    }
}

void BoardTileCache::overlayAppended(QPainter& painter, PageTiles& page, const FrameView& view,
                                     const DrawnTiles& drawn, const BoardPaintState& state) {
    if (drawn.behind.isEmpty()) {
        page.overlay.clear();  // every tile shown has them
        return;
    }
    if (page.overlay.empty()) {
        return;
    }
    const double s = view.level.scale();
    painter.save();
    // Set before the change to board units, because the region is in the frame's device pixels.
    // Outside it the tiles already have these strokes, and a highlighter painted twice would come
    // out darker.
    painter.setClipRegion(drawn.behind);
    painter.translate(view.whole.x() + view.level.phaseX, view.whole.y() + view.level.phaseY);
    painter.scale(s, s);
    const Paper paper{state.paperColour};
    std::vector<StrokePtr> highlighters;
    for (const StrokePtr& stroke : page.overlay) {
        if (isHighlighterStroke(*stroke) && !state.hiddenLayers.contains(stroke->ly)) {
            highlighters.push_back(stroke);
        }
    }
    // Highlighters first and as groups, since on the page they lie under the pen strokes.
    paintHighlighterGroups(painter, highlighters, paper);
    for (const StrokePtr& stroke : page.overlay) {
        if (!isHighlighterStroke(*stroke) && !state.hiddenLayers.contains(stroke->ly)) {
            paintStrokeCached(painter, *stroke, paper);
        }
    }
    painter.restore();
}

void BoardTileCache::requestViewAndRing(PageTiles& page, const FrameView& view,
                                        const PageContent& content, const BoardPaintState& state,
                                        const BoardImageCache& images) {
    LevelTiles& level = *view.tiles;
    for (int ty = view.y0; ty <= view.y1; ++ty) {
        for (int tx = view.x0; tx <= view.x1; ++tx) {
            request(page, level, tx, ty, content, state, images);
            // Also set for tiles whose image is still to come, so an image that arrives before the
            // next frame is not evicted right away.
            tileAt(level, tx, ty).lastUsed = frame_;
        }
    }
    // The ring is skipped unless the level was also shown in the frame before, so a pinch through
    // many zooms does not fill the queue with tiles it leaves at once.
    for (int ty = view.y0 - 1; view.steady && ty <= view.y1 + 1; ++ty) {
        for (int tx = view.x0 - 1; tx <= view.x1 + 1; ++tx) {
            if (ty < view.y0 || ty > view.y1 || tx < view.x0 || tx > view.x1) {
                request(page, level, tx, ty, content, state, images);
                // Older than the view's own, so a tight cap evicts these first.
                Tile& ring = tileAt(level, tx, ty);
                // max keeps a newer number if the tile has one. Eviction spares only the current
                // frame's number, so ring tiles can be given up and the view's cannot.
                ring.lastUsed = std::max(ring.lastUsed, frame_ - 1);
            }
        }
    }
}

void BoardTileCache::cancelOtherLevels(PageTiles& page, const LevelTiles& shown) {
    // Their tiles still queued are no longer wanted.
    for (auto& other : page.levels) {
        if (other.get() == &shown) {
            continue;
        }
        for (auto& [id, tile] : other->tiles) {
            if (tile.pending && tile.cancelled) {
                tile.cancelled->store(true);
                // Lets a later request start a new job if the level comes back. A job that was
                // already painting may still deliver, and its image is taken if the version fits.
                tile.pending = false;
            }
        }
    }
}

BoardLayerResult BoardTileCache::paint(QPainter& painter, QSizeF size, int pageKey,
                                       const PageContent& content, const BoardPaintState& state,
                                       const BoardImageCache& images) {
    // The counters describe one frame, so each paint starts them from zero.
    stats_ = {};
    BoardLayerResult result;
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(state.paperColour));
    // A view without a usable zoom or pan shows just the paper. The frame number does not advance,
    // so the tiles of the last real frame stay protected from eviction.
    if (!viewTileable(state)) {
        return result;
    }
    ++frame_;
    // The screen rectangle taken back through pan and zoom: with a pan of (-100, 0), zoom 2 and a
    // width of 800, it starts at board x = 50 and is 400 units wide.
    result.visibleRect =
        QRectF(-state.panOffset.x() / state.zoom, -state.panOffset.y() / state.zoom,
               size.width() / state.zoom, size.height() / state.zoom);
    reportShownPictures(content, state, images, result.visibleRect, result);

    PageTiles& page = pageTiles(pageKey);
    // Before any tile is drawn, so that tiles touched by an edit are known to be stale or not
    // showable in this very frame.
    syncPage(page, content, state, images);
    const FrameView view = chooseLevel(page, state, size);
    const std::vector<LevelTiles*> fallbacks = rankFallbacks(page, view);

    painter.save();
    // From here to the restore the painter works in device pixels, as tile positions and phases
    // do.
    painter.scale(1 / view.level.dpr, 1 / view.level.dpr);
    const DrawnTiles drawn = drawTiles(painter, view, fallbacks);
    paintMissingTiles(painter, page, view, drawn, content, state, images);
    overlayAppended(painter, page, view, drawn, state);
    // Comes after the tiles and the appended strokes, because what moves lies over them and the
    // repairs replace all layers at once.
    if (state.selectionOffset != QPointF(0, 0)) {
        paintLifted(painter, page, view.level, view.whole, view.device, result.visibleRect, content,
                    state, images);
    }
    painter.restore();

    // The view's tiles first, then a ring around it so a short pan finds its tiles ready.
    requestViewAndRing(page, view, content, state, images);
    // Before evict, which may remove other levels altogether.
    cancelOtherLevels(page, *view.tiles);
    evict();
    // Drawn after the restore, since the ring is given in logical screen pixels.
    paintEraserRing(painter, state);
    return result;
}

}  // namespace velnor
