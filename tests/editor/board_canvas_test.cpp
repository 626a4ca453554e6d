/*
 * Drives the canvas widget with mouse, tablet, touch, wheel and gesture events and checks both
 * what the controller ends up holding and which pixels appear. Input changes the controller, and
 * the canvas then paints from the controller's state, using cached tiles where it can. The first
 * fixture swaps in simple painters to count redraws of the board layer. The tests further down
 * keep the real painter and compare grabbed frames with a direct paint of the same state. Tile
 * tests must grab a frame and then wait for tiles before they can expect exact ones.
 */
#include "editor/board_canvas.h"
#include "base/translation.h"
#include "editor/board_additions.h"
#include "editor/board_controller.h"
#include "editor/board_pictures.h"
#include "editor/element_edits.h"
#include "editor/shapes.h"
#include "render/board_painter.h"
#include "render/board_tiles.h"

#include "support/editor_fixture.h"

#include <QPainter>
#include <QTabletEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velnor {
namespace {

// The controller comes from the base class and pen_ is declared before canvas_, so both exist when
// the canvas is built from them and both outlive it.
class CanvasTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    CanvasTest() {
        controller_.setTool(BoardTool::pen);
        canvas_.resize(400, 300);
        canvas_.setBoardPainter([this](QPainter& p, QSizeF) {
            ++boardPaints_;
            p.fillRect(QRectF(0, 0, 10, 10), Qt::red);
        });
        // Covers the whole widget in half-transparent blue, so wherever the live layer is drawn it
        // tints the board below instead of hiding it.
        canvas_.setLivePainter([](QPainter& p, QSizeF) {
            p.fillRect(QRectF(0, 0, 400, 300), QColor(0, 0, 255, 128));
        });
        canvas_.show();
    }

    PenSettings pen_;
    BoardCanvas canvas_{sharedController_, pen_};
    int boardPaints_ = 0;
};

TEST_F(CanvasTest, StoresItsSizeAndCachesTheBoardLayerUntilTheControllerNotifies) {
    // Nothing set the viewport by hand: the size reached the controller through the resize in the
    // fixture.
    EXPECT_EQ(controller_.paint().viewportSize, QSizeF(400, 300));
    canvas_.grab();
    canvas_.grab();
    // Two grabs but one raster: the second frame reuses the cached board layer. Only the
    // notification below makes it stale, which brings the count to 2.
    EXPECT_EQ(canvas_.boardRasterRedraws(), 1);
    controller_.notifyIfAlive(allTopics);
    const QImage image = canvas_.grab().toImage();
    EXPECT_EQ(canvas_.boardRasterRedraws(), 2);
    // Plain red and plain white also show that the blue live layer is not drawn while no gesture
    // is under way.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(200, 150), QColor(Qt::white)) << "the paper colour";
}

TEST_F(CanvasTest, MouseStrokesGoThroughTheRouterAndRepaintOnlyTheLiveLayer) {
    QTest::mousePress(&canvas_, Qt::LeftButton, {}, QPoint(50, 50));
    canvas_.grab();
    // Read after a grab, so a redraw caused by the press itself is already counted and only the
    // moves are measured.
    const int afterPress = canvas_.boardRasterRedraws();
    for (int x = 60; x <= 150; x += 10) {
        QTest::mouseMove(&canvas_, QPoint(x, 50));
    }
    const QImage during = canvas_.grab().toImage();
    EXPECT_EQ(canvas_.boardRasterRedraws(), afterPress) << "moves leave the board layer alone";
    EXPECT_GT(during.pixelColor(100, 50).blue(), 100) << "the live layer shows over it";
    QTest::mouseRelease(&canvas_, Qt::LeftButton, {}, QPoint(150, 50));
    ASSERT_EQ(controller_.currentPageStrokes().size(), 1);
    // The view is at zoom 1 without a pan, so the widget position 150 is also the board
    // coordinate.
    EXPECT_EQ(controller_.currentPageStrokes().at(0)->points.last().x, 150);
}

