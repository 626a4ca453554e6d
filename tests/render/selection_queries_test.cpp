// The selection queries the painters and the tool bar ask: large selections that mix locked
// and unlocked strokes and elements, answers that follow every change of the page or the
// selection, and the element being edited when ids repeat.
#include "render/board_paint_state.h"

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

// Stroke i runs from (10 i, 0) to (10 i + 5, 20), 2 wide; every fourth one is locked.
StrokePtr queryStroke(int i, bool locked, double dy = 0) {
    auto s = std::make_shared<Stroke>();
    s->id = QStringLiteral("s%1").arg(i);
    s->width = 2;
    s->locked = locked;
    s->points = {StrokePoint{10.0 * i, dy, 0.5}, StrokePoint{10.0 * i + 5, dy + 20, 0.5}};
    return s;
}

ElementPtr queryPicture(const char* id, QRectF r, bool locked) {
    return std::make_shared<ImageElement>(QString::fromLatin1(id), r.x(), r.y(), r.width(),
                                          r.height(), QStringLiteral("a.png"), QString(), 10, 10,
                                          locked);
}

constexpr int kQueryStrokes = 3000;

// 3,000 strokes and two pictures: "free" unlocked, "held" locked.
PageContent queryPage() {
    PageContent page;
    QList<StrokePtr> strokes;
    for (int i = 0; i < kQueryStrokes; ++i) {
        strokes.append(queryStroke(i, i % 4 == 0));
    }
    strokeListAddAll(page.strokes, strokes);
    page.elements = {queryPicture("free", QRectF(100, 500, 40, 30), false),
                     queryPicture("held", QRectF(-50, -60, 10, 10), true)};
    return page;
}

// The ids of every `step`-th stroke from `first`.
QSet<QString> strokesEvery(int step, int first = 0) {
    QSet<QString> ids;
    for (int i = first; i < kQueryStrokes; i += step) {
        ids.insert(QStringLiteral("s%1").arg(i));
    }
    return ids;
}

BoardPaintState selectingItems(QSet<QString> strokes, QSet<QString> elements = {}) {
    BoardPaintState state;
    state.selectedStrokeIds = std::move(strokes);
    state.selectedElementIds = std::move(elements);
    return state;
}

TEST(SelectionQueries, LargeMixedSelectionsAnswerForWhatIsOnThePage) {
    const PageContent page = queryPage();
    QSet<QString> lockedAndMissing = strokesEvery(4);
    for (int i = 0; i < 100; ++i) {
        lockedAndMissing.insert(QStringLiteral("gone%1").arg(i));
    }
    // The locked strokes reach from stroke 0 to stroke 2996, each grown by 1.
    const QRectF lockedInk(QPointF(-1, -1), QPointF(29966, 21));
    struct Row {
        const char* name;
        QSet<QString> strokes;
        QSet<QString> elements;
        bool allLocked;
        bool unlocked;
        std::optional<QRectF> bounds;
    } rows[] = {
        {"750 locked strokes", strokesEvery(4), {}, true, false, lockedInk},
        {"and a locked picture",
         strokesEvery(4),
         {"held"},
         true,
         false,
         QRectF(QPointF(-50, -60), QPointF(29966, 21))},
        {"and an unlocked picture",
         strokesEvery(4),
         {"free"},
         false,
         true,
         QRectF(QPointF(-1, -1), QPointF(29966, 530))},
        {"half of them unlocked",
         strokesEvery(2),
         {},
         false,
         true,
         QRectF(QPointF(-1, -1), QPointF(29986, 21))},
        {"one unlocked among them",
         strokesEvery(4) + QSet<QString>{"s2999"},
         {},
         false,
         true,
         QRectF(QPointF(-1, -1), QPointF(29996, 21))},
        {"ids not on the page are left out", lockedAndMissing, {"gone"}, true, false, lockedInk},
        {"a locked picture alone", {}, {"held"}, true, false, QRectF(-50, -60, 10, 10)},
        {"every stroke and both pictures",
         strokesEvery(1),
         {"free", "held"},
         false,
         true,
         QRectF(QPointF(-50, -60), QPointF(29996, 530))},
        {"nothing", {}, {}, false, false, std::nullopt},
    };
    // Each selection asked about on its own, and all of them in turn of one state, as the
    // lasso changes the selection on an unchanged page.
    BoardPaintState inTurn;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        inTurn.selectedStrokeIds = row.strokes;
        inTurn.selectedElementIds = row.elements;
        BoardPaintState alone = selectingItems(row.strokes, row.elements);
        for (const BoardPaintState* state : {&alone, &inTurn}) {
            EXPECT_EQ(isSelectionAllLocked(*state, page), row.allLocked);
            EXPECT_EQ(hasUnlockedSelection(*state, page), row.unlocked);
            EXPECT_EQ(selectionBounds(*state, page), row.bounds);
            // Asked again, as every paint asks, the same.
            EXPECT_EQ(isSelectionAllLocked(*state, page), row.allLocked);
            EXPECT_EQ(selectionBounds(*state, page), row.bounds);
        }
    }
}

