#pragma once

#include "editor/tool_handler.h"
#include "model/enums.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

namespace velnor {

// Connector mode: a press starts a connector draft at the element under it, moves follow
// the pointer and the release makes the connector, bound to the sides nearest to the press
// and the release. While the mode is on it takes every press, whatever the current tool.
// Screen points in, board points in the draft. UI thread.
class ConnectorTool final : public ToolHandler {
public:
    // `selectOnly` makes the element with that id the only selected item.
    ConnectorTool(ToolContext& context, std::function<void(const QString&)> selectOnly);

    void press(const ToolPress& press) override { beginConnectorDraft(press.point); }
    MoveResult move(const ToolPress& sample) override {
        updateConnectorDraft(sample.point);
        return MoveResult::handled;
    }
    void release() override;
    void reset() override { dropDraft(); }
    CanvasCursor cursor() const override { return CanvasCursor::precise; }
    bool gestureUnderway() const override;

    void beginConnectorDraft(QPointF point);
    void updateConnectorDraft(QPointF point);
    // The release at `point`: makes the connector unless the drag was shorter than 8 screen
    // pixels or ended on its start element; then the mode stays on. Notifies in every case.
    void finishConnectorDraft(QPointF point);
    // Drops the draft and the last pointer position; the mode stays as it is.
    void dropDraft();
    // Leaves connector mode for another tool: the remembered tool is forgotten, not restored.
    void leaveMode();
    // Leaves connector mode and gives back the tool it replaced, when the pen is still current.
    void endMode();

    bool connectorMode = false;
    std::optional<BoardTool> toolBeforeConnector;
    std::optional<QPointF> connectorPointer;
    QPointF pressPoint{0, 0};

    // Presses closer than this to their release make nothing, in screen pixels.
    static constexpr double kMinDragPx = 8;
    // How far outside an element a point still takes it, in screen pixels.
    static constexpr double kTargetTolerancePx = 4;

private:
    ToolContext& context_;
    std::function<void(const QString&)> selectOnly_;
};

}  // namespace velnor
