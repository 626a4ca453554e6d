// The inkwell and the ink panel of the tool bar, over a real controller in a board view,
// offscreen. Pointer input goes in through the window, so Qt's own hit-testing picks its
// target, masks included.
#include "board_screen/inkwell.h"
#include "board_screen/ink_panel.h"

#include "base/translation.h"
#include "board_screen/board_view.h"
#include "board_screen/board_view_fixture.h"
#include "board_screen/color_library_dialog.h"
#include "board_screen/floating_panel.h"
#include "board_screen/tool_bar.h"
#include "editor/board_canvas.h"
#include "editor/board_ink_settings.h"
#include "editor/eraser_tool.h"
#include "editor/ink_settings.h"
#include "editor/text_tool.h"
#include "store/panel_layout_store.h"
#include "store/preferences_store.h"
#include "support/editor_fixture.h"
#include "ui/continuous_slider.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::Device;
using test::deviceName;
using test::PressCounter;

// The tolerance suits expected values written to two decimals.
void expectNear(QPointF got, QPointF expected) {
    EXPECT_NEAR(got.x(), expected.x(), 0.01);
    EXPECT_NEAR(got.y(), expected.y(), 0.01);
}

TEST(InkwellGeometry, TheArcsFanOutFromTheCornerButton) {
    // The item counts are passed even when closed and must then yield no items.
    const InkwellGeometry closed = inkwellGeometry(false, {1, 1}, 6, 8);
    EXPECT_EQ(closed.size, QSize(64, 64));
    EXPECT_EQ(closed.buttonBox, QRect(0, 0, 64, 64));
    EXPECT_TRUE(closed.styleItems.isEmpty());
    EXPECT_TRUE(closed.colourItems.isEmpty());

    const InkwellGeometry pen = inkwellGeometry(true, {1, 1}, 6, 8);
    EXPECT_EQ(pen.size, QSize(296, 296));
    EXPECT_EQ(pen.buttonBox, QRect(232, 232, 64, 64));
    // Six styles and the ruler switch make seven; eight swatches, the eyedropper and the library
    // make ten below.
    ASSERT_EQ(pen.styleItems.size(), 7);
    expectNear(pen.styleItems[0].topLeft(), {125.30, 240.35});
    expectNear(pen.styleItems[6].topLeft(), {240.35, 125.30});
    EXPECT_EQ(pen.styleItems[6].size(), QSizeF(30, 30));
    ASSERT_EQ(pen.colourItems.size(), 10);
    expectNear(pen.colourItems[0].topLeft(), {65.45, 238.03});
    EXPECT_EQ(pen.colourItems[0].size(), QSizeF(26, 26));
    EXPECT_EQ(pen.colourItems[8].size(), QSizeF(28, 28));  // the eyedropper
    EXPECT_EQ(pen.colourItems[9].size(), QSizeF(28, 28));  // the library

    // At the top-left corner the arcs open to the right and down.
    const InkwellGeometry topLeft = inkwellGeometry(true, {0, 0}, 6, 8);
    EXPECT_EQ(topLeft.buttonBox, QRect(0, 0, 64, 64));
    expectNear(topLeft.styleItems[0].topLeft(), {32 + 123.70 - 15, 32 + 8.65 - 15});
    EXPECT_EQ(inkwellGeometry(true, {0, 1}, 6, 8).buttonBox, QRect(0, 232, 64, 64));
    // A spot between the corners goes to the nearer side on each axis: 0.7 counts as right, 0.2 as
    // top.
    EXPECT_EQ(inkwellGeometry(true, {0.7, 0.2}, 6, 8).buttonBox, QRect(232, 0, 64, 64));

    // Without a style arc the colours stand on the inner circle.
    const InkwellGeometry text = inkwellGeometry(true, {1, 1}, 0, 8);
    EXPECT_TRUE(text.styleItems.isEmpty());
    expectNear(text.colourItems[0].topLeft(), {264 - 123.70 - 13, 264 - 8.65 - 13});
}

// Holds the view under test and reaches its parts through the tool bar at each call, so a test
// does not keep pointers to items across a change that may rebuild them.
class InkwellTest : public test::BoardViewOnManualTime {
protected:
    InkwellTest() : BoardViewOnManualTime("layout_inkwell_test.json") {}

    void SetUp() override {
        BoardViewOnManualTime::SetUp();
        view_ = makeView();
        ASSERT_NE(toolBar(), nullptr);
        ASSERT_NE(inkwell(), nullptr);
    }

