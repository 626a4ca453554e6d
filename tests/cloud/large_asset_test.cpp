// Pictures too large for one request, and assets too large for the cloud, between two
// devices over the fake drives.
#include "cloud/transfer_devices.h"

#include "store/asset_store.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::board;
using test::kMicroStamp;
using test::picture;
using test::runSync;

class LargeAssetTest : public test::TwoDevicesTest {
protected:
    AssetStore& assets(test::Device& device) { return device.local.assets(); }
    CloudClient& client(test::Device& device) { return *device.cloud.clients.value(provider()); }
    QString marker(test::Device& device, const QString& asset, const char* kind) {
        return device.file("assets/" + asset + "." + provider() + "." + kind);
    }
};

INSTANTIATE_TEST_SUITE_P(Drives, LargeAssetTest, ::testing::Values("google", "microsoft"));

TEST_P(LargeAssetTest, APhotoTooLargeForOneRequestGoesUpThroughABreakAndArrivesWhole) {
    // Noise, as a camera's compressed photo is: 8,000,000 base64 characters, over the
    // one-request limit of both clients.
    QByteArray photo(6'000'000, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(photo.data()), photo.size() / 4);
    runSync(assets(one_).writeAsset("photo.jpg", photo));
    save(one_, board("b1", kMicroStamp, {picture("e1", "photo.jpg")}));

    fakeDrive().uploadCut = test::UploadCut{0, 4'000'000};
    runSync(one_.sync.uploadBoardToCloud("b1"));
    fakeDrive().uploadCut.reset();
    EXPECT_EQ(one_.cloud.status.value(), SyncStatus::synced);
    int resumed = 0;
    for (const test::HttpTestServer::Request& request : fakeDrive().server.log()) {
        resumed += request.header("content-range") == "bytes 4000000-7999999/8000000";
    }
    EXPECT_EQ(resumed, 1) << "the rest goes once, from where the session stopped";
    EXPECT_TRUE(cloudFiles().value("asset_photo.jpg.b64") == photo.toBase64());
    EXPECT_TRUE(assets(one_).isAssetSynced("photo.jpg", provider()));

    // The largest asset that goes up is taken on the way down.
    EXPECT_GE(two_.sync.maxAssetTextChars(), (AssetStore::maxUploadBytes + 2) / 3 * 4);
    runSync(two_.sync.downloadBoardFromCloud("b1"));
    EXPECT_EQ(two_.cloud.status.value(), SyncStatus::synced);
    ASSERT_TRUE(load(two_, "b1"));
    EXPECT_TRUE(runSync(assets(two_).readAsset("photo.jpg")) == photo);
    EXPECT_TRUE(assets(two_).isAssetSynced("photo.jpg", provider()));
}

TEST_P(LargeAssetTest, AnAssetOverTheLimitStaysOnTheDeviceUntilTheAccountChanges) {
    runSync(assets(one_).writeAsset("huge.png", QByteArray(AssetStore::maxUploadBytes + 1, 'h')));
    runSync(assets(one_).writeAsset("small.png", test::png()));
    save(one_, board("b1", kMicroStamp, {picture("e1", "huge.png"), picture("e2", "small.png")}));
    save(one_, board("b2", kMicroStamp, {picture("e3", "huge.png")}));

    EXPECT_EQ(runSync(assets(one_).uploadAssetIfUnsynced(client(one_), "huge.png")),
              AssetUpload::keptOnDevice);
    EXPECT_EQ(test::readFile(marker(one_, "huge.png", "kept")), "1");
    EXPECT_TRUE(assets(one_).isAssetKeptOnDevice("huge.png", provider()));
    EXPECT_FALSE(assets(one_).isAssetSynced("huge.png", provider()));
    EXPECT_TRUE(cloudFiles().isEmpty());

    // Small now, the picture would go up if it were read again: the marker keeps it here.
    runSync(assets(one_).writeAsset("huge.png", test::png()));
    runSync(one_.sync.uploadBoardToCloud("b1"));
    runSync(one_.sync.uploadBoardToCloud("b2"));
    EXPECT_EQ(one_.cloud.status.value(), SyncStatus::synced);
    EXPECT_EQ(cloudFiles().keys(),
              (QStringList{"asset_small.png.b64", "b1.meta.json", "b1.whiteboard.json",
                           "b2.meta.json", "b2.whiteboard.json"}));
    EXPECT_EQ(runSync(assets(one_).uploadAssetIfUnsynced(client(one_), "huge.png")),
              AssetUpload::keptOnDevice);
    // The card and the chip say so, not only the marker.
    for (const BoardLibraryEntry& entry : runSync(one_.sync.loadBoardLibrary(true))) {
        EXPECT_EQ(entry.picturesOnDevice, 1) << entry.id.toStdString();
        EXPECT_EQ(boardCloudNoticeText(entry),
                  QStringLiteral("صورة واحدة من هذه السبورة تبقى على هذا الجهاز فقط"));
    }
    ASSERT_EQ(one_.cloud.boardNotices.value().size(), 2);
    EXPECT_EQ(one_.cloud.boardNotices.value().first().text,
              QStringLiteral("«سبورة b1»: صورة واحدة من هذه السبورة تبقى على هذا الجهاز فقط"));

    // Another account weighs it anew.
    runSync(one_.cloud.signOutCloud());
    EXPECT_FALSE(QFileInfo::exists(marker(one_, "huge.png", "kept")));
    EXPECT_TRUE(QFileInfo::exists(one_.file("assets/huge.png")));
    test::storeFakeDriveTokens(one_.cloud.tokenStore);
    one_.cloud.activeProvider.setValue(provider());
    runSync(one_.sync.uploadBoardToCloud("b2"));
    EXPECT_TRUE(cloudFiles().value("asset_huge.png.b64") == test::png().toBase64());
    EXPECT_TRUE(assets(one_).isAssetSynced("huge.png", provider()));
    for (const BoardLibraryEntry& entry : runSync(one_.sync.loadBoardLibrary(true))) {
        EXPECT_EQ(entry.picturesOnDevice, entry.id == u"b1") << "b2's pictures are all up now";
    }
}

}  // namespace
}  // namespace velnor
