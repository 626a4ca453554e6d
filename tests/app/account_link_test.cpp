// Linking an account in the real main window, against the fake OAuth provider on 127.0.0.1
// and a browser that follows its redirects.
#include "app/app_root_fixture.h"

#include "cloud/account_link_screen.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_status_chip.h"
#include "cloud/elided_text_label.h"
#include "library/board_grid.h"
#include "support/run_sync.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace velnor {
namespace {

class AccountLinkFlow : public test::AppRootFixture {
protected:
    AccountLinkFlow() : AppRootFixture("-link-flow") {}
    void SetUp() override {
        AppRootFixture::SetUp();
        forgetSignIn();
    }
    void TearDown() override {
        forgetSignIn();
        AppRootFixture::TearDown();
    }

    // Clicks the button once the window has laid it out where the mouse can reach it.
    static void press(QPushButton* button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(pumpUntil([button] { return !button->visibleRegion().isEmpty(); }));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    test::FakeOAuthProvider provider_;
    test::TestBrowser browser_;
};

TEST_F(AccountLinkFlow, AtTheGateOneDriveLinksTheAccountAndTheHomeFollows) {
    auto root = openAccountLink(fakeOneDriveConfig(provider_, browser_));
    auto* link = qobject_cast<AccountLinkScreen*>(root->startGate().currentPageWidget());
    ASSERT_NE(link, nullptr);
    QPushButton* google = link->providerButton(QStringLiteral("google"));
    EXPECT_EQ(google->text(), QStringLiteral("المتابعة عبر Google Drive (قريباً)"));
    EXPECT_FALSE(google->isEnabled());

    press(link->providerButton(QStringLiteral("microsoft")));
    ASSERT_TRUE(pumpUntil([&] { return root->startGate().currentPage() == StartGatePage::home; }));
    EXPECT_EQ(root->cloudService().activeProvider.value(), QStringLiteral("microsoft"));
    EXPECT_EQ(browser_.opened.size(), 1);
    EXPECT_EQ(provider_.accessTokens.size(), 1);
    EXPECT_FALSE(guestChosenThisRun());
    ASSERT_TRUE(pumpUntil([&] { return root->homeScreen() != nullptr; }));
    CloudStatusChip* chip = root->homeScreen()->cloudChip();
    ASSERT_NE(chip, nullptr);
    ASSERT_EQ(chip->badges().size(), 1);
    EXPECT_TRUE(chip->badges().at(0).active);
    closeRoot(root);
}

TEST_F(AccountLinkFlow, AGuestAtTheLimitLinksFromTheHomeAndTheNewBoardIsMade) {
    auto root = openAccountLink(fakeOneDriveConfig(provider_, browser_));
    for (int i = 0; i < 5; ++i) {
        root->accessStore().recordGuestBoard();
    }
    root->accessStore().continueAsGuest();
    ASSERT_TRUE(
        pumpUntil([&] { return root->homeScreen() && !root->homeScreen()->state().loading; }));
    HomeScreen* home = root->homeScreen();
    EXPECT_EQ(home->guestBanner()->text(),
              QStringLiteral("وضع الزائر المحدود: يمكنك الكتابة بالقلم والمحو على سبوراتك وحذفها. "
                             "سجّل الدخول بحساب OneDrive لإنشاء لوحات جديدة واستخدام بقية "
                             "الأدوات والتصدير والمشاركة."));
    BoardGridView* grid = home->grid();
    const auto newBoard = [&] {
        ASSERT_TRUE(pumpUntil([&] { return grid->tileRect(0).isValid(); }));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(0).center());
    };

    newBoard();
    AccountLinkScreen* link = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        link = qobject_cast<AccountLinkScreen*>(root->screens().currentScreen());
        return link != nullptr;
    }));
    // The build offers OneDrive only, and the page names only it.
    EXPECT_EQ(link->subtitleLabel()->fullText(),
              QStringLiteral("استهلكت لوحاتك الخمس كزائر. سجّل الدخول عبر OneDrive لإنشاء لوحات "
                             "جديدة واستخدام بقية الأدوات."));
    EXPECT_FALSE(link->guestButton()->isVisible());
    press(link->backButton());
    ASSERT_TRUE(pumpUntil([&] { return root->screens().depth() == 1; }));
    EXPECT_EQ(root->accessStore().guestBoardsUsed(), 5);
    test::runSync(home->state().refreshBoardLibrary());
    EXPECT_TRUE(home->state().libraryEntries.isEmpty()) << "the back button creates nothing";

    newBoard();
    ASSERT_TRUE(pumpUntil([&] {
        link = qobject_cast<AccountLinkScreen*>(root->screens().currentScreen());
        return link != nullptr;
    }));
    press(link->providerButton(QStringLiteral("microsoft")));
    BoardScreen* board = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        board = qobject_cast<BoardScreen*>(root->screens().currentScreen());
        return board && board->loaded();
    })) << "the page closed and the new board opened";
    EXPECT_EQ(root->cloudService().activeProvider.value(), QStringLiteral("microsoft"));
    EXPECT_EQ(root->screens().depth(), 2);
    EXPECT_EQ(root->accessStore().guestBoardsUsed(), 5) << "made with the account";
    const QString id = board->config().boardId;
    EXPECT_TRUE(test::runSync(root->cloudSync().local().boards().loadBoard(id)).has_value());
    EXPECT_FALSE(root->close());
    ASSERT_TRUE(pumpUntil([&] { return !root->isVisible(); }));
    closeRoot(root);
}

}  // namespace
}  // namespace velnor
