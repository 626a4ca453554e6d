/*
 * Connects the settings screen to the error reports, builds that screen for an open board, and
 * opens one of two legal documents. The hooks are plain functions that detach the asynchronous
 * work they start, so the screen does not wait for its end. They hold references to the reports
 * and timers, not copies.
 */
#include "app/settings_hooks.h"

#include "app/feedback_sheet.h"
#include "base/detach.h"
#include "library/policy_documents.h"

namespace velnor {

SettingsScreenHooks settingsScreenHooks(ErrorReports& reports, TimerSource& timers) {
    SettingsScreenHooks hooks;
    hooks.errorReportsEnabled = &reports.errorReportsEnabled();
    hooks.setErrorReportsEnabled = [&reports](bool enabled) {
        detach(reports.setErrorReportsEnabled(enabled));
    };
    hooks.openFeedbackSheet = [&reports, &timers](QWidget* context) {
        detach(openFeedbackSheet(context, reports, timers));
    };
    return hooks;
}

QWidget* buildAppSettingsScreen(CloudSyncService& sync, std::shared_ptr<BoardController> controller,
                                std::shared_ptr<BoardSession> session, ErrorReports& reports,
                                TimerSource& timers) {
    return new SettingsScreen(sync, std::move(controller), std::move(session),
                              settingsScreenHooks(reports, timers));
}

QCoro::Task<> openPolicyDocument(QWidget* context, QString document) {
    // The comparison is case-sensitive, so "Privacy" gives the terms.
    const PolicyDocument& shown =
        document == u"privacy" ? privacyPolicyDocument() : termsOfUseDocument();
    co_await showPolicySheet(context, shown);
}

}  // namespace velnor
