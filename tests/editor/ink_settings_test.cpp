/*
 * Checks the settings behind the toolbar and ink panels: lists of styles, fonts and swatches, the
 * placing of fan items, and what a chosen style, colour, width, eraser size or text size does to
 * the board. The first three tests call free functions; the others drive controller_.inkSettings()
 * and read the outcome from the controller's presets, tools, selection and undo depth. Text tests
 * put boxes straight on the page and name the edited one in the third argument of setSelection. A
 * size drag is a run of setTextSizeLive calls closed by commitTextSizeChange, after which each
 * dragged box counts as one undo step.
 */
#include "editor/ink_settings.h"

#include "editor/board_controller.h"
#include "editor/board_ink_settings.h"
#include "editor/eraser_tool.h"
#include "editor/test_elements.h"
#include "editor/text_tool.h"
#include "model/element_copy.h"
#include "support/editor_fixture.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::arabicTextBox;

// Searches the current page by id, so a check after undo or redo reads what the page holds now and
// does not depend on an earlier pointer still being the element in use. Returns null when no id
// matches; the tests dereference the result at once, so the id has to be on the page.
const TextElement* textOnPage(BoardController& controller, const char* id) {
    for (const ElementPtr& element : controller.currentPageElements()) {
        if (element->id == QLatin1String(id)) {
            return elementAs<TextElement>(element.get());
        }
    }
    return nullptr;
}

// The style lists are compared whole, so adding a style or moving one within its category has to
// be matched here. The fonts are pinned only by their count and their two ends.
TEST(InkSettings, StylesComeByCategoryInDeclarationOrder) {
    EXPECT_EQ(
        stylesOfCategory(StrokeCategory::pen),
        QList<StrokeStyle>({StrokeStyle::ballpoint, StrokeStyle::fountain, StrokeStyle::calligraphy,
                            StrokeStyle::pencil, StrokeStyle::rainbow, StrokeStyle::neon}));
    EXPECT_EQ(stylesOfCategory(StrokeCategory::highlighter),
              QList<StrokeStyle>({StrokeStyle::marker, StrokeStyle::chisel}));
    EXPECT_EQ(
        stylesOfCategory(StrokeCategory::brush),
        QList<StrokeStyle>({StrokeStyle::softBrush, StrokeStyle::inkBrush, StrokeStyle::airbrush}));
    EXPECT_EQ(fontFamilies().size(), 12);
    EXPECT_EQ(fontFamilies().first(), u"Default");
    EXPECT_EQ(fontFamilies().last(), u"Pacifico");
}

TEST(InkSettings, SwatchesPutTheRecentColoursFirstAndFillUpWithDefaults) {
    const QList<Argb> defaults(inkwellDefaultColours().begin(), inkwellDefaultColours().end());
    // There are eight places. Two recent colours leave six for the defaults, and ten recent ones
    // are cut after the eighth, so no default appears.
    const struct {
        const char* name;
        QList<Argb> recent;
        QList<Argb> expected;
    } cases[] = {
        {"nothing used yet", {}, defaults},
        {"black and a custom colour",
         {0xFF000000, 0xFF123456},
         {0xFF000000, 0xFF123456, 0xFFD32F2F, 0xFF1976D2, 0xFF388E3C, 0xFFF57C00, 0xFF7B1FA2,
          0xFF00897B}},
        {"more recent colours than places",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inkwellSwatches(c.recent), c.expected);
    }
}

// Items sit on an arc around the centre, and the result is the top left corner of the item, not
// its middle. The outer items keep about 4 degrees from the axes: with radius 124 and size 30 the
// first has its middle at 264 - 124 * cos 4° = 140.30, and taking off half the size gives 125.30.
TEST(InkSettings, ArcItemsSpreadOverAQuarterCircle) {
    const QPointF centre(264, 264);
    // The two -1 arguments open the fan to the left and upwards; the last case passes 1 and 1 to
    // get the opposite quarter.
    const auto at = [&](double r, int i, int n, double s) {
        return fanItemPosition(centre, -1, -1, r, i, n, s);
    };
    const struct {
        const char* name;
        QPointF got;
        QPointF expected;
    } cases[] = {
        {"first pen style", at(124, 0, 7, 30), {125.30, 240.35}},
        {"the ruler, last of seven", at(124, 6, 7, 30), {240.35, 125.30}},
        {"first colour", at(186, 0, 10, 26), {65.45, 238.03}},
        {"a single item at 45 degrees", at(100, 0, 1, 20), {264 - 70.71 - 10, 264 - 70.71 - 10}},
        {"the other way",
         fanItemPosition({32, 32}, 1, 1, 124, 0, 7, 30),
         {32 + 123.70 - 15, 32 + 8.65 - 15}},
    };
    // The expected numbers are rounded to two decimals, hence the tolerance of 0.01.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.got.x(), c.expected.x(), 0.01);
        EXPECT_NEAR(c.got.y(), c.expected.y(), 0.01);
    }
}

