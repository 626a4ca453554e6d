// The zoom bar and the hint banners of the board view, over a real controller, offscreen.
// Pointer input goes in through the window, so Qt's own hit-testing picks its target.
#include "board_screen/board_view.h"

#include "base/translation.h"
#include "board_screen/board_view_fixture.h"
#include "board_screen/floating_panel.h"
#include "board_screen/hint_banners.h"
#include "board_screen/lasso_options_bar.h"
#include "board_screen/selection_toolbar.h"
#include "board_screen/tool_bar.h"
#include "board_screen/tool_hint.h"
#include "board_screen/zoom_bar.h"
#include "editor/board_canvas.h"
#include "editor/ruler_overlay.h"
#include "store/panel_layout_store.h"
#include "store/preferences_store.h"
#include "support/editor_fixture.h"
#include "support/elements.h"

#include <QApplication>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using namespace std::chrono_literals;

using test::Device;
using test::deviceName;
using test::PressCounter;

// Puts a board view, or a bare zoom bar, over a live controller and checks two directions:
// controller state changes what the banners and the bar show, and clicks or presses on them change
// the controller or pass through to the canvas. The base fixture supplies the controller, window,
// layout store and pointer input, and makeView() builds the view when a test asks for it. A
// typical test sets tool, preview or eyedropper state, reads the widgets, then sends input and
// reads the controller again. The helpers here go through the window, while QTest::mouseClick
// targets a button directly, so only the former tell which widget lies on top.
class ZoomAndHintsTest : public test::BoardViewOnManualTime {
protected:
    ZoomAndHintsTest() : BoardViewOnManualTime("layout_zoom_test.json") {}

    void tap(Device device, QPoint at) { input_.tap(device, at); }
    void press(Device device, QPoint at) { input_.press(device, at); }
    void release(Device device, QPoint at) { input_.release(device, at); }
};

TEST_F(ZoomAndHintsTest, TheToolHintFollowsItsPrecedence) {
    struct Row {
        const char* name;
        bool armed;
        bool preview;
        BoardTool tool;
        std::optional<ToolHint> expected;
    } rows[] = {
        {"the eyedropper wins over the text tool", true, false, BoardTool::text,
         ToolHint::eyedropper},
        {"the eyedropper wins over a preview", true, true, BoardTool::pen, ToolHint::eyedropper},
        {"a preview wins over the text tool", false, true, BoardTool::text,
         ToolHint::historyPreview},
        {"the text tool", false, false, BoardTool::text, ToolHint::textTool},
        {"the pen needs no hint", false, false, BoardTool::pen, std::nullopt},
    };
    // No view is built here: toolHintFor() works from the controller alone. Each row sets all
    // three states, so nothing left from the row before can decide the result.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        controller_.setTool(row.tool);
        controller_.previewHistory(row.preview ? std::optional<int>(0) : std::nullopt);
        controller_.setEyedropperArmed(row.armed);
        EXPECT_EQ(toolHintFor(controller_), row.expected);
        if (row.expected) {
            // Only the eyedropper hint can be cancelled, so the armed flag doubles as the expected
            // value in every row that has a hint.
            EXPECT_EQ(toolHintCancellable(*row.expected), row.armed);
        }
    }
}

