#include "editor/connector_tool.h"

namespace velnor {

ConnectorTool::ConnectorTool(ToolContext& context) : context_(context) {}

void ConnectorTool::release() {
    finishConnectorDraft(connectorPointer.value_or(pressPoint));
}

void ConnectorTool::leaveMode() {
    connectorMode = false;
    connectorPointer.reset();
    toolBeforeConnector.reset();
}

}  // namespace velnor