// Inherits the editor fixture as protected, which still lets the test bodies use controller_,
// since each TEST_F is a subclass of this one. The counter also rises during a test's own setup,
// so a test that checks it sets it to zero just before the call it measures.
class InkSettingsTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    InkSettingsTest() {
        QObject::connect(&controller_, &Notifier::changed, [this] { ++notifications_; });
    }
    int notifications_ = 0;
};

// Picking a style is a tool change as well: the category of the style decides the tool, and only
// the style in that tool's preset is replaced.
TEST_F(InkSettingsTest, ChoosingAStyleTakesItsToolAndKeepsWidthAndColour) {
    // The brush gets a width and colour of its own, then pan is chosen. Pan does not draw, so the
    // category and ink tool reported next have to come from the last tool that did.
    controller_.setTool(BoardTool::brush);
    ToolPreset brush = controller_.presets().at(BoardTool::brush);
    brush.width = 11;
    brush.colour = 0xFF445566;
    controller_.setPreset(BoardTool::brush, brush);
    controller_.setTool(BoardTool::pan);
    EXPECT_EQ(controller_.inkSettings().currentStrokeCategory(), StrokeCategory::brush);
    EXPECT_EQ(controller_.inkSettings().currentInkTool(), BoardTool::brush);

    // A pen button lends the lasso, and something is selected.
    controller_.handlePointerDown({100, 100}, 0.5, std::nullopt, BoardTool::lasso);
    controller_.setSelection({u"s1"_qs}, {});
    ASSERT_TRUE(controller_.temporaryToolActive());

    // The setup above has raised the counter. From zero, the single notification expected below
    // covers the tool change, the new style, the end of the lent lasso and the cleared selection
    // together.
    notifications_ = 0;
    controller_.inkSettings().pickStrokeStyle(StrokeStyle::airbrush);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::brush);
    EXPECT_EQ(controller_.lastInkTool(), BoardTool::brush);
    const ToolPreset& after = controller_.presets().at(BoardTool::brush);
    EXPECT_EQ(after.style, StrokeStyle::airbrush);
    EXPECT_EQ(after.width, 11);
    EXPECT_EQ(after.colour, Argb(0xFF445566));
    EXPECT_FALSE(controller_.temporaryToolActive());
    // With no tool left to return to, a later pointer release cannot undo the choice of the brush.
    EXPECT_EQ(controller_.returnTool(), std::nullopt);
    EXPECT_FALSE(controller_.hasSelection());
    EXPECT_EQ(notifications_, 1);

    // A highlighter style from the brush moves to the highlighter.
    controller_.inkSettings().pickStrokeStyle(StrokeStyle::chisel);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::highlighter);
    EXPECT_EQ(controller_.presets().at(BoardTool::brush).style, StrokeStyle::airbrush);

    // Simple mode refuses the brush, and its preset stays as it was.
    controller_.setSimpleMode(true);
    controller_.setTool(BoardTool::pen);
    controller_.inkSettings().pickStrokeStyle(StrokeStyle::inkBrush);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pen);
    EXPECT_EQ(controller_.presets().at(BoardTool::brush).style, StrokeStyle::airbrush);
}

