#pragma once

#include "model/stroke.h"

#include <QRectF>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace velnor {

// Which strokes of a StrokeList may touch a rectangle, without visiting every stroke: each
// stroke is entered into the 512-unit square cells its index bounds cover. The index follows
// its list by itself: strokes appended since the last query are added on the next one, and
// so are the replacements the list logs (a stroke cut into pieces or removed): the old
// stroke leaves its cells and the pieces are entered, nothing else moves. Any other change
// (the list cleared, a change the log lost) rebuilds it. UI thread only;
// queries may rebuild, so they are not read-only.

// The edges of a stroke's index bounds. Kept as edges rather than a QRectF, whose width
// would turn infinite edges into NaN and round huge ones.
struct StrokeIndexBounds {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// How far past strokeBounds a stroke's paint may reach: 2 × drawn width + 8. The index and
// the painters cull with it.
double strokePaintMargin(const Stroke& stroke);

// strokeBounds grown on every side by strokePaintMargin.
StrokeIndexBounds strokeIndexBounds(const Stroke& stroke);

// Strict overlap; a comparison with NaN never excludes.
bool indexBoundsOverlap(const QRectF& rect, const StrokeIndexBounds& bounds);

struct StrokeGridIndex {
    static constexpr double kCellSize = 512;
    // A stroke covering more cells sits in `overflow`; a query covering more scans linearly.
    static constexpr double kMaxStrokeCells = 256;
    static constexpr double kMaxQueryCells = 4096;

    // The indexed list; the index lives in the list's render cache, so it never outlives it.
    const StrokeList* strokes = nullptr;
    // Gap between the keys of strokes entered one after the other.
    static constexpr std::uint64_t kKeyGap = std::uint64_t(1) << 32;

    // Cells hold stable per-stroke keys rather than list indices, so a replacement leaves
    // the strokes after it where they are. Keys ascend in list order; the pieces of a cut
    // stroke take keys inside its place.
    std::vector<std::uint64_t> keys;  // by stroke index
    // Cell key → keys of the strokes entered in that cell.
    std::unordered_map<std::int64_t, std::vector<std::uint64_t>> cells;
    // Strokes kept outside the grid (bounds not finite, inverted, too large or too far out);
    // every query checks them.
    std::vector<std::uint64_t> overflow;
    // Index bounds of every indexed stroke, by stroke index.
    std::vector<StrokeIndexBounds> bounds;
    // Per stroke index, the number of the last query that visited it.
    std::vector<std::uint32_t> stamps;
    std::uint32_t stamp = 0;
    // The list's structuralVersion at the last rebuild; −1 so the first query rebuilds.
    std::int64_t seenVersion = -1;
    // How many strokes, from index 0, are indexed.
    int indexedCount = 0;
    // Full rebuilds so far.
    std::uint64_t rebuilds = 0;
};

// The key of cell (cx, cy): each number offset by 2^25 and reduced to its low 26 bits, the
// column above the row. Cells more than 2^25 cells out share keys with others, which only
// adds candidates.
std::int64_t strokeGridCellKey(std::int64_t cx, std::int64_t cy);

// The index attached to `list`, created empty on the first call; it lives as long as the list.
StrokeGridIndex& strokeGridIndexFor(const StrokeList& list);
// The stroke index holding `key`, or −1.
int strokeIndexOfKey(const StrokeGridIndex& index, std::uint64_t key);
// Brings the index up to date with its list.
void syncStrokeGridIndex(StrokeGridIndex& index);
// The indices of the strokes whose index bounds overlap `rect` (board units), ascending. A
// rectangle that is not finite returns every stroke.
std::vector<int> queryStrokeIndices(StrokeGridIndex& index, const QRectF& rect);
// Those strokes themselves, in paint order.
std::vector<StrokePtr> queryStrokes(StrokeGridIndex& index, const QRectF& rect);

}  // namespace velnor
