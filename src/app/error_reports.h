#pragma once

#include "app/error_capture.h"
#include "base/clock.h"
#include "base/life_token.h"
#include "base/notifier.h"
#include "base/timer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSet>
#include <QString>

#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace velnor {

inline constexpr char16_t reportAppName[] = u"Velnor";
inline constexpr char16_t reportBuildId[] = u"20261007-0939";

// A report as it is stored and posted: a JSON object as compact UTF-8 text, written so that
// its members keep their order (QJsonObject would sort them).
using ReportJson = QByteArray;

// A new installation identifier: 16 secure random bytes as 32 lower-case hex digits.
QString generateInstallId();

// The report endpoint as configured when it may be used: https, or http to the loopback
// host (local test servers); else empty.
QString acceptedReportEndpoint(const QString& configured);

// The text of the consent dialog's "what exactly" section: the type, the app and build, the
// platform and the message, then, after an empty line, the whole object as it is posted
// (without the access key), so that nothing sent is left out.
QString errorReportPreviewText(const ReportJson& report);

// `report` without its "typeDescription", the other members in order.
ReportJson withoutTypeDescription(const ReportJson& report);

// Error reports after the user's consent, their persistent queue in "report.json" and their
// delivery to the report endpoint; also the posting of suggestions. UI thread only. Tasks
// it started that still run when it goes end without touching it.
class ErrorReports {
public:
    static constexpr std::chrono::milliseconds postTimeout{12000};
    // How long the dialog loop waits for a context before it ends.
    static constexpr std::chrono::milliseconds contextWaitLimit{12000};
    static constexpr std::chrono::milliseconds gapBetweenDialogs{600};
    static constexpr int sendQueueLimit = 60;
    static constexpr int pendingLimit = 5;
    static constexpr qsizetype osTextLimit = 120;
    static constexpr qsizetype suggestionLimit = 4000;
    static constexpr qsizetype contactLimit = 200;

    // Where a consent dialog opens; null while there is none.
    using ContextSource = std::function<QWidget*()>;
    // Shows the consent dialog for one report over `context`; true for "send".
    using ConsentAsker = std::function<QCoro::Task<bool>(QWidget* context, ReportJson report)>;

    // `timers` and `clock` must outlive this object. By default the context is the app's
    // navigator key and the asker the real consent dialog. A given `context` is looked at
    // again whenever `contextChanged` (when given; it must outlive this object) notifies,
    // and once more at the wait's limit.
    ErrorReports(TimerSource& timers, Clock& clock, ContextSource context = {},
                 ConsentAsker asker = {}, const Notifier* contextChanged = nullptr);
    ~ErrorReports();
    ErrorReports(const ErrorReports&) = delete;
    ErrorReports& operator=(const ErrorReports&) = delete;

    // The endpoint (accepted as acceptedReportEndpoint says) and the access key, which goes
    // into post bodies only: never into a log, a file, the UI or an error text.
    void setBuildValues(const QString& endpoint, const QString& accessKey);
    const QString& reportEndpoint() const { return reportEndpoint_; }
    // Both an endpoint and a key: reports may be offered and posted.
    bool isConfigured() const;

    // Sets the build values, then loads the settings and afterwards flushes the queue,
    // waiting for neither.
    void initErrorReporting(const QString& endpoint, const QString& accessKey);

    const QString& installId() const { return installId_; }
    ValueNotifier<bool>& errorReportsEnabled() { return enabled_; }
    std::vector<ReportJson> sendQueue() const;
    std::vector<ReportJson> pendingReports() const;
    bool isFlushing() const { return flushing_; }
    bool isShowingDialog() const { return showingDialog_; }

    // "report.json" in the data folder.
    static QString settingsPath();

    // Reads "report.json" once per run. Every call waits until that first load has
    // finished, also a call made while it is still reading.
    QCoro::Task<> loadReportSettings();
    // Writes "report.json" whole from memory, atomically. A failure leaves the old file.
    QCoro::Task<> saveReportSettings();
    // Sets the switch, waits for the load and stores the choice.
    QCoro::Task<> setErrorReportsEnabled(bool enabled);

    // The offer of one logged error: after the load, when reports are on and configured
    // and the error is new in this run, its report waits for the user's decision.
    QCoro::Task<> reportError(CleanedError error);
    ReportJson buildErrorReport(const CleanedError& error, const ErrorCategory& category) const;
    // Adds the report to the pending ones (the newest 5) and starts the dialog loop.
    void enqueuePendingReport(ReportJson report);
    // Asks about the pending reports one after another.
    QCoro::Task<> showErrorReportDialog();

    // Posts the queued reports oldest first, until one fails.
    QCoro::Task<> flushReportQueue();
    // Posts the access key and the report's members in order; true for a status from 200 to
    // 399. Never throws.
    QCoro::Task<bool> postReport(ReportJson report);

    // Posts a suggestion at once; false without a configured endpoint.
    QCoro::Task<bool> submitSuggestion(QString contact, QString target, QString text);
    ReportJson buildSuggestionReport(const QString& contact, const QString& target,
                                     const QString& text) const;

private:
    struct Entry {
        quint64 serial;
        ReportJson json;
    };
    struct LoadAwaiter {
        ErrorReports* reports;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        void await_resume() const noexcept {}
    };
    enum class Load { notStarted, reading, done };

    QCoro::Task<> loadOnce();
    QCoro::Task<> loadThenFlush();

    TimerSource& timers_;
    Clock& clock_;
    const Notifier* contextChanged_;  // before context_: set from whether one was given
    ContextSource context_;
    ConsentAsker asker_;
    QString reportEndpoint_;
    QString accessKey_;
    QString installId_;
    ValueNotifier<bool> enabled_{true};
    std::deque<Entry> sendQueue_;
    std::deque<Entry> pending_;
    QSet<QString> seenIdentities_;
    quint64 nextSerial_ = 0;
    Load load_ = Load::notStarted;
    std::vector<std::coroutine_handle<>> loadWaiters_;
    bool flushing_ = false;
    bool showingDialog_ = false;
    // Ended by the destructor, so tasks that still run end without touching this object.
    LifeToken life_;
};

// The program's reports, on the event-loop timers, the system clock and the navigator key.
ErrorReports& errorReports();

}  // namespace velnor
