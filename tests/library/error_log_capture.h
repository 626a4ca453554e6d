#pragma once

#include "base/error_sink.h"

#include <QRegularExpression>
#include <QStringList>

#include <mutex>

namespace velnor::test {

// Collects what goes to the error log while it lives; the sink that was there comes back
// afterwards. The log may be written from any thread.
class ErrorLogCapture {
public:
    ErrorLogCapture() {
        previous_ = setErrorLogSink([this](const CapturedError& error) {
            std::lock_guard lock(mutex_);
            entries_ << error.kind + QStringLiteral(": ") + error.message;
        });
    }
    ~ErrorLogCapture() { setErrorLogSink(std::move(previous_)); }
    ErrorLogCapture(const ErrorLogCapture&) = delete;
    ErrorLogCapture& operator=(const ErrorLogCapture&) = delete;

    QString text() const {
        std::lock_guard lock(mutex_);
        return entries_.join(u'\n');
    }

private:
    mutable std::mutex mutex_;
    QStringList entries_;
    ErrorSink previous_;
};

// A text shown to the user is the program's own: no path and no word of Latin letters but
// the names the program's texts use.
inline bool isOwnWording(const QString& shown) {
    if (shown.contains(u'/') || shown.contains(u'\\')) {
        return false;
    }
    static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]+"));
    static const QStringList names{QStringLiteral("PDF"), QStringLiteral("Office"),
                                   QStringLiteral("Microsoft"), QStringLiteral("Google")};
    for (const QRegularExpressionMatch& word : latinWord.globalMatch(shown)) {
        if (!names.contains(word.captured())) {
            return false;
        }
    }
    return true;
}

}  // namespace velnor::test
