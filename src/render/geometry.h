#pragma once

#include "model/elements.h"
#include "model/stroke.h"

#include <QPointF>
#include <QRectF>

namespace velnor {

// Element geometry shared by the painters, the grid index, the overlays and the editor.
// Rotations are about the centre of the element's rectangle; y points down.

// (x, y, x + width, y + height), as stored: a negative size is kept, not normalised.
QRectF elementRect(const BoardElement& element);

// `point` turned by `radians` about `centre`; the point itself when the angle is 0.
QPointF rotatePointAround(QPointF point, QPointF centre, double radians);

// A point of the element's unrotated frame turned into board space by its rotation.
QPointF toBoardFromElement(const BoardElement& element, QPointF point);
// A board point turned into the element's unrotated frame.
QPointF toElementFrame(const BoardElement& element, QPointF point);

// Axis-aligned bounds of `rect` turned by `degrees` about its centre; `rect` itself when the
// angle is a whole number of turns.
QRectF rotatedBounds(const QRectF& rect, double degrees);
QRectF elementRotatedBounds(const BoardElement& element);

// Bounding box of the stroke's points, without the stroke's width; (0, 0, 0, 0) for a stroke
// without points. Kept in `Stroke::cachedBounds` once computed (whoever appends a point must
// reset it). UI thread only, as the cache is written lazily.
QRectF strokeBounds(const Stroke& stroke);

}  // namespace velnor
