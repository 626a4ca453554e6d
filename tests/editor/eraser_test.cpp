/*
 * Runs the eraser through whole pointer passes and checks the strokes, undo steps and change
 * notices they leave behind. A pass starts with a press, which keeps a copy of the page's strokes,
 * cuts as the pointer moves and becomes at most one undo step when it ends. EraserTest calls the
 * controller's pointer handlers directly on a clock set by hand, while EraserRouterTest sends
 * device events, so that tool switches and interrupted gestures are covered too. Both load their
 * page before the first press. Straight strokes with points one unit apart let the ends of a cut
 * be worked out by hand.
 */
#include "editor/board_controller.h"
#include "editor/eraser_tool.h"
#include "model/elements.h"
#include "render/stroke_grid_index.h"

#include "support/editor_fixture.h"
#include "support/pointer_script.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velnor {
namespace {

// A horizontal stroke of `points` points one unit apart from (x0, y).
std::shared_ptr<Stroke> line(const char* id, double x0, double y, int points, double width = 4,
                             StrokeStyle style = StrokeStyle::fountain) {
    // With one unit between points, 301 points from x0 = 0 end at x = 300, and the place of a
    // point in the list is its distance from the start.
    auto s = test::stroke(id);
    s->width = width;
    s->style = style;
    for (int i = 0; i < points; ++i) {
        s->points.append(StrokePoint{x0 + i, y, 0.5});
    }
    return s;
}

// Holds one page of strokes under the eraser tool. The tests choose between fixed and changing
// radius themselves, since the place of a cut can be foretold only with the fixed one.
class EraserTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    EraserTest() {
        clock_.setMicros(1'700'000'000'000'000);
        controller_.setViewport(QSizeF(1000, 800));
        controller_.setTool(BoardTool::eraser);
        // Counts the notices of changed content, so that a test can tell a pass that changed the
        // page from one that did not.
        QObject::connect(&controller_.contentEdits(), &Notifier::changed, [this] { ++saves_; });
    }
    void setStrokes(QList<StrokePtr> strokes, QList<ElementPtr> elements = {}) {
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage(std::move(strokes), std::move(elements)));
        controller_.replacePages(std::move(pages), 0);
        // Zeroed after the page is loaded, so that notices raised by the loading are not taken for
        // the eraser's.
        saves_ = 0;
    }
    EraserTool& eraser() { return controller_.eraser(); }
    // A reference to the live list, which changes with the next cut or undo; a test that needs an
    // earlier state has to copy it.
    const QList<StrokePtr>& strokes() { return controller_.currentPageStrokes().items(); }
    QStringList ids() {
        QStringList out;
        for (const StrokePtr& s : strokes()) {
            out << s->id;
        }
        return out;
    }
    // A press and release on one spot are a complete pass, so the cut happens without any move.
    void tap(QPointF at) {
        controller_.handlePointerDown(at, 1.0);
        controller_.handlePointerUp();
    }

    int saves_ = 0;
};

