#pragma once

#include "cloud/cloud_service.h"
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
};

}  // namespace velnor
