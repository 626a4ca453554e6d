#include "cloud/cloud_sync_service.h"

#include "store/app_data_dir.h"

namespace velnor {

CloudSyncService::CloudSyncService(CloudService& cloud_, BoardCipher& cipher)
    : cloud(cloud_),
      boards(QString::fromUtf16(productFolderName), cipher),
      assets(QString::fromUtf16(productFolderName), cipher),
      cloudIndex(QString::fromUtf16(productFolderName), QStringLiteral("cloud_index.json")),
      cloudListing(QString::fromUtf16(productFolderName), QStringLiteral("cloud_listing.json")) {}

QCoro::Task<> CloudSyncService::uploadBoardToCloud(QString) {
    throw CloudError(translate(u"تعذرت المزامنة"));
    co_return;
}

}  // namespace velnor
