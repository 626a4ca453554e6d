#pragma once

#include "base/notifier.h"
#include "base/timer.h"

#include <QString>

#include <chrono>
#include <deque>
#include <optional>

namespace velnor {

// The messages of one window's snack bar: one shown at a time for displayTime, the others
// waiting in order. Notifies whenever the shown message changes. UI thread.
class SnackQueue : public Notifier {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds displayTime{4000};

    explicit SnackQueue(TimerSource& timers, QObject* parent = nullptr);

    // The message on screen, or nothing.
    const std::optional<QString>& current() const { return current_; }
    // The messages waiting behind it.
    int waiting() const { return int(waiting_.size()); }

    // Shows `text` once the messages before it have had their time.
    void show(QString text);
    // Hides the current message at once and shows `text` in its place; waiting messages
    // keep their turn after it.
    void replace(QString text);
    // Hides the current message at once; the next waiting one follows.
    void hideCurrent();

private:
    void showNext();

    Timer timer_;
    std::optional<QString> current_;
    std::deque<QString> waiting_;
};

}  // namespace velnor