TEST_F(EraserTest, ATapCutsAGapOfTheReachAndLeavesTwoFlatPiecesWithWidths) {
    // The radius is then fixed at 18. With half of the stroke's width of 4 added, the reach is 20,
    // and a tap at 150 leaves ends at 130 and 170.
    eraser().eraserDynamicSize = false;
    setStrokes({line("1700", 0, 50, 301)});
    tap({150, 50});

    ASSERT_EQ(strokes().size(), 2);
    const Stroke& first = *strokes()[0];
    const Stroke& second = *strokes()[1];
    EXPECT_NEAR(first.points.last().x, 130, 1e-6);
    EXPECT_NEAR(second.points.first().x, 170, 1e-6);
    EXPECT_NEAR(first.points.first().x, 0, 1e-9);
    EXPECT_NEAR(second.points.last().x, 300, 1e-9);
    // A piece's id is the source id, the cut time and the piece's number, joined by underscores.
    // The two pieces of one cut differ only in the last part.
    const QStringList parts = first.id.split(u'_');
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], "1700");
    EXPECT_EQ(parts[2], "0");
    EXPECT_EQ(second.id, parts[0] + "_" + parts[1] + "_1");
    EXPECT_TRUE(first.ce);
    EXPECT_FALSE(first.cs);
    EXPECT_TRUE(second.cs);
    EXPECT_FALSE(second.ce);
    for (const Stroke* piece : {&first, &second}) {
        EXPECT_TRUE(piece->flat);
        EXPECT_FALSE(piece->locked);
        EXPECT_EQ(piece->width, 4);
        EXPECT_EQ(piece->style, StrokeStyle::fountain);
        for (const StrokePoint& p : piece->points) {
            ASSERT_TRUE(p.hasWidth());
        }
    }

    // A piece of a piece takes the source id up to its first "_", with a later cut time.
    tap({250, 50});
    // The tap at 250 reaches from 230 to 270 and cuts only the right piece. The page now holds 0
    // to 130, 170 to 230 and 270 to 300, with the new pieces in the place of their source.
    ASSERT_EQ(strokes().size(), 3);
    const QStringList again = strokes()[1]->id.split(u'_');
    EXPECT_EQ(again[0], "1700");
    // The test does not advance clock_ between the taps, yet the time part must grow; otherwise
    // the new pieces could share an id with the earlier ones.
    EXPECT_GT(again[1].toLongLong(), parts[1].toLongLong());
    EXPECT_TRUE(strokes()[1]->cs) << "keeps the cut it began on";
    EXPECT_TRUE(strokes()[1]->ce);
    EXPECT_FALSE(strokes()[2]->ce);
}

TEST_F(EraserTest, RadiusFollowsSpeedAndPressureOrStaysFixed) {
    setStrokes({});
    controller_.handlePointerDown({500, 500}, 0.0);
    EXPECT_NEAR(controller_.paint().currentEraserRadius, 5.04, 1e-9);
    clock_.advanceMicros(1000);
    controller_.handlePointerMove({503, 500}, 0.0);
    // Three units in a millisecond raise the radius through speed alone, as the pressure is zero.
    // Going from 5.04 to 7.4258 is 45 % of the way to a target of about 10.34.
    EXPECT_NEAR(controller_.paint().currentEraserRadius, 7.4258, 1e-3);
    controller_.handlePointerUp();

    // With full pressure the target is S; each step moves 45 % of the way to it.
    controller_.setPointerHasPressure(true);
    controller_.handlePointerDown({500, 500}, 1.0);
    // Starts from 5.04 again and not from the 7.4258 at which the last pass ended: 5.04 + 12.96 *
    // 0.45 = 10.872. The move below then gives 10.872 + 7.128 * 0.45 = 14.0796.
    const double afterPress = 5.04 + (18 - 5.04) * 0.45;
    EXPECT_NEAR(controller_.paint().currentEraserRadius, afterPress, 1e-9);
    clock_.advanceMicros(100'000);
    controller_.handlePointerMove({500, 501}, 1.0);
    EXPECT_NEAR(controller_.paint().currentEraserRadius, afterPress + (18 - afterPress) * 0.45,
                1e-9);
    controller_.handlePointerUp();

    eraser().eraserDynamicSize = false;
    controller_.handlePointerDown({500, 500}, 1.0);
    // Quick moves under changing pressure would alter a dynamic radius at once. Each round checks
    // the radius before its move, so the check after the loop covers the last one.
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(controller_.paint().currentEraserRadius, 18);
        clock_.advanceMicros(1000);
        controller_.handlePointerMove({500.0 + 10 * i, 500}, 0.2 * i);
    }
    EXPECT_EQ(controller_.paint().currentEraserRadius, 18);
    controller_.handlePointerUp();

    eraser().eraserDynamicSize = true;
    controller_.hoverAt({10, 10}, false);
    // Hovering without a press shows 11.52, halfway between 5.04 and 18.
    EXPECT_NEAR(controller_.paint().currentEraserRadius, 11.52, 1e-9);
}

