#include "editor/connector_tool.h"

#include "editor/connectors.h"
#include "render/connector.h"

#include <cmath>
#include <memory>

namespace velnor {

namespace {

std::optional<QString> idOf(const ElementPtr& element) {
    return element ? std::optional<QString>(element->id) : std::nullopt;
}

}  // namespace

ConnectorTool::ConnectorTool(ToolContext& context, std::function<void(const QString&)> selectOnly)
    : context_(context), selectOnly_(std::move(selectOnly)) {}

bool ConnectorTool::gestureUnderway() const {
    return context_.paintState().connectorDraft.has_value();
}

void ConnectorTool::release() {
    finishConnectorDraft(connectorPointer.value_or(pressPoint));
}

void ConnectorTool::beginConnectorDraft(QPointF point) {
    BoardPaintState& paint = context_.paintState();
    pressPoint = point;
    connectorPointer = point;
    const QPointF p = context_.screenToBoard(point);
    const ElementPtr e = elementAtPointForConnector(context_.pageContent().elements, p,
                                                    kTargetTolerancePx / paint.zoom);
    ConnectorDraft draft;
    draft.startAnchor = e ? nearestAnchorSide(*e, p) : ConnectorAnchor::autoAnchor;
    draft.start = e ? elementAnchorPoint(*e, draft.startAnchor) : p;
    draft.startElementId = idOf(e);
    draft.hoveredElementId = idOf(e);
    draft.pointer = p;
    paint.connectorDraft = draft;
    context_.notifyChanged(contentTopic);
}

void ConnectorTool::updateConnectorDraft(QPointF point) {
    BoardPaintState& paint = context_.paintState();
    if (!paint.connectorDraft) {
        return;
    }
    connectorPointer = point;
    const QPointF p = context_.screenToBoard(point);
    paint.connectorDraft->pointer = p;
    paint.connectorDraft->hoveredElementId = idOf(elementAtPointForConnector(
        context_.pageContent().elements, p, kTargetTolerancePx / paint.zoom));
    context_.notifyChanged(contentTopic);
}

void ConnectorTool::finishConnectorDraft(QPointF point) {
    BoardPaintState& paint = context_.paintState();
    const std::optional<ConnectorDraft> draft = std::exchange(paint.connectorDraft, std::nullopt);
    connectorPointer.reset();
    const QPointF d = point - pressPoint;
    if (!draft || std::hypot(d.x(), d.y()) < kMinDragPx) {
        context_.notifyChanged(contentTopic);
        return;
    }
    PageContent& page = context_.pageContent();
    const QPointF p = context_.screenToBoard(point);
    const ElementPtr e =
        elementAtPointForConnector(page.elements, p, kTargetTolerancePx / paint.zoom);
    if (e && draft->startElementId == e->id) {
        context_.notifyChanged(contentTopic);
        return;
    }
    const ConnectorAnchor endAnchor = e ? nearestAnchorSide(*e, p) : ConnectorAnchor::autoAnchor;
    const QPointF end = e ? elementAnchorPoint(*e, endAnchor) : p;
    auto connector = std::make_shared<ConnectorElement>(
        QStringLiteral("cn_%1").arg(context_.nextIdStamp()),
        ConnectorEnd{draft->start.x(), draft->start.y(), draft->startElementId, draft->startAnchor},
        ConnectorEnd{end.x(), end.y(), idOf(e), endAnchor});
    page.elements.append(connector);
    endMode();
    selectOnly_(connector->id);
    context_.pushUndo(std::make_unique<AddElementsCommand>(QList<ElementPtr>{connector}));
    context_.notifyChanged(contentTopic | toolTopic | historyTopic);
}

void ConnectorTool::dropDraft() {
    context_.paintState().connectorDraft.reset();
    connectorPointer.reset();
}

void ConnectorTool::leaveMode() {
    connectorMode = false;
    dropDraft();
    toolBeforeConnector.reset();
}

void ConnectorTool::endMode() {
    BoardPaintState& paint = context_.paintState();
    if (toolBeforeConnector && paint.currentTool == BoardTool::pen) {
        paint.currentTool = *toolBeforeConnector;
    }
    leaveMode();
}

}  // namespace velnor
