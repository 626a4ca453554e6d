// The selection's own commands: locking, deleting, deselecting and a connector's style,
// each one undo step by its rule, and what undo gives back.
#include "editor/board_controller.h"

#include "model/board_json.h"
#include "support/editor_fixture.h"
#include "support/elements.h"
#include "support/undo_kinds.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

// Both points are the same for each stroke this makes. The strokes may lie on top of one another
// because the tests here pick them by id through setSelection, not by position.
StrokePtr selectableStroke(const char* id, bool locked = false) {
    auto s = test::stroke(id);
    s->points = {StrokePoint{10, 10, 0.5}, StrokePoint{20, 20, 0.5}};
    s->locked = locked;
    return s;
}

std::shared_ptr<ShapeElement> lockableShape(const char* id, bool locked = false) {
    auto e = test::shapeAt(id, QRectF(0, 0, 50, 50));
    e->locked = locked;
    return e;
}

using test::kindOf;

class SelectionCommandsTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    // The counter takes in each emission of changed, those of test setup included, so a test sets
    // notifications_ back to 0 just before the command it measures.
    SelectionCommandsTest() {
        QObject::connect(&controller_, &Notifier::changed, [this] { ++notifications_; });
    }

    // Makes the given strokes and elements the sole page, at index 0. List order matters: pageText
    // prints it, and the undo checks compare it.
    void setPage(QList<StrokePtr> strokes, QList<ElementPtr> elements) {
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage(std::move(strokes), std::move(elements)));
        controller_.replacePages(std::move(pages), 0);
        // Loading a page may notify too. Starting again from 0 leaves a test with the
        // notifications of its own commands.
        notifications_ = 0;
    }

    // The one undo step as its command kind, "" when none; more steps read as their count,
    // so a case recording two steps never matches a kind.
    QString undoKinds() {
        if (!controller_.canUndo()) {
            return {};
        }
        if (controller_.undoDepth() > 1) {
            return QStringLiteral("%1 steps").arg(controller_.undoDepth());
        }
        return kindOf(*controller_.nextUndoCommand());
    }
    // The page as ids, a "*" after each locked item: "s1* s2 | e1*".
    QString pageText() {
        // Items are listed in page order and not sorted, so a comparison also catches an item that
        // undo brought back in the wrong place.
        QStringList parts;
        for (const StrokePtr& s : controller_.currentPageStrokes().items()) {
            parts << s->id + (s->locked ? QStringLiteral("*") : QString());
        }
        parts << QStringLiteral("|");
        for (const ElementPtr& e : controller_.currentPageElements()) {
            parts << e->id + (e->locked ? QStringLiteral("*") : QString());
        }
        return parts.join(u' ');
    }

    int notifications_ = 0;
};

