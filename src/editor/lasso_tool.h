#pragma once

#include "editor/selection_host.h"
#include "editor/tool_handler.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <optional>

namespace velnor {

// The lasso: selecting by tap, lasso or rectangle, and moving the selection. Holds the
// selection gesture's state and the tap memory of every tool (double taps, cycling); the
// selection itself lives in the paint state. Grabs of handles and of the selection arrive
// with their own work. UI thread.
class LassoTool final : public ToolHandler {
public:
    LassoTool(ToolContext& context, SelectionHost& host);

    void press(const ToolPress& press) override { lassoPress(context_.screenToBoard(press.point)); }
    MoveResult move(const ToolPress& sample) override {
        return lassoMove(context_.screenToBoard(sample.point));
    }
    void release() override { finishLasso(); }
    void reset() override;
    bool gestureUnderway() const override;

    // A press that grabs nothing starts a new lasso at board point `point`.
    void lassoPress(QPointF point);
    // The lasso follows board point `point`: a rectangle from the press, or a free path
    // growing by points more than 3 screen pixels apart.
    MoveResult lassoMove(QPointF point);
    // Selects by the rectangle, the lasso or a tap, as the path came out.
    void finishLasso();
    // A press that keeps a temporary lasso: on the selection or on a handle of it.
    bool pressKeepsTemporaryLasso(QPointF) const { return false; }
    // A second finger landed: the lasso path and the selection's move are dropped.
    void dropForPinch();

    bool movingSelection = false;
    QPointF moveStart{0, 0};
    std::optional<QString> lastTappedElementId;
    std::int64_t lastTapTimeMs = 0;
    std::optional<QPointF> cycleAnchor;
    std::optional<QString> lassoPressElementId;

private:
    ToolContext& context_;
    SelectionHost& host_;
};

}  // namespace velnor