TEST_F(EraserTest, WhatIsErasedInEachModeAndWhatIsNever) {
    // An empty prepare or setLayers is skipped. A cut stroke is expected as its stem twice, one
    // for each piece, and a stroke erased whole as an empty list.
    struct Case {
        const char* name;
        bool whole;
        std::function<void(Stroke&)> prepare;
        std::function<void()> setLayers;
        QStringList expected;  // ids, or their stems for pieces
    };
    const Case cases[] = {
        {"cutting", false, {}, {}, {"s", "s"}},
        {"whole strokes", true, {}, {}, {}},
        {"locked stroke", false, [](Stroke& s) { s.locked = true; }, {}, {"s"}},
        {"locked stroke, whole", true, [](Stroke& s) { s.locked = true; }, {}, {"s"}},
        {"hidden layer",
         false,
         [](Stroke& s) { s.ly = 2; },
         [this] { controller_.setLayerHidden(2, true); },
         {"s"}},
        {"locked layer, whole",
         true,
         [](Stroke& s) { s.ly = 3; },
         [this] { controller_.setLayerLocked(3, true); },
         {"s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = line("s", 0, 50, 301);
        if (c.prepare) {
            c.prepare(*s);
        }
        setStrokes({s});
        if (c.setLayers) {
            c.setLayers();
        }
        eraser().eraseWholeStrokes = c.whole;
        tap({150, 50});
        QStringList stems;
        for (const QString& id : ids()) {
            // Keeps what stands before the first underscore. An uncut id has none and comes
            // through whole, so pieces and untouched strokes compare in the same way.
            stems << id.section(u'_', 0, 0);
        }
        EXPECT_EQ(stems, c.expected);
        // The controller serves all cases of the loop, so the layers are put back; a layer left
        // hidden or locked would carry over into the next case.
        controller_.setLayerHidden(2, false);
        controller_.setLayerLocked(3, false);
    }
}

TEST_F(EraserTest, DotsAndShortPiecesDisappear) {
    auto dot = test::stroke("dot");
    dot->points = {StrokePoint{100, 100, 0.5}};
    auto far = test::stroke("far");
    far->points = {StrokePoint{400, 400, 0.5}};
    // Width 40: the piece left past the gap is 5 units long, less than a quarter of 40.
    auto wide = line("wide", 200, 100, 49, 40, StrokeStyle::ballpoint);
    // The dot at 100 lies 10 units from the first tap. The wide stroke runs from 200 to 248,
    // beyond that tap's reach, and the far dot is out of reach of both.
    setStrokes({dot, far, wide});
    eraser().eraserDynamicSize = false;
    tap({110, 100});
    // The reach is 18 + 20 = 38, so the gap runs from 167 to 243. Nothing is left before it, and
    // the 5 units after it are below the limit of 10.
    tap({205, 100});
    EXPECT_EQ(ids().size(), 1);
    // Reading through value gives an empty string if nothing is left, so a failure of the check
    // above does not turn into a read out of range.
    EXPECT_EQ(ids().value(0), "far");
}

TEST_F(EraserTest, APassIsOneUndoStepAndAPassThatErasedNothingLeavesNoTrace) {
    // The lists hold pointers, so comparing with this one later shows that undo puts back the very
    // same strokes and not equal copies.
    const QList<StrokePtr> before = {line("a", 0, 50, 301), line("b", 0, 100, 301)};
    setStrokes(before);
    eraser().eraserDynamicSize = false;

    // The whole pass stays far from both strokes, so its release must record nothing.
    controller_.handlePointerDown({500, 500}, 1.0);
    controller_.handlePointerMove({520, 500}, 1.0);
    controller_.handlePointerUp();
    EXPECT_FALSE(controller_.canUndo());
    EXPECT_EQ(eraser().erasePassCount, 0);
    EXPECT_EQ(saves_, 0);

    // The press is 30 units above the nearest stroke and the reach is 20, so it starts the pass
    // without cutting anything.
    controller_.handlePointerDown({150, 20}, 1.0);
    const QList<StrokePtr> copy = *eraser().strokesBeforeErase;
    // Passes over the strokes at 50 and 100 in one pass. Both are cut in two, which makes four
    // strokes but a single undo step.
    for (double y = 30; y <= 130; y += 5) {
        controller_.handlePointerMove({150, y}, 1.0);
    }
    EXPECT_EQ(*eraser().strokesBeforeErase, before) << "the copy stays as the press saw it";
    controller_.handlePointerUp();
    EXPECT_EQ(strokes().size(), 4);
    // A copy, because undo changes the list that strokes() refers to. The redo must then return
    // these same pieces and not cut anew.
    const QList<StrokePtr> after = strokes();
    EXPECT_EQ(controller_.undoDepth(), 1);
    EXPECT_EQ(eraser().erasePassCount, 1);
    EXPECT_GE(saves_, 1);

    controller_.undo();
    EXPECT_EQ(strokes(), before);
    controller_.redo();
    EXPECT_EQ(strokes(), after);
}

TEST_F(EraserTest, ASecondPressMidPassCommitsWhatWasErasedAsOneStep) {
    const QList<StrokePtr> before = {line("a", 0, 50, 301)};
    setStrokes(before);
    eraser().eraserDynamicSize = false;
    // The press alone cuts the stroke, so there is something to commit when the second press
    // arrives.
    controller_.handlePointerDown({150, 50}, 1.0);
    ASSERT_EQ(strokes().size(), 2);
    // A mouse press on empty board while the pass runs; the rest of it erases nothing.
    controller_.handlePointerDown({700, 700}, 1.0);
    controller_.handlePointerMove({710, 700}, 1.0);
    controller_.handlePointerUp();
    // The step comes from the cut before the second press. Had that press simply started afresh,
    // the cut would be on the page with no way to undo it.
    EXPECT_EQ(controller_.undoDepth(), 1);
    EXPECT_GE(saves_, 1);
    controller_.undo();
    EXPECT_EQ(strokes(), before);
}

TEST_F(EraserTest, ADamagedStrokeWithPointsFarApartIsErasedNextToAtOnce) {
    auto huge = test::stroke("huge");
    // Two billion units between two points, resampled finely, would give a huge list, so the
    // number of points has to be limited. The third point is not a number and must not reach any
    // piece.
    huge->points = {StrokePoint{-1e9, 60, 0.5}, StrokePoint{1e9, 60, 0.5},
                    StrokePoint{NAN, NAN, 0.5}};
    setStrokes({huge});
    eraser().eraserDynamicSize = false;
    // Between two of the resampled points, which lie about 488,000 units apart.
    tap({250000, 50});
    // The tap is 10 units from the line but far from both neighbouring points, so it erases only
    // if distance is measured to the stretch between them.
    EXPECT_EQ(eraser().erasePassCount, 1);
    qsizetype points = 0;
    for (const StrokePtr& s : strokes()) {
        points += s->points.size();
        for (const StrokePoint& p : s->points) {
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        }
    }
    // The limit holds for all pieces together, with 16 points to spare, so cutting must not
    // resample each piece up to the limit again.
    EXPECT_LE(points, kMaxDensifyPoints + 16);
    EXPECT_LE(densifyStroke(*huge).size(), kMaxDensifyPoints + 16);
}

TEST_F(EraserTest, CutsFollowTheGridIndexWithoutRebuilding) {
    QList<StrokePtr> many;
    // Fifty strokes over many cells of the grid: enough to show a rebuild, small enough for a
    // busy machine under a sanitizer.
    for (int i = 0; i < 50; ++i) {
        many.append(line(QByteArray::number(i).constData(), 0, 10.0 * i, 301, 2));
    }
    setStrokes(many);
    eraser().eraserDynamicSize = false;
    StrokeGridIndex& index = strokeGridIndexFor(controller_.currentPageStrokes());
    // Makes sure the index is in use before its count is read, so that a build on the first query
    // is not blamed on the pass.
    queryStrokeIndices(index, QRectF(0, 0, 1, 1));
    const std::uint64_t rebuilds = index.rebuilds;
    controller_.handlePointerDown({150, 0}, 1.0);
    // Moves of 4 units with a reach of 19 leave no stroke out. Each of the fifty is cut from 131
    // to 169, which gives the hundred pieces checked below.
    for (double y = 0; y <= 500; y += 4) {
        controller_.handlePointerMove({150, y}, 1.0);
    }
    controller_.handlePointerUp();
    EXPECT_EQ(strokes().size(), 100);
    EXPECT_EQ(index.rebuilds, rebuilds);
    // The areas lie over the left pieces, inside the gap and around the whole page, so both the
    // added pieces and the removed middle are looked for.
    for (const QRectF& q :
         {QRectF(0, 0, 100, 100), QRectF(140, 100, 20, 300), QRectF(-1000, -1000, 5000, 5000)}) {
        std::vector<int> brute;
        // Goes through every stroke with the same overlap test. Its indices rise without repeats,
        // so the query has to return them in that order as well.
        for (int i = 0; i < int(strokes().size()); ++i) {
            if (indexBoundsOverlap(q, strokeIndexBounds(*strokes()[i]))) {
                brute.push_back(i);
            }
        }
        EXPECT_EQ(queryStrokeIndices(index, q), brute);
    }
}

class EraserRouterTest : public ::testing::Test, protected test::InputRig {
protected:
    // The stroke runs from 0 to 600 at height 50 and so crosses the picture that begins at 400.
    // The other tests cut near 150, well away from the picture.
    EraserRouterTest() {
        controller_.setViewport(QSizeF(1000, 800));
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage(
            {line("a", 0, 50, 601)}, {std::make_shared<ImageElement>(
                                         QStringLiteral("p"), 400, 0, 200, 200,
                                         QStringLiteral("a.png"), QString(), 10, 10, false, 0)}));
        controller_.replacePages(std::move(pages), 0);
        controller_.eraser().eraserDynamicSize = false;
    }
};

TEST_F(EraserRouterTest, ThePensEraserEndErasesAndGivesThePenBack) {
    // No test step selects the eraser here; the pen's eraser end alone makes this pass erase, and
    // the pen must be the current tool after the release.
    run({{test::Step::down, PointerDevice::penEraser, 1, {150, 50}, 0.5},
         {test::Step::move, PointerDevice::penEraser, 1, {160, 50}, 0.5},
         {test::Step::up, PointerDevice::penEraser, 1, {160, 50}, 0.5}});
    // In this fixture strokes() gives the number of strokes. The cuts at 150 and 160 run together
    // into one gap from 130 to 180.
    EXPECT_EQ(strokes(), 2);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pen);
    EXPECT_EQ(controller_.undoDepth(), 1);
}

