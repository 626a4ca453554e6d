#pragma once

#include "model/elements.h"
#include "render/paper.h"
#include "render/pen_toolkit.h"

#include <QList>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <vector>

namespace velnor {

// Connector routing and painting. Routes are computed from the current element positions
// on every paint and query, so a connector follows its targets while they move.

// A resolved connector end: where the line starts or ends and the outward unit normal of
// the side it leaves from, (0, 0) for a free end.
struct ConnectorEndpoint {
    QPointF point;
    QPointF normal;
};

// The translation to apply to an element while it is dragged; an empty function counts as
// (0, 0) for every element.
using OffsetOf = std::function<QPointF(const BoardElement&)>;

// Midpoint of the anchor's side of `rect`, or its centre for auto.
QPointF rectAnchorPoint(const QRectF& rect, ConnectorAnchor anchor);
// The anchor point on the element, turned with it.
QPointF elementAnchorPoint(const BoardElement& element, ConnectorAnchor anchor);
// The side of the element that faces `point` (never auto).
ConnectorAnchor autoAnchorSide(const BoardElement& element, QPointF point);
// The first element with that id that is not a connector (a connector is never a target).
const BoardElement* findElementById(const QList<ElementPtr>& elements, const QString& id);

// Rough position of an end: the centre of its target, or its stored point; moved by the
// drag offsets. `connectorOffset` is the offset of the connector itself.
QPointF connectorEndPosition(const ConnectorEnd& end, const QList<ElementPtr>& elements,
                             const OffsetOf& offsetOf, QPointF connectorOffset);
// The end resolved against its target; an automatic side faces `other`, the rough
// position of the other end. An end whose target is missing is free at its stored point.
ConnectorEndpoint connectorEndpoint(const ConnectorEnd& end, QPointF other,
                                    const QList<ElementPtr>& elements, const OffsetOf& offsetOf,
                                    QPointF connectorOffset);

// The route: two points (straight), four (elbow) or 25 samples of a cubic curve (curved).
std::vector<QPointF> connectorPolyline(const ConnectorElement& connector,
                                       const QList<ElementPtr>& elements,
                                       const OffsetOf& offsetOf = {});

// Draws the connector: a glow of the overlay accent when selected (widened by 8 screen
// pixels, `inverseZoom` being one screen pixel in board units), the line, and the arrow head,
// in its colour as drawn on `paper`.
void paintConnector(QPainter& painter, const ConnectorElement& connector,
                    const QList<ElementPtr>& elements, Paper paper, const OffsetOf& offsetOf = {},
                    double inverseZoom = 1, bool selected = false);
// The points joined by straight lines with the paint; nothing for fewer than two points.
void paintPolyline(QPainter& painter, std::span<const QPointF> points, const Paint& paint);
// A filled triangle at the last point, pointing away from the last route point that lies
// more than one unit from it; max(4 w, 12) long and as wide.
void paintConnectorArrowHead(QPainter& painter, std::span<const QPointF> points, Argb color,
                             double strokeWidth);

}  // namespace velnor
