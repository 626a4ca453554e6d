/*
 * Checks how key presses become board commands and where a floating popup is placed beside its
 * anchor. A key and its modifiers go through boardShortcutFor, which yields a shortcut or nothing,
 * and runBoardShortcut then applies that shortcut to a controller. The two table tests need no
 * controller, while the fixture tests work on one that already has two pages and a history
 * snapshot when the test body starts. notifications_ counts from before that setup, so a test that
 * checks it first sets it back to 0.
 */
#include "editor/board_shortcuts.h"

#include "editor/board_controller.h"
#include "editor/floating_popup_layout.h"
#include "support/editor_fixture.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::stroke;

// Ctrl, Shift, Alt and Meta have to match exactly, whereas the keypad and layout group flags are
// ignored. So Ctrl+Z with GroupSwitchModifier is still undo, but Ctrl+Shift+Z gives nullopt rather
// than redo.
TEST(BoardShortcutTable, EachShortcutNeedsExactlyItsModifiers) {
    using M = Qt::KeyboardModifier;
    struct Row {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<BoardShortcut> expected;
    };
    const Row rows[] = {
        {"Ctrl+Z", Qt::Key_Z, M::ControlModifier, BoardShortcut::undo},
        {"Ctrl+Y", Qt::Key_Y, M::ControlModifier, BoardShortcut::redo},
        {"Ctrl+C", Qt::Key_C, M::ControlModifier, BoardShortcut::copy},
        {"Ctrl+V", Qt::Key_V, M::ControlModifier, BoardShortcut::paste},
        {"Ctrl+X", Qt::Key_X, M::ControlModifier, BoardShortcut::cut},
        {"Delete", Qt::Key_Delete, M::NoModifier, BoardShortcut::deleteKey},
        {"Page Down", Qt::Key_PageDown, M::NoModifier, BoardShortcut::nextPage},
        {"Page Up", Qt::Key_PageUp, M::NoModifier, BoardShortcut::previousPage},
        {"Escape", Qt::Key_Escape, M::NoModifier, BoardShortcut::escape},
        {"keypad Delete", Qt::Key_Delete, M::KeypadModifier, BoardShortcut::deleteKey},
        {"keypad Page Down", Qt::Key_PageDown, M::KeypadModifier, BoardShortcut::nextPage},
        {"Ctrl+Z on another layout group", Qt::Key_Z, M::ControlModifier | M::GroupSwitchModifier,
         BoardShortcut::undo},
        {"Ctrl+Shift+Z", Qt::Key_Z, M::ControlModifier | M::ShiftModifier, std::nullopt},
        {"Alt+Ctrl+Z", Qt::Key_Z, M::ControlModifier | M::AltModifier, std::nullopt},
        {"Meta+Ctrl+Y", Qt::Key_Y, M::ControlModifier | M::MetaModifier, std::nullopt},
        {"plain Z", Qt::Key_Z, M::NoModifier, std::nullopt},
        {"Shift+Z", Qt::Key_Z, M::ShiftModifier, std::nullopt},
        {"Alt+Z", Qt::Key_Z, M::AltModifier, std::nullopt},
        {"Ctrl+Delete", Qt::Key_Delete, M::ControlModifier, std::nullopt},
        {"Shift+Page Down", Qt::Key_PageDown, M::ShiftModifier, std::nullopt},
        {"Shift+Escape", Qt::Key_Escape, M::ShiftModifier, std::nullopt},
        {"Ctrl+A is no shortcut", Qt::Key_A, M::ControlModifier, std::nullopt},
        {"Backspace is not Delete", Qt::Key_Backspace, M::NoModifier, std::nullopt},
    };
    for (const Row& row : rows) {
        // The row name goes into the failure message, because the source line is the same for
        // every row.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(boardShortcutFor(row.key, row.modifiers), row.expected);
    }
}

// A controller over manual time with two pages, "A" and "B", each with one stroke.
class BoardShortcutsTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    BoardShortcutsTest() {
        QObject::connect(&controller_, &Notifier::changed, [this] { ++notifications_; });
        test::makePages(controller_, {"A", "B"});
        // The Escape test previews entry 0 and expects one stroke in it, so the snapshot has to
        // come after the pages exist and before a test draws.
        controller_.takeHistorySnapshot(/*force=*/true);  // as showing the page does
    }

    void draw(const char* id) { test::commitStroke(controller_, stroke(id)); }

    int notifications_ = 0;
};

TEST_F(BoardShortcutsTest, HeldCtrlZUndoesOnceForEveryRepeat) {
    draw("s1");
    draw("s2");
    const auto undo = boardShortcutFor(Qt::Key_Z, Qt::ControlModifier);
    // An empty optional must not be dereferenced, so the test stops here if the key is not mapped.
    ASSERT_TRUE(undo);
    runBoardShortcut(controller_, *undo);
    runBoardShortcut(controller_, *undo);
    // The page starts with 1 stroke and two are drawn, which makes 3; two undos lead back to 1,
    // and the redo below to 2.
    EXPECT_EQ(controller_.currentPageStrokes().size(), 1);
    EXPECT_EQ(controller_.undoCount(), 2);
    runBoardShortcut(controller_, BoardShortcut::redo);
    EXPECT_EQ(controller_.currentPageStrokes().size(), 2);
}

