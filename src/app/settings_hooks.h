#pragma once

#include "app/error_reports.h"
#include "base/timer.h"
#include "library/settings_screen.h"

#include <QCoroTask>
#include <QString>

#include <memory>

class QWidget;

namespace velnor {

class BoardController;
class BoardSession;
class CloudSyncService;

// What the settings screen reaches of the app: the error-report switch of `reports` and
// its suggestions sheet. `reports` and `timers` must outlive the screens made with them.
SettingsScreenHooks settingsScreenHooks(ErrorReports& reports, TimerSource& timers);

// The settings screen of an open board, as the board menu opens it, with the hooks of
// `reports` and `timers`.
QWidget* buildAppSettingsScreen(CloudSyncService& sync, std::shared_ptr<BoardController> controller,
                                std::shared_ptr<BoardSession> session, ErrorReports& reports,
                                TimerSource& timers);

// The home screen's legal choice: "privacy" shows the privacy policy, anything else the
// terms, over the window of `context`.
QCoro::Task<> openPolicyDocument(QWidget* context, QString document);

}  // namespace velnor