TEST_F(CanvasTest, TabletEventsCarryPressureAndTheEraserEnd) {
    // The canvas is the parent and deletes the device, so the test does not have to.
    auto* device =
        new QPointingDevice(QStringLiteral("pen"), 7, QInputDevice::DeviceType::Stylus,
                            QPointingDevice::PointerType::Pen,
                            QInputDevice::Capability::Position | QInputDevice::Capability::Pressure,
                            1, 2, QString(), QPointingDeviceUniqueId(), &canvas_);
    // Sends the event straight to the canvas, with the global position derived from the local one
    // so that the two agree. The changed button is the left one throughout, as for a pen tip, and
    // only the set of held buttons varies.
    auto send = [&](QEvent::Type type, QPointF at, qreal pressure, Qt::MouseButtons buttons) {
        QTabletEvent e(type, device, at, canvas_.mapToGlobal(at), pressure, 0, 0, 0, 0, 0, {},
                       Qt::LeftButton, buttons);
        QApplication::sendEvent(&canvas_, &e);
    };
    send(QEvent::TabletPress, {20, 20}, 0.25, Qt::LeftButton);
    send(QEvent::TabletMove, {60, 20}, 0.75, Qt::LeftButton);
    send(QEvent::TabletRelease, {60, 20}, 0, Qt::NoButton);
    ASSERT_EQ(controller_.currentPageStrokes().size(), 1);
    // The pressure of the press belongs to the first point; the later 0.75 and the 0 of the
    // release must not overwrite it.
    EXPECT_EQ(controller_.currentPageStrokes().at(0)->points.first().p, 0.25);
    EXPECT_TRUE(controller_.pointerHasPressure());
}

TEST_F(CanvasTest, BothBarrelButtonsChooseTheirTools) {
    auto* device =
        new QPointingDevice(QStringLiteral("pen"), 8, QInputDevice::DeviceType::Stylus,
                            QPointingDevice::PointerType::Pen, QInputDevice::Capability::Position,
                            1, 3, QString(), QPointingDeviceUniqueId(), &canvas_);
    // The tip is the button that changes, and the barrel button shows only among the held buttons.
    // The tool therefore has to be chosen from buttons, not from button.
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button,
                    Qt::MouseButtons buttons) {
        QTabletEvent e(type, device, at, canvas_.mapToGlobal(at), 0.5, 0, 0, 0, 0, 0, {}, button,
                       buttons);
        QApplication::sendEvent(&canvas_, &e);
    };
    struct Case {
        const char* name;
        Qt::MouseButton barrel;
        BoardTool during;
    };
    const Case cases[] = {
        {"first barrel button (reported as right): the lasso", Qt::RightButton, BoardTool::lasso},
        {"second barrel button (reported as middle): the eraser", Qt::MiddleButton,
         BoardTool::eraser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send(QEvent::TabletPress, {20, 20}, Qt::LeftButton, Qt::LeftButton | c.barrel);
        EXPECT_EQ(controller_.paint().currentTool, c.during);
        // The barrel button is still held when the tip lifts, so the pen must come back at the end
        // of the contact and not wait for the barrel button.
        send(QEvent::TabletRelease, {20, 20}, Qt::LeftButton, c.barrel);
        EXPECT_EQ(controller_.paint().currentTool, BoardTool::pen) << "the pen comes back";
    }
    // With the pen as the chosen tool, a press that was not redirected would have left ink here.
    EXPECT_TRUE(controller_.currentPageStrokes().isEmpty());
}

