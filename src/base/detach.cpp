#include "base/detach.h"

#include "base/error_sink.h"

#include <exception>

namespace velnor {

QCoro::Task<> reportingFailures(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        reportError(QStringLiteral("async"), QString::fromUtf8(e.what()));
    } catch (...) {
        reportError(QStringLiteral("async"), QStringLiteral("unknown exception"));
    }
}

void detach(QCoro::Task<> task) {
    // The wrapper starts at once and keeps running after its Task object is gone.
    reportingFailures(std::move(task));
}

}  // namespace velnor
