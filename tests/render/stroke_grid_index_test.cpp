#include "render/stroke_grid_index.h"
#include "render/geometry.h"
#include "render/seeded_random.h"
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace velnor {
namespace {

using namespace velnor::test;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

StrokePtr stroke(const std::vector<P>& points, double width = 0,
                 StrokeStyle style = StrokeStyle::ballpoint) {
    return std::make_shared<const Stroke>(makeStroke(style, width, points));
}

// A stroke of width 0 (margin 8) whose index bounds are exactly these edges.
StrokePtr boxStroke(double left, double top, double right, double bottom) {
    return stroke({{left + 8, top + 8}, {right - 8, bottom - 8}});
}

// Written from the rule, not from the index: strict, and NaN never excludes.
bool greater(double a, double b) {
    return std::isnan(a) || std::isnan(b) || a > b;
}

std::vector<int> bruteForce(const StrokeList& list, const QRectF& r) {
    const bool rectFinite = std::isfinite(r.left()) && std::isfinite(r.top()) &&
                            std::isfinite(r.right()) && std::isfinite(r.bottom());
    std::vector<int> result;
    for (int i = 0; i < int(list.size()); ++i) {
        const StrokeIndexBounds b = strokeIndexBounds(*list.at(i));
        if (!rectFinite || (greater(r.right(), b.left) && greater(b.right, r.left()) &&
                            greater(r.bottom(), b.top) && greater(b.bottom, r.top()))) {
            result.push_back(i);
        }
    }
    return result;
}

int cellsHolding(const StrokeGridIndex& index, int i) {
    int n = 0;
    for (const auto& [key, strokes] : index.cells) {
        n += int(std::count(strokes.begin(), strokes.end(), index.keys[std::size_t(i)]));
    }
    return n;
}

bool inOverflow(const StrokeGridIndex& index, int i) {
    const std::uint64_t key = index.keys[std::size_t(i)];
    return std::find(index.overflow.begin(), index.overflow.end(), key) != index.overflow.end();
}

TEST(StrokeGridIndexTest, IndexBoundsGrowByTwiceTheDrawnWidthPlusEight) {
    const StrokePtr s = stroke({{100, 200}, {300, 50}}, 2, StrokeStyle::marker);
    const double margin = 2 * drawnWidth(2, StrokeStyle::marker) + 8;
    const StrokeIndexBounds b = strokeIndexBounds(*s);
    EXPECT_DOUBLE_EQ(b.left, 100 - margin);
    EXPECT_DOUBLE_EQ(b.top, 50 - margin);
    EXPECT_DOUBLE_EQ(b.right, 300 + margin);
    EXPECT_DOUBLE_EQ(b.bottom, 200 + margin);
}

TEST(StrokeGridIndexTest, RandomBoardsMatchBruteForce) {
    SeededRandom random(20261216);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * random.nextUnit(); };
    auto cellEdge = [&] { return 512 * std::floor(uniform(-12, 12)); };

    StrokeList list;
    for (int i = 0; i < 400; ++i) {
        switch (i % 4) {
            case 0:
            case 1: {
                const double cx = uniform(-6000, 6000), cy = uniform(-6000, 6000);
                std::vector<P> points;
                for (int k = int(uniform(1, 6)); k > 0; --k) {
                    points.push_back({cx + uniform(-600, 600), cy + uniform(-600, 600)});
                }
                const auto style = StrokeStyle(int(uniform(0, double(enumCount<StrokeStyle>()))));
                strokeListAdd(list, stroke(points, uniform(0, 20), style));
                break;
            }
            case 2: {  // bounds exactly on cell edges
                const double left = cellEdge(), top = cellEdge();
                strokeListAdd(list, boxStroke(left, top, left + 512 * std::floor(uniform(1, 4)),
                                              top + 512 * std::floor(uniform(1, 4))));
                break;
            }
            default: {  // wider than the cell limit, or thin and long
                const double x = uniform(-6000, 6000), y = uniform(-6000, 6000);
                strokeListAdd(list, stroke({{x, y}, {x + uniform(-20000, 20000), y + 30}}, 1));
                break;
            }
        }
    }
    // Out of the grid: far out, spanning everything, infinite, NaN width, inverted by a
    // negative width. In it: a NaN point (left out of the bounds), a cell key that wraps.
    for (const auto& s : {stroke({{1e300, 1e300}}), stroke({{-1e300, -1e300}, {1e300, 1e300}}),
                          stroke({{0, 0}, {kInf, 5}}), stroke({{10, 10}, {20, 20}}, kNan),
                          stroke({{100, 100}, {110, 110}}, -300), stroke({{kNan, kNan}, {40, 40}}),
                          stroke({{3e10, 0}})}) {
        strokeListAdd(list, s);
    }

    std::vector<QRectF> queries = {QRectF(1e300, 1e300, 1, 1),   QRectF(-1e300, 0, 2e300, 10),
                                   QRectF(kNan, 0, 10, 10),      QRectF(0, 0, kInf, 10),
                                   QRectF(-kInf, -kInf, 10, 10), QRectF(105, 105, -100, -100),
                                   QRectF(3e10, 0, 1, 1),        QRectF(0, 0, 0, 0)};
    for (int i = 0; i < 300; ++i) {
        const double x = i % 3 == 0 ? cellEdge() : uniform(-8000, 8000);
        const double y = i % 3 == 0 ? cellEdge() : uniform(-8000, 8000);
        const double w = i % 3 == 0 ? 512 * std::floor(uniform(0, 4)) : uniform(0, 3000);
        const double h = i % 10 == 0 ? uniform(30000, 60000) : uniform(0, 3000);
        queries.emplace_back(x, y, w, h);
    }

    StrokeGridIndex& index = strokeGridIndexFor(list);
    for (const QRectF& q : queries) {
        SCOPED_TRACE(::testing::Message()
                     << q.x() << "," << q.y() << " " << q.width() << "x" << q.height());
        EXPECT_EQ(queryStrokeIndices(index, q), bruteForce(list, q));
    }
    for (int i = 400; i < 407; ++i) {
        EXPECT_EQ(inOverflow(index, i), i < 405) << i;
    }
    for (const auto& [key, strokes] : index.cells) {
        EXPECT_LE(strokes.size(), list.size());
    }
}

TEST(StrokeGridIndexTest, ReplacementsAndRemovalsAreFollowedAndMatchBruteForce) {
    SeededRandom random(20261217);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * random.nextUnit(); };
    auto randomStroke = [&](double cx, double cy, double spread) -> StrokePtr {
        switch (int(uniform(0, 12))) {
            case 0:
                return stroke({{cx, cy}, {cx + uniform(-20000, 20000), cy + 30}}, 1);  // overflow
            case 1:
                return stroke({{kNan, kNan}, {cx, cy}});
            default: {
                std::vector<P> points;
                for (int k = int(uniform(1, 6)); k > 0; --k) {
                    points.push_back(
                        {cx + uniform(-spread, spread), cy + uniform(-spread, spread)});
                }
                return stroke(points, uniform(0, 20));
            }
        }
    };
    StrokeList list;
    for (int i = 0; i < 300; ++i) {
        strokeListAdd(list, randomStroke(uniform(-6000, 6000), uniform(-6000, 6000), 600));
    }
    StrokeGridIndex& index = strokeGridIndexFor(list);
    auto check = [&](int round) {
        for (int q = 0; q < 20; ++q) {
            const QRectF rect(uniform(-8000, 8000), uniform(-8000, 8000), uniform(0, 3000),
                              uniform(0, 3000));
            ASSERT_EQ(queryStrokeIndices(index, rect), bruteForce(list, rect)) << "round " << round;
        }
        const QRectF all(-1e6, -1e6, 2e6, 2e6);
        ASSERT_EQ(queryStrokeIndices(index, all), bruteForce(list, all)) << "round " << round;
    };
    check(-1);
    const std::uint64_t rebuilds = index.rebuilds;
    for (int round = 0; round < 200; ++round) {
        // A few replacements between queries, as one eraser move makes.
        for (int k = int(uniform(1, 4)); k > 0 && !list.isEmpty(); --k) {
            const auto at = qsizetype(uniform(0, double(list.size())));
            const QRectF b = strokeBounds(*list.at(at));
            QList<StrokePtr> pieces;
            for (int n = int(uniform(0, 4)); n > 0; --n) {
                pieces.append(randomStroke(b.center().x(), b.center().y(), 100));
            }
            strokeListReplace(list, at, pieces);
        }
        check(round);
    }
    EXPECT_EQ(index.rebuilds, rebuilds) << "replacements never rebuild";

    // Appends between replacements, then cutting one place until its keys run out: the
    // index falls back to a rebuild and stays right.
    strokeListAdd(list, randomStroke(0, 0, 100));
    strokeListReplace(list, 0, {randomStroke(0, 0, 100), randomStroke(0, 0, 100)});
    check(1000);
    for (int round = 0; round < 40; ++round) {
        strokeListReplace(list, 0,
                          {randomStroke(0, 0, 100), randomStroke(0, 0, 100),
                           randomStroke(0, 0, 100), randomStroke(0, 0, 100)});
        check(2000 + round);
    }
    EXPECT_GT(index.rebuilds, rebuilds);
}