TEST_F(CanvasTest, TouchpadFingersPanAndPinchZoom) {
    auto* pad = new QPointingDevice(
        QStringLiteral("touchpad"), 9, QInputDevice::DeviceType::TouchPad,
        QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 5, 0, QString(),
        QPointingDeviceUniqueId(), &canvas_);
    // Leaving out the modifiers gives a plain scroll. Pixel delta, angle delta and phase are
    // passed separately because together with the device they decide between pan, zoom and no
    // effect.
    auto wheel = [&](const QPointingDevice* device, QPoint pixels, QPoint angle,
                     Qt::ScrollPhase phase, Qt::KeyboardModifiers modifiers = {}) {
        QWheelEvent e(QPointF(200, 150), canvas_.mapToGlobal(QPointF(200, 150)), pixels, angle,
                      Qt::NoButton, modifiers, phase, false, Qt::MouseEventNotSynthesized, device);
        QApplication::sendEvent(&canvas_, &e);
    };
    wheel(pad, QPoint(0, 0), QPoint(0, 0), Qt::ScrollBegin);
    wheel(pad, QPoint(12, -30), QPoint(12, -30), Qt::ScrollUpdate);
    wheel(pad, QPoint(3, 0), QPoint(3, 0), Qt::ScrollUpdate);
    wheel(pad, QPoint(0, 0), QPoint(0, 0), Qt::ScrollEnd);
    // The two updates add up: 12 + 3 = 15 across and -30 + 0 = -30 down. The begin and end events
    // carry no distance and must not move the board.
    EXPECT_EQ(controller_.paint().panOffset, QPointF(15, -30));
    EXPECT_EQ(controller_.paint().zoom, 1.0);

    // A device Qt does not call a touchpad, but with pixel deltas and phases, pans too.
    wheel(QPointingDevice::primaryPointingDevice(), QPoint(0, 10), QPoint(0, 10), Qt::ScrollUpdate);
    // Continues from the pan above: -30 + 10 = -20.
    EXPECT_EQ(controller_.paint().panOffset, QPointF(15, -20));
    // A plain mouse wheel does not move the board; Ctrl on a touchpad still zooms.
    wheel(QPointingDevice::primaryPointingDevice(), QPoint(), QPoint(0, 120), Qt::NoScrollPhase);
    EXPECT_EQ(controller_.paint().panOffset, QPointF(15, -20));
    wheel(pad, QPoint(0, -40), QPoint(0, -40), Qt::ScrollUpdate, Qt::ControlModifier);
    // Here 40 pixels down shrink the board by exp(-0.1), to about 0.905. The scroll has a pixel
    // delta and a phase like the pans before it, so Ctrl must be looked at first.
    EXPECT_NEAR(controller_.paint().zoom, std::exp(-40.0 / 400), 1e-12);

    // Back to zoom 1 and no pan, so that the pinch can be checked with plain numbers.
    controller_.setView(QPointF(0, 0), 1.0);
    auto gesture = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent e(type, pad, 2, QPointF(100, 100), QPointF(100, 100),
                              canvas_.mapToGlobal(QPointF(100, 100)), value, QPointF());
        QApplication::sendEvent(&canvas_, &e);
    };
    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::ZoomNativeGesture, 0.5);
    gesture(Qt::ZoomNativeGesture, 0.2);
    gesture(Qt::EndNativeGesture, 0);
    // Each value is a change relative to the zoom so far, so the two multiply: (1 + 0.5) * (1 +
    // 0.2) = 1.8. Adding them would give 1.7.
    EXPECT_NEAR(controller_.paint().zoom, 1.8, 1e-12);
    // Before the pinch, screen point 100 was board point 100. It still must be, or the board would
    // slide away under the fingers while zooming.
    EXPECT_NEAR(controller_.screenToBoard({100, 100}).x(), 100, 1e-9) << "about the fingers";
}