    ToolBar* toolBar() const { return view_->toolBar(); }
    // Lets the panels take the sizes of their new content, as the event loop does.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); }
    // Settling before returning matters because the tests turn widget positions into pointer
    // positions; with a layout still pending, a drag would start from stale coordinates.
    void openCard(BoardTool tool) {
        toolBar()->selectToolFromMenu(tool);
        settle();
    }
    Inkwell* inkwell() const { return toolBar()->inkwell(); }
    FloatingPanel* panel() const { return toolBar()->inkwellPanel(); }
    InkPanel* inkPanel() const { return toolBar()->inkPanel(); }
    // The simulated input takes window coordinates, so a point inside a widget is mapped up to
    // window_ first.
    QPoint inWindow(const QWidget* widget, QPoint at) const { return widget->mapTo(&window_, at); }
    QPoint centreOf(const QWidget* widget) const {
        return inWindow(widget, widget->rect().center());
    }
    int strokeCount() const { return int(controller_.currentPageStrokes().items().size()); }
    // Leaves out the ruler switch, which sits in the same list as the styles, and keeps the order
    // of the arc.
    QList<StrokeStyle> arcStyles() const {
        QList<StrokeStyle> styles;
        for (const InkwellItem* item : inkwell()->styleItems()) {
            if (item->kind() == InkwellItem::Kind::style) {
                styles.append(item->style());
            }
        }
        return styles;
    }
    // Returns null when the colour is not on the arc, so a caller that uses the result directly
    // must pick a colour it knows is shown. The kind is checked first, which keeps the eyedropper
    // and the library out.
    InkwellItem* swatchOf(Argb colour) const {
        for (InkwellItem* item : inkwell()->colourItems()) {
            if (item->kind() == InkwellItem::Kind::swatch && item->colour() == colour) {
                return item;
            }
        }
        return nullptr;
    }
    // A press on the slider at `from`, moves to `to` and the release, through the window.
    void dragSlider(ContinuousSlider* slider, double from, double to) {
        // Both ends are rounded to whole pixels, so a slider with fine steps may stop slightly off
        // the asked value. Tests on such sliders compare with a tolerance.
        const int y = slider->height() / 2;
        const QPoint start = inWindow(slider, QPoint(qRound(slider->positionOf(from)), y));
        const QPoint end = inWindow(slider, QPoint(qRound(slider->positionOf(to)), y));
        input_.drag(Device::mouse, start, end);
    }

    BoardView* view_ = nullptr;
};

TEST_F(InkwellTest, TheButtonOpensTheArcsInTheCornerWithoutAHandle) {
    EXPECT_EQ(panel()->defaultPosition(), QPointF(1, 1));
    EXPECT_TRUE(panel()->handleShown());
    EXPECT_EQ(inkwell()->size(), QSize(64, 64));
    EXPECT_EQ(inkwell()->button()->toolTip(), QString::fromUtf16(u"المحبرة: النمط واللون"));
    EXPECT_EQ(inkwell()->button()->colour(), Argb(0xFF000000)) << "the pen's black";
    controller_.setTool(BoardTool::brush);
    // The button is 64 by 64, so (32, 32) is the middle of its dot.
    EXPECT_EQ(inkwell()->button()->grab().toImage().pixel(32, 32), QRgb(0xFF1976D2))
        << "the dot shows the brush's blue";
    EXPECT_TRUE(panel()->mask().isEmpty()) << "closed, the whole button takes input";

    QTest::mouseClick(inkwell()->button(), Qt::LeftButton);
    ASSERT_TRUE(toolBar()->inkwellOpen());
    EXPECT_FALSE(panel()->handleShown());
    EXPECT_EQ(inkwell()->size(), QSize(296, 296));
    EXPECT_EQ(inkwell()->button()->pos(), QPoint(232, 232));
    // The panel is exactly as large as the open inkwell and flush with the corner of the 800 by
    // 600 view; a handle still taking up room would show here.
    EXPECT_EQ(panel()->geometry(), QRect(800 - 296, 600 - 296, 296, 296));
    EXPECT_EQ(inkwell()->button()->countdown(), 1.0);

    // Mirrored with the panels on the left, the arcs open the other way.
    layout_.setPanelsRight(false);
    EXPECT_EQ(panel()->geometry().topLeft(), QPoint(0, 600 - 296));
    EXPECT_EQ(inkwell()->button()->pos(), QPoint(0, 232));
    // An item to the right of the 64 px button means that the arcs now open to the right, away
    // from the left edge.
    EXPECT_GT(inkwell()->styleItems().first()->x(), 64);
    layout_.setPanelsRight(true);

    QTest::mouseClick(inkwell()->button(), Qt::LeftButton);
    EXPECT_FALSE(toolBar()->inkwellOpen());
    EXPECT_TRUE(panel()->handleShown());
    EXPECT_EQ(inkwell()->size(), QSize(64, 64));
    EXPECT_TRUE(inkwell()->styleItems().isEmpty());
}

