/*
 * Checks how the board's paper colour and page template change, and what they drag along with
 * them. The luminance table stands alone. The fixture's tests drive one controller, set tool and
 * text colours first, change the paper, and read the colours back through the presets and the
 * paint state. Two counters, fed by the controller's own notifier and by its content-edit
 * notifier, tell real changes from repeated values.
 */
#include "editor/board_controller.h"

#include "editor/text_tool.h"
#include "render/paper.h"
#include "support/editor_fixture.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

// Alpha plays no part: 0x00FFFFFF still gives 1.0. Pure yellow is the red and green weights alone,
// 0.2126 + 0.7152 = 0.9278.
TEST(RelativeLuminance, FollowsTheContrastFormula) {
    struct Case {
        Argb colour;
        double luminance;
    };
    const Case cases[] = {
        {0xFFFFFFFF, 1.0},    {0xFFFFF8E1, 0.9383}, {0xFF263238, 0.0298},
        {0xFFFFFF00, 0.9278}, {0xFFFFEB3B, 0.8099}, {0x00FFFFFF, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(relativeLuminance(c.colour), c.luminance, 0.00005) << std::hex << c.colour;
    }
}

class PaperAndTemplateTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    PaperAndTemplateTest() {
        QObject::connect(&controller_, &Notifier::changed, [this] { ++notifications_; });
        QObject::connect(&controller_.contentEdits(), &Notifier::changed,
                         [this] { ++contentChanges_; });
    }
    void setColour(BoardTool tool, Argb colour) {
        ToolPreset preset = controller_.presets().at(tool);
        preset.colour = colour;
        controller_.setPreset(tool, preset);
    }
    Argb colour(BoardTool tool) { return controller_.presets().at(tool).colour; }

    int notifications_ = 0;
    int contentChanges_ = 0;
};

TEST_F(PaperAndTemplateTest, DarkAndLightPaperKeepInkReadable) {
    setColour(BoardTool::pen, 0xFF000000);
    setColour(BoardTool::brush, 0xFFF44336);
    controller_.textTool().textColour = 0xFF000000;

    controller_.setPaperColor(0xFF000000);
    EXPECT_EQ(controller_.paint().paperColour, 0xFF000000u);
    EXPECT_EQ(colour(BoardTool::pen), 0xFFFFFFFFu);
    EXPECT_EQ(colour(BoardTool::brush), 0xFFF44336u);
    EXPECT_EQ(controller_.textTool().textColour, 0xFFFFFFFFu);

    controller_.setPaperColor(0xFFFFFFFF);
    EXPECT_EQ(colour(BoardTool::pen), 0xFF000000u);
    EXPECT_EQ(controller_.textTool().textColour, 0xFF000000u);

    // Both yellows are light, but 0xFFFFFF00 has luminance 0.9278 against 0.9383 for the cream and
    // turns black, while 0xFFFFEB3B at 0.8099 differs enough to stay.
    setColour(BoardTool::pen, 0xFFFFFF00);
    setColour(BoardTool::brush, 0xFFFFEB3B);
    setColour(BoardTool::highlighter, 0x80FFFFFF);
    controller_.setPaperColor(0xFFFFF8E1);  // cream is light
    EXPECT_EQ(colour(BoardTool::pen), 0xFF000000u);
    EXPECT_EQ(colour(BoardTool::brush), 0xFFFFEB3Bu);
    EXPECT_EQ(colour(BoardTool::highlighter), 0xFF000000u);  // the alpha goes too
}

TEST_F(PaperAndTemplateTest, OnlyARealChangeTellsTheSessionAndNoneIsAnUndoStep) {
    controller_.setPaperColor(controller_.paint().paperColour);
    controller_.setPageTemplate(controller_.paint().pageTemplate);
    EXPECT_EQ(notifications_, 0);
    EXPECT_EQ(contentChanges_, 0);

    controller_.setPageTemplate(BoardBackground::grid);
    controller_.setPaperColor(0xFF263238);
    EXPECT_EQ(controller_.paint().pageTemplate, BoardBackground::grid);
    EXPECT_EQ(notifications_, 2);
    EXPECT_EQ(contentChanges_, 2);

    // Paper and template sit outside the undo history, so the undo below finds nothing to take
    // back and both values must survive it.
    EXPECT_FALSE(controller_.canUndo());
    controller_.undo();
    EXPECT_EQ(controller_.paint().pageTemplate, BoardBackground::grid);
    EXPECT_EQ(controller_.paint().paperColour, 0xFF263238u);

    BoardDocument saved;
    controller_.fillSavedContent(saved);
    EXPECT_EQ(saved.background, u"grid");
    EXPECT_EQ(saved.paper, 0xFF263238u);
}

}  // namespace
}  // namespace velnor