TEST(StrokeGridIndexTest, StrokesBeyondTheCellLimitGoToOverflow) {
    struct Row {
        const char* name;
        double columns, rows;
        bool inGrid;
    };
    const Row rows[] = {
        {"16 x 16 is the limit", 16, 16, true},
        {"16 x 17", 16, 17, false},
        {"256 x 1", 256, 1, true},
        {"257 x 1", 257, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StrokeList list;
        strokeListAdd(list, boxStroke(0, 0, 512 * row.columns - 1, 512 * row.rows - 1));
        StrokeGridIndex& index = strokeGridIndexFor(list);
        EXPECT_EQ(queryStrokeIndices(index, QRectF(100, 100, 1, 1)), std::vector<int>{0});
        EXPECT_EQ(cellsHolding(index, 0), row.inGrid ? int(row.columns * row.rows) : 0);
        EXPECT_EQ(inOverflow(index, 0), !row.inGrid);
    }
}

TEST(StrokeGridIndexTest, QueriesBeyondTheCellLimitScanLinearly) {
    struct Row {
        const char* name;
        double columns, rows;
        bool usesGrid;
    };
    const Row rows[] = {
        {"64 x 64 is the limit", 64, 64, true},
        {"64 x 65", 64, 65, false},
        {"4096 x 1", 4096, 1, true},
        {"4097 x 1", 4097, 1, false},
    };
    StrokeList list;
    strokeListAdd(list, boxStroke(0, 0, 100, 100));
    strokeListAdd(list, boxStroke(-600, -600, -520, -520));
    StrokeGridIndex& index = strokeGridIndexFor(list);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::uint32_t before = index.stamp;
        EXPECT_EQ(
            queryStrokeIndices(index, QRectF(0, 0, 512 * row.columns - 1, 512 * row.rows - 1)),
            std::vector<int>{0});
        EXPECT_EQ(index.stamp != before, row.usesGrid);
    }
}

