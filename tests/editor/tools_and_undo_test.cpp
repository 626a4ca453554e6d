#include "editor/board_controller.h"

#include "editor/board_ink_settings.h"
#include "editor/connector_tool.h"
#include "editor/test_elements.h"
#include "editor/text_tool.h"
#include "model/board_json.h"
#include "render/connector.h"
#include "support/editor_fixture.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::arabicTextBox;

StrokePtr colouredStroke(const char* id, Argb colour = 0xFF000000) {
    auto s = test::stroke(id);
    s->color = colour;
    s->points = {StrokePoint{10, 10, 0.5}, StrokePoint{20, 20, 0.5}};
    return s;
}

std::shared_ptr<ShapeElement> bareShape(const char* id) {
    auto e = std::make_shared<ShapeElement>();
    e->id = QString::fromLatin1(id);
    return e;
}

// A controller over manual time that counts its notifications and session calls.
class ToolsAndUndoTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    ToolsAndUndoTest() {
        QObject::connect(&controller_, &Notifier::changed, [this] { ++notifications_; });
        QObject::connect(&controller_.contentEdits(), &Notifier::changed,
                         [this] { ++contentChanges_; });
    }

    // Puts a stroke on the current page as one undo step, as ink capture does.
    void draw(const char* id) { test::commitStroke(controller_, colouredStroke(id)); }
    // Puts an element on the current page as one undo step.
    void add(ElementPtr element) {
        auto command = std::make_unique<AddElementsCommand>(QList<ElementPtr>{element});
        command->apply(controller_.currentPageContent());
        controller_.pushUndo(std::move(command));
    }
    QString strokeIds() {
        QStringList ids;
        for (const StrokePtr& s : controller_.currentPageStrokes().items()) {
            ids << s->id;
        }
        return ids.join(u',');
    }
    QString elementIds() {
        QStringList ids;
        for (const ElementPtr& e : controller_.currentPageElements()) {
            ids << e->id;
        }
        return ids.join(u',');
    }
    // The page's elements as stored, to compare before and after.
    QByteArray elementsToJsonForTest() {
        QByteArray json;
        for (const ElementPtr& e : controller_.currentPageElements()) {
            json += elementToJson(*e) + '\n';
        }
        return json;
    }
    void resetCounters() {
        notifications_ = 0;
        contentChanges_ = 0;
    }

    int notifications_ = 0;
    int contentChanges_ = 0;
};

// ---- setTool ----

TEST_F(ToolsAndUndoTest, SetToolKeepsOnlyWhatTheNewToolUses) {
    const BoardTool tools[] = {BoardTool::pan,   BoardTool::pen,    BoardTool::highlighter,
                               BoardTool::brush, BoardTool::eraser, BoardTool::lasso,
                               BoardTool::text};
    for (BoardTool tool : tools) {
        SCOPED_TRACE(enumName(tool).toStdString());
        // Everything a tool change may drop: focus, selection, eraser cursor, a temporary
        // lasso and connector mode.
        controller_.setTool(BoardTool::brush);
        controller_.setTool(BoardTool::pan);
        // The pen's button held: a temporary lasso that returns to the pan tool.
        controller_.handlePointerDown(QPointF(300, 300), 1.0, std::nullopt, BoardTool::lasso);
        controller_.setSelection({u"s1"_qs}, {u"e1"_qs}, u"t1"_qs);
        controller_.hoverAt(QPointF(5, 5), /*eraserOverride=*/true);
        ASSERT_EQ(controller_.paint().currentTool, BoardTool::lasso);
        ASSERT_EQ(controller_.lastInkTool(), BoardTool::brush);
        ASSERT_TRUE(controller_.temporaryToolActive());
        ASSERT_EQ(controller_.returnTool(), BoardTool::pan);
        ASSERT_EQ(controller_.paint().eraserCursor, QPointF(5, 5));
        controller_.connector().connectorMode = true;
        controller_.connector().toolBeforeConnector = BoardTool::pen;
        controller_.connector().connectorPointer = QPointF(1, 1);
        resetCounters();

        controller_.setTool(tool);

        EXPECT_EQ(controller_.paint().currentTool, tool) << "neither return tool is restored";
        EXPECT_EQ(controller_.lastInkTool(), controller_.isInkTool(tool) ? tool : BoardTool::brush);
        EXPECT_EQ(controller_.paint().focusedElementId.has_value(), tool == BoardTool::text);
        EXPECT_EQ(controller_.hasSelection(), tool == BoardTool::lasso);
        EXPECT_EQ(controller_.paint().selectedElementIds.size(), tool == BoardTool::lasso ? 1 : 0);
        EXPECT_EQ(controller_.paint().eraserCursor.has_value(), tool == BoardTool::eraser);
        EXPECT_FALSE(controller_.temporaryToolActive());
        EXPECT_FALSE(controller_.returnTool());
        EXPECT_FALSE(controller_.connector().connectorMode);
        EXPECT_FALSE(controller_.connector().toolBeforeConnector);
        EXPECT_FALSE(controller_.connector().connectorPointer);
        EXPECT_EQ(notifications_, 1);
    }
}