TEST_F(BoardShortcutsTest, PageKeysStopAtEitherEnd) {
    int pageChanges = 0;
    QObject::connect(&controller_.pageSwitches(), &Notifier::changed, [&] { ++pageChanges; });
    runBoardShortcut(controller_, BoardShortcut::previousPage);
    EXPECT_EQ(controller_.currentPage(), 0) << "Page Up on the first page";
    runBoardShortcut(controller_, BoardShortcut::nextPage);
    EXPECT_EQ(controller_.currentPage(), 1);
    // Still 1 after two key presses: Page Up on page 0 was no switch, only the move to page 1 was.
    EXPECT_EQ(pageChanges, 1);
    // Cleared after the real switch, so the check below sees only what Page Down on the last page
    // sends.
    notifications_ = 0;
    runBoardShortcut(controller_, BoardShortcut::nextPage);
    EXPECT_EQ(controller_.currentPage(), 1) << "Page Down on the last page";
    EXPECT_EQ(pageChanges, 1);
    EXPECT_EQ(notifications_, 0);
    runBoardShortcut(controller_, BoardShortcut::previousPage);
    EXPECT_EQ(controller_.currentPage(), 0);
}

TEST_F(BoardShortcutsTest, DeleteKeyRemovesTheFocusedElement) {
    auto box = std::make_shared<ShapeElement>();
    box->id = u"sh"_qs;
    controller_.currentPageElements() = {box};
    // Both selection sets are empty and only the focus names the element, so this covers deletion
    // by focus alone.
    controller_.setSelection({}, {}, u"sh"_qs);
    runBoardShortcut(controller_, BoardShortcut::deleteKey);
    EXPECT_TRUE(controller_.currentPageElements().isEmpty());
    runBoardShortcut(controller_, BoardShortcut::undo);
    EXPECT_EQ(controller_.currentPageElements().size(), 1);
}

TEST_F(BoardShortcutsTest, EscapeDisarmsTheEyedropperAndLeavesThePreviewTogether) {
    clock_.advanceMicros(20'000'000);
    draw("s1");
    controller_.previewHistory(0);
    ASSERT_TRUE(controller_.previewing());
    // The preview shows the snapshot's 1 stroke while the live page has 2, which is how the size
    // check after Escape tells them apart.
    ASSERT_EQ(controller_.currentPageStrokes().size(), 1);
    controller_.setEyedropperArmed(true);
    notifications_ = 0;

    runBoardShortcut(controller_, BoardShortcut::escape);
    EXPECT_FALSE(controller_.eyedropperArmed());
    EXPECT_FALSE(controller_.previewing());
    EXPECT_EQ(controller_.currentPageStrokes().size(), 2) << "the live page is back";
    // The exact number is left open; what counts is that listeners hear of the change at all.
    EXPECT_GE(notifications_, 1);

    notifications_ = 0;
    escapeAction(controller_);
    EXPECT_EQ(notifications_, 0) << "nothing to leave, nothing to tell";
}

TEST(FloatingPopupPosition, PlacesThePopupBesideItsAnchor) {
    struct Row {
        const char* name;
        QSizeF view;
        QSizeF popup;
        QRectF anchor;
        // Asks for 100 px above the anchor instead of 10: with the anchor at y = 200 and a popup
        // 40 high, y is 200 - 100 - 40 = 60 rather than 150.
        bool largeGap;
        QPointF expected;
    };
    const QSizeF view(400, 300);
    const QSizeF bar(200, 40);
    // First row: the centred x is 340 - 100 = 240, cut to 400 - 200 - 8 = 192; above would be 20 -
    // 10 - 40 = -30, so y goes below, to 60 + 10 = 70. Where the popup is kept off the bottom, 200
    // + 10 = 210 is cut to 300 - 40 - 100 = 160.
    const Row rows[] = {
        {"no room above: below, and clamped at the right",
         view,
         bar,
         {300, 20, 80, 40},
         false,
         {192, 70}},
        {"room above: centred 10 px above", view, bar, {100, 150, 200, 50}, false, {100, 100}},
        {"clamped 8 px from the left", view, bar, {0, 150, 40, 50}, false, {8, 100}},
        {"the large gap: 100 px above", view, bar, {100, 200, 200, 50}, true, {100, 60}},
        {"the large gap leaves no room above: below",
         view,
         bar,
         {100, 140, 200, 50},
         true,
         {100, 160}},
        {"below, but kept 100 px off the bottom", view, bar, {100, 0, 200, 200}, false, {100, 160}},
        {"a short view keeps 8 px from the top",
         {400, 120},
         bar,
         {100, 10, 200, 60},
         false,
         {100, 8}},
        {"a popup wider than the view is narrowed to it",
         {150, 300},
         bar,
         {100, 150, 50, 50},
         false,
         {8, 100}},
        {"a view narrower than the margins", {10, 300}, bar, {0, 150, 10, 50}, false, {8, 100}},
        {"a popup taller than the view", {400, 30}, bar, {100, 10, 100, 10}, false, {50, 8}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QPointF at = floatingPopupPosition(row.view, row.popup, row.anchor, row.largeGap);
        EXPECT_DOUBLE_EQ(at.x(), row.expected.x());
        // When the limits conflict, the 8 px from the top win: in the view 120 high the lowest
        // allowed y would be 120 - 40 - 100 = -20, yet 8 is expected.
        EXPECT_DOUBLE_EQ(at.y(), row.expected.y());
    }
}

}  // namespace
}  // namespace velnor