// Items already in the wanted state are left out of the step. With a and l selected for locking, l
// is locked already, so a alone changes. In the second case k is locked already, so one
// ChangeElement for e follows the stroke command.
TEST_F(SelectionCommandsTest, LockingIsOneStepOfWhatChanged) {
    struct Case {
        const char* name;
        QSet<QString> strokes;
        QSet<QString> elements;
        bool lock;
        const char* after;
        const char* kinds;
    } cases[] = {
        {"a locked and an unlocked stroke",
         {"a", "l"},
         {},
         true,
         "a* l* b | e k*",
         "ReplaceStrokes"},
        {"strokes first, then elements",
         {"a", "b"},
         {"k", "e"},
         true,
         "a* l* b* | e* k*",
         "Composite[ReplaceStrokes,ChangeElement]"},
        {"unlocking",
         {"l", "a"},
         {"k"},
         false,
         "a l b | e k",
         "Composite[ReplaceStrokes,ChangeElement]"},
        {"nothing to change", {"l"}, {"k"}, true, "a l* b | e k*", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPage({selectableStroke("a"), selectableStroke("l", true), selectableStroke("b")},
                {lockableShape("e"), lockableShape("k", true)});
        controller_.setSelection(c.strokes, c.elements);
        // Selecting may notify as well, so the count restarts here and the check below sees
        // setSelectionLocked alone.
        notifications_ = 0;
        controller_.setSelectionLocked(c.lock);
        EXPECT_EQ(pageText(), QString::fromLatin1(c.after));
        EXPECT_EQ(undoKinds(), QString::fromLatin1(c.kinds));
        // An empty kind in the table stands for no change at all, and then no notification is
        // expected either. A composite of two commands still notifies once.
        EXPECT_EQ(notifications_, QString::fromLatin1(c.kinds).isEmpty() ? 0 : 1);
        // The selection stays, and reads as all locked after locking.
        EXPECT_EQ(controller_.paint().selectedStrokeIds, c.strokes);
        EXPECT_EQ(controller_.paint().selectedElementIds, c.elements);
        EXPECT_EQ(controller_.isSelectionAllLocked(), c.lock);
        // A single undo has to reverse strokes and elements together. In the last case there is
        // nothing to undo, and the call must leave the page as it is.
        controller_.undo();
        EXPECT_EQ(pageText(), QStringLiteral("a l* b | e k*"));
    }
}

// Locked items survive a deletion even when selected. Of a, l, e, k and f, the second case removes
// a, e and f and keeps l and k. The recorded kinds name just the lists that lost something, so the
// first case has no stroke command.
TEST_F(SelectionCommandsTest, DeletingRemovesTheUnlockedAndClearsTheSelection) {
    struct Case {
        const char* name;
        QSet<QString> strokes;
        QSet<QString> elements;
        const char* after;
        const char* kinds;
    } cases[] = {
        {"two locked strokes and an unlocked element",
         {"l", "m"},
         {"f"},
         "a l m | e k",
         "RemoveElements"},
        {"strokes and elements",
         {"a", "l"},
         {"e", "k", "f"},
         "l m | k",
         "Composite[ReplaceStrokes,RemoveElements]"},
        {"strokes only", {"a"}, {}, "l m | e f k", "ReplaceStrokes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPage({selectableStroke("a"), selectableStroke("l", true), selectableStroke("m", true)},
                {lockableShape("e"), lockableShape("f"), lockableShape("k", true)});
        controller_.setSelection(c.strokes, c.elements);
        notifications_ = 0;
        controller_.deleteSelection();
        // The lock marks are stripped so that the table can list bare ids. The check after undo
        // compares with the marks and so covers the lock state too.
        EXPECT_EQ(pageText().remove(u'*'), QString::fromLatin1(c.after));
        EXPECT_EQ(undoKinds(), QString::fromLatin1(c.kinds));
        // The selection goes even where selected items stay on the page: in the first case l and m
        // are still there but no longer selected.
        EXPECT_FALSE(controller_.hasSelection());
        EXPECT_EQ(notifications_, 1);
        controller_.undo();
        EXPECT_EQ(pageText(), QStringLiteral("a l* m* | e f k*")) << "back in their places";
    }
}

TEST_F(SelectionCommandsTest, AllLockedAndReadOnlySelectionsAreLeftAsTheyAre) {
    setPage({selectableStroke("l", true)}, {lockableShape("k", true), lockableShape("e")});
    // Both selected items are locked, so there is nothing to delete. Unlike a deletion that
    // removes something, this one keeps the selection and does not notify.
    controller_.setSelection({QStringLiteral("l")}, {QStringLiteral("k")});
    notifications_ = 0;
    controller_.deleteSelection();
    EXPECT_EQ(pageText(), QStringLiteral("l* | k* e"));
    EXPECT_TRUE(controller_.hasSelection());
    EXPECT_EQ(undoKinds(), QString());
    EXPECT_EQ(notifications_, 0);

    // The element e is unlocked and could be deleted or locked, so it is read-only mode alone that
    // must stop the two commands below.
    controller_.setSelection({}, {QStringLiteral("e")});
    controller_.setReadOnly(true);
    notifications_ = 0;
    controller_.deleteSelection();
    controller_.setSelectionLocked(true);
    EXPECT_EQ(pageText(), QStringLiteral("l* | k* e"));
    EXPECT_EQ(notifications_, 0);

    // Deselecting notifies once and records nothing.
    controller_.clearSelectionAndNotify();
    // Read-only mode is still on here, and it does not keep the selection from being cleared.
    EXPECT_FALSE(controller_.hasSelection());
    EXPECT_EQ(notifications_, 1);
    EXPECT_EQ(undoKinds(), QString());
}

TEST_F(SelectionCommandsTest, EveryConnectorStyleTapIsOneUndoStep) {
    // No style or arrow is passed, so the connector starts with its defaults. The checks below
    // rely on the arrow being on by default.
    auto link = std::make_shared<ConnectorElement>(QStringLiteral("c"), ConnectorEnd{0, 0},
                                                   ConnectorEnd{100, 0});
    setPage({}, {link, lockableShape("e")});
    // The chip already highlighted: recorded all the same.
    controller_.setConnectorStyle(QStringLiteral("c"), ConnectorStyle::straight);
    EXPECT_EQ(undoKinds(), QStringLiteral("ChangeElement"));
    EXPECT_EQ(notifications_, 1);
    controller_.setConnectorStyle(QStringLiteral("c"), ConnectorStyle::elbow);
    // An empty style leaves the style alone while the arrow is switched off, which is why elbow is
    // still expected afterwards.
    controller_.setConnectorStyle(QStringLiteral("c"), std::nullopt, false);
    const auto* c = elementAs<ConnectorElement>(controller_.currentPageElements()[0].get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->style, ConnectorStyle::elbow);
    EXPECT_FALSE(c->arrow);
    // Three calls make three steps, the first of them included although it set the style the
    // connector already had.
    EXPECT_EQ(controller_.undoDepth(), 3);
    controller_.undo();
    // The connector is looked up on the page again after the undo, so the check does not depend on
    // whether undo changes the object or swaps it. Only the arrow comes back, since the elbow
    // style belongs to the step before.
    c = elementAs<ConnectorElement>(controller_.currentPageElements()[0].get());
    EXPECT_TRUE(c->arrow);
    EXPECT_EQ(c->style, ConnectorStyle::elbow);

    // Not a connector, not on the page, or read-only: nothing.
    notifications_ = 0;
    // Neither of these two calls may add a step: the depth compared at the end is the 2 that the
    // undo left of 3.
    controller_.setConnectorStyle(QStringLiteral("e"), ConnectorStyle::curved);
    controller_.setConnectorStyle(QStringLiteral("gone"), ConnectorStyle::curved);
    controller_.setReadOnly(true);
    notifications_ = 0;
    controller_.setConnectorStyle(QStringLiteral("c"), ConnectorStyle::curved);
    EXPECT_EQ(notifications_, 0);
    EXPECT_EQ(controller_.undoDepth(), 2);
}

}  // namespace
}  // namespace velnor