// No painter is set on this canvas, so the stroke goes through the one it uses by itself, first as
// live ink and then as part of the board.
TEST(Canvas, PaintsTheBoardWithTheBoardPainter) {
    test::EditorOnManualTime editor;
    BoardController& controller = editor.controller_;
    PenSettings pen;
    controller.setTool(BoardTool::pen);
    ToolPreset wide = controller.presets().at(BoardTool::pen);
    // A width of 6 makes the line at y = 100 cover the sampled pixel fully, so the darkness check
    // does not depend on a soft edge.
    wide.width = 6;
    controller.setPreset(BoardTool::pen, wide);
    BoardCanvas canvas(editor.sharedController_, pen);
    canvas.resize(300, 200);
    canvas.show();
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(50, 100));
    for (int x = 60; x <= 250; x += 10) {
        QTest::mouseMove(&canvas, QPoint(x, 100));
    }
    const QImage live = canvas.grab().toImage();
    EXPECT_LT(live.pixelColor(150, 100).lightness(), 100) << "the live stroke shows";
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(250, 100));
    const QImage committed = canvas.grab().toImage();
    EXPECT_LT(committed.pixelColor(150, 100).lightness(), 100) << "and stays once committed";
    // Row 20 is 80 pixels above the stroke, so it must still be bare paper.
    EXPECT_EQ(committed.pixelColor(150, 20), QColor(Qt::white));
}

TEST(Canvas, AZoomShowsTheNearestTilesUntilItsOwnArriveAndRepaint) {
    // The clock, timers and settings come before the controller that receives them, so they are
    // destroyed after it.
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    EditorSettings settings;
    PenSettings pen;
    auto controller = std::make_shared<BoardController>(EditorEnvironment{clock, timers, settings});
    controller->setTool(BoardTool::pen);
    ToolPreset wide = controller->presets().at(BoardTool::pen);
    wide.width = 6;
    controller->setPreset(BoardTool::pen, wide);
    BoardCanvas canvas(controller, pen);
    canvas.resize(300, 200);
    canvas.show();
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(50, 100));
    for (int x = 60; x <= 250; x += 10) {
        QTest::mouseMove(&canvas, QPoint(x, 100));
    }
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(250, 100));
    canvas.grab();
    // The tiles of the old zoom must be finished here, because they are what the first frame after
    // the zoom falls back on.
    canvas.tiles().waitForTiles();

    // Zooming about (150, 100) keeps that point in place, so the same pixel lies on the stroke
    // before and after.
    controller->zoomAbout(QPointF(150, 100), 1.5);
    const QImage scaled = canvas.grab().toImage();
    EXPECT_GT(canvas.tiles().lastFrame().fallback, 0);
    // Fallback tiles must fill every gap: a missing tile would show as a hole in the frame.
    EXPECT_EQ(canvas.tiles().lastFrame().missing, 0);
    EXPECT_LT(scaled.pixelColor(150, 100).lightness(), 100) << "the stroke shows, scaled";
    // Read before the wait, so the later comparison proves that the arriving tiles caused a new
    // raster of the board layer.
    const int redraws = canvas.boardRasterRedraws();
    canvas.tiles().waitForTiles();  // the exact tiles arrive and ask for a repaint
    const QImage exact = canvas.grab().toImage();
    EXPECT_GT(canvas.boardRasterRedraws(), redraws);
    EXPECT_EQ(canvas.tiles().lastFrame().fallback, 0);
    EXPECT_LT(exact.pixelColor(150, 100).lightness(), 100);
}

// The board layer as the painter alone gives it, for the canvas's size.
QImage directBoardLayer(BoardController& c, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    BoardPaintState state = c.paint();
    // Changes a copy, so the controller keeps its own state. With the last view change ten seconds
    // before the time passed to the painter, the view counts as long at rest and not as just
    // moved.
    state.lastViewChangeMs = c.clock().monotonicMillis() - 10'000;
    paintBoardLayer(p, QSizeF(size), c.currentPageContent(), state, c.pictures().cache(),
                    c.clock().monotonicMillis());
    return image;
}

// Gives the largest gap in any one colour channel of any pixel: (10, 20, 30) against (12, 20, 25)
// gives 5. Alpha is left out. The loops run over the size of the first image, so the second must
// be at least as large.
int largestDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

