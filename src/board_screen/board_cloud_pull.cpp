#include "board_screen/board_cloud_pull.h"

#include "base/task_race.h"
#include "cloud/cloud_sync_service.h"
#include "store/board_session.h"

#include <QPointer>

namespace velnor {

BoardCloudPull::BoardCloudPull(CloudSyncService& sync, QString boardId, TimerSource& timers,
                               std::function<void()> transfersChanged,
                               std::function<void()> reloaded,
                               std::optional<LifeWatch> servicesLife)
    : sync_(sync),
      boardId_(std::move(boardId)),
      timers_(timers),
      transfersChanged_(std::move(transfersChanged)),
      reloaded_(std::move(reloaded)),
      servicesLife_(std::move(servicesLife)) {}

QCoro::Task<> BoardCloudPull::pullNewerCloudCopy(std::shared_ptr<BoardSession> session,
                                                 std::chrono::milliseconds limit) {
    if (running_) {
        co_return;
    }
    QPointer<BoardCloudPull> self(this);
    CloudSyncService& sync = sync_;
    const QString boardId = boardId_;
    running_ = true;
    ++transfers_;
    transfersChanged_();
    // The transfer and its reload run to their end even when the wait for them times out.
    auto transfer = [](QPointer<BoardCloudPull> self, std::shared_ptr<BoardSession> session,
                       CloudSyncService& sync, QString boardId,
                       std::optional<LifeWatch> servicesLife) -> QCoro::Task<> {
        try {
            // Without every edit in the store, a download would replace unsaved work. The
            // save may outlast the sync service's owner.
            const bool saved = co_await session->autosaveLoop();
            if (saved && (!servicesLife || servicesLife->alive())) {
                const BoardSyncResult result = co_await sync.syncBoardWithCloud(boardId);
                if (result == BoardSyncResult::downloaded && self) {
                    co_await session->reloadBoardFromStore();
                    if (self) {
                        self->reloaded_();
                    }
                }
            }
        } catch (...) {
            // A failed pull shows nothing; the cloud service has reported it.
        }
        if (self) {
            --self->transfers_;
            self->transfersChanged_();
        }
    };
    try {
        co_await withTimeout(timers_, limit, transfer(self, session, sync, boardId, servicesLife_));
    } catch (...) {
    }
    if (self) {
        self->running_ = false;
    }
}

}  // namespace velnor
