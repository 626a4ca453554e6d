#include "render/stroke_grid_index.h"

#include "model/enums.h"
#include "render/geometry.h"
#include "render/stroke_painting.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace velnor {

namespace {

// Cell numbers up to 2^53 are exact in double, so counts and conversions to int64 are sound;
// anything further out is kept out of the grid.
constexpr double kMaxCellNumber = 9007199254740992.0;

struct CellRange {
    std::int64_t x0, x1, y0, y1;
};

bool finite(double left, double top, double right, double bottom) {
    return std::isfinite(left) && std::isfinite(top) && std::isfinite(right) &&
           std::isfinite(bottom);
}

// The cells covered by finite edges, or nothing when they are more than `maxCells`, inverted
// or too far out to number. Counted in double: floor(v / 512) of a huge coordinate does not
// fit an integer.
std::optional<CellRange> cellRange(double left, double top, double right, double bottom,
                                   double maxCells) {
    const double x0 = std::floor(left / StrokeGridIndex::kCellSize);
    const double x1 = std::floor(right / StrokeGridIndex::kCellSize);
    const double y0 = std::floor(top / StrokeGridIndex::kCellSize);
    const double y1 = std::floor(bottom / StrokeGridIndex::kCellSize);
    for (double c : {x0, x1, y0, y1}) {
        if (!(std::abs(c) <= kMaxCellNumber)) {
            return std::nullopt;
        }
    }
    const double columns = x1 - x0 + 1;
    const double rows = y1 - y0 + 1;
    // Inverted edges cover no cell, yet the overlap test may still accept them.
    if (columns < 1 || rows < 1 || columns * rows > maxCells) {
        return std::nullopt;
    }
    return CellRange{std::int64_t(x0), std::int64_t(x1), std::int64_t(y0), std::int64_t(y1)};
}

std::optional<CellRange> strokeCells(const StrokeIndexBounds& b) {
    return finite(b.left, b.top, b.right, b.bottom)
               ? cellRange(b.left, b.top, b.right, b.bottom, StrokeGridIndex::kMaxStrokeCells)
               : std::nullopt;
}

void enterCells(StrokeGridIndex& index, const StrokeIndexBounds& b, std::uint64_t key) {
    const auto range = strokeCells(b);
    if (!range) {
        index.overflow.push_back(key);
        return;
    }
    for (std::int64_t cx = range->x0; cx <= range->x1; ++cx) {
        for (std::int64_t cy = range->y0; cy <= range->y1; ++cy) {
            index.cells[strokeGridCellKey(cx, cy)].push_back(key);
        }
    }
}

void eraseKey(std::vector<std::uint64_t>& keys, std::uint64_t key) {
    const auto at = std::find(keys.begin(), keys.end(), key);
    if (at != keys.end()) {
        *at = keys.back();
        keys.pop_back();
    }
}

// Takes the stroke at position i out of its cells; its bounds and key stay.
void leaveCells(StrokeGridIndex& index, int i) {
    const std::uint64_t key = index.keys[std::size_t(i)];
    const auto range = strokeCells(index.bounds[std::size_t(i)]);
    if (!range) {
        eraseKey(index.overflow, key);
        return;
    }
    for (std::int64_t cx = range->x0; cx <= range->x1; ++cx) {
        for (std::int64_t cy = range->y0; cy <= range->y1; ++cy) {
            const auto cell = index.cells.find(strokeGridCellKey(cx, cy));
            if (cell != index.cells.end()) {
                eraseKey(cell->second, key);
                if (cell->second.empty()) {
                    index.cells.erase(cell);
                }
            }
        }
    }
}

void appendUpTo(StrokeGridIndex& index, int length) {
    for (int i = index.indexedCount; i < length; ++i) {
        const std::uint64_t key = index.keys.empty() ? StrokeGridIndex::kKeyGap
                                                     : index.keys.back() + StrokeGridIndex::kKeyGap;
        const StrokeIndexBounds b = strokeIndexBounds(*index.strokes->at(i));
        index.bounds.push_back(b);
        index.keys.push_back(key);
        enterCells(index, b, key);
    }
    index.indexedCount = std::max(index.indexedCount, length);
}

// Follows one logged replacement; false when it does not start from what is indexed (strokes
// appended in between are known only by their place now) or the keys leave no room. The
// vectors move once per replacement, not once per piece.
bool followEdit(StrokeGridIndex& index, const StrokeListEdit& edit) {
    if (edit.sizeBefore != index.indexedCount || edit.index >= edit.sizeBefore) {
        return false;
    }
    const qsizetype inserted = edit.inserted.size();
    const auto i = std::size_t(edit.index);
    const std::uint64_t key = index.keys[i];
    const std::uint64_t next =
        i + 1 < index.keys.size() ? index.keys[i + 1] : key + StrokeGridIndex::kKeyGap;
    const std::uint64_t step = (next - key) / std::uint64_t(std::max<qsizetype>(inserted, 1));
    if (inserted > 0 && step == 0) {
        return false;
    }
    leaveCells(index, int(i));
    if (inserted == 0) {
        index.bounds.erase(index.bounds.begin() + std::ptrdiff_t(i));
        index.keys.erase(index.keys.begin() + std::ptrdiff_t(i));
    } else {
        const auto more = std::size_t(inserted - 1);
        index.bounds.insert(index.bounds.begin() + std::ptrdiff_t(i) + 1, more, {});
        index.keys.insert(index.keys.begin() + std::ptrdiff_t(i) + 1, more, 0);
        for (std::size_t k = 0; k < std::size_t(inserted); ++k) {
            const StrokeIndexBounds b = strokeIndexBounds(*edit.inserted[qsizetype(k)]);
            index.bounds[i + k] = b;
            index.keys[i + k] = key + k * step;
            enterCells(index, b, index.keys[i + k]);
        }
    }
    index.indexedCount += int(inserted) - 1;
    return true;
}

void rebuild(StrokeGridIndex& index, std::int64_t version) {
    index.cells.clear();
    index.overflow.clear();
    index.bounds.clear();
    index.keys.clear();
    index.indexedCount = 0;
    index.seenVersion = version;
    ++index.rebuilds;
}

}  // namespace

