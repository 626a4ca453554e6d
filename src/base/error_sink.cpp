#include "base/error_sink.h"

#include <QDebug>

#include <mutex>

namespace velnor {

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

ErrorSink& currentSink() {
    static ErrorSink sink;
    return sink;
}

}  // namespace

ErrorSink setErrorSink(ErrorSink sink) {
    std::lock_guard lock(sinkMutex());
    return std::exchange(currentSink(), std::move(sink));
}

void reportError(const QString& kind, const QString& message, const QString& stack) {
    ErrorSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = currentSink();
    }
    const CapturedError report{kind, message, stack};
    if (sink) {
        try {
            sink(report);
        } catch (...) {
            // Reporting never fails its caller; the error is lost only from the log.
            qWarning().noquote() << report.kind << ":" << report.message;
        }
    } else {
        qWarning().noquote() << report.kind << ":" << report.message;
    }
}

}  // namespace velnor
