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

ErrorSink& currentLogSink() {
    static ErrorSink sink;
    return sink;
}

void handTo(ErrorSink& installed, const CapturedError& report) {
    ErrorSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = installed;
    }
    if (sink) {
        try {
            sink(report);
            return;
        } catch (...) {
            // Reporting never fails its caller; the error is lost only from the log.
        }
    }
    qWarning().noquote() << report.kind << ":" << report.message;
}

}  // namespace

ErrorSink setErrorSink(ErrorSink sink) {
    std::lock_guard lock(sinkMutex());
    return std::exchange(currentSink(), std::move(sink));
}

void reportError(const QString& kind, const QString& message, const QString& stack) {
    handTo(currentSink(), CapturedError{kind, message, stack});
}

ErrorSink setErrorLogSink(ErrorSink sink) {
    std::lock_guard lock(sinkMutex());
    return std::exchange(currentLogSink(), std::move(sink));
}

void logError(const QString& kind, const QString& message) {
    handTo(currentLogSink(), CapturedError{kind, message, {}});
}

}  // namespace velnor
