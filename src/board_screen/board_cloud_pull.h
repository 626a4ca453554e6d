#pragma once

#include "base/life_token.h"
#include "base/timer.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velnor {

class BoardSession;
class CloudSyncService;

// The pull of a newer cloud copy into an open board: every edit is saved, the board is synced
// with the cloud, and a copy that came down is read back into the session. Only one runs at a
// time. UI thread; the sync service and timers outlive it.
class BoardCloudPull : public QObject {
public:
    // How long a pull is waited for by default.
    static constexpr std::chrono::milliseconds defaultLimit{20000};

    // `transfersChanged` hears when a transfer starts or ends; `reloaded` when a downloaded
    // copy has been read back. Neither is called once this object is gone. `servicesLife`
    // watches the owner of the sync service when it may end first: a transfer that comes back
    // after it ended does not touch the service.
    BoardCloudPull(CloudSyncService& sync, QString boardId, TimerSource& timers,
                   std::function<void()> transfersChanged, std::function<void()> reloaded,
                   std::optional<LifeWatch> servicesLife = std::nullopt);

    // Waits up to `limit` for the pull; does nothing while one is waited for. The transfer
    // itself runs on after a timeout, and is heard of when it ends.
    QCoro::Task<> pullNewerCloudCopy(std::shared_ptr<BoardSession> session,
                                     std::chrono::milliseconds limit);
    bool running() const { return running_; }
    // True while a transfer has not ended, also one whose wait has timed out: an edit
    // meanwhile would be lost at the reload, or saved over the downloaded board.
    bool transferring() const { return transfers_ > 0; }

private:
    CloudSyncService& sync_;
    QString boardId_;
    TimerSource& timers_;
    std::function<void()> transfersChanged_;
    std::function<void()> reloaded_;
    std::optional<LifeWatch> servicesLife_;
    bool running_ = false;
    int transfers_ = 0;
};

}  // namespace velnor