double strokePaintMargin(const Stroke& stroke) {
    return 2 * drawnWidth(stroke.width, stroke.style) + 8;
}

StrokeIndexBounds strokeIndexBounds(const Stroke& stroke) {
    const QRectF b = strokeBounds(stroke);
    const double margin = strokePaintMargin(stroke);
    return {b.left() - margin, b.top() - margin, b.right() + margin, b.bottom() + margin};
}

bool indexBoundsOverlap(const QRectF& rect, const StrokeIndexBounds& bounds) {
    return !(rect.right() <= bounds.left) && !(bounds.right <= rect.left()) &&
           !(rect.bottom() <= bounds.top) && !(bounds.bottom <= rect.top());
}

std::int64_t strokeGridCellKey(std::int64_t cx, std::int64_t cy) {
    constexpr std::int64_t offset = std::int64_t(1) << 25;
    constexpr std::int64_t mask = 0x3FFFFFF;
    return ((cx + offset) & mask) * (std::int64_t(1) << 26) + ((cy + offset) & mask);
}

StrokeGridIndex& strokeGridIndexFor(const StrokeList& list) {
    auto& slot = strokeListCachesOf(list).strokeIndex;
    if (!slot) {
        slot = std::make_shared<StrokeGridIndex>();
        slot->strokes = &list;
    }
    return *slot;
}

int strokeIndexOfKey(const StrokeGridIndex& index, std::uint64_t key) {
    const auto at = std::lower_bound(index.keys.begin(), index.keys.end(), key);
    return at != index.keys.end() && *at == key ? int(at - index.keys.begin()) : -1;
}

void syncStrokeGridIndex(StrokeGridIndex& index) {
    if (!index.strokes) {
        return;
    }
    const StrokeList& list = *index.strokes;
    const auto version = std::int64_t(list.structuralVersion());
    const int length = int(list.size());
    if (index.seenVersion != version) {
        bool followed = false;
        if (index.seenVersion >= 0) {
            if (const auto edits = list.editsSince(std::uint64_t(index.seenVersion))) {
                followed = true;
                for (const StrokeListEdit* edit : *edits) {
                    if (!followEdit(index, *edit)) {
                        followed = false;
                        break;
                    }
                }
            }
        }
        if (followed) {
            index.seenVersion = version;
        } else {
            rebuild(index, version);
        }
    }
    if (length < index.indexedCount) {
        rebuild(index, version);
    }
    appendUpTo(index, length);
}

std::vector<int> queryStrokeIndices(StrokeGridIndex& index, const QRectF& rect) {
    syncStrokeGridIndex(index);
    std::vector<int> result;
    const int count = index.indexedCount;
    if (count == 0) {
        return result;
    }
    const double left = rect.left(), top = rect.top(), right = rect.right(), bottom = rect.bottom();
    const bool isFinite = finite(left, top, right, bottom);
    const auto range = isFinite
                           ? cellRange(left, top, right, bottom, StrokeGridIndex::kMaxQueryCells)
                           : std::nullopt;
    if (!range) {
        for (int i = 0; i < count; ++i) {
            if (!isFinite || indexBoundsOverlap(rect, index.bounds[std::size_t(i)])) {
                result.push_back(i);
            }
        }
        return result;
    }

    if (index.stamps.size() < std::size_t(count)) {
        index.stamps.assign(std::size_t(count) + std::size_t(count) / 2 + 16, 0);
        index.stamp = 0;
    }
    // A wrapped stamp would match entries of an old query and hide their strokes.
    if (index.stamp == std::numeric_limits<std::uint32_t>::max()) {
        std::fill(index.stamps.begin(), index.stamps.end(), 0);
        index.stamp = 0;
    }
    const std::uint32_t stamp = ++index.stamp;
    auto visit = [&](int i) {
        auto& seen = index.stamps[std::size_t(i)];
        if (seen == stamp) {
            return;
        }
        seen = stamp;
        if (indexBoundsOverlap(rect, index.bounds[std::size_t(i)])) {
            result.push_back(i);
        }
    };
    for (std::int64_t cx = range->x0; cx <= range->x1; ++cx) {
        for (std::int64_t cy = range->y0; cy <= range->y1; ++cy) {
            const auto cell = index.cells.find(strokeGridCellKey(cx, cy));
            if (cell == index.cells.end()) {
                continue;
            }
            for (std::uint64_t key : cell->second) {
                visit(strokeIndexOfKey(index, key));
            }
        }
    }
    for (std::uint64_t key : index.overflow) {
        visit(strokeIndexOfKey(index, key));
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<StrokePtr> queryStrokes(StrokeGridIndex& index, const QRectF& rect) {
    const std::vector<int> indices = queryStrokeIndices(index, rect);
    std::vector<StrokePtr> strokes;
    strokes.reserve(indices.size());
    for (int i : indices) {
        strokes.push_back(index.strokes->at(i));
    }
    return strokes;
}

}  // namespace velnor
