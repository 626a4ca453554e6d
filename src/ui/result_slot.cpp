/*
 * Stores the first completion's value and resumes the waiter, directly or through the
 * application's event loop.
 */
#include "ui/result_slot.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace velnor {

void ResultSlot::complete(QVariant value) {
    if (done_) {
        return;
    }
    done_ = true;
    value_ = std::move(value);
    // The resumed coroutine may end and take this slot with it, so nothing here follows resume().
    if (auto waiter = std::exchange(waiter_, {})) {
        waiter.resume();
    }
}

void ResultSlot::completeLater(QVariant value) {
    if (done_) {
        return;
    }
    done_ = true;
    value_ = std::move(value);
    if (auto waiter = std::exchange(waiter_, {})) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

}  // namespace velnor