TEST_F(InkwellTest, TheStyleArcFollowsTheInkTool) {
    const QList<StrokeStyle> pen = stylesOfCategory(StrokeCategory::pen);
    const QList<StrokeStyle> highlighter = {StrokeStyle::marker, StrokeStyle::chisel};
    const QList<StrokeStyle> brush = {StrokeStyle::softBrush, StrokeStyle::inkBrush,
                                      StrokeStyle::airbrush};
    toolBar()->toggleInkwell();
    // The controller is not reset between cases, so each names the tools that lead to its state.
    // The eraser and the pan have no styles of their own: the arc goes on showing those of the ink
    // tool used before them.
    const struct {
        const char* name;
        QList<BoardTool> tools;  // chosen in this order
        QList<StrokeStyle> styles;
    } cases[] = {
        {"pen", {BoardTool::pen}, pen},
        {"highlighter", {BoardTool::highlighter}, highlighter},
        {"brush", {BoardTool::brush}, brush},
        {"the eraser after the brush", {BoardTool::brush, BoardTool::eraser}, brush},
        {"the pan after the highlighter", {BoardTool::highlighter, BoardTool::pan}, highlighter},
        {"text", {BoardTool::text}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const BoardTool tool : c.tools) {
            controller_.setTool(tool);
        }
        EXPECT_EQ(arcStyles(), c.styles);
        ASSERT_EQ(inkwell()->colourItems().size(), 10);
        if (c.styles.isEmpty()) {
            EXPECT_TRUE(inkwell()->styleItems().isEmpty()) << "no ruler either";
            // This is the inner circle of the geometry test: 264 - 123.70 - 13 = 127.30 and 264 -
            // 8.65 - 13 = 242.35, placed on whole pixels.
            EXPECT_EQ(inkwell()->colourItems()[0]->pos(), QPoint(127, 242)) << "radius 124";
        } else {
            ASSERT_EQ(inkwell()->styleItems().size(), c.styles.size() + 1);
            EXPECT_EQ(inkwell()->rulerToggle()->kind(), InkwellItem::Kind::ruler);
            EXPECT_EQ(inkwell()->colourItems()[0]->pos(), QPoint(65, 238)) << "radius 186";
        }
    }
    // The pen's items where the geometry puts them; its own style is the selected one.
    controller_.setTool(BoardTool::pen);
    EXPECT_EQ(inkwell()->styleItems()[0]->pos(), QPoint(125, 240));
    EXPECT_EQ(inkwell()->styleItems()[6]->pos(), QPoint(240, 125));
    // The first six are the styles; the seventh is the ruler switch, which has no stroke style to
    // compare.
    for (const InkwellItem* item : inkwell()->styleItems().first(6)) {
        EXPECT_EQ(item->on(), item->style() == StrokeStyle::fountain);
        EXPECT_EQ(item->toolTip(), translate(strokeStyleInfo(item->style()).label));
    }
}

TEST_F(InkwellTest, ChoosingAStyleFromThePanTakesTheBrushAsItWas) {
    controller_.setTool(BoardTool::brush);
    // The pan is now the current tool and the brush the last ink tool, so a style chosen here has
    // to switch back to the brush as well as change its preset.
    controller_.setTool(BoardTool::pan);
    toolBar()->toggleInkwell();
    ASSERT_EQ(arcStyles().size(), 3);
    // A copy, so the comparison below sees the width and colour from before the click.
    const ToolPreset before = controller_.presets().at(BoardTool::brush);
    QTest::mouseClick(inkwell()->styleItems()[2], Qt::LeftButton);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::brush);
    EXPECT_EQ(controller_.presets().at(BoardTool::brush).style, StrokeStyle::airbrush);
    EXPECT_EQ(controller_.presets().at(BoardTool::brush).width, before.width);
    EXPECT_EQ(controller_.presets().at(BoardTool::brush).colour, before.colour);
    EXPECT_TRUE(toolBar()->inkwellOpen());
    EXPECT_TRUE(inkwell()->styleItems()[2]->on());

    // The ruler switch shows and hides the ruler, its tooltip saying what comes next.
    InkwellItem* ruler = inkwell()->rulerToggle();
    EXPECT_EQ(ruler->toolTip(), QString::fromUtf16(u"إظهار المسطرة"));
    QTest::mouseClick(ruler, Qt::LeftButton);
    EXPECT_TRUE(controller_.ruler().shown);
    EXPECT_EQ(controller_.ruler().centre, QPointF(400, 300)) << "in the middle of the view";
    // The switch is fetched anew after the click instead of through the old pointer, so the check
    // holds whether or not the arc was rebuilt.
    EXPECT_EQ(inkwell()->rulerToggle()->toolTip(), QString::fromUtf16(u"إخفاء المسطرة"));
    QTest::mouseClick(inkwell()->rulerToggle(), Qt::LeftButton);
    EXPECT_FALSE(controller_.ruler().shown);
}

