#pragma once

#include "base/translation.h"
#include "cloud/cloud_service.h"
#include "store/store_errors.h"

#include <QCoroTask>
#include "store/asset_store.h"
#include "store/board_store.h"
#include "store/json_settings_file.h"

namespace velnor {

// The app-wide owner of the board store, the asset store and the cloud index and listing
// files. Lives as long as the program. UI thread.
class CloudSyncService {
public:
    CloudSyncService(CloudService& cloud, BoardCipher& cipher);

    CloudService& cloud;
    BoardStore boards;
    AssetStore assets;
    JsonSettingsFile cloudIndex;
    JsonSettingsFile cloudListing;
    bool lastListingRemote = false;

    // Uploads one board and its assets to the active provider. Fails until the drive
    // clients exist.
    QCoro::Task<> uploadBoardToCloud(QString boardId);
};

}  // namespace velnor
