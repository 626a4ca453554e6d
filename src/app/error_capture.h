#pragma once

#include <QApplication>
#include <QCoroTask>
#include <QString>

#include <functional>

namespace velnor {

// The kind of the errors that escape the framework's event handlers and screen builders.
inline constexpr char16_t frameworkErrorKind[] = u"qt";

// The application object of the program: an error escaping an event handler is reported
// and the event counts as not handled, instead of ending the program.
class VelnorApplication : public QApplication {
public:
    VelnorApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Installs the handlers, once per process (later calls do nothing): the framework's errors
// (VelnorApplication), then the error sink that detached tasks and failed checks report to.
// The sink may be called on any thread; the rest happens on the UI thread. UI thread.
void installErrorHooks();

// An error as it was logged: the kind, the cleaned message and the cleaned stack.
struct CleanedError {
    QString kind;
    QString message;
    QString stack;
};

// Called on the UI thread with every logged error, for offering it as a report. Replaces
// the earlier one; an empty function offers nothing (the default).
using ErrorOfferHook = std::function<void(const CleanedError&)>;
void setErrorOfferHook(ErrorOfferHook hook);

// The handling of one reported error, on the UI thread: cleans the message and the stack,
// starts the log append without waiting for it and hands the result to the offer hook.
// Never throws; an error raised while it runs is not reported into it again.
void handleReportedError(const QString& kind, const QString& message, const QString& stack);

// `text` with secrets and personal data replaced: bearer tokens and other credentials,
// the values of headers, cookies, parameters and JSON members whose names say they are
// secret, web tokens, e-mail addresses, long or grouped numbers in any digits and the
// user's profile folders. Linear in the text; 200,000 characters take about 2 ms.
QString redactSecrets(const QString& text);

// The first `n` UTF-16 code units of `text`.
QString clipText(const QString& text, qsizetype n);

inline constexpr qsizetype messageLimit = 4000;
inline constexpr qsizetype stackLimit = 3000;

// The category of an error, as two Arabic texts that are keys of the translation table.
struct ErrorCategory {
    QString type;
    QString typeDescription;
};

// Sorts an error by its kind and cleaned message (never its stack).
ErrorCategory classifyError(const QString& kind, const QString& cleanedMessage);

// Names an error within this run: the kind, ":" and a hash of the message's start.
QString errorIdentity(const QString& kind, const QString& cleanedMessage);

inline constexpr qint64 errorLogLimitBytes = 204800;

// "error.log" in the data folder.
QString errorLogPath();

// Appends one entry (local time, the text, a blank line) to "error.log", flushed to the
// disk, after emptying a file past its limit. Appends are written one after another on a
// worker of their own, in the order they were started. Never fails: a failure drops the
// entry.
QCoro::Task<> appendErrorLog(QString text);

// Blocks until every append started so far is written; for the end of the program.
void waitForErrorLog();

}  // namespace velnor
