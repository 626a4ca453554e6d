// Connector drawing mode and where connectors bind: the element under a point and the
// side nearest to it.
#include "editor/connectors.h"

#include "editor/board_controller.h"
#include "editor/board_controller_private.h"
#include "editor/element_hits.h"
#include "render/connector.h"
#include "render/geometry.h"

#include <cmath>
#include <numbers>

namespace velnor {

bool takesConnectorEnds(const BoardElement& element) {
    switch (element.kind()) {
        case ElementKind::shape:
        case ElementKind::text:
        case ElementKind::sticky:
        case ElementKind::image:
            return true;
        case ElementKind::connector:
        case ElementKind::table:
            return false;
    }
    return false;
}

ElementPtr elementAtPointForConnector(const QList<ElementPtr>& elements, QPointF point,
                                      double tolerance) {
    const ElementPtr found = topmostWhere(elements, [&](const ElementPtr& candidate) {
        const BoardElement& element = *candidate;
        // Tables match here although they take no ends, so the walk stops at one instead of going
        // on to a shape beneath it. They are tested without the tolerance.
        if (element.kind() == ElementKind::table) {
            return pointInElement(element, point);
        }
        if (!takesConnectorEnds(element)) {
            return false;
        }
        QPointF p = point;
        // Whole turns need no work. Otherwise the point is turned back about the centre, by -90
        // degrees for an element at 90, so that the upright box below can be used.
        if (std::fmod(element.rotation, 360.0) != 0) {
            p = rotatePointAround(point, elementRect(element).center(),
                                  -element.rotation * std::numbers::pi / 180);
        }
        const QRectF r = elementRect(element);
        // Left and top count, right and bottom do not: with a tolerance of 4, a box from 0 to 100
        // takes x from -4 to just under 104.
        return r.left() - tolerance <= p.x() && p.x() < r.right() + tolerance &&
               r.top() - tolerance <= p.y() && p.y() < r.bottom() + tolerance;
    });
    // A table is painted over whatever lies beneath, and takes no ends itself.
    return found && found->kind() == ElementKind::table ? nullptr : found;
}

ConnectorAnchor nearestAnchorSide(const BoardElement& element, QPointF point) {
    const QPointF p = toElementFrame(element, point);
    const QRectF r = elementRect(element);
    ConnectorAnchor best = ConnectorAnchor::top;
    double bestDistance = INFINITY;
    for (const ConnectorAnchor side : {ConnectorAnchor::top, ConnectorAnchor::right,
                                       ConnectorAnchor::bottom, ConnectorAnchor::left}) {
        const QPointF m = rectAnchorPoint(r, side);
        const double d = std::hypot(p.x() - m.x(), p.y() - m.y());
        // The strict comparison keeps the earlier side on a tie. In a 100 by 40 box at the origin,
        // (90, 20) is 10 from the right midpoint and about 45 from the top one, so right wins.
        if (d < bestDistance) {
            best = side;
            bestDistance = d;
        }
    }
    return best;
}

void BoardController::startConnectorMode() {
    if (d_->readOnly) {
        return;
    }
    d_->connector->connectorMode = true;
    d_->connector->dropDraft();
    clearSelection();
    d_->connector->toolBeforeConnector.reset();
    const BoardTool tool = d_->paint.currentTool;
    // Only these four tools give way to the pen and are remembered for endMode; with another tool
    // current, that tool stays and nothing is remembered.
    if (tool == BoardTool::pan || tool == BoardTool::lasso || tool == BoardTool::text ||
        tool == BoardTool::eraser) {
        d_->connector->toolBeforeConnector = tool;
        d_->paint.currentTool = BoardTool::pen;
    }
    notifyIfAlive(toolTopic | contentTopic);
}

void BoardController::cancelConnectorMode() {
    d_->connector->endMode();
    notifyIfAlive(toolTopic | contentTopic);
}

}  // namespace velnor