TEST_F(EraserRouterTest, ASecondFingerEndsThePassAsARelease) {
    controller_.setTool(BoardTool::eraser);
    // The script contains no release, so the second finger's press is what ends the pass and
    // records its step.
    run({test::finger(test::Step::down, 1, {150, 50}), test::finger(test::Step::move, 1, {155, 50}),
         test::finger(test::Step::down, 2, {600, 600})});
    EXPECT_FALSE(controller_.eraser().erasing);
    EXPECT_EQ(strokes(), 2);
    EXPECT_EQ(controller_.undoDepth(), 1);
}

TEST_F(EraserRouterTest, ALongPressOnAPictureDuringAPassPutsTheStrokesBack) {
    controller_.setTool(BoardTool::eraser);
    // A copy of the list as it was before the press, to be compared after the pass has been called
    // off.
    const QList<StrokePtr> before = controller_.currentPageStrokes().items();
    run({{test::Step::down, PointerDevice::mouse, 1, {405, 50}, 1.0},
         {test::Step::move, PointerDevice::mouse, 1, {407, 50}, 1.0}});
    // Stops the test if nothing was cut, since the later comparison would then hold without any
    // strokes being put back.
    ASSERT_NE(controller_.currentPageStrokes().items(), before) << "the pass cut the stroke";
    // The button stays down for 400 ms after a move of only 2 units, so the press still counts as
    // a long one.
    run({{test::Step::wait, PointerDevice::mouse, 1, {}, 1.0, primaryButton, 400}});
    EXPECT_FALSE(controller_.eraser().erasing);
    EXPECT_EQ(controller_.currentPageStrokes().items(), before);
    // The strokes are back and no step is recorded: a long press cancels the pass, whereas a
    // second finger commits it.
    EXPECT_FALSE(controller_.canUndo());
}

}  // namespace
}  // namespace velnor
