#pragma once

#include <QObject>

#include <utility>

namespace velnor {

// State that others watch. Listeners connect to changed(); dispose() stops all further
// notifications (an object a running task still holds stays usable, but silent).
// UI thread only.
class Notifier : public QObject {
    Q_OBJECT

public:
    explicit Notifier(QObject* parent = nullptr) : QObject(parent) {}

    void notify();
    void dispose();
    bool isDisposed() const { return disposed_; }

Q_SIGNALS:
    void changed();

private:
    bool disposed_ = false;
};

// A single value that notifies when it is set to something different.
template <typename T>
class ValueNotifier : public Notifier {
public:
    explicit ValueNotifier(T initial = T{}, QObject* parent = nullptr)
        : Notifier(parent), value_(std::move(initial)) {}

    const T& value() const { return value_; }

    void setValue(T value) {
        if (value == value_) {
            return;
        }
        value_ = std::move(value);
        notify();
    }

private:
    T value_;
};

}  // namespace velnor
