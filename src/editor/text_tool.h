#pragma once

#include "editor/selection_host.h"
#include "editor/tool_handler.h"
#include "editor/transform_gesture.h"
#include "model/elements.h"

#include <QPointF>
#include <QString>

namespace velnor {

// The text tool: a tap makes or edits a text box, a press on one focuses and moves it, a
// press on a handle of the focused box resizes or rotates it. Holds the text settings new
// boxes take. UI thread.
class TextTool final : public ToolHandler {
public:
    TextTool(ToolContext& context, SelectionHost& host, TransformGesture& transform);

    void press(const ToolPress& press) override { textPress(context_.screenToBoard(press.point)); }
    MoveResult move(const ToolPress&) override { return MoveResult::notHandled; }
    void release() override { finishTextPress(); }
    void reset() override { pressedTextElement.reset(); }
    CanvasCursor cursor() const override { return CanvasCursor::text; }

    // A handle of the focused box at board point `point` resizes or rotates it; otherwise
    // the topmost unlocked text box or sticky note within 6 screen pixels is focused and
    // moved, or nothing is.
    void textPress(QPointF point);
    // Records the transform under way; a press that neither moved beyond 14 screen pixels
    // nor grabbed a handle is a tap.
    void finishTextPress();
    // Opens the editor for the pressed box, or for a new one at the press point.
    void textTap();

    ElementPtr pressedTextElement;
    QString textFont = QStringLiteral("Default");
    double textSize = 32.0;
    Argb textColour = 0xFF000000;

private:
    ToolContext& context_;
    SelectionHost& host_;
    TransformGesture& transform_;
};

// The pan tool: the pointer layer pans; a press here does nothing.
class PanTool final : public ToolHandler {
public:
    void press(const ToolPress&) override {}
    MoveResult move(const ToolPress&) override { return MoveResult::notHandled; }
    void release() override {}
    void reset() override {}
    CanvasCursor cursor() const override { return CanvasCursor::grab; }
};

}  // namespace velnor