TEST_F(ZoomAndHintsTest, TheEyedropperBannerCancelsAndGivesWayToTheTextHint) {
    BoardView* view = makeView();
    ToolHintBanner* banner = view->toolHintBanner();
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->isVisible()) << "the pan tool needs no hint";

    // The text tool is chosen as well, so two hints compete: the eyedropper's wins now, and the
    // text tool's is waiting when it is cancelled.
    controller_.setTool(BoardTool::text);
    controller_.setEyedropperArmed(true);
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->label()->text(),
              QString::fromUtf16(u"اضغط على أي مكان في السبورة لأخذ لونه"));
    EXPECT_TRUE(banner->cancelButton()->isVisible());
    EXPECT_EQ(banner->cancelButton()->toolTip(), QString::fromUtf16(u"إلغاء"));
    // With this attribute set, Qt would skip the banner and its children when delivering mouse
    // input, and the cancel button could not be clicked.
    EXPECT_FALSE(banner->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Centred, 72 px below the top, sized to its content.
    EXPECT_EQ(banner->y(), BoardHintBanner::kTop);
    // One pixel of slack covers integer rounding: QRect::center() of a 300 px banner at x 250 is
    // (250 + 549) / 2 = 399, against 400 for the middle of an 800 px view.
    EXPECT_LE(std::abs(banner->geometry().center().x() - view->width() / 2), 1);
    EXPECT_LT(banner->width(), view->width() - 2 * BoardHintBanner::kSideRoom);

    // Cancelling only disarms the eyedropper. The text tool is still selected, so the same banner
    // stays up, changes its text, loses the button and lets input through.
    QTest::mouseClick(banner->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(controller_.eyedropperArmed());
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->shownHint(), ToolHint::textTool);
    EXPECT_EQ(banner->label()->text(),
              QString::fromUtf16(u"اضغط على المكان الذي تريد الكتابة فيه"));
    EXPECT_FALSE(banner->cancelButton()->isVisible());
    EXPECT_TRUE(banner->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The text tool is still current, so this also shows the preview hint replacing a text hint
    // that is already on screen.
    controller_.previewHistory(0);
    EXPECT_EQ(
        banner->label()->text(),
        QString::fromUtf16(u"تعرض نسخة سابقة من الصفحة. استعدها أو ارجع إلى الآن من شريط الزمن"));
    controller_.previewHistory(std::nullopt);
    controller_.setTool(BoardTool::pen);
    EXPECT_FALSE(banner->isVisible());

    // A narrow view wraps the text inside the view instead of cutting it off.
    controller_.previewHistory(0);
    // The hint is already up when the view shrinks, so the banner has to be laid out again on the
    // resize, not just when its text changes. Its edges must keep the side room within the new 300
    // px, give or take a pixel, and the greater height is the sign of wrapped text.
    view->resize(300, 600);
    EXPECT_GE(banner->x(), BoardHintBanner::kSideRoom - 1);
    EXPECT_LE(banner->geometry().right(), 300 - BoardHintBanner::kSideRoom + 1);
    EXPECT_GT(banner->height(), banner->label()->fontMetrics().height() * 2);
}

TEST_F(ZoomAndHintsTest, InputOnTheTextHintReachesTheCanvasFromEveryDevice) {
    BoardView* view = makeView();
    std::optional<QPointF> editedAt;
    int edits = 0;
    // The callback runs during the tap. A null element is expected because no existing text lies
    // under the point.
    controller_.setOnEditText([&](TextElement* element, QPointF point) {
        EXPECT_EQ(element, nullptr);
        editedAt = point;
        ++edits;
    });
    controller_.setTool(BoardTool::text);
    ToolHintBanner* banner = view->toolHintBanner();
    ASSERT_TRUE(banner->isVisible());
    // The same point serves as a window position for tap() and as a view position for
    // screenToBoard(), so the view's origin has to coincide with the window's.
    const QPoint onBanner = banner->geometry().center();
    // The counter is an event filter that returns false, so the canvas still handles each press it
    // counts.
    PressCounter canvasPresses(view->canvas());
    for (Device device : {Device::mouse, Device::touch, Device::pen}) {
        SCOPED_TRACE(deviceName(device));
        const int before = edits;
        // Cleared for each device, so a point left by the previous one cannot satisfy the
        // comparison below. If no edit comes, value_or() turns that into a plain mismatch with
        // (-1, -1).
        editedAt.reset();
        tap(device, onBanner);
        EXPECT_EQ(edits, before + 1) << "the text tool's tap under the banner";
        EXPECT_EQ(editedAt.value_or(QPointF(-1, -1)), controller_.screenToBoard(onBanner));
    }
    // One press per device, not merely at least one: a touch the canvas did not accept could come
    // back from Qt as a synthesised mouse press and be counted twice.
    EXPECT_EQ(canvasPresses.presses, 3);
}

TEST_F(ZoomAndHintsTest, ADragOnThePreviewHintPansTheBoard) {
    BoardView* view = makeView();
    controller_.setTool(BoardTool::pan);
    controller_.previewHistory(0);
    ToolHintBanner* banner = view->toolHintBanner();
    ASSERT_EQ(banner->shownHint(), ToolHint::historyPreview);
    const QPoint from = banner->geometry().center();
    const QPointF panBefore = controller_.paint().panOffset;
    // The press starts on the banner, so the board can pan only if the banner lets it through. The
    // pan must equal the whole pointer travel, (30, 40), with nothing lost to a drag threshold.
    QTest::mousePress(window_.windowHandle(), Qt::LeftButton, {}, from);
    QTest::mouseMove(window_.windowHandle(), from + QPoint(30, 40));
    QTest::mouseRelease(window_.windowHandle(), Qt::LeftButton, {}, from + QPoint(30, 40));
    EXPECT_EQ(controller_.paint().panOffset - panBefore, QPointF(30, 40));
}

TEST_F(ZoomAndHintsTest, TheEyedropperBannerKeepsThePressesThatFallOnIt) {
    BoardView* view = makeView();
    controller_.setEyedropperArmed(true);
    ToolHintBanner* banner = view->toolHintBanner();
    ASSERT_TRUE(banner->isVisible());
    // On the banner's text, not on its close button.
    const QPoint onBanner = banner->mapTo(&window_, banner->label()->geometry().center());
    // Here the count has to stay at 0 through all three devices. The armed check matters too: a
    // press on the text must neither pick a colour nor act as a cancel.
    PressCounter canvasPresses(view->canvas());
    for (Device device : {Device::mouse, Device::touch, Device::pen}) {
        SCOPED_TRACE(deviceName(device));
        tap(device, onBanner);
        EXPECT_EQ(canvasPresses.presses, 0);
        EXPECT_TRUE(controller_.eyedropperArmed());
    }
    // Beside the banner the board takes the press.
    press(Device::mouse, QPoint(banner->geometry().left() - 20, onBanner.y()));
    EXPECT_EQ(canvasPresses.presses, 1);
    release(Device::mouse, QPoint(banner->geometry().left() - 20, onBanner.y()));
}

TEST_F(ZoomAndHintsTest, TheConnectorBannerShowsInConnectorModeAndItsChipCancels) {
    BoardView* view = makeView();
    ConnectorHintBanner* banner = view->connectorHintBanner();
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->isVisible());

    // The lasso is chosen first so that the tool restored on cancel can be told apart from the pen
    // that connector mode borrows.
    controller_.setTool(BoardTool::lasso);
    controller_.startConnectorMode();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->label()->text(), QString::fromUtf16(u"اسحب من عنصر إلى آخر لرسم موصّل"));
    EXPECT_EQ(banner->cancelChip()->text(), QString::fromUtf16(u"إلغاء"));
    EXPECT_FALSE(banner->cancelChip()->isChecked()) << "not the primary look";
    EXPECT_EQ(banner->y(), BoardHintBanner::kTop);
    EXPECT_LE(std::abs(banner->geometry().center().x() - view->width() / 2), 1);

    QTest::mouseClick(banner->cancelChip(), Qt::LeftButton);
    EXPECT_FALSE(controller_.connectorMode());
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::lasso) << "the pen was only lent";
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(ZoomAndHintsTest, TheBannersAndTheZoomBarSpeakTheUiLanguage) {
    BoardView* view = makeView();
    controller_.setTool(BoardTool::text);
    controller_.startConnectorMode();
    controller_.setEyedropperArmed(true);
    // The language changes after the view is built and both banners are up, so the texts, tooltips
    // and direction have to be updated in place. The tool banner shows the eyedropper text, since
    // that hint comes first.
    uiLanguage().setValue(QStringLiteral("en"));
    ToolHintBanner* tool = view->toolHintBanner();
    EXPECT_EQ(tool->label()->text(),
              QStringLiteral("Tap anywhere on the board to take its colour"));
    EXPECT_EQ(tool->cancelButton()->toolTip(), QStringLiteral("Cancel"));
    EXPECT_EQ(tool->layoutDirection(), Qt::LeftToRight);
    ConnectorHintBanner* connector = view->connectorHintBanner();
    EXPECT_EQ(connector->label()->text(),
              QStringLiteral("Drag from one item to another to draw a connector"));
    EXPECT_EQ(connector->cancelChip()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(connector->layoutDirection(), Qt::LeftToRight);
    EXPECT_LT(connector->label()->x(), connector->cancelChip()->x());
    auto* bar = qobject_cast<ZoomBar*>(view->zoomPanel()->content());
    EXPECT_EQ(bar->zoomOutButton()->toolTip(), QStringLiteral("Zoom out"));
    EXPECT_EQ(bar->percentButton()->toolTip(), QStringLiteral("Fit"));
    EXPECT_EQ(bar->zoomInButton()->toolTip(), QStringLiteral("Zoom in"));

    // Switching back mirrors the row: the label, left of the chip in English, must end up on its
    // right.
    uiLanguage().setValue(QStringLiteral("ar"));
    EXPECT_EQ(connector->layoutDirection(), Qt::RightToLeft);
    EXPECT_GT(connector->label()->x(), connector->cancelChip()->x());
}

TEST_F(ZoomAndHintsTest, TheZoomBarZoomsAboutTheCentreAndFitsOnATapOfThePercentage) {
    // One shape of known size gives the fit below a definite result. In a view of 800 by 600 the
    // width would allow 0.9 * 800 / 100 = 7.2 and the height 5.4, both above the limit of 4.
    controller_.currentPageElements() = {test::shapeAt("s", QRectF(0, 0, 100, 100))};
    BoardView* view = makeView();
    FloatingPanel* panel = view->zoomPanel();
    ASSERT_NE(panel, nullptr);
    auto* bar = qobject_cast<ZoomBar*>(panel->content());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(panel->defaultPosition(), QPointF(1, 0));
    EXPECT_EQ(bar->percentButton()->text(), QStringLiteral("100%"));
    EXPECT_EQ(bar->percentButton()->size(), QSize(44, 32));
    EXPECT_EQ(bar->zoomOutButton()->toolTip(), QString::fromUtf16(u"تصغير"));
    EXPECT_EQ(bar->percentButton()->toolTip(), QString::fromUtf16(u"ملاءمة"));
    EXPECT_EQ(bar->zoomInButton()->toolTip(), QString::fromUtf16(u"تكبير"));

    const QPointF centre(400, 300);
    // The board point under the centre is noted before zooming. If the zoom is anchored there, the
    // same screen point still maps to it afterwards, apart from floating-point error.
    const QPointF under = controller_.screenToBoard(centre);
    QTest::mouseClick(bar->zoomInButton(), Qt::LeftButton);
    EXPECT_EQ(bar->percentButton()->text(), QStringLiteral("125%"));
    EXPECT_NEAR(controller_.screenToBoard(centre).x(), under.x(), 1e-9);
    QTest::mouseClick(bar->zoomOutButton(), Qt::LeftButton);
    EXPECT_EQ(bar->percentButton()->text(), QStringLiteral("100%"));

    // 90 % of 600 over 100 is 5.4, and the fit stops at 4.
    QTest::mouseClick(bar->percentButton(), Qt::LeftButton);
    EXPECT_EQ(controller_.paint().zoom, 4.0);
    EXPECT_EQ(bar->percentButton()->text(), QStringLiteral("400%"));

    // Always left to right, also in a right-to-left window.
    window_.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(panel->layoutDirection(), Qt::LeftToRight);
    EXPECT_LT(bar->zoomOutButton()->x(), bar->percentButton()->x());
    EXPECT_LT(bar->percentButton()->x(), bar->zoomInButton()->x());
}

TEST_F(ZoomAndHintsTest, TheZoomBarZoomsAboutFourHundredByThreeHundredBeforeLayout) {
    // The bar stands alone, with no view to give the controller a viewport size, so it has to fall
    // back on a fixed centre.
    ZoomBar bar(sharedController_);
    ASSERT_EQ(controller_.paint().viewportSize, QSizeF(0, 0));
    bar.zoomInButton()->click();
    EXPECT_EQ(controller_.paint().zoom, 1.25);
    // Zooming about a point c from pan 0 gives pan = c - c * zoom, here 400 - 500 = -100 and 300 -
    // 375 = -75.
    EXPECT_EQ(controller_.paint().panOffset, QPointF(400 - 400 * 1.25, 300 - 300 * 1.25));
    // A fit worked out from a 0 by 0 viewport would come to zoom 0, so the click has to leave the
    // zoom alone.
    bar.percentButton()->click();
    EXPECT_EQ(controller_.paint().zoom, 1.25) << "no fit without a view";

    const struct {
        double zoom;
        const char* text;
    } rows[] = {{0.05, "5%"}, {0.8, "80%"}, {1.0 / 3, "33%"}, {2.345, "235%"}, {30, "3000%"}};
    // The text is the zoom times 100, rounded to a whole number: 33.33 becomes 33 and 234.5
    // becomes 235. The function does not limit the value, as 3000% shows.
    for (const auto& row : rows) {
        EXPECT_EQ(zoomPercentText(row.zoom), QLatin1String(row.text));
    }
}

TEST_F(ZoomAndHintsTest, AClickOnTheZoomBarLeavesTheKeyboardFocusOnTheBoard) {
    BoardView* view = makeView();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus checks need this first.
    QApplication::setActiveWindow(&window_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    view->canvas()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), view->canvas());
    // Gives Ctrl+Z something to undo at the end.
    test::commitStroke(controller_, test::stroke("s"));
    ASSERT_EQ(controller_.currentPageStrokes().size(), 1);

    auto* bar = qobject_cast<ZoomBar*>(view->zoomPanel()->content());
    for (QAbstractButton* button :
         {bar->zoomInButton(), bar->zoomOutButton(), bar->percentButton()}) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(QApplication::focusWidget(), view->canvas());
    }
    // The key goes to whatever holds the focus, as a real one would. The stroke disappearing also
    // shows that the three zoom clicks added no undo steps of their own ahead of it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(controller_.currentPageStrokes().size(), 0) << "Ctrl+Z still undoes";
}