TEST(StrokeGridIndexTest, CellsOnBothSidesOfZero) {
    StrokeList list;
    strokeListAdd(list, boxStroke(-10, 100, 10, 120));
    StrokeGridIndex& index = strokeGridIndexFor(list);
    syncStrokeGridIndex(index);
    ASSERT_EQ(index.cells.size(), 2u);
    EXPECT_EQ(index.cells.count(strokeGridCellKey(-1, 0)), 1u);
    EXPECT_EQ(index.cells.count(strokeGridCellKey(0, 0)), 1u);
    EXPECT_EQ(queryStrokeIndices(index, QRectF(-20, 110, 15, 1)), std::vector<int>{0});
}

TEST(StrokeGridIndexTest, OverlapIsStrict) {
    struct Row {
        const char* name;
        QRectF rect;
        bool returned;
    };
    // The stroke's index bounds are (0, 0) - (100, 100); the cell edge at 512 is crossed too.
    const Row rows[] = {
        {"touches the right edge", QRectF(100, 10, 50, 10), false},
        {"touches the left edge", QRectF(-50, 10, 50, 10), false},
        {"touches the bottom edge", QRectF(10, 100, 10, 600), false},
        {"touches a corner", QRectF(100, 100, 10, 10), false},
        {"overlaps by a little", QRectF(99.5, 10, 50, 10), true},
        {"zero size inside", QRectF(50, 50, 0, 0), true},
        {"contains it", QRectF(-1, -1, 102, 102), true},
    };
    StrokeList list;
    strokeListAdd(list, boxStroke(0, 0, 100, 100));
    StrokeGridIndex& index = strokeGridIndexFor(list);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(queryStrokeIndices(index, row.rect).size(), row.returned ? 1u : 0u);
    }
}

