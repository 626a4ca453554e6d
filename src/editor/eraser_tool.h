#pragma once

#include "editor/tool_handler.h"
#include "model/stroke.h"

#include <QList>
#include <QPointF>

#include <cstdint>
#include <optional>

namespace velnor {

// The eraser: a pass from press to release removes what it touches, committed as one undo
// step; a long press during a pass puts the strokes back. Holds the pass state and the
// eraser's size settings. The passes themselves arrive with the eraser's own work; until
// then a pass erases nothing. UI thread.
class EraserTool final : public ToolHandler {
public:
    explicit EraserTool(ToolContext& context);

    void press(const ToolPress& press) override { beginEraserPass(press.point); }
    MoveResult move(const ToolPress& sample) override {
        continueEraserPass(sample.point, sample.pressure);
        return MoveResult::handled;
    }
    void release() override { commitEraserPass(); }
    // A long press took over: the strokes erased during the pass come back.
    void cancel() override;
    void hover(QPointF point) override;
    void reset() override;
    CanvasCursor cursor() const override { return CanvasCursor::none; }  // the ring shows
    bool gestureUnderway() const override { return erasing; }

    void beginEraserPass(QPointF) {}
    void continueEraserPass(QPointF, double) {}
    // True when the pass erased something and was committed.
    bool commitEraserPass() { return false; }
    // The ring's radius in screen pixels for the size settings.
    double ringRadius() const;

    double eraserSize = 18.0;
    bool eraserDynamicSize = true;
    bool eraseWholeStrokes = false;
    std::optional<QPointF> lastEraserBoardPoint;
    std::optional<QPointF> lastEraserScreenPoint;
    double eraserSpeed = 0.0;
    std::int64_t lastEraserTimeUs = 0;
    bool erasing = false;
    bool erasedSomething = false;
    std::optional<QList<StrokePtr>> strokesBeforeErase;
    int erasePassCount = 0;

private:
    ToolContext& context_;
};

}  // namespace velnor