TEST_F(ToolsAndUndoTest, ChoosingTheCurrentToolAgainStillClearsTheSelection) {
    controller_.setTool(BoardTool::pen);
    controller_.setSelection({u"s1"_qs}, {});
    resetCounters();
    controller_.setTool(BoardTool::pen);
    EXPECT_FALSE(controller_.hasSelection());
    EXPECT_EQ(notifications_, 1);
}

TEST_F(ToolsAndUndoTest, SimpleModeAndReadOnlyRefuseToolsSilently) {
    controller_.setSimpleMode(true);
    controller_.setTool(BoardTool::pen);
    controller_.setSelection({u"s1"_qs}, {});
    for (BoardTool refused :
         {BoardTool::lasso, BoardTool::highlighter, BoardTool::brush, BoardTool::text}) {
        SCOPED_TRACE(enumName(refused).toStdString());
        resetCounters();
        controller_.setTool(refused);
        EXPECT_EQ(controller_.paint().currentTool, BoardTool::pen);
        EXPECT_TRUE(controller_.hasSelection()) << "nothing else changes either";
        EXPECT_EQ(notifications_, 0);
    }
    controller_.setTool(BoardTool::eraser);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::eraser);

    controller_.setSimpleMode(false);
    controller_.setReadOnly(true);
    resetCounters();
    controller_.setTool(BoardTool::lasso);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::eraser);
    EXPECT_EQ(notifications_, 0);
}

// ---- colours ----

TEST_F(ToolsAndUndoTest, InkColourChangesOnlyTheCurrentInkToolsPreset) {
    controller_.setTool(BoardTool::highlighter);
    draw("old");
    const ToolPreset pen = controller_.presets().at(BoardTool::pen);
    resetCounters();
    controller_.setInkColour(0xFF00FF00);
    EXPECT_EQ(controller_.presets().at(BoardTool::highlighter).colour, Argb(0xFF00FF00));
    EXPECT_EQ(controller_.presets().at(BoardTool::pen).colour, pen.colour);
    EXPECT_EQ(controller_.currentPageStrokes().at(0)->color, Argb(0xFF000000))
        << "strokes already drawn keep their colour";

    controller_.setTool(BoardTool::lasso);
    resetCounters();
    controller_.setInkColour(0xFFFF0000);
    for (const auto& [tool, preset] : controller_.presets()) {
        EXPECT_NE(preset.colour, Argb(0xFFFF0000)) << enumName(tool).toStdString();
    }
    EXPECT_EQ(notifications_, 1) << "notifies in every case";
}

