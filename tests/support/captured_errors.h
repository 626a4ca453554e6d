#pragma once

#include "base/error_sink.h"

#include <QMutex>
#include <QStringList>

namespace velnor::test {

// Takes every error reported or logged while it lives, instead of the sinks installed before,
// which it puts back at its end. Reports may come from any thread.
class CapturedErrors {
public:
    CapturedErrors()
        : previousSink_(setErrorSink([this](const CapturedError& e) { take(e); })),
          previousLog_(setErrorLogSink([this](const CapturedError& e) { take(e); })) {}
    ~CapturedErrors() {
        setErrorSink(std::move(previousSink_));
        setErrorLogSink(std::move(previousLog_));
    }
    CapturedErrors(const CapturedErrors&) = delete;
    CapturedErrors& operator=(const CapturedErrors&) = delete;

    QStringList messages() const {
        const QMutexLocker lock(&mutex_);
        return messages_;
    }
    void clear() {
        const QMutexLocker lock(&mutex_);
        messages_.clear();
    }

private:
    void take(const CapturedError& error) {
        const QMutexLocker lock(&mutex_);
        messages_ << error.message;
    }

    mutable QMutex mutex_;
    QStringList messages_;
    ErrorSink previousSink_;
    ErrorSink previousLog_;
};

}  // namespace velnor::test