TEST(Canvas, AHighlighterOverInkThenUndoAndRedoMatchAFreshPaint) {
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    EditorSettings settings;
    PenSettings pen;
    auto controller = std::make_shared<BoardController>(EditorEnvironment{clock, timers, settings});
    ToolPreset wide = controller->presets().at(BoardTool::pen);
    wide.width = 6;
    controller->setPreset(BoardTool::pen, wide);
    BoardCanvas canvas(controller, pen);
    canvas.resize(320, 220);
    canvas.show();
    // Draws a straight line from (30, y0) to (290, y1). The divisor 260 is the width of that run:
    // from 60 to 160, x = 160 gives 60 + 100 * 130 / 260 = 110.
    const auto draw = [&](BoardTool tool, int y0, int y1) {
        controller->setTool(tool);
        QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(30, y0));
        for (int x = 40; x <= 290; x += 10) {
            QTest::mouseMove(&canvas, QPoint(x, y0 + (y1 - y0) * (x - 30) / 260));
        }
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(290, y1));
    };
    // The first grab makes the canvas ask for the tiles it lacks, the wait lets them finish, and
    // the second grab shows them. Without the first there might be nothing to wait for.
    const auto settled = [&] {
        canvas.grab();
        canvas.tiles().waitForTiles();
        return canvas.grab().toImage();
    };
    draw(BoardTool::pen, 60, 160);
    draw(BoardTool::pen, 160, 60);
    // Finishes the tiles with the two pen strokes, so the highlighter has to be brought into tiles
    // that already exist.
    settled();
    draw(BoardTool::highlighter, 100, 120);
    ASSERT_EQ(controller->currentPageStrokes().size(), 3);
    const QSize size(canvas.size());
    // A difference of 0 is demanded because a highlighter blends with the ink below. Painting it
    // twice, or in the wrong order, would change the colours where they cross.
    EXPECT_EQ(largestDifference(settled(), directBoardLayer(*controller, size)), 0);
    controller->undo();
    EXPECT_EQ(largestDifference(settled(), directBoardLayer(*controller, size)), 0);
    controller->redo();
    EXPECT_EQ(largestDifference(settled(), directBoardLayer(*controller, size)), 0);
    // Removes the highlighter and then the second pen stroke, so the tiles must also give up ink
    // that crossed a stroke still on the page.
    controller->undo();
    controller->undo();
    EXPECT_EQ(controller->currentPageStrokes().size(), 1);
    EXPECT_EQ(largestDifference(settled(), directBoardLayer(*controller, size)), 0);
}

TEST_F(CanvasTest, TouchDrawsAndSynthesizedMouseEventsAreIgnored) {
    // Set before the first touch, so that a finger may draw at all times.
    pen_.palmModeSetting = PalmMode::off;
    QPointingDevice* screen = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    // The temporary sequence sends its event when it is destroyed at the end of the statement, so
    // press, move and release arrive as three separate events.
    QTest::touchEvent(&canvas_, screen).press(0, QPoint(20, 20));
    QTest::touchEvent(&canvas_, screen).move(0, QPoint(80, 20));
    QTest::touchEvent(&canvas_, screen).release(0, QPoint(80, 20));
    EXPECT_EQ(controller_.currentPageStrokes().size(), 1);

    // Marked as synthesized by Qt, the kind of mouse event Qt makes out of a touch. If the canvas
    // took these too, one finger would draw two strokes.
    QMouseEvent synthesized(QEvent::MouseButtonPress, QPointF(30, 30), QPointF(30, 30),
                            canvas_.mapToGlobal(QPointF(30, 30)), Qt::LeftButton, Qt::LeftButton,
                            {}, Qt::MouseEventSynthesizedByQt);
    QApplication::sendEvent(&canvas_, &synthesized);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(90, 30), QPointF(90, 30),
                        canvas_.mapToGlobal(QPointF(90, 30)), Qt::LeftButton, Qt::NoButton, {},
                        Qt::MouseEventSynthesizedByQt);
    QApplication::sendEvent(&canvas_, &release);
    EXPECT_EQ(controller_.currentPageStrokes().size(), 1)
        << "nothing added by synthesized mouse events";

    // The same kind of touch from a touchpad must not draw, so the device type has to be checked
    // and not just the event type.
    QPointingDevice* pad = QTest::createTouchDevice(QInputDevice::DeviceType::TouchPad);
    QTest::touchEvent(&canvas_, pad).press(0, QPoint(20, 60));
    QTest::touchEvent(&canvas_, pad).release(0, QPoint(80, 60));
    EXPECT_EQ(controller_.currentPageStrokes().size(), 1) << "touchpad touches do not draw";
}

