#pragma once

#include <QColor>
#include <QRectF>

#include <cstdint>

class QPainter;

namespace velnor {

// Where the arc of an indeterminate spinner stands: it starts at `startDegrees` clockwise
// from twelve o'clock and runs clockwise over `spanDegrees`.
struct SpinnerArc {
    double startDegrees = 0;
    double spanDegrees = 0;
};

// The arc `elapsedMs` into the animation: within each 1333 ms cycle the head runs ahead
// 270° and the tail catches up, so the arc grows and shrinks, while the whole turns.
SpinnerArc spinnerArcAt(std::int64_t elapsedMs);

// Draws `arc` inside `bounds` (inset by half the stroke) with round caps.
void paintSpinner(QPainter& painter, const QRectF& bounds, const SpinnerArc& arc,
                  const QColor& color, double strokeWidth);

}  // namespace velnor
