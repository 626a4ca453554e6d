#pragma once

#include "base/check.h"

#include <QMetaType>
#include <QVariant>

#include <coroutine>
#include <optional>
#include <type_traits>

namespace velnor {

// The one result that a coroutine awaits from a screen or a modal: an invalid QVariant
// means "closed without a value". The slot lives in the awaiting coroutine's frame, and
// the screen stack or overlay that completes it holds a plain pointer: QCoro never destroys
// a suspended coroutine, so the frame outlives the wait. UI thread.
class ResultSlot {
public:
    ResultSlot() = default;
    ResultSlot(const ResultSlot&) = delete;
    ResultSlot& operator=(const ResultSlot&) = delete;

    bool isDone() const { return done_; }

    // The first completion wins. Resumes the waiter inside this call, so finish the own
    // bookkeeping first.
    void complete(QVariant value);
    // For owners being destroyed: the waiter resumes from the event loop, never inside the
    // destructor. The slot must not be touched after this call.
    void completeLater(QVariant value);

    class Awaiter {
    public:
        explicit Awaiter(ResultSlot* slot) : slot_(slot) {}
        bool await_ready() const noexcept { return slot_->done_; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { slot_->waiter_ = waiter; }
        QVariant await_resume() noexcept { return std::move(slot_->value_); }

    private:
        ResultSlot* slot_;
    };

    // co_await slot.wait(): the value once completed.
    Awaiter wait() { return Awaiter(this); }

private:
    bool done_ = false;
    QVariant value_;
    std::coroutine_handle<> waiter_;
};

// `value` as a T: nothing when it is invalid or holds another type (reported: a screen and
// its pusher disagree on the type).
template <typename T>
std::optional<T> resultAs(const QVariant& value) {
    if (!value.isValid()) {
        return std::nullopt;
    }
    if constexpr (std::is_same_v<T, QVariant>) {
        return value;
    } else {
        VELNOR_CHECK(value.metaType() == QMetaType::fromType<T>(), return std::nullopt);
        return value.value<T>();
    }
}

}  // namespace velnor
