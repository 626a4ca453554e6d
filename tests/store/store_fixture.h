#pragma once

#include "model/board_document.h"
#include "store/app_data_dir.h"
#include "store/board_cipher.h"
#include "store/board_store.h"
#include "store/secret_stores.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace velnor::test {

// A small board as the store tests save it: one stroke of one point.
inline BoardDocument storedBoard(const QString& id, const QString& title) {
    BoardDocument d;
    d.id = id;
    d.title = title;
    d.modifiedAt = 1'700'000'000'123'456;
    auto stroke = std::make_shared<Stroke>();
    stroke->id = QStringLiteral("1");
    stroke->width = 3;
    stroke->points = {StrokePoint{1, 2, 0.5}};
    d.strokes = {stroke};
    return d;
}

// A board store over a data folder of the test's own, keyed through the real secret store
// under an entry named for the fixture's `kind` and the test.
class StoreFixture : public ::testing::Test {
protected:
    explicit StoreFixture(const char* kind)
        : secrets_{
              testSecureStorageService() + u'-' + QLatin1String(kind) + u'-' +
              QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())} {}

    void SetUp() override { resetAppDataDirCache(); }
    void TearDown() override {
        runSync(cipher_.idle());
        runSync(secrets_.real().remove(kKeyEntry));
        resetAppDataDirCache();
    }
    QString dataFile(const QString& name) const { return QDir(data_.path()).filePath(name); }

    QTemporaryDir data_;
    ScopedEnv localAppData_{"LOCALAPPDATA", data_.path()};
    CountingStore secrets_;
    ManualClock clock_;
    ManualTimerSource timers_{clock_};
    BoardCipher cipher_{secrets_, timers_, {}};
    std::function<QString()> folder_ = [this] { return data_.path(); };
    BoardStore boards_{QStringLiteral("Velnor"), cipher_, folder_};
};

}  // namespace velnor::test
