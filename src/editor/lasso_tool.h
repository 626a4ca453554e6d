#pragma once

#include "editor/selection_host.h"
#include "editor/tool_handler.h"
#include "editor/transform_gesture.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <optional>

namespace velnor {

// The lasso: selecting by tap, lasso or rectangle, and moving the selection. Holds the
// selection gesture's state and the tap memory of every tool (double taps, cycling); the
// selection itself lives in the paint state. A press on a handle or on the selection is
// handed to the transform gesture. UI thread.
class LassoTool final : public ToolHandler {
public:
    LassoTool(ToolContext& context, SelectionHost& host, TransformGesture& transform);

    void press(const ToolPress& press) override { lassoPress(context_.screenToBoard(press.point)); }
    MoveResult move(const ToolPress& sample) override {
        return lassoMove(context_.screenToBoard(sample.point));
    }
    void release() override { finishLasso(); }
    void reset() override;
    bool gestureUnderway() const override;

    // A press at board point `point` on a handle begins a transform, one on the selection
    // moves it; any other starts a new lasso there.
    void lassoPress(QPointF point);
    // The lasso follows board point `point`: a rectangle from the press, or a free path
    // growing by points more than 3 screen pixels apart; or the selection is dragged.
    MoveResult lassoMove(QPointF point);
    // Ends a transform or a selection drag, or selects by the rectangle, the lasso or a
    // tap, as the path came out.
    void finishLasso();
    // A press at screen point `point` that keeps a temporary lasso: on the selection or on
    // a handle of it.
    bool pressKeepsTemporaryLasso(QPointF point) const {
        return transform_.pressKeepsSelection(context_.screenToBoard(point));
    }
    // A second finger landed: the lasso path and the selection's move are dropped.
    void dropForPinch();

    std::optional<QString> lastTappedElementId;
    std::int64_t lastTapTimeMs = 0;
    std::optional<QPointF> cycleAnchor;
    std::optional<QString> lassoPressElementId;

private:
    ToolContext& context_;
    SelectionHost& host_;
    TransformGesture& transform_;
};

}  // namespace velnor
