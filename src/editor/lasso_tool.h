#pragma once

#include "editor/tool_handler.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <optional>

namespace velnor {

// The lasso: selecting by tap, lasso or rectangle, and moving the selection. Holds the
// selection gesture's state; the selection itself lives in the paint state. The gestures
// arrive with selection's own work; until then they do nothing. UI thread.
class LassoTool final : public ToolHandler {
public:
    explicit LassoTool(ToolContext& context);

    void press(const ToolPress& press) override { lassoPress(press.point); }
    MoveResult move(const ToolPress& sample) override {
        lassoMove(sample.point);
        return MoveResult::handled;
    }
    void release() override { finishLasso(); }
    void reset() override;
    bool gestureUnderway() const override;

    void lassoPress(QPointF) {}
    void lassoMove(QPointF) {}
    void finishLasso() {}
    // A press that keeps a temporary lasso: on the selection or on a handle of it.
    bool pressKeepsTemporaryLasso(QPointF) const { return false; }
    void tapSelect(QPointF) {}
    void findStrokeForAudioSeek(QPointF) {}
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
};

}  // namespace velnor