// The target depends on the current tool: the eraser has no colour and passes it on, while the
// text tool keeps its own apart from the ink presets.
TEST_F(InkSettingsTest, AToolbarColourGoesToTheRightTool) {
    auto box = arabicTextBox("t1");
    controller_.currentPageElements() = {box};

    // The eraser hands over to the last ink tool and colours it.
    controller_.setTool(BoardTool::highlighter);
    controller_.setTool(BoardTool::eraser);
    controller_.inkSettings().applyToolbarColour(0xFF00897B);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::highlighter);
    EXPECT_EQ(controller_.presets().at(BoardTool::highlighter).colour, Argb(0xFF00897B));
    EXPECT_EQ(controller_.inkSettings().currentToolColour(), Argb(0xFF00897B));
    // The pen was not the last ink tool, so its black has to survive.
    EXPECT_EQ(controller_.presets().at(BoardTool::pen).colour, Argb(0xFF000000));

    // The text tool colours itself and the edited box, which then shows as its colour.
    controller_.setTool(BoardTool::text);
    EXPECT_EQ(controller_.inkSettings().currentToolColour(), Argb(0xFF000000));
    controller_.setSelection({}, {}, u"t1"_qs);
    controller_.inkSettings().applyToolbarColour(0xFFD32F2F);
    EXPECT_EQ(controller_.textTool().textColour, Argb(0xFFD32F2F));
    EXPECT_EQ(box->color, Argb(0xFFD32F2F));
    // The box is changed behind the tool's back, so the two colours differ and the next check can
    // tell that the box's colour is the one reported, not the tool's.
    box->color = 0xFF1976D2;
    EXPECT_EQ(controller_.inkSettings().currentToolColour(), Argb(0xFF1976D2));
    EXPECT_EQ(controller_.presets().at(BoardTool::highlighter).colour, Argb(0xFF00897B));
}

TEST_F(InkSettingsTest, TheInkPanelsValuesAreKeptInTheirRanges) {
    controller_.setTool(BoardTool::pen);
    controller_.inkSettings().setInkWidth(7.6);
    EXPECT_EQ(controller_.presets().at(BoardTool::pen).width, 7.6) << "no rounding";
    controller_.setTool(BoardTool::eraser);
    controller_.inkSettings().setInkWidth(20);
    EXPECT_EQ(controller_.presets().at(BoardTool::pen).width, 7.6) << "the eraser has none";

    // Values outside 0.15 to 0.85 are moved to the nearer bound and not refused: 0.05 becomes 0.15
    // and 0.9 becomes 0.85.
    for (auto [asked, kept] : {std::pair{0.05, 0.15}, {0.5, 0.5}, {0.9, 0.85}}) {
        controller_.setHighlighterOpacity(asked);
        EXPECT_EQ(controller_.highlighterOpacity(), kept);
    }

    // While the size follows the speed the radius is its dynamic minimum.
    const EraserTool& eraser = controller_.inkSettings().eraserSettings();
    ASSERT_TRUE(eraser.eraserDynamicSize);
    controller_.inkSettings().setEraserSize(40);
    // 0.28 * 40 is 11.2. For size 10 the same product is 2.8, which is under the floor, so the
    // radius is held at 5.
    EXPECT_EQ(controller_.paint().currentEraserRadius, 0.28 * 40);
    controller_.inkSettings().setEraserSize(10);
    EXPECT_EQ(controller_.paint().currentEraserRadius, 5);
    // Fixed, the radius is the size, within 6..80.
    controller_.inkSettings().fixEraserSize();
    EXPECT_FALSE(eraser.eraserDynamicSize);
    // Fixing keeps the size set last, 10, and the radius moves from the dynamic minimum of 5 up to
    // it at once.
    EXPECT_EQ(controller_.paint().currentEraserRadius, 10);
    for (auto [asked, kept] : {std::pair{2.0, 6.0}, {33.0, 33.0}, {500.0, 80.0}}) {
        controller_.inkSettings().setEraserSize(asked);
        EXPECT_EQ(eraser.eraserSize, kept);
        EXPECT_EQ(controller_.paint().currentEraserRadius, kept);
    }
    controller_.inkSettings().setEraseWholeStroke(true);
    EXPECT_TRUE(eraser.eraseWholeStrokes);
}

