#pragma once

#include "model/elements.h"

#include <QRectF>

namespace velnor {

// A new element of the same kind with the same id and equal fields that shares nothing
// with the source (tables get new lists; connectors are rebuilt from their ends).
ElementPtr copyElement(const BoardElement& element);

// Copies of every element, in order.
QList<ElementPtr> copyElements(const QList<ElementPtr>& elements);

// Sets the element's box in place, each kind in its own way: pictures, texts, notes and
// shapes take the rectangle as it is; a connector moves both ends by the rectangle's
// offset (its size is ignored); a table scales its columns and rows, each to a minimum.
void setBounds(BoardElement& element, const QRectF& rect);

void setElementBounds(BoardElement& element, const QRectF& rect);
void setConnectorBounds(ConnectorElement& connector, const QRectF& rect);
void setTableBounds(TableElement& table, const QRectF& rect);

ConnectorEnd copyConnectorEnd(const ConnectorEnd& end);

}  // namespace velnor
