#pragma once

#include "editor/tool_handler.h"
#include "model/enums.h"

#include <QPointF>

#include <optional>

namespace velnor {

// Connector mode: a press starts a connector draft at the element under it, moves follow
// the pointer and the release makes the connector. While the mode is on it takes every
// press, whatever the current tool. The drafts arrive with connectors' own work; until
// then they do nothing. UI thread.
class ConnectorTool final : public ToolHandler {
public:
    explicit ConnectorTool(ToolContext& context);

    void press(const ToolPress& press) override { beginConnectorDraft(press.point); }
    MoveResult move(const ToolPress& sample) override {
        updateConnectorDraft(sample.point);
        return MoveResult::handled;
    }
    void release() override;
    void reset() override {}

    void beginConnectorDraft(QPointF) {}
    void updateConnectorDraft(QPointF) {}
    void finishConnectorDraft(QPointF) {}
    // Leaves connector mode without a draft.
    void leaveMode();

    bool connectorMode = false;
    std::optional<BoardTool> toolBeforeConnector;
    std::optional<QPointF> connectorPointer;
    QPointF pressPoint{0, 0};

private:
    ToolContext& context_;
};

}  // namespace velnor