TEST(SelectionQueries, AnswersFollowEveryChangeOfThePageOrTheSelection) {
    PageContent page = queryPage();
    BoardPaintState state = selectingItems(strokesEvery(4));
    ASSERT_TRUE(isSelectionAllLocked(state, page));

    // A selected stroke unlocked and moved down, then put back.
    strokeListSet(page.strokes, 0, queryStroke(0, false, 100));
    EXPECT_FALSE(isSelectionAllLocked(state, page));
    EXPECT_TRUE(hasUnlockedSelection(state, page));
    EXPECT_EQ(selectionBounds(state, page), QRectF(QPointF(-1, -1), QPointF(29966, 121)));
    strokeListSet(page.strokes, 0, queryStroke(0, true));
    EXPECT_TRUE(isSelectionAllLocked(state, page));
    EXPECT_EQ(selectionBounds(state, page), QRectF(QPointF(-1, -1), QPointF(29966, 21)));

    // The selection changed in place.
    state.selectedStrokeIds.insert(QStringLiteral("s1"));
    EXPECT_FALSE(isSelectionAllLocked(state, page));
    state.selectedStrokeIds.remove(QStringLiteral("s1"));
    EXPECT_TRUE(isSelectionAllLocked(state, page));

    // An element locked in place.
    state.selectedElementIds = {QStringLiteral("free")};
    EXPECT_FALSE(isSelectionAllLocked(state, page));
    page.elements[0]->locked = true;
    EXPECT_TRUE(isSelectionAllLocked(state, page));
    EXPECT_FALSE(hasUnlockedSelection(state, page));
    page.elements[0]->locked = false;

    // A copy of the page that differs, asked in turn with the same state, and a copy of
    // the state: each answer is for the page asked about.
    PageContent other = page;
    strokeListSet(other.strokes, 4, queryStroke(4, false));
    state.selectedElementIds.clear();
    const BoardPaintState copy = state;
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(isSelectionAllLocked(state, page));
        EXPECT_FALSE(isSelectionAllLocked(state, other));
        EXPECT_TRUE(isSelectionAllLocked(copy, page));
        EXPECT_TRUE(hasUnlockedSelection(copy, other));
    }

    // A damaged page whose strokes share an id: every one of them counts.
    PageContent twins;
    strokeListAddAll(twins.strokes, {queryStroke(0, true), queryStroke(0, false, 100)});
    for (const QSet<QString>& ids :
         {QSet<QString>{"s0"}, QSet<QString>{"s0", "s1"}, QSet<QString>{"s0", "s2"}}) {
        state.selectedStrokeIds = ids;
        EXPECT_FALSE(isSelectionAllLocked(state, twins));
        EXPECT_TRUE(hasUnlockedSelection(state, twins));
        EXPECT_EQ(selectionBounds(state, twins), QRectF(QPointF(-1, -1), QPointF(6, 121)));
    }

    // Pages made one after another, each gone before the next, may land where the last was;
    // the answer is still for the one there now.
    const BoardPaintState one = selectingItems({QStringLiteral("s7")});
    for (const bool locked : {true, false, true, false}) {
        auto shortLived = std::make_unique<PageContent>();
        strokeListAdd(shortLived->strokes, queryStroke(7, locked));
        EXPECT_EQ(isSelectionAllLocked(one, *shortLived), locked);
        EXPECT_EQ(hasUnlockedSelection(one, *shortLived), !locked);
    }
}

TEST(SelectionQueries, TheEditedElementIsTheFirstWithTheFocusedIdThatIsNotLocked) {
    struct Row {
        const char* name;
        std::vector<bool> locked;  // the elements with the focused id, in page order
        int edited;                // which of them, -1 for none
    } rows[] = {
        {"one unlocked", {false}, 0},
        {"one locked", {true}, -1},
        {"a locked one before an unlocked one", {true, false}, 1},
        {"two locked ones before an unlocked one", {true, true, false}, 2},
        {"two unlocked ones", {false, false}, 0},
        {"all locked", {true, true}, -1},
        {"none with that id", {}, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PageContent page;
        page.elements.append(queryPicture("other", QRectF(0, 0, 10, 10), false));
        for (const bool locked : row.locked) {
            page.elements.append(queryPicture("t", QRectF(0, 0, 10, 10), locked));
        }
        BoardPaintState state;
        state.focusedElementId = QStringLiteral("t");
        const ElementPtr expected = row.edited < 0 ? nullptr : page.elements[row.edited + 1];
        EXPECT_EQ(editingTextElement(state, page), expected);
    }
}

}  // namespace
}  // namespace velnor
