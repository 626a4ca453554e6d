#include "library/background_upload.h"

#include "library/home_screen_state.h"

namespace velnor {

QCoro::Task<> uploadPendingLocalBoards(HomeScreenState& home, QList<BoardLibraryEntry> entries) {
    CloudSyncService& sync = home.services().sync;
    if (home.uploadRunning || !sync.cloud().activeCloudClient()) {
        co_return;
    }
    QStringList candidates;
    for (const BoardLibraryEntry& entry : std::as_const(entries)) {
        if (entry.onDevice && entry.thumbnail && (!entry.inCloud || entry.hasLocalChanges) &&
            !home.failedUploadIds.contains(entry.id)) {
            candidates << entry.id;
        }
    }
    if (candidates.isEmpty()) {
        co_return;
    }
    const LifeWatch alive = home.lifeWatch();
    home.uploadRunning = true;
    for (const QString& id : std::as_const(candidates)) {
        bool failed = false;
        try {
            co_await sync.uploadBoardToCloud(id, UploadGuard::keepChangedCloudCopy);
        } catch (...) {
            // Reported through the cloud service already.
            failed = true;
        }
        if (!alive) {
            co_return;
        }
        if (failed) {
            home.failedUploadIds.insert(id);
        }
    }
    home.uploadRunning = false;
    if (home.mounted()) {
        co_await home.refreshBoardLibrary();
    }
}

}  // namespace velnor
