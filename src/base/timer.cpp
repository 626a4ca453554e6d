#include "base/timer.h"

#include <QTimer>

namespace velnor {

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept {
    if (this != &other) {
        cancel();
        cancel_ = std::exchange(other.cancel_, {});
    }
    return *this;
}

void TimerHandle::cancel() {
    if (auto cancel = std::exchange(cancel_, {})) {
        cancel();
    }
}

namespace {

class QtTimerSource final : public TimerSource {
public:
    TimerHandle schedule(std::chrono::milliseconds delay, std::function<void()> fn) override {
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)] {
            timer->deleteLater();
            fn();
        });
        timer->start(delay);
        // Cancelling after the run is harmless: the QPointer is null by then.
        return TimerHandle([guard = QPointer<QTimer>(timer)] {
            if (guard) {
                guard->stop();
                guard->deleteLater();
            }
        });
    }
};

}  // namespace

TimerSource& qtTimerSource() {
    static QtTimerSource source;
    return source;
}

void Timer::start(std::chrono::milliseconds delay, std::function<void()> fn) {
    cancel();
    active_ = true;
    handle_ = source_->schedule(delay, [this, fn = std::move(fn)] {
        active_ = false;
        fn();
    });
}

void Timer::startPeriodic(std::chrono::milliseconds interval, std::function<void()> fn) {
    cancel();
    interval_ = interval;
    fn_ = std::move(fn);
    active_ = true;
    schedulePeriodic();
}

void Timer::schedulePeriodic() {
    handle_ = source_->schedule(interval_, [this] {
        schedulePeriodic();
        // Copy: the callback may cancel or restart this timer.
        auto fn = fn_;
        fn();
    });
}

void Timer::cancel() {
    active_ = false;
    fn_ = nullptr;
    handle_.cancel();
}

}  // namespace velnor
