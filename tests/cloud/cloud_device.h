#pragma once

// One device of the cloud tests (its own data folder, secret store, board key and services on
// manual time), and the real drive clients that talk to the fake drives.
#include "cloud/cloud_sync_service.h"
#include "cloud/drive_clients.h"
#include "cloud/fake_drives.h"
#include "platform/secure_storage.h"
#include "store/board_cipher.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace velnor::test {

// A real client of `provider` ("google" or "microsoft") for that provider's fake drive.
inline std::shared_ptr<CloudClient> fakeDriveClient(const QString& provider,
                                                    const CloudTokenStore& tokens,
                                                    std::shared_ptr<CloudHttp> http,
                                                    const FakeGoogleDrive& drive,
                                                    const FakeGraph& graph) {
    auto auth = fakeDriveAuth(provider, tokens, std::move(http));
    if (provider == u"google") {
        return std::make_shared<GoogleDriveClient>(std::move(auth), QUrl(drive.server.url()));
    }
    return std::make_shared<OneDriveClient>(std::move(auth), QUrl(graph.server.url()));
}

// Signed in to the fake drives; its key and tokens leave the secret store with it.
struct CloudDevice {
    CloudDevice(const QString& name, const QString& root, std::int64_t now)
        : dir(QDir(root).filePath(name)),
          secrets(
              testSecureStorageService() + QStringLiteral("-device-") + name +
              QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())),
          clock(now) {
        QDir().mkpath(dir);
        storeFakeDriveTokens(cloud.tokenStore);
    }
    ~CloudDevice() {
        runSync(cipher.idle());
        for (const char16_t* entry : {secure_entries::boardKey, secure_entries::tokensGoogle,
                                      secure_entries::tokensMicrosoft}) {
            runSync(secrets.remove(QString::fromUtf16(entry)));
        }
    }
    CloudDevice(const CloudDevice&) = delete;
    CloudDevice& operator=(const CloudDevice&) = delete;

    void link(const QString& provider, std::shared_ptr<CloudClient> client) {
        cloud.clients.insert(provider, std::move(client));
        cloud.activeProvider.setValue(provider);
    }
    QString file(const QString& relative) const { return QDir(dir).filePath(relative); }

    QString dir;
    SecureStorage secrets;
    ManualClock clock;
    ManualTimerSource timers{clock};
    // Its folder starts empty: its key is made at first need, whatever the program's own
    // data folder holds.
    BoardCipher cipher{secrets, timers, {.encryptedBoardsExist = [] { return false; }}};
    CloudService cloud{secrets};
    LocalLibrary local{cipher, [this] { return dir; }};
    CloudSyncService sync{cloud, local, [this] { return dir; }};
};

}  // namespace velnor::test
