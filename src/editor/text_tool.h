#pragma once

#include "editor/tool_handler.h"
#include "model/elements.h"

#include <QPointF>
#include <QString>

namespace velnor {

// The text tool: a tap makes or edits a text box, a press on one may move it. Holds the
// text settings new boxes take. The taps arrive with text editing's own work; until then
// they do nothing. UI thread.
class TextTool final : public ToolHandler {
public:
    explicit TextTool(ToolContext& context);

    void press(const ToolPress& press) override { textPress(press.point); }
    MoveResult move(const ToolPress&) override { return MoveResult::notHandled; }
    void release() override { finishTextPress(); }
    void reset() override { pressedTextElement.reset(); }
    CanvasCursor cursor() const override { return CanvasCursor::text; }

    void textPress(QPointF) {}
    void finishTextPress() {}

    ElementPtr pressedTextElement;
    QString textFont = QStringLiteral("Default");
    double textSize = 32.0;
    Argb textColour = 0xFF000000;

private:
    ToolContext& context_;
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