TEST_F(InkwellTest, SwatchesComeFromTheRecentColoursAndColourTheLastInkTool) {
    toolBar()->toggleInkwell();
    QList<Argb> shown;
    for (int i = 0; i < 8; ++i) {
        shown.append(inkwell()->colourItems()[i]->colour());
    }
    // With no recent colours yet, the eight swatches are the defaults in their own order.
    EXPECT_EQ(shown, QList<Argb>(inkwellDefaultColours().begin(), inkwellDefaultColours().end()));

    // Pushes put the newest colour first, so black, pushed last, leads the expected list and
    // 0xFF123456 follows it.
    preferences_.pushRecentColor(0xFF123456);
    preferences_.pushRecentColor(0xFF000000);
    shown.clear();
    for (int i = 0; i < 8; ++i) {
        shown.append(inkwell()->colourItems()[i]->colour());
    }
    EXPECT_EQ(shown, inkwellSwatches({0xFF000000, 0xFF123456}));
    EXPECT_TRUE(swatchOf(0xFF000000)->on()) << "the pen's colour";

    // From the eraser a swatch goes back to the pen; the recent colours stay as they are.
    controller_.setTool(BoardTool::pen);
    controller_.setTool(BoardTool::eraser);
    // The tap has three effects to check: the tool goes from the eraser to the pen, the pen takes
    // the colour, and the recent list keeps its order, so the swatches do not change places under
    // the pointer.
    input_.tap(Device::mouse, centreOf(swatchOf(0xFF123456)));
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pen);
    EXPECT_EQ(controller_.presets().at(BoardTool::pen).colour, Argb(0xFF123456));
    EXPECT_EQ(preferences_.recentColors(), QList<Argb>({0xFF000000, 0xFF123456}));
    EXPECT_TRUE(swatchOf(0xFF123456)->on());
    EXPECT_EQ(inkwell()->button()->colour(), Argb(0xFF123456));
}

TEST_F(InkwellTest, ALibraryColourIsRecentFirstThenApplied) {
    controller_.setTool(BoardTool::pen);
    toolBar()->toggleInkwell();
    // Records the pen's colour at the moment the preferences report a change. Black there, with
    // green at the end, proves the order of the two steps; the final state alone could not tell
    // them apart.
    std::optional<Argb> penColourAtPush;
    QObject::connect(&preferences_, &Notifier::changed,
                     [&] { penColourAtPush = controller_.presets().at(BoardTool::pen).colour; });
    EXPECT_EQ(inkwell()->libraryButton()->toolTip(), QString::fromUtf16(u"مكتبة الألوان"));
    QTest::mouseClick(inkwell()->libraryButton(), Qt::LeftButton);
    auto* dialog = window_.findChild<ColorLibraryDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->initialColor(), Argb(0xFF000000));
    dialog->selectColor(0xFF2E7D32);
    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    // Delivers events still waiting, so the checks below do not depend on whether the dialog's
    // result arrives at once or through the event loop.
    QCoreApplication::processEvents();
    // value(0) gives a default colour for an empty list, so a missing push fails the check instead
    // of stopping the program.
    EXPECT_EQ(preferences_.recentColors().value(0), Argb(0xFF2E7D32));
    EXPECT_EQ(penColourAtPush, Argb(0xFF000000)) << "pushed before it was applied";
    EXPECT_EQ(controller_.presets().at(BoardTool::pen).colour, Argb(0xFF2E7D32));
    EXPECT_EQ(inkwell()->colourItems()[0]->colour(), Argb(0xFF2E7D32));
}

