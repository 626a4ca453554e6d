// The board view over a real controller, offscreen.
#include "board_view_fixture.h"

#include "board_screen/floating_panel.h"
#include "board_screen/history_timeline_bar.h"
#include "board_screen/lasso_options_bar.h"
#include "board_screen/selection_toolbar.h"
#include "board_screen/tool_bar.h"
#include "editor/board_additions.h"
#include "editor/board_canvas.h"
#include "editor/ruler_overlay.h"
#include "model/elements.h"
#include "store/panel_layout_store.h"
#include "store/preferences_store.h"
#include "support/editor_fixture.h"
#include "support/elements.h"
#include "ui/modal_overlay.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velnor {
namespace {

class BoardViewTest : public test::BoardViewOnManualTime {
protected:
    BoardViewTest() : BoardViewOnManualTime("layout_view_test.json") {
        showControls_ = [this] { ++controlsShown_; };
    }

    int controlsShown_ = 0;
};

// The same view is kept while the controller switches to read-only and back, so the tool bar and
// the lasso options have to be taken down and built again in answer to the controller. The
// presenting view is a second one, since presenting is fixed in the config.
TEST_F(BoardViewTest, EditingLayersComeAndGoWithReadOnlyAndPresenting) {
    BoardView* view = makeView();
    EXPECT_NE(view->toolBar(), nullptr);
    EXPECT_NE(view->lassoOptionsBar(), nullptr);
    controller_.setReadOnly(true);
    EXPECT_EQ(view->toolBar(), nullptr) << "a read-only board has no tool bar";
    EXPECT_EQ(view->lassoOptionsBar(), nullptr);
    controller_.setReadOnly(false);
    EXPECT_NE(view->toolBar(), nullptr);
    EXPECT_NE(view->lassoOptionsBar(), nullptr);

    layout_.setTimelineLayout(true);
    ASSERT_NE(view->timelinePanel(), nullptr);
    // The bar's own hide button takes the panel away from under itself.
    QPointer<FloatingPanel> panel = view->timelinePanel();
    auto* bar = qobject_cast<HistoryTimelineBar*>(panel->content());
    ASSERT_NE(bar, nullptr);
    bar->hideButton()->click();
    EXPECT_EQ(view->timelinePanel(), nullptr);
    // Delivers the deletions that the click may have put off, without running an event loop. The
    // view has to forget the panel at once, but the object itself need only be gone after this.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panel.isNull());
    delete view;

    BoardView* presenting = makeView(/*presenting=*/true);
    EXPECT_EQ(presenting->toolBar(), nullptr);
    EXPECT_EQ(presenting->timelinePanel(), nullptr);
    EXPECT_EQ(presenting->lassoOptionsBar(), nullptr);
    presenting->escapeAction();
    EXPECT_EQ(controlsShown_, 1) << "Escape shows the presentation controls";
}

TEST_F(BoardViewTest, TheSelectionToolBarLiesOverTheTimelineAndUnderTheToolBar) {
    layout_.setTimelineLayout(true);
    BoardView* view = makeView();
    ASSERT_NE(view->selectionToolbar(), nullptr);
    ASSERT_NE(view->timelinePanel(), nullptr);
    controller_.currentPageElements().append(test::shapeAt("sh", QRectF(300, 300, 100, 80)));
    controller_.setTool(BoardTool::lasso);
    controller_.setSelection({}, {QStringLiteral("sh")});
    EXPECT_TRUE(view->selectionToolbar()->isVisible());
    // Children stack in their list's order, the last on top.
    const QObjectList& layers = view->children();
    // Works on a reference to the view's child list, so each call sees layers added or restacked
    // since, such as the ruler's handle and the processing cover.
    const auto at = [&](QObject* layer) { return layers.indexOf(layer); };
    EXPECT_LT(at(view->canvas()), at(view->timelinePanel()));
    EXPECT_LT(at(view->timelinePanel()), at(view->lassoOptionsBar()));
    EXPECT_LT(at(view->lassoOptionsBar()), at(view->selectionToolbar()));
    EXPECT_LT(at(view->selectionToolbar()), at(view->rulerOverlay()));
    EXPECT_LT(at(view->rulerOverlay()), at(view->toolBar()));
    // Showing the ruler brings in its move handle. It has to lie over the overlay to be grabbed,
    // yet under the tool bar so that the tools stay within reach.
    controller_.setRulerShown(true);
    EXPECT_EQ(view->rulerOverlay()->geometry(), view->rect());
    EXPECT_LT(at(view->rulerOverlay()), at(view->rulerOverlay()->moveHandle()));
    EXPECT_LT(at(view->rulerOverlay()->moveHandle()), at(view->toolBar()));
    // The cover has to end up above the selection tool bar, or that bar's buttons would still take
    // clicks during the work.
    controller_.setBusy(true);
    EXPECT_LT(at(view->selectionToolbar()), at(view->processingCover()));
    controller_.setBusy(false);

    // Presenting keeps it.
    delete view;
    BoardView* presenting = makeView(/*presenting=*/true);
    // The element stays on the page because the controller outlives the deleted view, so setting
    // the selection again is enough here.
    controller_.setSelection({}, {QStringLiteral("sh")});
    EXPECT_TRUE(presenting->selectionToolbar()->isVisible());
}

TEST_F(BoardViewTest, TheProcessingCoverTakesEveryPointerWhileBusy) {
    BoardView* view = makeView();
    EXPECT_EQ(view->processingCover(), nullptr);
    controller_.setBusy(true);
    ASSERT_NE(view->processingCover(), nullptr);
    EXPECT_EQ(view->processingCover()->geometry(), view->rect());
    controller_.setTool(BoardTool::pen);
    // QTest delivers straight to the widget it is given. The geometry check above shows how far
    // the cover reaches, while this press and release show that it does not pass them on to become
    // a pen stroke.
    QTest::mousePress(view->processingCover(), Qt::LeftButton, {}, QPoint(300, 300));
    QTest::mouseRelease(view->processingCover(), Qt::LeftButton, {}, QPoint(320, 300));
    EXPECT_EQ(controller_.currentPageStrokes().size(), 0);
    controller_.setBusy(false);
    EXPECT_EQ(view->processingCover(), nullptr);
}

TEST_F(BoardViewTest, AShapeFromTheSheetLandsAtTheViewCentreOrAtTheFallbackPoint) {
    BoardView* view = makeView();
    struct Case {
        QSizeF viewport;
        QPointF expectedTopLeft;
    };
    // Before layout the shape lands around (200, 200); laid out, around the view's centre.
    const Case cases[] = {{QSizeF(0, 0), QPointF(120, 145)}, {QSizeF(800, 600), QPointF(320, 245)}};
    for (const Case& c : cases) {
        // Set on the controller directly, so the first case can present an empty viewport although
        // the view is already shown at full size.
        controller_.setViewport(c.viewport);
        // The task waits on the open sheet. It becomes ready once a tile has been clicked and the
        // events and deferred deletions that follow have been delivered.
        auto picking = view->pickAndAddShape();
        QApplication::processEvents();
        QList<ModalOverlay*> overlays = window_.findChildren<ModalOverlay*>();
        ASSERT_EQ(overlays.size(), 1);
        const QList<QPushButton*> tiles = overlays.at(0)->findChildren<QPushButton*>();
        ASSERT_EQ(tiles.size(), 10) << "one tile per shape kind";
        tiles.at(2)->click();  // the oval
        QApplication::processEvents();
        // Also clears this round's overlay, since the next round expects to find exactly one in
        // the window.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(picking.isReady());
        auto* shape = elementAs<ShapeElement>(controller_.currentPageElements().last().get());
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape->shape, ShapeKind::ellipse);
        // The box is centred on the target, so its corner is the target less (80, 55). The
        // fallback (200, 200) gives (120, 145), and the centre of 800 x 600, (400, 300), gives
        // (320, 245).
        EXPECT_EQ(QPointF(shape->x, shape->y), c.expectedTopLeft);
        EXPECT_EQ(controller_.paint().selectedElementIds.size(), 1);
        EXPECT_TRUE(controller_.paint().selectedElementIds.contains(shape->id));
    }
    EXPECT_EQ(controller_.undoDepth(), 2) << "each shape is one undo step";
}

