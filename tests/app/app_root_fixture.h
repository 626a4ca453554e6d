#pragma once

#include "app/app_root.h"
#include "app/start_gate.h"
#include "board_screen/board_screen.h"
#include "cloud/fake_oauth_provider.h"
#include "library/board_grid.h"
#include "library/home_screen.h"
#include "store/access_store.h"
#include "store/app_data_dir.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "ui/screen_stack.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velnor::test {

// The main window over the real secret store and a data folder of its own, taken to the
// home page as a guest.
class AppRootFixture : public ::testing::Test {
protected:
    explicit AppRootFixture(const char* service)
        : secrets_(testSecureStorageService() + QLatin1String(service)) {}
    void SetUp() override { resetAppDataDirCache(); }
    void TearDown() override {
        resetAppDataDirCache();
        setGuestChosenThisRun(false);
    }

    // Runs the event loop until `done` holds (the keyring answers over D-Bus), at most 20 s.
    template <typename Done>
    static bool pumpUntil(Done done) {
        return QTest::qWaitFor(
            [&] {
                QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return done();
            },
            test::kHangGuardMs);
    }

    // A shown main window on its home screen, loaded; null (with a failure) when it never got
    // there.
    std::unique_ptr<AppRoot> openHome() {
        auto root = std::make_unique<AppRoot>(secrets_);
        root->show();
        EXPECT_TRUE(
            pumpUntil([&] { return root->startGate().currentPage() != StartGatePage::loading; }));
        root->accessStore().acceptPolicy();
        root->accessStore().continueAsGuest();
        EXPECT_EQ(root->startGate().currentPage(), StartGatePage::home);
        EXPECT_TRUE(
            pumpUntil([&] { return root->homeScreen() && !root->homeScreen()->state().loading; }));
        return root;
    }

    // Lets the window go once the library's loads have finished: they run on in the sync
    // service, which goes with the window.
    static void closeRoot(std::unique_ptr<AppRoot>& root) {
        if (HomeScreen* home = root->homeScreen()) {
            EXPECT_TRUE(pumpUntil([home] { return home->state().loadsRunning() == 0; }));
        }
        root.reset();
    }

    // Opens the library's first card, or the new-board tile when there is none, and waits
    // for the board to load; null (with a failure) when it does not.
    BoardScreen* openBoardFromHome(AppRoot& root) {
        HomeScreen* home = root.homeScreen();
        EXPECT_NE(home, nullptr);
        if (!home) {
            return nullptr;
        }
        // The library as the disk holds it now: the test may have written boards.
        test::runSync(home->state().refreshBoardLibrary());
        BoardGridView* grid = home->grid();
        const int row = grid->gridModel().rowCount() > 1 ? 1 : 0;
        EXPECT_TRUE(pumpUntil([&] { return grid->tileRect(row).isValid(); }));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(row).center());
        BoardScreen* screen = nullptr;
        EXPECT_TRUE(pumpUntil([&] {
            screen = qobject_cast<BoardScreen*>(root.screens().currentScreen());
            return screen && screen->loaded();
        }));
        return screen && screen->loaded() ? screen : nullptr;
    }

    // The shown push button of `window` with `text`, once the event loop shows it; null
    // (with a failure) when it never does.
    static QPushButton* waitForButton(QWidget& window, const QString& text) {
        QPushButton* found = nullptr;
        EXPECT_TRUE(pumpUntil([&] {
            for (QPushButton* b : window.findChildren<QPushButton*>()) {
                if (b->isVisible() && b->text() == text) {
                    found = b;
                }
            }
            return found != nullptr;
        })) << text.toStdString();
        return found;
    }

    // A configuration whose OneDrive client signs in against `provider` through `browser`;
    // Google has no client.
    static CloudConfig fakeOneDriveConfig(FakeOAuthProvider& provider, TestBrowser& browser) {
        CloudConfig config;
        config.microsoftClientId = provider.clientId;
        config.microsoftAuthorizeUrl = provider.authorizeUrl();
        config.microsoftTokenUrl = provider.tokenUrl();
        config.graphUrl = QUrl(provider.server.url());
        config.signIn.openInBrowser = [&browser](const QUrl& url) { return browser.open(url); };
        return config;
    }

    // A shown main window on the start gate's account-link screen, as a new user who has
    // accepted the terms finds it; null (with a failure) when it never gets there.
    std::unique_ptr<AppRoot> openAccountLink(CloudConfig config) {
        auto root = std::make_unique<AppRoot>(secrets_, std::move(config));
        root->show();
        EXPECT_TRUE(
            pumpUntil([&] { return root->startGate().currentPage() != StartGatePage::loading; }));
        root->accessStore().acceptPolicy();
        EXPECT_EQ(root->startGate().currentPage(), StartGatePage::accountLink);
        return root;
    }

    // Forgets a sign-in a test made, so the next window starts signed out.
    void forgetSignIn() {
        runSync(secrets_.remove(QString::fromUtf16(secure_entries::activeProvider)));
        runSync(secrets_.remove(QString::fromUtf16(secure_entries::tokensMicrosoft)));
    }

    QTemporaryDir data_;
    ScopedEnv localAppData_{"LOCALAPPDATA", data_.path()};
    SecureStorage secrets_;
};

}  // namespace velnor::test