TEST_F(InkwellTest, AnEyedropperPickReachesTheRecentColours) {
    controller_.setTool(BoardTool::pen);
    toolBar()->toggleInkwell();
    InkwellItem* eyedropper = inkwell()->eyedropperButton();
    EXPECT_EQ(eyedropper->toolTip(), QString::fromUtf16(u"القطّارة: خذ لوناً من السبورة"));
    QTest::mouseClick(eyedropper, Qt::LeftButton);
    EXPECT_TRUE(controller_.eyedropperArmed());
    EXPECT_TRUE(inkwell()->eyedropperButton()->on());
    EXPECT_TRUE(inkwell()->button()->showsEyedropper());
    // The picked colour has alpha 0x80, yet both the recent list and the pen get 0xFF224466: a
    // pick is made opaque and keeps its red, green and blue.
    controller_.applyPickedColour(0x80224466);
    EXPECT_FALSE(controller_.eyedropperArmed());
    EXPECT_FALSE(inkwell()->button()->showsEyedropper());
    EXPECT_EQ(preferences_.recentColors(), QList<Argb>({0xFF224466}));
    EXPECT_EQ(controller_.presets().at(BoardTool::pen).colour, Argb(0xFF224466));
}

// The countdown is the share of 30 s that is left. It starts at 0 s, stands at 0.5 after 15 s, and
// is restarted by the swatch at 29 s, so the arcs are due to close at 59 s. The checks at 58.9 s
// and 59.1 s stand on either side of that moment.
TEST_F(InkwellTest, TheArcsCloseThirtySecondsAfterTheLastArcAction) {
    controller_.setTool(BoardTool::pen);
    // The pen's card is open; opening the arcs closes it.
    toolBar()->onQuickToolTap(toolEntryForTool(BoardTool::pen));
    ASSERT_TRUE(toolBar()->inkPanelOpen());
    QTest::mouseClick(inkwell()->button(), Qt::LeftButton);
    EXPECT_FALSE(toolBar()->inkPanelOpen());
    // The key grows with each start of the countdown: 1 for the opening, 2 after the swatch. The
    // last check of this test still expects 2, because a restart with the arcs closed must not
    // count.
    EXPECT_EQ(toolBar()->inkwellTimerKey(), 1);

    timers_.advance(15s);
    EXPECT_NEAR(inkwell()->countdown().value(), 0.5, 1e-9);
    timers_.advance(14s);  // 29 s
    QTest::mouseClick(swatchOf(0xFFD32F2F), Qt::LeftButton);
    EXPECT_EQ(inkwell()->countdown().value(), 1.0);
    timers_.advance(20s);  // 49 s: a stroke on the board does not restart it
    // The stroke goes straight to the controller, not through the window.
    controller_.handlePointerDown({100, 100}, 0.5);
    controller_.handlePointerMove({160, 130}, 0.5);
    controller_.handlePointerUp();
    EXPECT_EQ(strokeCount(), 1);
    timers_.advance(9900ms);  // 58.9 s
    EXPECT_TRUE(toolBar()->inkwellOpen());
    // At 58.9 s, 29.9 s have passed since the swatch, leaving 0.1 of 30 s.
    EXPECT_NEAR(inkwell()->countdown().value(), 0.1 / 30, 1e-9);
    timers_.advance(200ms);  // 59.1 s
    EXPECT_FALSE(toolBar()->inkwellOpen());
    EXPECT_TRUE(panel()->handleShown());
    EXPECT_EQ(inkwell()->countdown().value(), 0);
    EXPECT_EQ(inkwell()->button()->countdown(), std::nullopt);

    // Closed arcs leave no countdown behind.
    timers_.advance(60s);
    EXPECT_FALSE(toolBar()->inkwellOpen());
    toolBar()->restartInkwellCountdown();
    EXPECT_EQ(toolBar()->inkwellTimerKey(), 2) << "nothing to restart while closed";
}

