#include "ui/snack_queue.h"

#include <utility>

namespace velnor {

SnackQueue::SnackQueue(TimerSource& timers, QObject* parent) : Notifier(parent), timer_(timers) {}

void SnackQueue::show(QString text) {
    waiting_.push_back(std::move(text));
    if (!current_) {
        showNext();
    }
}

void SnackQueue::replace(QString text) {
    waiting_.push_front(std::move(text));
    showNext();
}

void SnackQueue::hideCurrent() {
    if (current_) {
        showNext();
    }
}

void SnackQueue::showNext() {
    timer_.cancel();
    current_.reset();
    if (!waiting_.empty()) {
        current_ = std::move(waiting_.front());
        waiting_.pop_front();
        timer_.start(displayTime, [this] { showNext(); });
    }
    notify();
}

}  // namespace velnor