TEST_F(ToolsAndUndoTest, TextColourRecolorsTheFocusedTextAsOneUndoStep) {
    auto box = arabicTextBox("t1");
    auto note = std::make_shared<StickyNote>();
    note->id = u"n1"_qs;
    auto locked = arabicTextBox("t2");
    locked->locked = true;
    auto figure = bareShape("sh");
    controller_.currentPageElements() = {box, note, locked, figure};
    controller_.setTool(BoardTool::text);

    struct Row {
        const char* name;
        const char* focused;
        bool recoloured;
    };
    const Row rows[] = {
        {"a text box", "t1", true},
        {"a sticky note", "n1", true},
        {"a locked text box", "t2", false},
        {"a shape is no text", "sh", false},
        {"an id not on the page", "gone", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        controller_.setSelection({}, {}, QString::fromLatin1(row.focused));
        const int steps = controller_.undoDepth();
        const QByteArray before = elementsToJsonForTest();
        resetCounters();
        controller_.setTextColour(0xFF0000FF);
        EXPECT_EQ(controller_.textTool().textColour, Argb(0xFF0000FF)) << "the text tool's colour";
        EXPECT_EQ(controller_.undoDepth(), steps + (row.recoloured ? 1 : 0));
        EXPECT_EQ(notifications_, 1);
        if (row.recoloured) {
            controller_.undo();
            EXPECT_EQ(elementsToJsonForTest(), before) << "one undo puts the colour back";
            controller_.redo();
            const auto* text = elementAs<TextElement>(findElementById(
                controller_.currentPageElements(), QString::fromLatin1(row.focused)));
            ASSERT_TRUE(text);
            EXPECT_EQ(text->color, Argb(0xFF0000FF));
        } else {
            EXPECT_EQ(elementsToJsonForTest(), before);
        }
        controller_.textTool().textColour = 0xFF000000;
    }

    // Another tool leaves the text tool's colour alone but still recolours the focus.
    controller_.setTool(BoardTool::pan);
    controller_.setSelection({}, {}, u"t1"_qs);
    controller_.setTextColour(0xFF00FF00);
    EXPECT_EQ(controller_.textTool().textColour, Argb(0xFF000000));
    EXPECT_EQ(elementAs<TextElement>(controller_.currentPageElements()[0].get())->color,
              Argb(0xFF00FF00));
}

TEST_F(ToolsAndUndoTest, AFocusedIdThatRepeatsReachesTheFirstUnlockedElementWithIt) {
    // Boxes told apart by their colour: 0xFF000001 first, 0xFF000002 next, and so on.
    struct Row {
        const char* name;
        std::vector<bool> locked;  // the boxes with the focused id, in page order
        int edited;                // the one edited and recoloured, -1 for none
    } rows[] = {
        {"a locked box before an unlocked one", {true, false}, 1},
        {"two locked boxes before an unlocked one", {true, true, false}, 2},
        {"two unlocked boxes", {false, false}, 0},
        {"only locked boxes", {true, true}, -1},
    };
    const auto colours = [this] {
        QStringList found;
        for (const ElementPtr& e : controller_.currentPageElements()) {
            found << QString::number(elementAs<TextElement>(e.get())->color, 16);
        }
        return found.join(u',');
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QList<ElementPtr> boxes;
        QStringList expected;
        for (std::size_t i = 0; i < row.locked.size(); ++i) {
            auto box = arabicTextBox("t");
            box->color = 0xFF000001 + Argb(i);
            box->locked = row.locked[i];
            boxes << box;
            expected << QString::number(int(i) == row.edited ? 0xFF00FF00 : box->color, 16);
        }
        // A fresh page each row: no step of an earlier row is left to undo.
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage(controller_.currentPageStrokes().items(), boxes));
        controller_.replacePages(std::move(pages), 0);
        controller_.setTool(BoardTool::text);
        controller_.setSelection({}, {}, u"t"_qs);
        EXPECT_EQ(controller_.inkSettings().currentToolColour(),
                  row.edited < 0 ? controller_.textTool().textColour : 0xFF000001 + row.edited);

        controller_.setTextColour(0xFF00FF00);
        EXPECT_EQ(colours(), expected.join(u','));
        controller_.textTool().textColour = 0xFF000000;
    }
}