TEST_F(InkSettingsTest, AFontSizeDragIsOneUndoStep) {
    auto box = arabicTextBox("t1", 32);
    controller_.currentPageElements() = {box};
    controller_.setTool(BoardTool::text);
    controller_.setSelection({}, {}, u"t1"_qs);
    // Read after the setup, so only steps made by the drag and the font change count.
    const int steps = controller_.undoDepth();
    // Twenty-eight live values change the box on the page directly; the undo step must still go
    // back to the 32 from before the first of them, not to 59.
    for (double v = 33; v <= 60; v += 1) {
        controller_.inkSettings().setTextSizeLive(v);
    }
    EXPECT_EQ(box->fontSize, 60);
    EXPECT_EQ(controller_.textTool().textSize, 60);
    EXPECT_EQ(controller_.undoDepth(), steps) << "nothing while the thumb moves";
    controller_.inkSettings().commitTextSizeChange();
    EXPECT_EQ(controller_.undoDepth(), steps + 1);
    controller_.undo();
    EXPECT_EQ(textOnPage(controller_, "t1")->fontSize, 32);
    controller_.redo();
    EXPECT_EQ(textOnPage(controller_, "t1")->fontSize, 60);

    // The font is one undo step too, with the box fitted to it.
    controller_.inkSettings().setTextFontFamily(u"Amiri"_qs);
    EXPECT_EQ(controller_.textTool().textFont, u"Amiri");
    EXPECT_EQ(controller_.inkSettings().textToolFontFamily(), u"Amiri");
    // The redo has brought the depth back to steps + 1, and the font adds one more.
    EXPECT_EQ(controller_.undoDepth(), steps + 2);
    controller_.undo();
    EXPECT_EQ(textOnPage(controller_, "t1")->fontFamily, u"Default");
}

// Even when a locked box is named as the edited one, size and font go to the text tool alone, and
// the commit finds nothing to record.
TEST_F(InkSettingsTest, ALockedTextBoxIsNeverTheEditedOne) {
    auto locked = arabicTextBox("t1", 32);
    locked->locked = true;
    controller_.currentPageElements() = {locked};
    controller_.setTool(BoardTool::text);
    controller_.setSelection({}, {}, u"t1"_qs);
    const int steps = controller_.undoDepth();
    controller_.inkSettings().setTextSizeLive(90);
    controller_.inkSettings().commitTextSizeChange();
    controller_.inkSettings().setTextFontFamily(u"Caveat"_qs);
    EXPECT_EQ(locked->fontSize, 32);
    EXPECT_EQ(locked->fontFamily, u"Default");
    EXPECT_EQ(controller_.textTool().textSize, 90);
    EXPECT_EQ(controller_.textTool().textFont, u"Caveat");
    EXPECT_EQ(controller_.inkSettings().textToolFontFamily(), u"Caveat");
    EXPECT_EQ(controller_.undoDepth(), steps);
}

TEST_F(InkSettingsTest, SwitchingTheEditedBoxMidDragRecordsEachBoxsOwnStep) {
    auto first = arabicTextBox("a", 32);
    auto second = arabicTextBox("b", 20);
    controller_.currentPageElements() = {first, second};
    controller_.setTool(BoardTool::text);
    controller_.setSelection({}, {}, u"a"_qs);
    // The drag takes box a from 32 to 48 and, after the switch, box b from 20 to 56. Each box
    // needs its own starting size, or one undo would mix the two.
    const int steps = controller_.undoDepth();
    controller_.inkSettings().setTextSizeLive(40);
    controller_.inkSettings().setTextSizeLive(48);
    // The user taps the other box while the thumb is still down.
    controller_.setSelection({}, {}, u"b"_qs);
    controller_.inkSettings().setTextSizeLive(50);
    controller_.inkSettings().setTextSizeLive(56);
    controller_.inkSettings().commitTextSizeChange();
    EXPECT_EQ(controller_.undoDepth(), steps + 2);
    EXPECT_EQ(textOnPage(controller_, "a")->fontSize, 48);
    EXPECT_EQ(textOnPage(controller_, "b")->fontSize, 56);

    // Steps come off in reverse order, so box b goes back first.
    controller_.undo();
    EXPECT_EQ(textOnPage(controller_, "b")->fontSize, 20);
    EXPECT_EQ(textOnPage(controller_, "a")->fontSize, 48) << "the other box is left alone";
    controller_.undo();
    EXPECT_EQ(textOnPage(controller_, "a")->fontSize, 32);
    EXPECT_EQ(textOnPage(controller_, "b")->fontSize, 20);

    // Switched just before the release: the release records the box the drag changed.
    controller_.redo();
    controller_.redo();
    controller_.setSelection({}, {}, u"a"_qs);
    controller_.inkSettings().setTextSizeLive(70);
    controller_.setSelection({}, {}, u"b"_qs);
    controller_.inkSettings().commitTextSizeChange();
    controller_.undo();
    EXPECT_EQ(textOnPage(controller_, "a")->fontSize, 48);
    EXPECT_EQ(textOnPage(controller_, "b")->fontSize, 56);
}

}  // namespace
}  // namespace velnor
