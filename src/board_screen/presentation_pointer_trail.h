#pragma once

#include "base/clock.h"
#include "base/notifier.h"
#include "base/timer.h"

#include <QList>
#include <QPointF>

#include <chrono>
#include <cstdint>
#include <optional>

namespace velnor {

struct TrailPoint {
    QPointF position;         // screen pixels
    std::int64_t timeMs = 0;  // the clock's monotonic milliseconds
    bool startsStroke = false;
};

// The short-lived trail the presenter's pointer leaves: recent points, oldest first, each
// dropped 1200 ms after it was added by a 16 ms timer that runs only while something is
// left to drop. Notifies on every change. UI thread; the clock and timers outlive it.
class PresentationPointerTrail : public Notifier {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds tickInterval{16};
    static constexpr std::int64_t lifetimeMs = 1200;

    PresentationPointerTrail(const Clock& clock, TimerSource& timers, QObject* parent = nullptr);

    const QList<TrailPoint>& points() const { return points_; }
    // The previous point of the stroke under way; none between strokes.
    const std::optional<QPointF>& lastPoint() const { return lastPoint_; }
    bool timerActive() const { return timer_.isActive(); }
    std::int64_t nowMs() const { return clock_.monotonicMillis(); }

    void addTrailPoint(QPointF point);
    void endTrailStroke();
    void clearTrail();
    // Stops the timer for good; the trail takes no more points and notifies no more.
    void disposePresentationPointerTrail();

private:
    void tick();

    const Clock& clock_;
    Timer timer_;
    QList<TrailPoint> points_;
    std::optional<QPointF> lastPoint_;
};

}  // namespace velnor