TEST_F(InkwellTest, TheEmptyPartOfTheOpenInkwellBelongsToTheBoard) {
    controller_.setTool(BoardTool::pen);
    toolBar()->toggleInkwell();
    ASSERT_FALSE(panel()->mask().isEmpty());
    // Between the two arcs, and in the far corner of the box.
    const QPoint between = inWindow(inkwell(), QPoint(150, 150));
    // Measured from the button's centre at (264, 264), the point (150, 150) is about 161 away, in
    // the gap between the style items on radius 124, which end near 139, and the colour items on
    // radius 186, which begin near 172. The point (12, 12) is about 356 away, well outside both
    // arcs.
    const QPoint corner = inWindow(inkwell(), QPoint(12, 12));
    // The point is inside the panel's rectangle, so the mask alone decides that the press goes to
    // the canvas.
    ASSERT_TRUE(panel()->geometry().contains(between));
    PressCounter canvasPresses(view_->canvas());
    PressCounter panelPresses(panel());
    int presses = 0;
    for (Device device : {Device::mouse, Device::touch, Device::pen}) {
        SCOPED_TRACE(deviceName(device));
        for (const QPoint at : {between, corner}) {
            input_.tap(device, at);
            // The count runs on over three devices and two points, so each tap must add exactly
            // one press.
            EXPECT_EQ(canvasPresses.presses, ++presses);
        }
    }
    EXPECT_EQ(panelPresses.presses, 0);

    // A pen stroke across the empty corner is drawn on the board; the arcs stay open.
    const int strokes = strokeCount();
    input_.drag(Device::pen, inWindow(inkwell(), QPoint(10, 70)),
                inWindow(inkwell(), QPoint(70, 10)));
    // Compared with a count taken after the taps above, so whatever they drew does not matter.
    EXPECT_EQ(strokeCount(), strokes + 1);
    EXPECT_TRUE(toolBar()->inkwellOpen());

    // The items themselves still take their presses, from every device.
    for (Device device : {Device::mouse, Device::touch, Device::pen}) {
        SCOPED_TRACE(deviceName(device));
        const int before = canvasPresses.presses;
        // Disarmed at the start of each round; otherwise the state left by the previous device
        // could stand in for this one's tap.
        controller_.setEyedropperArmed(false);
        input_.tap(device, centreOf(inkwell()->eyedropperButton()));
        EXPECT_TRUE(controller_.eyedropperArmed());
        EXPECT_EQ(canvasPresses.presses, before);
    }
    // Not one of the three taps on the eyedropper may have left a mark on the board.
    EXPECT_EQ(strokeCount(), strokes + 1);
}

TEST_F(InkwellTest, ALongPressMovesTheOpenInkwellAndItsArcsTurnWithIt) {
    controller_.setTool(BoardTool::pen);
    toolBar()->toggleInkwell();
    ASSERT_EQ(panel()->geometry(), QRect(504, 304, 296, 296));
    const QPoint start = centreOf(inkwell()->button());
    input_.press(Device::mouse, start);
    // Manual timers make the long press exact: the drag begins once the delay has passed, without
    // any movement. Only then do the moves carry the panel instead of ending as a tap on the
    // button.
    timers_.advance(FloatingPanel::longPressDelay);
    ASSERT_TRUE(panel()->dragging());
    input_.move(Device::mouse, start - QPoint(200, 100));
    input_.move(Device::mouse, start - QPoint(400, 250));
    input_.release(Device::mouse, start - QPoint(400, 250));
    EXPECT_TRUE(toolBar()->inkwellOpen()) << "a move is no tap";
    const QPointF spot = layout_.panelSpot(QStringLiteral("ink")).value_or(QPointF(-1, -1));
    // The pointer ends near (367, 317), below the middle of the 600 px high view, yet the stored y
    // is under a half. The spot therefore describes where the panel stands, not where the pointer
    // was let go.
    EXPECT_LT(spot.x(), 0.5);
    EXPECT_LT(spot.y(), 0.5);
    // In the upper left the button takes the top-left corner and the arcs open down right.
    EXPECT_EQ(inkwell()->button()->pos(), QPoint(0, 0));
    EXPECT_GT(inkwell()->styleItems().first()->x(), 64);
    // The mask went with them: the button still takes its tap.
    input_.tap(Device::mouse, centreOf(inkwell()->button()));
    // Closing proves that the tap reached the button at its new corner; a mask left in the old
    // shape would have let it through to the board.
    EXPECT_FALSE(toolBar()->inkwellOpen());
}

TEST(InkPanelRules, TheEraserRingGrowsWithTheSizeWithinItsBox) {
    // The ring is 26/80 of the size, but never under 6: 40 gives 13 and 80 gives 26, while 6 would
    // give 1.95 and so stays at 6, as does 2.
    for (auto [size, diameter] : {std::pair{2.0, 6.0}, {6.0, 6.0}, {40.0, 13.0}, {80.0, 26.0}}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(eraserRingDiameter(size), diameter);
    }
}

