#include "ui/spinner_painter.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

constexpr double kCycleMs = 1333;
constexpr double kSweepDegrees = 270;
constexpr double kMinSpanDegrees = 10;
constexpr double kTurnMs = 2000;  // one extra full turn

double easeInOut(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

}  // namespace

SpinnerArc spinnerArcAt(std::int64_t elapsedMs) {
    const double cycles = double(elapsedMs) / kCycleMs;
    const double cycle = std::floor(cycles);
    const double phase = cycles - cycle;
    const double head = easeInOut(phase * 2) * kSweepDegrees;
    const double tail = easeInOut(phase * 2 - 1) * kSweepDegrees;
    // Each cycle starts where the last one's tail stopped.
    const double turn = std::fmod(double(elapsedMs), kTurnMs) / kTurnMs * 360;
    const double start = std::fmod(cycle * kSweepDegrees + tail + turn, 360.0);
    return {start, std::max(head - tail, kMinSpanDegrees)};
}

void paintSpinner(QPainter& painter, const QRectF& bounds, const SpinnerArc& arc,
                  const QColor& color, double strokeWidth) {
    const double side = std::min(bounds.width(), bounds.height()) - strokeWidth;
    if (side <= 0) {
        return;
    }
    const QRectF circle(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, strokeWidth, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts angles in 1/16 degree, counter-clockwise from three o'clock.
    painter.drawArc(circle, int(std::lround((90 - arc.startDegrees) * 16)),
                    int(std::lround(-arc.spanDegrees * 16)));
    painter.restore();
}

}  // namespace velnor
