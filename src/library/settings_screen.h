#pragma once

#include "base/notifier.h"
#include "model/enums.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;

namespace velnor {

class BoardController;
class BoardSession;
class CloudService;
class CloudSyncService;

// The answer of the sign-out question; none when it was dismissed or cancelled.
enum class LeaveAnswer { now, wait };

// The parts the settings screen uses that live above it; the app hands them in.
struct SettingsScreenHooks {
    // The error-report switch: its state and how a change is stored. Without them the
    // switch is not shown.
    ValueNotifier<bool>* errorReportsEnabled = nullptr;
    std::function<void(bool)> setErrorReportsEnabled;
    // Opens the suggestions sheet as a dialog over `context`; none: the row is not shown.
    std::function<void(QWidget* context)> openFeedbackSheet;
    // Asks before signing out with unfinished work; confirmLeaveWhileUploading when empty.
    std::function<QCoro::Task<std::optional<LeaveAnswer>>(QWidget* context)> askLeave;
};

// The account line's second text: "saving and uploading" while the session has unfinished
// work, else the status's own text. Translated.
QString syncStatusText(const BoardSession* session, SyncStatus status);

// True while the session is dirty, saving, waiting for a sync or syncing.
bool hasUnfinishedWork(const BoardSession& session);

// The sign-out question in the UI direction: "now", "wait", or nothing for "cancel" and
// for a tap outside.
QCoro::Task<std::optional<LeaveAnswer>> confirmLeaveWhileUploading(QWidget* context);

// Signs out of the active provider. With unfinished work on the open board it asks first:
// nothing does nothing; "wait" awaits the session's save and then its sync (which also
// waits for an upload already running); then it signs out, even when the save or the
// upload failed. Sign-out failures reach the caller.
QCoro::Task<> confirmSignOutWithPendingUploads(
    QWidget* context, std::shared_ptr<BoardSession> session, CloudService& cloud,
    std::function<QCoro::Task<std::optional<LeaveAnswer>>(QWidget*)> ask = {});

// The settings screen: the cloud account with the open board's save state, sign-in or
// sign-out, the UI language, the error-report switch, suggestions and the two legal
// documents. Keeps no state of its own: its content is built again whenever the cloud's
// status, active provider or last error, the board, the session's work flags, the report
// switch or the UI language change. UI thread.
class SettingsScreen : public QWidget {
    Q_OBJECT

public:
    SettingsScreen(CloudSyncService& sync, std::shared_ptr<BoardController> controller,
                   std::shared_ptr<BoardSession> session, SettingsScreenHooks hooks,
                   QWidget* parent = nullptr);

    // Replaces the content with one made from the current state.
    void buildSettingsScreen();
    // The current content; a new widget after every rebuild.
    QWidget* content() const { return content_; }
    int builds() const { return builds_; }
    // What the sign-out button runs: confirmSignOutWithPendingUploads for the open board.
    QCoro::Task<> signOut();

    QSize sizeHint() const override;

private:
    void watch(Notifier* notifier);

    CloudService& cloud_;
    std::shared_ptr<BoardController> controller_;
    std::shared_ptr<BoardSession> session_;
    SettingsScreenHooks hooks_;
    QScrollArea* scroll_ = nullptr;
    QPointer<QWidget> content_;
    int builds_ = 0;
};

}  // namespace velnor
