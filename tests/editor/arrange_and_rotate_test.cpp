// Turning the selected element, framing a picture for its crop and the paint order of the
// page's elements: each change one undo step, nothing recorded when nothing changes.
#include "editor/board_controller.h"

#include "editor/board_picture_edits.h"
#include "support/editor_fixture.h"
#include "support/elements.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

class ArrangeAndRotateTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    // Makes the given strokes and elements the only page. The forced snapshot then records that
    // page, so the first undo after an edit comes back to it rather than to what was there before.
    // Call it before select(), since the selection names ids of the new page.
    void setPage(QList<StrokePtr> strokes, QList<ElementPtr> elements) {
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage(std::move(strokes), std::move(elements)));
        controller_.replacePages(std::move(pages), 0);
        controller_.takeHistorySnapshot(/*force=*/true);
    }
    void select(QSet<QString> elements, QSet<QString> strokes = {}) {
        controller_.setSelection(std::move(strokes), std::move(elements));
    }
    // An id that is not on the page gives -1, which no test expects as a stored angle, so a lost
    // element fails the comparison.
    double rotationOf(const QString& id) {
        for (const ElementPtr& e : controller_.currentPageElements()) {
            if (e->id == id) {
                return e->rotation;
            }
        }
        return -1;
    }
    // Joins the ids in list order, so with one-letter ids a whole page compares as one word such
    // as "ADBC".
    QString order() {
        QString text;
        for (const ElementPtr& e : controller_.currentPageElements()) {
            text += e->id;
        }
        return text;
    }
    std::size_t steps() { return std::size_t(controller_.undoDepth()); }
};

TEST_F(ArrangeAndRotateTest, TurnsStayWithinOneCircleAndEachIsOneStep) {
    setPage({}, {test::pictureAt("p", QRectF(0, 0, 100, 50))});
    select({"p"});
    // The fourth turn reaches 360 and must be stored as 0, which the remainder gives: 90 * 4 % 360
    // = 0. The undo loop then walks back through 270, 180, 90 and 0.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_TRUE(controller_.rotateSelectedElementBy(90));
        EXPECT_DOUBLE_EQ(rotationOf("p"), (90 * i) % 360) << "turn " << i;
    }
    EXPECT_EQ(steps(), 4u);
    for (int i = 3; i >= 0; --i) {
        controller_.undo();
        EXPECT_DOUBLE_EQ(rotationOf("p"), 90 * i);
    }

    // Angles are brought into the range from 0 up to 360 before they are compared with the old
    // one: 450 becomes 90, 390 becomes 30 and -90 becomes 270. Setting 360 on an element at 0 is
    // therefore no change and records nothing, and neither does a difference of 1e-10, which
    // leaves 45 as it was.
    struct Case {
        double start, set;
        double stored;
        std::size_t recorded;
    } cases[] = {
        {0, 450, 90, 1}, {300, 390, 30, 1}, {10, -90, 270, 1},
        {0, 0, 0, 0},    {0, 360, 0, 0},    {45, 45 + 1e-10, 45, 0},
    };
    for (const Case& c : cases) {
        setPage({}, {test::pictureAt("p", QRectF(0, 0, 100, 50), c.start)});
        select({"p"});
        const std::size_t before = steps();
        // The call reports success even when the angle stays the same; only the step count tells a
        // real change from none.
        EXPECT_TRUE(controller_.setSelectedElementRotation(c.set));
        EXPECT_DOUBLE_EQ(rotationOf("p"), c.stored) << c.start << " set " << c.set;
        EXPECT_EQ(steps() - before, c.recorded) << c.start << " set " << c.set;
    }

    setPage({}, {test::pictureAt("p", QRectF(0, 0, 100, 50), 0)});
    select({"p"});
    const std::size_t before = steps();
    // The element is already at 0, so the reset must leave the history alone.
    controller_.resetSelectedElementRotation();
    EXPECT_EQ(steps(), before);
}

TEST_F(ArrangeAndRotateTest, RotationIsRefusedWhenTheBoardTakesNoEdit) {
    // Each arrange runs after the page is set, selected and turned once, so its state is the one
    // thing that stands in the way of the next turn.
    struct Case {
        const char* name;
        std::function<void(BoardController&)> arrange;
    } cases[] = {
        {"busy", [](BoardController& c) { c.setBusy(true); }},
        {"read only", [](BoardController& c) { c.setReadOnly(true); }},
        {"history preview", [](BoardController& c) { c.previewHistory(0); }},
        {"locked", [](BoardController& c) { c.currentPageElements()[0]->locked = true; }},
        {"nothing selected", [](BoardController& c) { c.setSelection({}, {}); }},
    };
    for (const Case& c : cases) {
        setPage({}, {test::pictureAt("p", QRectF(0, 0, 100, 50), 30)});
        select({"p"});
        controller_.rotateSelectedElementBy(10);  // a second history entry to preview
        c.arrange(controller_);
        const std::size_t before = steps();
        EXPECT_FALSE(controller_.rotateSelectedElementBy(90)) << c.name;
        // The reset is refused as well, which shows only in the unchanged step count.
        controller_.resetSelectedElementRotation();
        EXPECT_EQ(steps(), before) << c.name;
        // All cases share one controller, so these three states must be lifted before the next
        // setPage(). The lock and the empty selection need no such step, because the next page and
        // select() replace them.
        controller_.setBusy(false);
        controller_.setReadOnly(false);
        controller_.exitHistoryPreview();
    }
}