TEST_F(ToolsAndUndoTest, PickedColoursAreOpaqueAndReachTheRightTool) {
    QList<Argb> picked;
    QObject::connect(&controller_, &BoardController::colourPicked, [&](Argb c) { picked << c; });

    // While lassoing the pick goes to the last ink tool, which becomes current.
    controller_.setTool(BoardTool::brush);
    controller_.setTool(BoardTool::lasso);
    controller_.setEyedropperArmed(true);
    controller_.applyPickedColour(0x40123456);
    EXPECT_FALSE(controller_.eyedropperArmed());
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::brush);
    EXPECT_EQ(controller_.presets().at(BoardTool::brush).colour, Argb(0xFF123456));
    EXPECT_EQ(picked, QList<Argb>{0xFF123456});

    // An ink tool keeps itself.
    controller_.setTool(BoardTool::highlighter);
    controller_.applyPickedColour(0x00ABCDEF);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::highlighter);
    EXPECT_EQ(controller_.presets().at(BoardTool::highlighter).colour, Argb(0xFFABCDEF));

    // The text tool takes it as its text colour.
    controller_.setTool(BoardTool::text);
    controller_.applyPickedColour(0x7F112233);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::text);
    EXPECT_EQ(controller_.textTool().textColour, Argb(0xFF112233));
    EXPECT_EQ(picked.size(), 3);

    // Nothing picked: only disarms.
    controller_.setEyedropperArmed(true);
    const ToolPreset pen = controller_.presets().at(BoardTool::pen);
    resetCounters();
    controller_.applyPickedColour(std::nullopt);
    EXPECT_FALSE(controller_.eyedropperArmed());
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::text);
    EXPECT_EQ(controller_.presets().at(BoardTool::pen).colour, pen.colour);
    EXPECT_EQ(picked.size(), 3);
    EXPECT_EQ(notifications_, 1);
}

TEST_F(ToolsAndUndoTest, ArmingTheEyedropperNotifiesOnlyOnAChange) {
    controller_.setEyedropperArmed(false);
    EXPECT_EQ(notifications_, 0);
    controller_.setEyedropperArmed(true);
    controller_.setEyedropperArmed(true);
    EXPECT_EQ(notifications_, 1);
    EXPECT_TRUE(controller_.eyedropperArmed());
}

// ---- undo and redo ----

TEST_F(ToolsAndUndoTest, UndoOnAnEmptyStackOnlyNotifies) {
    resetCounters();
    controller_.undo();
    controller_.redo();
    EXPECT_EQ(notifications_, 2);
    EXPECT_EQ(controller_.undoCount(), 0);
    EXPECT_EQ(contentChanges_, 0);
    EXPECT_EQ(controller_.currentHistory().size(), 1);
}

TEST_F(ToolsAndUndoTest, UndoAndRedoMoveCommandsBetweenTheStacks) {
    draw("a");
    draw("b");
    draw("c");
    resetCounters();
    controller_.undo();
    controller_.undo();
    EXPECT_EQ(strokeIds(), u"a"_qs);
    EXPECT_EQ(controller_.undoDepth(), 1);
    EXPECT_EQ(controller_.redoDepth(), 2);
    EXPECT_EQ(controller_.undoCount(), 2);
    EXPECT_EQ(contentChanges_, 2);
    EXPECT_EQ(notifications_, 2);

    controller_.redo();
    EXPECT_EQ(strokeIds(), u"a,b"_qs) << "the last undone comes back first";
    EXPECT_EQ(controller_.undoDepth(), 2);
    EXPECT_EQ(controller_.redoDepth(), 1) << "redo keeps the rest";
    EXPECT_EQ(controller_.undoCount(), 2) << "only undo counts";
    EXPECT_EQ(contentChanges_, 3);

    controller_.undo();
    EXPECT_EQ(controller_.redoDepth(), 2) << "undo keeps the redo stack";
    controller_.redo();
    controller_.redo();
    EXPECT_EQ(strokeIds(), u"a,b,c"_qs);
    EXPECT_FALSE(controller_.canRedo());
}

