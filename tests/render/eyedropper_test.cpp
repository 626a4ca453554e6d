/*
 * Checks which colour is picked at a screen point of the board, given a page and a view state.
 * Each case pairs a page with a state and compares the result with the colour the board shows
 * there: paper, blended highlighter, ink or a selection handle. The eraser ring and the stroke
 * still being drawn must not be picked, and a view without an area gives no colour.
 */
#include "render/board_painter.h"
#include "render/selection_overlays.h"

#include "model/elements.h"
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

using namespace velnor::test;

std::shared_ptr<Stroke> horizontal(double y, Argb colour, StrokeStyle style, double width) {
    Stroke s = makeStroke(style, width, line(20, y, 10, 0, 17));
    s.color = colour;
    return std::make_shared<Stroke>(std::move(s));
}

BoardPaintState viewOf(QSizeF size, Argb paper = 0xFFFFFFFF) {
    BoardPaintState state;
    state.viewportSize = size;
    state.paperColour = paper;
    state.panOffset = QPointF(0.5, 0.5);  // whole board units on pixel centres
    return state;
}

TEST(SampleBoardColor, TakesTheColourAsTheBoardPaintsItThere) {
    PageContent highlighted;
    // The default highlighter: 0xFFFFEB3B at the highlighter opacity 0.4 (alpha 102).
    strokeListAdd(highlighted.strokes, horizontal(100, 0x66FFEB3B, StrokeStyle::marker, 6));
    PageContent inked;
    strokeListAdd(inked.strokes, horizontal(100, 0xFF000000, StrokeStyle::ballpoint, 6));

    PageContent picture;
    auto image = std::make_shared<ImageElement>(QStringLiteral("pic"), 100, 100, 200, 150,
                                                QStringLiteral("a.png"), QString(), 20, 15);
    picture.elements.append(image);
    // The handle at the image's corner is centred on (100, 100). The cases probe its centre for
    // the fill and a point 9 pixels to the left for the ring.
    BoardPaintState selected = viewOf({400, 300});
    selected.selectedElementIds = {QStringLiteral("pic")};

    BoardPaintState erasing = viewOf({400, 300});
    // With radius 20 the ring passes through (80.5, 100.5), the very point that its case samples.
    erasing.eraserCursor = QPointF(100.5, 100.5);
    erasing.currentEraserRadius = 20;
    BoardPaintState drawing = viewOf({400, 300});
    drawing.strokeInProgress = horizontal(100, 0xFF000000, StrokeStyle::ballpoint, 6);

    struct Case {
        const char* name;
        // Held by reference, so the pages above must outlive the table.
        const PageContent& page;
        BoardPaintState state;
        QPointF at;  // screen pixels
        std::optional<Argb> expected;
    };
    const PageContent empty;
    // Highlighter over white at 102 / 255 = 0.4: green is 255 × 0.6 + 235 × 0.4 = 247 (F7) and
    // blue is 153 + 59 × 0.4 ≈ 177 (B1).
    const Case cases[] = {
        {"empty paper", empty, viewOf({400, 300}, 0xFF336699), {50.5, 50.5}, 0xFF336699},
        {"highlighter over white", highlighted, viewOf({400, 300}), {100.5, 100.5}, 0xFFFFF7B1},
        {"ink", inked, viewOf({400, 300}), {100.5, 100.5}, 0xFF000000},
        {"handle disc centre", picture, selected, {100.5, 100.5}, kHandleFill},
        {"handle ring", picture, selected, {91.5, 100.5}, kOverlayAccent},
        {"eraser ring is not sampled", empty, erasing, {80.5, 100.5}, 0xFFFFFFFF},
        {"stroke in progress is not sampled", empty, drawing, {100.5, 100.5}, 0xFFFFFFFF},
        {"no viewport yet", empty, viewOf({0, 0}), {50.5, 50.5}, std::nullopt},
        {"no viewport height", empty, viewOf({400, 0}), {50.5, 50.5}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Argb> colour = sampleBoardColor(c.state, c.page, {}, c.at);
        // Stops on a mismatch, so both values exist when they are read below.
        ASSERT_EQ(colour.has_value(), c.expected.has_value());
        if (colour) {
            // Compared as hexadecimal text so that a failure prints readable colours.
            EXPECT_EQ(QString::number(*colour, 16), QString::number(*c.expected, 16));
        }
    }
}

TEST(SampleBoardColor, SeesThePanAndZoomOfTheView) {
    PageContent page;
    strokeListAdd(page.strokes, horizontal(100, 0xFF000000, StrokeStyle::ballpoint, 6));
    BoardPaintState state = viewOf({400, 300});
    state.zoom = 3;
    // Screen = board × zoom + pan: 120 × 3 − 200 = 160 and 100 × 3 − 50 = 250.
    state.panOffset = QPointF(-200, -50);
    // Board (120, 100) shows at screen (160, 250); 4 units above it is paper.
    EXPECT_EQ(sampleBoardColor(state, page, {}, {160, 250}), Argb(0xFF000000));
    // The stroke is 6 wide and reaches 3 units, or 9 pixels, from its middle; 12 pixels up is past
    // it.
    EXPECT_EQ(sampleBoardColor(state, page, {}, {160, 238}), Argb(0xFFFFFFFF));
}

}  // namespace
}  // namespace velnor
