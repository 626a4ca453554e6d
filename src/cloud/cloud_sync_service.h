#pragma once

#include "base/timer.h"
#include "base/translation.h"
#include "cloud/cloud_service.h"
#include "store/store_errors.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "store/asset_store.h"
#include "store/board_store.h"
#include "store/json_settings_file.h"

namespace velnor {

// One card of the board library: a board on this device, in the active provider's folder, or
// both.
struct BoardLibraryEntry {
    QString id;
    // Never blank: a blank or untitled board shows the default title of its time.
    QString title;
    // UTC microseconds since the epoch; none for a cloud-only board without a readable time.
    std::optional<std::int64_t> modifiedAt;
    bool onDevice = false;
    bool inCloud = false;
    bool hasLocalChanges = false;
    // PNG bytes of the device copy's thumbnail.
    std::optional<QByteArray> thumbnail;
    QString notebook;  // "" for none
    QString section;   // "" for none
    int pageCount = 1;

    friend bool operator==(const BoardLibraryEntry&, const BoardLibraryEntry&) = default;
};

// The app-wide owner of the board store, the asset store and the cloud index and listing
// files. Lives as long as the program. UI thread.
class CloudSyncService {
public:
    // `dataDir` gives the data folder of the stores and the two files (appDataDir by
    // default; it may throw).
    CloudSyncService(CloudService& cloud, BoardCipher& cipher,
                     std::function<QString()> dataDir = nullptr);

    CloudService& cloud;
    BoardStore boards;
    AssetStore assets;
    // "cloud_index.json": board id -> {"provider", "boardModifiedAt"} of its last transfer.
    JsonSettingsFile cloudIndex;
    // "cloud_listing.json": {"provider", "syncedAt", "entries"} of the last fresh listing.
    JsonSettingsFile cloudListing;
    // Whether the last load that asked for the remote listing got one.
    bool lastListingRemote = false;

    // Where the listing's time limits run; the event loop unless a test sets one.
    TimerSource* timers = &qtTimerSource();
    std::chrono::milliseconds listingLimit{8000};
    std::chrono::milliseconds metadataLimit{5000};
    // Metadata files fetched at the same time.
    static constexpr int metadataGroupSize = 6;

    // Uploads one board and its assets to the active provider. Fails until the drive
    // clients exist.
    QCoro::Task<> uploadBoardToCloud(QString boardId);

    // The library the home screen shows, newest first, entries without a time last. Without
    // `refreshRemote` only local files are read (boards, the cloud index, the listing cache).
    // A failing remote listing never fails the call (it goes to the cloud service's
    // handleSyncError; a listing that does not answer in time counts as no network); a
    // failing local listing does. Damaged fields of the two files count as absent for their
    // one entry, and cloud names that are not safe names are left out.
    QCoro::Task<QList<BoardLibraryEntry>> loadBoardLibrary(bool refreshRemote = true);
    // The decrypted thumbnail of a board, or none when missing or unreadable.
    QCoro::Task<std::optional<QByteArray>> readBoardThumbnail(QString boardId);
};

}  // namespace velnor