TEST(StrokeGridIndexTest, AppendsIndexOnlyTheTailAndOtherChangesRebuild) {
    StrokeList list;
    for (int i = 0; i < 3; ++i) {
        strokeListAdd(list, boxStroke(600 * i, 0, 600 * i + 100, 100));
    }
    StrokeGridIndex& index = strokeGridIndexFor(list);
    const QRectF all(-10000, -10000, 20000, 20000);
    ASSERT_EQ(queryStrokeIndices(index, all), (std::vector<int>{0, 1, 2}));
    const std::int64_t version = index.seenVersion;
    EXPECT_EQ(version, std::int64_t(list.structuralVersion()));

    // Moving stroke 0's cached bounds shows whether it is indexed again.
    list.at(0)->cachedBounds = QRectF(5000, 5000, 10, 10);
    const StrokePtr appended = boxStroke(0, 2000, 100, 2100);
    strokeListAdd(list, appended);
    EXPECT_EQ(queryStrokes(index, QRectF(0, 1900, 10, 300)), std::vector<StrokePtr>{appended});
    EXPECT_EQ(index.seenVersion, version);
    EXPECT_EQ(index.indexedCount, 4);
    EXPECT_EQ(index.bounds[0].left, 0);

    strokeListSet(list, 1, boxStroke(600, 0, 700, 100));
    EXPECT_EQ(queryStrokeIndices(index, QRectF(5000, 5000, 5, 5)), std::vector<int>{0});
    EXPECT_EQ(index.seenVersion, std::int64_t(list.structuralVersion()));
    EXPECT_NE(index.seenVersion, version);

    strokeListRemoveAt(list, 0);
    EXPECT_EQ(queryStrokeIndices(index, QRectF(5000, 5000, 5, 5)), std::vector<int>{});
    EXPECT_EQ(queryStrokes(index, all),
              std::vector<StrokePtr>(list.items().begin(), list.items().end()));
    EXPECT_EQ(index.indexedCount, 3);
}

TEST(StrokeGridIndexTest, AShorterListRebuildsEvenAtTheSameVersion) {
    StrokeList longer, shorter;
    for (int i = 0; i < 5; ++i) {
        strokeListAdd(longer, boxStroke(0, 0, 100, 100));
    }
    strokeListAdd(shorter, boxStroke(0, 0, 100, 100));
    StrokeGridIndex index;
    index.strokes = &longer;
    ASSERT_EQ(queryStrokeIndices(index, QRectF(10, 10, 1, 1)).size(), 5u);
    index.strokes = &shorter;
    EXPECT_EQ(queryStrokes(index, QRectF(10, 10, 1, 1)), std::vector<StrokePtr>{shorter.at(0)});
}

TEST(StrokeGridIndexTest, EmptyListReturnsNothing) {
    StrokeList list;
    StrokeGridIndex& index = strokeGridIndexFor(list);
    for (const QRectF& r : {QRectF(0, 0, 10, 10), QRectF(kNan, 0, 1, 1), QRectF(0, 0, kInf, 1)}) {
        EXPECT_TRUE(queryStrokeIndices(index, r).empty());
    }
}

TEST(StrokeGridIndexTest, IndexIsAttachedToItsList) {
    StrokeList a, b;
    EXPECT_EQ(&strokeGridIndexFor(a), &strokeGridIndexFor(a));
    EXPECT_NE(&strokeGridIndexFor(a), &strokeGridIndexFor(b));
    EXPECT_EQ(strokeGridIndexFor(a).strokes, &a);
}

TEST(StrokeGridIndexTest, FarCellsSharingAKeyOnlyAddCandidates) {
    constexpr std::int64_t far = (std::int64_t(1) << 26) - 1;
    EXPECT_EQ(strokeGridCellKey(-1, 0), strokeGridCellKey(far, 0));
    StrokeList list;
    strokeListAdd(list, boxStroke(512.0 * far + 100, 100, 512.0 * far + 200, 200));
    StrokeGridIndex& index = strokeGridIndexFor(list);
    EXPECT_TRUE(queryStrokeIndices(index, QRectF(-400, 150, 10, 10)).empty());
    EXPECT_EQ(index.stamps[0], index.stamp);  // visited as a candidate, rejected by bounds
    EXPECT_EQ(queryStrokeIndices(index, QRectF(512.0 * far + 150, 150, 1, 1)), std::vector<int>{0});
}

TEST(StrokeGridIndexTest, StampWrapDoesNotHideStrokes) {
    StrokeList list;
    strokeListAdd(list, boxStroke(0, 0, 100, 100));
    strokeListAdd(list, boxStroke(1000, 0, 1600, 100));  // in two cells
    StrokeGridIndex& index = strokeGridIndexFor(list);
    ASSERT_EQ(queryStrokeIndices(index, QRectF(10, 10, 1, 1)), std::vector<int>{0});
    index.stamp = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(queryStrokeIndices(index, QRectF(0, 0, 2000, 50)), (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace velnor