TEST_F(ArrangeAndRotateTest, CropFramesThePictureOnlyWhenItIsNotWellInside) {
    controller_.setViewport(QSizeF(800, 600));
    controller_.setView(QPointF(0, 0), 1);
    setPage({}, {test::pictureAt("big", QRectF(0, 0, 1000, 200)),
                 test::pictureAt("small", QRectF(24, 24, 100, 100))});
    select({"big"});
    controller_.pictureEdits().beginImageCrop();
    EXPECT_EQ(controller_.paint().croppingElementId, QString("big"));
    // At 0.68 the picture is 680 by 136 in the 800 by 600 viewport. Centred, that leaves (800 -
    // 680) / 2 = 60 at the sides and (600 - 136) / 2 = 232 above and below, which are the two pan
    // values.
    EXPECT_NEAR(controller_.paint().zoom, 0.68, 1e-12);
    EXPECT_NEAR(controller_.paint().panOffset.x(), 60, 1e-9);
    EXPECT_NEAR(controller_.paint().panOffset.y(), 232, 1e-9);

    // The first crop changed both the cropping id and the view. Both go back here, or the
    // unchanged view expected for the small picture would prove nothing.
    controller_.setCroppingElement(std::nullopt);
    controller_.setView(QPointF(0, 0), 1);
    select({"small"});
    controller_.pictureEdits().beginImageCrop();
    EXPECT_EQ(controller_.paint().croppingElementId, QString("small"));
    EXPECT_EQ(controller_.paint().panOffset, QPointF(0, 0));
    EXPECT_EQ(controller_.paint().zoom, 1);

    // Only a picture; and never while busy.
    controller_.setCroppingElement(std::nullopt);
    setPage({}, {test::shapeAt("s", QRectF(0, 0, 10, 10)), test::pictureAt("p", QRectF())});
    select({"s"});
    controller_.pictureEdits().beginImageCrop();
    EXPECT_FALSE(controller_.paint().croppingElementId);
    select({"p"});
    controller_.setBusy(true);
    controller_.pictureEdits().beginImageCrop();
    EXPECT_FALSE(controller_.paint().croppingElementId);
}

TEST_F(ArrangeAndRotateTest, ArrangeMovesTheUnlockedSelectedElements) {
    // Builds new elements for every case, because the loop sets locks directly on them.
    const auto page = [] {
        QList<ElementPtr> list;
        for (const char* id : {"A", "B", "C", "D"}) {
            list.append(test::shapeAt(id, QRectF(0, 0, 10, 10)));
        }
        return list;
    };
    // Later in the list means nearer the front. Selected elements keep their order among
    // themselves: A and C sent to the front of ABCD give BDAC. Locked ones stay behind even when
    // selected: with A locked, A and B sent to the front give ACDB, and with C locked, B steps
    // past it to give ACBD.
    struct Case {
        const char* name;
        QSet<QString> selected;
        const char* locked;
        std::function<void(BoardController&)> run;
        const char* after;
    } cases[] = {
        {"one step forward", {"B", "C"}, "", [](auto& c) { c.moveSelectionOneStep(true); }, "ADBC"},
        {"one step backward",
         {"B", "C"},
         "",
         [](auto& c) { c.moveSelectionOneStep(false); },
         "BCAD"},
        {"to the front", {"A", "C"}, "", [](auto& c) { c.moveSelectionToEdge(true); }, "BDAC"},
        {"to the back", {"C", "D"}, "", [](auto& c) { c.moveSelectionToEdge(false); }, "CDAB"},
        {"front, one locked",
         {"A", "B"},
         "A",
         [](auto& c) { c.moveSelectionToEdge(true); },
         "ACDB"},
        {"a step past a locked selected neighbour",
         {"B", "C"},
         "C",
         [](auto& c) { c.moveSelectionOneStep(true); },
         "ACBD"},
        {"front when on top", {"D"}, "", [](auto& c) { c.moveSelectionToEdge(true); }, "ABCD"},
        {"step forward when on top",
         {"D"},
         "",
         [](auto& c) { c.moveSelectionOneStep(true); },
         "ABCD"},
        {"all locked", {"B"}, "B", [](auto& c) { c.moveSelectionToEdge(false); }, "ABCD"},
        {"only strokes", {}, "", [](auto& c) { c.moveSelectionToEdge(true); }, "ABCD"},
    };
    for (const Case& c : cases) {
        setPage({test::stroke("s")}, page());
        for (const ElementPtr& e : controller_.currentPageElements()) {
            e->locked = QString::fromLatin1(c.locked).contains(e->id);
        }
        // The stroke is selected in every case, so a selection that also holds strokes must not
        // disturb the order of the elements or add a step.
        select(c.selected, {"s"});
        const std::size_t before = steps();
        c.run(controller_);
        EXPECT_EQ(order(), QString(c.after)) << c.name;
        const bool changed = QString(c.after) != QStringLiteral("ABCD");
        EXPECT_EQ(steps() - before, changed ? 1u : 0u) << c.name;
        if (changed) {
            // However many elements moved, a single undo must restore the whole order.
            controller_.undo();
            EXPECT_EQ(order(), QStringLiteral("ABCD")) << c.name;
        }
    }
}

}  // namespace
}  // namespace velnor
