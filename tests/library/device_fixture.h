#pragma once

// Devices over real encrypted stores and the real keyring: each its own data folder, all
// under the fixture's one board key and cloud service.
#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "platform/secure_storage.h"
#include "store/board_cipher.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velnor::test {

// One device: a data folder and the stores over it.
struct DeviceFolder {
    DeviceFolder(CloudService& cloud, BoardCipher& cipher)
        : local(cipher, [this] { return folder.path(); }),
          sync(cloud, local, [this] { return folder.path(); }) {}
    QTemporaryDir folder;
    LocalLibrary local;
    CloudSyncService sync;
};

// Makes devices of type `D`, a DeviceFolder with the suite's own helpers. The key lives
// under the test secret service named with `suffix`.
template <typename D>
class DevicesTest : public ::testing::Test {
protected:
    explicit DevicesTest(QStringView suffix)
        : secrets_(testSecureStorageService() + suffix.toString()) {}
    // The key's periodic re-save runs on real timers in the slow tests; it must not outlive
    // the cipher.
    void TearDown() override { runSync(cipher_.idle()); }

    std::unique_ptr<D> device() { return std::make_unique<D>(cloud_, cipher_); }

    SecureStorage secrets_;
    BoardCipher cipher_{secrets_, qtTimerSource(), BoardCipher::Options{}};
    CloudService cloud_{secrets_};
};

}  // namespace velnor::test
