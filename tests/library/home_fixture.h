#pragma once

// The home screen's test fixtures: its state over real encrypted boards in a data folder of
// the test's own, the real keyring and an in-memory provider client; its widgets offscreen.
#include "library/home_screen.h"
#include "library/home_screen_state.h"

#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "store/access_store.h"
#include "store/app_data_dir.h"
#include "store/board_cipher.h"
#include "store/preferences_store.h"
#include "support/fake_cloud_client.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "ui/screen_stack.h"

#include <QCoroSignal>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velnor {

inline BoardLibraryEntry entry(const char* id, const char* title, const char* notebook = "",
                               const char* section = "", bool onDevice = true,
                               bool inCloud = false) {
    BoardLibraryEntry e;
    e.id = QString::fromUtf8(id);
    e.title = QString::fromUtf8(title);
    e.notebook = QString::fromUtf8(notebook);
    e.section = QString::fromUtf8(section);
    e.onDevice = onDevice;
    e.inCloud = inCloud;
    return e;
}

inline QStringList idsOf(const QList<BoardLibraryEntry>& entries) {
    QStringList ids;
    for (const BoardLibraryEntry& e : entries) {
        ids << e.id;
    }
    return ids;
}

inline QStringList idsOf(const QList<HomeMenuItem>& items) {
    QStringList ids;
    for (const HomeMenuItem& item : items) {
        ids << (item.id.isEmpty() ? QStringLiteral("-") : item.id);
    }
    return ids;
}

inline QStringList split(const char* text) {
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// A completion the test gives by hand, so a load can be held open while another runs.
struct Gate {
    bool open = false;
    ValueNotifier<int> opened{0};
    QCoro::Task<> wait() {
        while (!open) {
            co_await qCoro(&opened, &Notifier::changed);
        }
    }
    void release() {
        open = true;
        opened.setValue(opened.value() + 1);
    }
};

class HomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppDataDirCache();
        access_.loadAccessState(0);
    }
    void TearDown() override {
        pages_.reset();
        state_.reset();
        // A listing started by a refresh nobody awaited still uses the services.
        EXPECT_TRUE(QTest::qWaitFor([this] { return listing == 0; }, test::kHangGuardMs));
        test::runSync(cipher_.idle());  // a key re-save on real timers must not outlive it
        resetAppDataDirCache();
    }

    // The sync service's library; `failListing` asks one whose data folder cannot be found.
    QCoro::Task<QList<BoardLibraryEntry>> listLibrary(bool refreshRemote) {
        ++loads;
        remoteLoads += refreshRemote ? 1 : 0;
        CloudSyncService& sync = failListing ? broken_ : sync_;
        ++listing;
        try {
            QList<BoardLibraryEntry> entries = co_await sync.loadBoardLibrary(refreshRemote);
            --listing;
            co_return entries;
        } catch (...) {
            --listing;
            throw;
        }
    }

    void saveBoard(const char* id, const char* title, const char* notebook = "",
                   const char* section = "", std::int64_t modifiedAt = 0) {
        BoardDocument d;
        d.id = QString::fromUtf8(id);
        d.title = QString::fromUtf8(title);
        d.notebook = QString::fromUtf8(notebook);
        d.section = QString::fromUtf8(section);
        d.modifiedAt = modifiedAt;
        test::runSync(local_.boards().saveBoard(d));
    }

    // The sync service's own listing, counted and with a way to fail.
    HomeScreenServices services() {
        return {sync_, cloud_, preferences_, access_,
                [this](bool remote) { return listLibrary(remote); }};
    }

    HomeScreenState& makeState(HomeScreenHooks hooks = {}) {
        state_ = std::make_unique<HomeScreenState>(services(), std::move(hooks));
        state_->showSnack = [this](QString text) { snacks << text; };
        return *state_;
    }

    // A shown screen stack whose root page hosts the pages `state` pushes.
    ScreenStack& showPagesOf(HomeScreenState& state) {
        pages_ = std::make_unique<ScreenStack>();
        auto* root = new QWidget;
        pages_->setRoot(root);
        pages_->resize(1000, 800);
        pages_->show();
        state.pageHost = root;
        return *pages_;
    }
    // Creates a board as the new-board tile does; `finished` is set when that has ended.
    QCoro::Task<> createBoard(HomeScreenState& state, bool& finished) {
        co_await state.createNewBoard();
        finished = true;
    }

    // A build with a provider to sign in to, nobody signed in yet.
    void offerSignIn() {
        cloud_.clients.insert(QStringLiteral("google"), std::make_shared<test::FakeCloudClient>());
    }
    void signIn() {
        offerSignIn();
        cloud_.activeProvider.setValue(QStringLiteral("google"));
    }

    void setGuestBoards(int count) {
        while (access_.guestBoardsUsed() < count) {
            access_.recordGuestBoard();
        }
    }

    QJsonObject accessFile() const {
        return QJsonDocument::fromJson(
                   test::readFile(QDir(dataFolder()).filePath(QStringLiteral("access.json"))))
            .object();
    }
    QString dataFolder() const { return QDir(data_.path()).filePath(QStringLiteral("Velnor")); }
    QStringList boardFiles() const {
        return QDir(dataFolder())
            .entryList({QStringLiteral("*.whiteboard.json")}, QDir::Files, QDir::Name);
    }

    QTemporaryDir data_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", data_.path()};
    SecureStorage secrets_{test::testSecureStorageService() + QStringLiteral("-home")};
    BoardCipher cipher_{secrets_, qtTimerSource(), BoardCipher::Options{}};
    CloudService cloud_{secrets_};
    LocalLibrary local_{cipher_};
    CloudSyncService sync_{cloud_, local_};
    std::function<QString()> brokenDir_ = []() -> QString {
        throw DataFolderError(QStringLiteral("no documents folder"));
    };
    LocalLibrary brokenLocal_{cipher_, brokenDir_};
    CloudSyncService broken_{cloud_, brokenLocal_, brokenDir_};
    PreferencesStore preferences_;
    AccessStore access_;
    std::unique_ptr<HomeScreenState> state_;
    std::unique_ptr<ScreenStack> pages_;

    bool failListing = false;
    int listing = 0;
    int loads = 0;
    int remoteLoads = 0;
    QStringList snacks;
};

class HomeWidgetTest : public HomeTest {
protected:
    HomeScreen& makeScreen(HomeScreenHooks hooks = {}) {
        screen_ = std::make_unique<HomeScreen>(services(), std::move(hooks), qtTimerSource());
        screen_->resize(1100, 760);
        screen_->show();
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return !screen_->state().loading; }, test::kHangGuardMs));
        return *screen_;
    }
    void TearDown() override {
        screen_.reset();
        HomeTest::TearDown();
    }
    static QStringList menuIds(QMenu* menu) {
        QStringList ids;
        for (QAction* action : menu->actions()) {
            ids << (action->isSeparator() ? QStringLiteral("-") : action->data().toString());
        }
        delete menu;
        return ids;
    }
    std::unique_ptr<HomeScreen> screen_;
};

}  // namespace velnor