TEST_F(InkwellTest, TheEraserCardFixesTheRadiusOnTheFirstMove) {
    openCard(BoardTool::eraser);
    ASSERT_TRUE(toolBar()->inkPanelOpen());
    ASSERT_TRUE(inkPanel()->isVisible());
    EXPECT_EQ(inkPanel()->heading()->text(), QString::fromUtf16(u"ممحاة"));
    ASSERT_EQ(inkPanel()->sliderRows().size(), 1);
    InkSliderRow* radius = inkPanel()->sliderRows()[0];
    EXPECT_EQ(radius->label()->text(), QString::fromUtf16(u"نصف القطر"));
    EXPECT_EQ(radius->valueLabel()->text(), u"18");
    EXPECT_EQ(radius->slider()->minimum(), 6);
    EXPECT_EQ(radius->slider()->maximum(), 80);
    EXPECT_EQ(inkPanel()->eraserRing()->diameter(), eraserRingDiameter(18));
    // The eraser starts with its dynamic size on, so the check after the drag shows a real change:
    // moving the slider also switches to a fixed radius.
    ASSERT_TRUE(controller_.inkSettings().eraserSettings().eraserDynamicSize);

    const int strokes = strokeCount();
    dragSlider(radius->slider(), 18, 40);
    EXPECT_FALSE(controller_.inkSettings().eraserSettings().eraserDynamicSize);
    const double size = controller_.inkSettings().eraserSettings().eraserSize;
    // The position is a whole pixel, so the radius may miss 40 by a little. The comparisons that
    // follow are exact, because the setting, the slider and the eraser in use must all hold the
    // same number.
    EXPECT_NEAR(size, 40, 0.5);
    EXPECT_EQ(size, radius->slider()->value());
    EXPECT_EQ(controller_.paint().currentEraserRadius, size);
    EXPECT_EQ(radius->valueLabel()->text(), QString::number(std::lround(size)));
    EXPECT_EQ(inkPanel()->eraserRing()->diameter(), eraserRingDiameter(size));
    EXPECT_EQ(strokeCount(), strokes) << "the drag stays on the card";

    QTest::mouseClick(inkPanel()->wholeStrokeSwitch(), Qt::LeftButton);
    EXPECT_TRUE(controller_.inkSettings().eraserSettings().eraseWholeStrokes);
    QTest::mouseClick(inkPanel()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(toolBar()->inkPanelOpen());
}

TEST_F(InkwellTest, TheHighlighterCardShowsItsOpacityAndNewStrokesTakeIt) {
    openCard(BoardTool::highlighter);
    ASSERT_EQ(inkPanel()->sliderRows().size(), 2);
    InkSliderRow* thickness = inkPanel()->sliderRows()[0];
    InkSliderRow* opacity = inkPanel()->sliderRows()[1];
    EXPECT_EQ(thickness->valueLabel()->text(), u"6");
    EXPECT_EQ(opacity->label()->text(), QString::fromUtf16(u"الشفافية"));
    EXPECT_EQ(opacity->valueLabel()->text(), u"40%");
    ASSERT_NE(inkPanel()->highlighterPreview(), nullptr);
    EXPECT_EQ(inkPanel()->highlighterPreview()->colour(), QColor::fromRgba(0xFFFFEB3B));
    EXPECT_EQ(inkPanel()->highlighterPreview()->opacity(), 0.4);

    const int strokes = strokeCount();
    dragSlider(opacity->slider(), 0.4, 0.85);
    // An exact comparison works here although the drag ends on a whole pixel, so the value must
    // settle on a step. The same goes for the width of 30 below.
    EXPECT_EQ(controller_.highlighterOpacity(), 0.85);
    EXPECT_EQ(opacity->valueLabel()->text(), u"85%");
    EXPECT_EQ(inkPanel()->highlighterPreview()->opacity(), 0.85);
    dragSlider(thickness->slider(), 6, 30);
    EXPECT_EQ(controller_.presets().at(BoardTool::highlighter).width, 30);
    EXPECT_EQ(strokeCount(), strokes) << "the drags stay on the card";

    // A press and release without a move still records a stroke, which is enough to read the
    // colour it was given.
    controller_.handlePointerDown({100, 100}, 0.5);
    controller_.handlePointerUp();
    ASSERT_EQ(strokeCount(), strokes + 1);
    // The opacity lands in the top byte of the stroke's colour: 0.85 * 255 = 216.75, rounded to
    // 217.
    EXPECT_EQ(controller_.currentPageStrokes().items().last()->color >> 24, 217u);
}

TEST_F(InkwellTest, TheTextCardSetsTheFontAndMakesADragOneUndoStep) {
    auto box = std::make_shared<TextElement>();
    box->id = u"t1"_qs;
    box->text = u"نص"_qs;
    box->fontFamily = u"Comic"_qs;  // none of the offered families
    // Places the element on the page directly, without an undo step. The page shares the object
    // with box, so edits made in place can be read through box.
    controller_.currentPageElements() = {box};
    openCard(BoardTool::text);
    controller_.setSelection({}, {}, u"t1"_qs);
    QComboBox* fonts = inkPanel()->fontBox();
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(fonts->focusPolicy(), Qt::NoFocus);
    ASSERT_EQ(fonts->count(), 12);
    EXPECT_EQ(fonts->itemText(0), QString::fromUtf16(u"الخط الافتراضي"));
    EXPECT_EQ(fonts->itemText(4), u"Noto Naskh Arabic");
    EXPECT_EQ(fonts->currentIndex(), 0) << "an unknown family shows as the default";

    // Raises the signal a user's choice would raise. Doing so does not move the box's own index,
    // so the check for index 3 shows that the card took the new font back from the text.
    fonts->activated(3);
    EXPECT_EQ(box->fontFamily, u"Amiri");
    EXPECT_EQ(controller_.textTool().textFont, u"Amiri");
    EXPECT_EQ(fonts->currentIndex(), 3);
    // Taken after the font change, so the single step expected later can come only from the size
    // drag.
    const int steps = controller_.undoDepth();

    InkSliderRow* size = inkPanel()->sliderRows().value(0);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->label()->text(), QString::fromUtf16(u"حجم الخط"));
    EXPECT_EQ(size->valueLabel()->text(), u"32");
    ContinuousSlider* slider = size->slider();
    const int y = slider->height() / 2;
    // Gives the window point for a size, so that the press, each move and the release can be sent
    // one by one and checked in between, which dragSlider does not allow.
    const auto at = [&](double v) {
        return inWindow(slider, QPoint(qRound(slider->positionOf(v)), y));
    };
    input_.press(Device::mouse, at(32));
    const double first = box->fontSize;
    for (double v : {40.0, 50.0, 60.0}) {
        input_.move(Device::mouse, at(v));
        EXPECT_EQ(box->fontSize, controller_.textTool().textSize) << "live while it moves";
    }
    // The size has changed several times by now, but the step is recorded on release; one step for
    // each move would make undo walk back through the drag.
    EXPECT_EQ(controller_.undoDepth(), steps);
    input_.release(Device::mouse, at(60));
    EXPECT_NEAR(box->fontSize, 60, 1);
    EXPECT_EQ(controller_.undoDepth(), steps + 1);
    controller_.undo();
    // Read from the page again and not through box, since undo may have put another object in its
    // place.
    const auto* text = elementAs<TextElement>(controller_.currentPageElements()[0].get());
    EXPECT_EQ(text->fontSize, 32) << "the size before the press, not the first step " << first;
}

