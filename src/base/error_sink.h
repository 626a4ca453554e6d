#pragma once

#include <QString>

#include <functional>

namespace velnor {

// An error that escaped the code that met it: an exception out of a detached task, a
// failed internal check. The error log and the report machinery install the real sink at
// start-up; until then reports go to the debug output.
struct CapturedError {
    QString kind;  // "async", "qt", "check", ...
    QString message;
    QString stack;
};

using ErrorSink = std::function<void(const CapturedError&)>;

// Installs `sink` (an empty function restores the default) and returns the previous one.
// Thread-safe; the sink itself is called on the reporting thread.
ErrorSink setErrorSink(ErrorSink sink);

// Hands an error to the sink, never throwing; callers do not wait for what it does.
void reportError(const QString& kind, const QString& message, const QString& stack = {});

// A failure the user has already been told of in the program's own words: its details (a
// path, the system's reason) go to the error log only, and no report is offered. The error
// log installs the real sink at start-up; until then entries go to the debug output.
// Thread-safe and never throwing, like reportError.
ErrorSink setErrorLogSink(ErrorSink sink);
void logError(const QString& kind, const QString& message);

}  // namespace velnor