TEST_F(ToolsAndUndoTest, UndoRedoTouchOnlyTheCurrentPage) {
    draw("p0");
    controller_.addPageAfterCurrent();
    draw("p1");
    controller_.undo();
    EXPECT_TRUE(controller_.currentPageStrokes().isEmpty());
    EXPECT_EQ(controller_.editorPages()[0]->content.strokes.size(), 1);
    EXPECT_EQ(controller_.editorPages()[0]->undoStack.size(), 1u);
    controller_.undo();
    EXPECT_EQ(controller_.editorPages()[0]->content.strokes.size(), 1)
        << "the empty stack of this page does not reach the other";
}

TEST_F(ToolsAndUndoTest, UndoPrunesTheSelectionOfWhatItRemoved) {
    draw("kept");
    draw("gone");
    add(arabicTextBox("t1"));
    controller_.setTool(BoardTool::lasso);
    controller_.setSelection({u"kept"_qs, u"gone"_qs}, {u"t1"_qs}, u"t1"_qs);

    controller_.undo();  // the text box
    EXPECT_FALSE(controller_.paint().focusedElementId);
    EXPECT_TRUE(controller_.paint().selectedElementIds.isEmpty());
    controller_.undo();  // the selected stroke
    EXPECT_EQ(controller_.paint().selectedStrokeIds, QSet<QString>{u"kept"_qs});
}

TEST_F(ToolsAndUndoTest, UndoLeavesAHistoryPreviewAndUndoesTheLivePage) {
    draw("a");
    clock_.advanceMicros(20'000'000);
    draw("b");
    controller_.previewHistory(0);  // the empty start
    ASSERT_TRUE(controller_.previewing());
    controller_.undo();
    EXPECT_FALSE(controller_.previewing());
    EXPECT_EQ(strokeIds(), u"a"_qs);
    EXPECT_EQ(controller_.currentHistory().last().strokes.size(), 1)
        << "the snapshot records the live page";
}

TEST_F(ToolsAndUndoTest, RedoAfterAnUnrelatedChangeRestoresOnlyItsOwnStep) {
    add(arabicTextBox("t1"));
    draw("a");
    controller_.undo();
    // An edit that is not an undo step of its own (the command owns copies).
    elementAs<TextElement>(controller_.currentPageElements()[0].get())->text = u"آخر"_qs;
    controller_.redo();
    EXPECT_EQ(strokeIds(), u"a"_qs);
    EXPECT_EQ(elementAs<TextElement>(controller_.currentPageElements()[0].get())->text, u"آخر"_qs);
}

TEST_F(ToolsAndUndoTest, ReadOnlyRefusesUndoAndRedo) {
    draw("a");
    controller_.setReadOnly(true);
    resetCounters();
    controller_.undo();
    EXPECT_EQ(strokeIds(), u"a"_qs);
    EXPECT_EQ(notifications_, 0);
    controller_.setReadOnly(false);
    controller_.undo();
    controller_.setReadOnly(true);
    controller_.redo();
    EXPECT_EQ(strokeIds(), u""_qs);
}

TEST_F(ToolsAndUndoTest, PruneSelectionDropsOnlyIdsMissingFromThePage) {
    draw("s1");
    controller_.currentPageElements() = {arabicTextBox("t1")};
    // A stroke id is no element.
    controller_.setSelection({u"s1"_qs, u"t1"_qs, u"x"_qs}, {u"t1"_qs, u"s1"_qs}, u"s1"_qs);
    controller_.pruneSelection();
    EXPECT_EQ(controller_.paint().selectedStrokeIds, QSet<QString>{u"s1"_qs});
    EXPECT_EQ(controller_.paint().selectedElementIds, QSet<QString>{u"t1"_qs});
    EXPECT_FALSE(controller_.paint().focusedElementId);
}

// ---- Delete, cut and selecting one element ----