TEST_F(ZoomAndHintsTest, TheLayersStackInTheirOrder) {
    // The timeline layout and, below, the busy state are switched on so that the timeline panel
    // and the processing cover exist; the loop asserts that every layer is non-null.
    layout_.setTimelineLayout(true);
    BoardView* view = makeView();
    controller_.setBusy(true);
    // Qt paints sibling widgets in the order of the parent's child list, later ones on top, so a
    // higher index means a higher layer. This is a reference to the live list and follows later
    // changes.
    const QObjectList& layers = view->children();
    const auto at = [&](QObject* layer) { return layers.indexOf(layer); };
    const QList<QObject*> order = {view->canvas(),           view->toolHintBanner(),
                                   view->timelinePanel(),    view->lassoOptionsBar(),
                                   view->selectionToolbar(), view->processingCover(),
                                   view->rulerOverlay(),     view->connectorHintBanner(),
                                   view->toolBar(),          view->toolBar()->pillPanel(),
                                   view->zoomPanel()};
    for (int i = 0; i + 1 < order.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(order[i], nullptr);
        EXPECT_LT(at(order[i]), at(order[i + 1]));
    }
    // A rebuilt tool bar stays under the zoom bar.
    controller_.setReadOnly(true);
    controller_.setReadOnly(false);
    EXPECT_LT(at(view->toolBar()->pillPanel()), at(view->zoomPanel()));
    controller_.setBusy(false);

    EXPECT_NE(view->zoomPanel(), nullptr);
    controller_.setReadOnly(true);
    EXPECT_NE(view->zoomPanel(), nullptr) << "a read-only board has the zoom bar too";
    // The first view goes before a second is made over the same controller. `layers` refers to the
    // deleted view's child list and must not be used from here on.
    delete view;
    controller_.setReadOnly(false);

    BoardView* presenting = makeView(/*presenting=*/true);
    // A presenting view drops the zoom panel but keeps both hint banners.
    EXPECT_EQ(presenting->zoomPanel(), nullptr);
    EXPECT_NE(presenting->toolHintBanner(), nullptr);
    EXPECT_NE(presenting->connectorHintBanner(), nullptr);
}

}  // namespace
}  // namespace velnor