TEST_F(BoardViewTest, ADoubleClickInATableCellOverAnEquationEditsTheCell) {
    int equationEdits = 0;
    // Set before makeView, which hands the callback to each view; the count then runs over both
    // languages and has to stay at zero.
    editEquation_ = [&](ImageElement*) { ++equationEdits; };
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        BoardView* view = makeView();
        // The equation lies under the middle of the table's second row.
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage(
            {},
            {std::make_shared<ImageElement>(QStringLiteral("equation"), 300, 200, 200, 100,
                                            QStringLiteral("eq.png"), QString(), 400, 200, false, 0,
                                            std::nullopt, std::nullopt, QStringLiteral("x^2")),
             makeTable(3, QStringLiteral("table"), 3, 250, 180)}));
        controller_.replacePages(std::move(pages), 0);
        // With no offset and a scale of 1, canvas points equal board points. The click at (430,
        // 246) therefore falls inside the equation too, which spans 300 to 500 across and 200 to
        // 300 down, and the table has to win because it lies on top.
        controller_.setView({0, 0}, 1);
        controller_.setTool(BoardTool::pan);
        const QPoint inCell = view->canvas()->mapTo(&window_, QPoint(430, 246));
        test::PressCounter presses(view->canvas());
        // Sent to the window rather than the canvas, so Qt picks the widget under the pointer. A
        // layer wrongly lying over the canvas would take the clicks and leave the counter at zero.
        QTest::mouseDClick(window_.windowHandle(), Qt::LeftButton, {}, inCell);
        QApplication::processEvents();
        EXPECT_GE(presses.presses, 1) << "the clicks reach the canvas";
        EXPECT_EQ(controller_.paint().selectedElementIds, QSet<QString>{QStringLiteral("table")});
        EXPECT_NE(window_.findChild<ModalOverlay*>(), nullptr) << "the cell's editor is open";
        EXPECT_EQ(equationEdits, 0);
        delete view;
        // Delivers pending deletions before the next language, whose search for an overlay must
        // not be met by one from this round.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
}  // namespace velnor
