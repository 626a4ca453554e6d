#include "app/startup_steps.h"

#include "app/error_capture.h"
#include "app/error_reports.h"
#include "app/version_notice.h"
#include "base/detach.h"

namespace velnor {

void initErrorReporting() {
    // Both come from the build configuration, outside the repository; empty values (the
    // default) mean that no report is offered and nothing is posted.
    errorReports().initErrorReporting(QStringLiteral(VELNOR_REPORT_ENDPOINT),
                                      QStringLiteral(VELNOR_REPORT_KEY));
    setErrorOfferHook([](const CleanedError& error) { detach(errorReports().reportError(error)); });
}

void startUpdateNoticeTimer() {
    versionNotice().startUpdateNoticeTimer();
}

}  // namespace velnor
