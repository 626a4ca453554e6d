#include "library/background_upload.h"

#include "library/home_screen_state.h"

#include <functional>

namespace velnor {

namespace {

// With a provider, and while neither the upload nor the download runs: a board never goes up
// while it comes down.
bool transfersMayStart(const HomeScreenState& home) {
    return !home.uploadRunning && !home.downloadRunning &&
           home.services().sync.cloud().activeCloudClient();
}

// The ids of the entries `wanted` takes, in list order, but those that failed before.
QStringList boardsToTransfer(const QList<BoardLibraryEntry>& entries, const QSet<QString>& failed,
                             const std::function<bool(const BoardLibraryEntry&)>& wanted) {
    QStringList ids;
    for (const BoardLibraryEntry& entry : entries) {
        if (wanted(entry) && !failed.contains(entry.id)) {
            ids << entry.id;
        }
    }
    return ids;
}

}  // namespace

QCoro::Task<> uploadPendingLocalBoards(HomeScreenState& home, QList<BoardLibraryEntry> entries) {
    CloudSyncService& sync = home.services().sync;
    if (!transfersMayStart(home)) {
        co_return;
    }
    const QStringList candidates =
        boardsToTransfer(entries, home.failedUploadIds, [](const BoardLibraryEntry& entry) {
            return entry.onDevice && entry.thumbnail && (!entry.inCloud || entry.hasLocalChanges);
        });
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

QCoro::Task<> downloadChangedCloudBoards(HomeScreenState& home, QList<BoardLibraryEntry> entries) {
    CloudSyncService& sync = home.services().sync;
    if (!transfersMayStart(home)) {
        co_return;
    }
    const QString shown = home.openBoardId;
    const QStringList candidates =
        boardsToTransfer(entries, home.failedDownloadIds, [&shown](const BoardLibraryEntry& entry) {
            return entry.onDevice && entry.inCloud && entry.cloudChanged &&
                   !entry.hasLocalChanges && !entry.cloudConflict && entry.id != shown;
        });
    if (candidates.isEmpty()) {
        co_return;
    }
    const LifeWatch alive = home.lifeWatch();
    home.downloadRunning = true;
    bool cameDown = false;
    for (const QString& id : std::as_const(candidates)) {
        if (!sync.cloud().activeCloudClient()) {
            break;  // signed out meanwhile: the next listing has them again
        }
        BoardSyncResult result = BoardSyncResult::none;
        try {
            result = co_await sync.syncBoardWithCloud(id);
        } catch (...) {
            // Reported through the cloud service already.
        }
        if (!alive) {
            co_return;
        }
        // Nothing came down: a failure the cloud service reported, or the copy here was not
        // the older one after all. Trying again at every refresh would only repeat it.
        if (result == BoardSyncResult::downloaded) {
            cameDown = true;
        } else {
            home.failedDownloadIds.insert(id);
        }
    }
    home.downloadRunning = false;
    if (cameDown && home.mounted()) {
        co_await home.refreshBoardLibrary();
    }
}

}  // namespace velnor