TEST_F(ToolsAndUndoTest, DeleteRemovesTheFocusedElementAsOneUndoStep) {
    controller_.currentPageElements() = {bareShape("a"), arabicTextBox("t1"), bareShape("b")};
    controller_.setSelection({}, {}, u"t1"_qs);
    resetCounters();
    controller_.deleteKeyAction();
    EXPECT_EQ(elementIds(), u"a,b"_qs);
    EXPECT_FALSE(controller_.paint().focusedElementId);
    EXPECT_EQ(controller_.undoDepth(), 1);
    EXPECT_EQ(contentChanges_, 1);
    EXPECT_EQ(notifications_, 1);
    controller_.undo();
    EXPECT_EQ(elementIds(), u"a,t1,b"_qs) << "back in its place";
}

TEST_F(ToolsAndUndoTest, DeleteAndCutWithNothingToActOnDoNothing) {
    auto locked = arabicTextBox("t2");
    locked->locked = true;
    controller_.currentPageElements() = {bareShape("a"), locked};
    struct Row {
        const char* name;
        std::optional<QString> focused;
        bool readOnly;
    };
    const Row rows[] = {
        {"nothing selected or focused", std::nullopt, false},
        {"the focused element is locked", u"t2"_qs, false},
        {"the focused id is not on the page", u"gone"_qs, false},
        {"read-only", u"a"_qs, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        controller_.setReadOnly(row.readOnly);
        controller_.setSelection({}, {}, row.focused);
        resetCounters();
        controller_.deleteKeyAction();
        controller_.cutSelection();
        EXPECT_EQ(elementIds(), u"a,t2"_qs);
        EXPECT_EQ(controller_.paint().focusedElementId, row.focused);
        EXPECT_FALSE(controller_.canUndo());
        EXPECT_EQ(notifications_, 0);
        EXPECT_EQ(contentChanges_, 0);
    }
}

TEST_F(ToolsAndUndoTest, DeleteWithASelectionDeletesItAndLeavesTheFocusedElement) {
    controller_.currentPageElements() = {bareShape("a"), arabicTextBox("t1")};
    draw("s1");
    draw("s2");
    controller_.setSelection({u"s1"_qs}, {}, u"t1"_qs);
    const int steps = controller_.undoDepth();
    controller_.deleteKeyAction();
    EXPECT_EQ(strokeIds(), u"s2"_qs) << "the selection's delete is used instead";
    EXPECT_EQ(elementIds(), u"a,t1"_qs);
    EXPECT_EQ(controller_.paint().focusedElementId, u"t1"_qs);
    EXPECT_EQ(controller_.undoDepth(), steps + 1);

    // Cut puts the selection on the clipboard and deletes it as one step.
    controller_.setSelection({u"s2"_qs}, {u"a"_qs});
    controller_.cutSelection();
    EXPECT_EQ(strokeIds(), QString());
    EXPECT_EQ(elementIds(), u"t1"_qs);
    EXPECT_EQ(controller_.undoDepth(), steps + 2);
    ASSERT_EQ(settings_.clipboard.strokes.size(), 1);
    EXPECT_EQ(settings_.clipboard.strokes[0]->id, u"s2"_qs);
    ASSERT_EQ(settings_.clipboard.elements.size(), 1);
    EXPECT_EQ(settings_.clipboard.elements[0]->id, u"a"_qs);
    controller_.undo();
    EXPECT_EQ(strokeIds(), u"s2"_qs);
    EXPECT_EQ(elementIds(), u"a,t1"_qs);
}

TEST_F(ToolsAndUndoTest, SelectOnlyElementDropsFocusAndTheRest) {
    controller_.setSelection({u"s1"_qs}, {u"e1"_qs}, u"t1"_qs);
    controller_.setLassoPath({QPointF(0, 0), QPointF(5, 5)});
    controller_.selectOnlyElement(u"e2"_qs);
    EXPECT_FALSE(controller_.paint().focusedElementId);
    EXPECT_TRUE(controller_.paint().selectedStrokeIds.isEmpty());
    EXPECT_EQ(controller_.paint().selectedElementIds, QSet<QString>{u"e2"_qs});
    EXPECT_TRUE(controller_.paint().lassoPath.isEmpty());
}

}  // namespace
}  // namespace velnor
