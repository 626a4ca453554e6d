/*
 * Collects timed pointer points into strokes and drops them as they age, with one periodic timer
 * that addTrailPoint() starts and tick() cancels when nothing is left.
 */
#include "board_screen/presentation_pointer_trail.h"

namespace velnor {

PresentationPointerTrail::PresentationPointerTrail(const Clock& clock, TimerSource& timers,
                                                   QObject* parent)
    : Notifier(parent), clock_(clock), timer_(timers) {}

void PresentationPointerTrail::addTrailPoint(QPointF point) {
    if (isDisposed()) {
        return;
    }
    const bool startsStroke = !lastPoint_;
    lastPoint_ = point;
    points_.append({point, nowMs(), startsStroke});
    if (!timer_.isActive()) {
        timer_.startPeriodic(tickInterval, [this] { tick(); });
    }
    notify();
}

void PresentationPointerTrail::tick() {
    const std::int64_t oldest = nowMs() - lifetimeMs;
    qsizetype expired = 0;
    // Points are appended in time order, so the scan stops at the first one young enough; one
    // exactly 1200 ms old stays.
    while (expired < points_.size() && points_.at(expired).timeMs < oldest) {
        ++expired;
    }
    points_.remove(0, expired);
    // An open stroke keeps the timer running even without points, until endTrailStroke() resets
    // lastPoint_.
    if (points_.isEmpty() && !lastPoint_) {
        timer_.cancel();
    }
    notify();
}

void PresentationPointerTrail::endTrailStroke() {
    if (lastPoint_) {
        lastPoint_.reset();
        notify();
    }
}

void PresentationPointerTrail::clearTrail() {
    lastPoint_.reset();
    points_.clear();
    timer_.cancel();
    notify();
}

void PresentationPointerTrail::disposePresentationPointerTrail() {
    timer_.cancel();
    dispose();
}

}  // namespace velnor