TEST_F(InkwellTest, AnEnglishRunLaysTheCardOutLeftToRight) {
    // The language is set before the card is opened, so this half covers a card built in English;
    // the second half switches the language while the card is open.
    uiLanguage().setValue(QStringLiteral("en"));
    openCard(BoardTool::pen);
    ASSERT_TRUE(inkPanel()->isVisible());
    EXPECT_EQ(inkPanel()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(inkPanel()->heading()->text(), u"Pen");
    InkSliderRow* thickness = inkPanel()->sliderRows().value(0);
    ASSERT_NE(thickness, nullptr);
    EXPECT_EQ(thickness->label()->text(), u"Thickness");
    EXPECT_LT(thickness->label()->x(), thickness->valueLabel()->x());
    EXPECT_LT(inkPanel()->heading()->x(), inkPanel()->closeButton()->x());
    // The panel is 12 px wider than the card it holds.
    EXPECT_EQ(inkPanel()->width() - 12, InkPanel::cardWidth);

    uiLanguage().setValue(QStringLiteral("ar"));
    EXPECT_EQ(inkPanel()->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(inkPanel()->heading()->text(), QString::fromUtf16(u"قلم"));
    // The row is looked up again after the switch, as the earlier pointer may belong to a row that
    // has been replaced.
    thickness = inkPanel()->sliderRows().value(0);
    EXPECT_GT(thickness->label()->x(), thickness->valueLabel()->x());
}

}  // namespace
}  // namespace velnor