TEST_F(CanvasTest, ControlWheelZooms) {
    QWheelEvent wheel(QPointF(200, 150), canvas_.mapToGlobal(QPointF(200, 150)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas_, &wheel);
    // One notch of a plain wheel has only an angle delta, here -120, which gives exp(-0.3), or
    // about 0.741. It uses the same divisor of 400 as the touchpad's pixels.
    EXPECT_NEAR(controller_.paint().zoom, std::exp(-120.0 / 400), 1e-12);
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

// Whatever is added shows in the first frame after it, as the painter alone draws it, and so
// does an edit of it; nothing waits for a tile to come back or for a later pan.
void everyAdditionAndEditShowsInTheNextFrame() {
    // Declared first, so the editor and its controller outlive the canvas built on them.
    test::EditorOnManualTime editor;
    BoardController& controller = editor.controller_;
    PenSettings pen;
    BoardCanvas canvas(editor.sharedController_, pen);
    canvas.resize(420, 320);
    canvas.show();
    const QSize size(canvas.size());
    // Gets the tiles of the empty board in place first, so each addition has to replace tiles that
    // are already cached.
    canvas.grab();
    canvas.tiles().waitForTiles();
    canvas.grab();
    const QPointF centre(210, 160);
    const struct {
        const char* name;
        std::function<void()> add;
    } steps[] = {
        {"a sticky note",
         [&] { insertStickyNoteAt(controller, centre, u"ملاحظة"_qs, 0xFFFFF59D); }},
        {"a text box",
         [&] {
             addTextBox(controller, {60, 40}, u"نص hello"_qs);
         }},
        {"a table",
         [&] {
             insertTableAt(controller, {300, 240}, 2, 2);
         }},
        {"a shape",
         [&] {
             addShapeAt(controller, ShapeKind::ellipse, {90, 250});
         }},
        {"the note's text edited",
         [&] {
             const ElementPtr note = controller.currentPageElements().at(0);
             // The note was the first element added, so it is still at index 0 after the three
             // later additions.
             applyStickyNoteEdit(controller, note->id, u"ملاحظة أطول من الأولى"_qs, 0xFFFFCC80);
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const QImage before = canvas.grab().toImage();
        step.add();
        // Compares the very next frame, before any wait. The note's yellow alone is far above the
        // limit: its blue is 0x9D, or 157, against 255 for white paper, a gap of 98.
        EXPECT_GT(largestDifference(canvas.grab().toImage(), before), 60) << "something shows";
        // Without the frames of the selection and the edit over it, the board as painted.
        controller.setFocusedElementId(std::nullopt);
        controller.clearSelectionAndNotify();
        // This grab also comes before the wait below; moving the wait up would hide an addition
        // that only shows once its tiles are back. A gap of up to 2 in a channel is tolerated.
        EXPECT_LE(largestDifference(canvas.grab().toImage(), directBoardLayer(controller, size)),
                  2);
        // Lets the tiles settle, so the next step starts from a finished board and not from
        // leftovers of this one.
        canvas.tiles().waitForTiles();
    }
}

}  // namespace

// In both UI directions: the texts are laid out by theirs.
TEST(Canvas, EveryAdditionAndEditShowsInTheNextFrame) {
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        // The language is shared by the whole program, so the last line of the test sets it to
        // Arabic again for whatever runs next.
        uiLanguage().setValue(QString::fromLatin1(language));
        everyAdditionAndEditShowsInTheNextFrame();
    }
    uiLanguage().setValue(QStringLiteral("ar"));
}

namespace {

// What the user is doing shows over the board, whether the canvas paints directly (a
// selection) or from its tiles (a text box being edited).
TEST(Canvas, DrawsTheSelectionAndTheTextEditFrame) {
    test::EditorOnManualTime editor;
    BoardController& controller = editor.controller_;
    // Lies 90 units to the right of the picture, which ends at x = 110, so the frame of one cannot
    // be taken for the frame of the other.
    auto text = std::make_shared<TextElement>();
    text->id = QStringLiteral("t");
    text->x = 200;
    text->y = 50;
    text->width = 60;
    text->height = 30;
    std::vector<std::unique_ptr<EditorPage>> pages;
    pages.push_back(controller.newEditorPage(
        {}, {std::make_shared<ImageElement>(QStringLiteral("p"), 50, 50, 60, 40,
                                            QStringLiteral("a.png"), QString(), 10, 10),
             text}));
    controller.replacePages(std::move(pages), 0);
    PenSettings pen;
    BoardCanvas canvas(editor.sharedController_, pen);
    canvas.resize(300, 200);
    canvas.show();
    // Grabs a fresh frame on each call and accepts a pixel within 40 per channel of (25, 118,
    // 210), which leaves room for soft edges. White paper fails on red alone, 255 - 25 = 230.
    const auto accentAt = [&](int x, int y) {
        const QColor c = canvas.grab().toImage().pixelColor(x, y);
        return std::abs(c.red() - 0x19) < 40 && std::abs(c.green() - 0x76) < 40 &&
               std::abs(c.blue() - 0xD2) < 40;
    };
    controller.setTool(BoardTool::lasso);
    controller.setSelection({}, {QStringLiteral("p")});
    // The point (50, 70) is on the picture's left edge, halfway down; (200, 65) is the same spot
    // on the text box.
    EXPECT_TRUE(accentAt(50, 70)) << "the picture's frame";
    EXPECT_FALSE(accentAt(200, 65));

    controller.setTool(BoardTool::text);
    // The third argument names the text being edited, while both selections are empty, so only the
    // edit frame can colour the box's edge.
    controller.setSelection({}, {}, QStringLiteral("t"));
    // Stops the test if the tiles cannot show this state, since the next check would then say
    // nothing about a frame drawn over them.
    ASSERT_TRUE(BoardTileCache::canShow(controller.paint()));
    EXPECT_TRUE(accentAt(200, 65)) << "the text-edit frame over the tiles";
    EXPECT_FALSE(accentAt(50, 70));
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

// A stroke taken with the lasso and dragged by the mouse under the one drawn after it: every
// frame, the first after each change included, is drawn from the tiles and shows what the
// painter draws directly, overlays included; a move repaints no tile.
TEST(Canvas, ALassoSelectionAndItsDragShowFromTheTilesAsThePainterDrawsThem) {
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    EditorSettings settings;
    PenSettings pen;
    auto controller = std::make_shared<BoardController>(EditorEnvironment{clock, timers, settings});
    ToolPreset wide = controller->presets().at(BoardTool::pen);
    wide.width = 6;
    controller->setPreset(BoardTool::pen, wide);
    BoardCanvas canvas(controller, pen);
    canvas.resize(320, 220);
    canvas.show();
    // Presses at the first point and moves through the rest. The path needs at least one point, as
    // the release reads the last one. With release false the button stays down, so frames can be
    // checked in the middle of the gesture.
    const auto drag = [&](std::initializer_list<QPoint> path, bool release = true) {
        const QPoint* last = nullptr;
        for (const QPoint& point : path) {
            if (!last) {
                QTest::mousePress(&canvas, Qt::LeftButton, {}, point);
            } else {
                QTest::mouseMove(&canvas, point);
            }
            last = &point;
        }
        if (release) {
            QTest::mouseRelease(&canvas, Qt::LeftButton, {}, *last);
        }
    };
    const auto line = [&](BoardTool tool, int y0, int y1) {
        controller->setTool(tool);
        QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(30, y0));
        for (int x = 40; x <= 290; x += 10) {
            QTest::mouseMove(&canvas, QPoint(x, y0 + (y1 - y0) * (x - 30) / 260));
        }
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(290, y1));
    };
    // All three lines pass through (160, 110): at x = 160 they are at 60 + 50, 160 - 50 and 100 +
    // 10. A drag begun there lifts the first stroke from under the other two.
    line(BoardTool::pen, 60, 160);
    line(BoardTool::pen, 160, 60);
    line(BoardTool::highlighter, 100, 120);
    const QSize size(canvas.size());
    // Works like directBoardLayer() but also passes the overlays taken from the same state, so the
    // selection and the lasso outline are part of the comparison.
    const auto direct = [&] {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        BoardPaintState state = controller->paint();
        state.lastViewChangeMs = clock.monotonicMillis() - 10'000;
        paintBoardLayer(p, QSizeF(size), controller->currentPageContent(), state,
                        controller->pictures().cache(), clock.monotonicMillis(),
                        boardOverlaysOf(controller->currentPageContent(), state));
        return image;
    };
    // Grabs first, because lastFrame() describes the latest paint. The sum of exact and freshly
    // painted tiles must be above 0; otherwise a frame painted directly would match without
    // testing the tiles.
    const auto frame = [&](const char* what) {
        SCOPED_TRACE(what);
        const QImage shown = canvas.grab().toImage();
        EXPECT_TRUE(BoardTileCache::canShow(controller->paint()));
        const BoardTileCache::FrameStats& tiles = canvas.tiles().lastFrame();
        EXPECT_GT(tiles.exact + tiles.paintedNow, 0) << "drawn from the tiles";
        EXPECT_EQ(largestDifference(shown, direct()), 0);
    };
    canvas.grab();
    canvas.tiles().waitForTiles();

    controller->setTool(BoardTool::lasso);
    frame("the lasso tool, nothing selected");
    // A band around the first stroke, which the others only cross.
    drag({{20, 50},
          {90, 75},
          {160, 100},
          {230, 125},
          {300, 150},
          {300, 175},
          {230, 150},
          {160, 125},
          {90, 100},
          {20, 75},
          {20, 55}},
         false);
    frame("the lasso being drawn");
    // Ends at the last point of the band, since the drag above left the button down.
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(20, 55));
    // Only the first stroke lies inside the band from end to end; a stroke that merely crosses it
    // must not be selected.
    ASSERT_EQ(controller->paint().selectedStrokeIds,
              QSet<QString>{controller->currentPageStrokes().at(0)->id});
    frame("the first stroke selected");

    // Presses on the selected stroke where the three lines meet and moves by (6, 7), with the
    // button still held.
    drag({{160, 110}, {166, 117}}, false);
    ASSERT_NE(controller->paint().selectionOffset, QPointF(0, 0));
    frame("lifted");
    for (const QPoint to : {QPoint(171, 124), QPoint(177, 131), QPoint(184, 126)}) {
        QTest::mouseMove(&canvas, to);
        frame("dragged under the second stroke and the highlighter");
        // While the stroke is dragged only its offset changes, so the tiles without it stay valid:
        // none is requested and none repainted, and the stroke itself is drawn as the single
        // lifted item.
        EXPECT_EQ(canvas.tiles().lastFrame().requested, 0);
        EXPECT_EQ(canvas.tiles().lastFrame().paintedNow, 0);
        EXPECT_EQ(canvas.tiles().lastFrame().lifted, 1);
    }
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(184, 126));
    // The release writes the move into the stroke, so the offset must return to zero. If it
    // stayed, the stroke would be shown moved twice.
    EXPECT_EQ(controller->paint().selectionOffset, QPointF(0, 0));
    frame("put down");
    controller->undo();
    // The undo puts the stroke back under the others. This grab asks for the tiles that changed,
    // and the wait lets them arrive before the final comparison.
    canvas.grab();
    canvas.tiles().waitForTiles();
    frame("the move undone, once its tiles are in");
}

}  // namespace
}  // namespace velnor
