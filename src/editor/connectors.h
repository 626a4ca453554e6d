#pragma once

#include "model/elements.h"
#include "model/enums.h"

#include <QList>
#include <QPointF>

namespace velnor {

// Where connectors may start and end. Board units.

// Shapes, text boxes, sticky notes and pictures take connector ends; tables and connectors
// never do.
bool takesConnectorEnds(const BoardElement& element);

// The element painted topmost of those that take connector ends and contain `point` within
// `tolerance` in their own (unrotated) frame; null when there is none, or when a table is
// painted over the point.
ElementPtr elementAtPointForConnector(const QList<ElementPtr>& elements, QPointF point,
                                      double tolerance);

// The side of `element` whose midpoint is nearest to `point` in the element's frame; on a
// tie the first of top, right, bottom, left. Never auto.
ConnectorAnchor nearestAnchorSide(const BoardElement& element, QPointF point);

}  // namespace velnor
