// The main window over the real secret store and a data folder of its own.
#include "app/app_root.h"

#include "app/start_gate.h"
#include "board_screen/board_screen.h"
#include "editor/board_canvas.h"
#include "model/board_json.h"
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

namespace velnor {
namespace {

using test::runSync;

// Runs the event loop until `done` holds (the keyring answers over D-Bus), at most 20 s.
template <typename Done>
bool pumpUntil(Done done) {
    return QTest::qWaitFor(
        [&] {
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return done();
        },
        20000);
}

class AppRootTest : public ::testing::Test {
protected:
    void SetUp() override { resetAppDataDirCache(); }
    void TearDown() override {
        resetAppDataDirCache();
        setGuestChosenThisRun(false);
    }
    QTemporaryDir data_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", data_.path()};
    SecureStorage secrets_{test::testSecureStorageService() + QStringLiteral("-root")};
};

TEST_F(AppRootTest, TheHomeOpensANewBoardAndClosingTheWindowSavesItFirst) {
    auto root = std::make_unique<AppRoot>(secrets_);
    root->show();
    ASSERT_TRUE(
        pumpUntil([&] { return root->startGate().currentPage() != StartGatePage::loading; }));
    root->accessStore().acceptPolicy();
    root->accessStore().continueAsGuest();
    ASSERT_EQ(root->startGate().currentPage(), StartGatePage::home);

    QPushButton* open = root->startGate().currentPageWidget()->findChild<QPushButton*>();
    ASSERT_NE(open, nullptr);
    open->click();
    BoardScreenState* screen = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        screen = qobject_cast<BoardScreenState*>(root->screens().currentScreen());
        return screen && screen->loaded();
    }));
    EXPECT_EQ(root->accessStore().guestBoardsUsed(), 1) << "a new guest board counts";
    const QString id = screen->config().boardId;
    EXPECT_TRUE(id.startsWith(u'b'));

    BoardCanvas* canvas = screen->canvas();
    screen->controller().paint.currentTool = BoardTool::pen;  // the mouse pans with the pan tool
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(100, 100));
    for (int x = 110; x <= 300; x += 10) {
        QTest::mouseMove(canvas, QPoint(x, 120));
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(300, 120));
    ASSERT_EQ(screen->controller().currentPageStrokes().size(), 1);
    const QString strokeId = screen->controller().currentPageStrokes().at(0)->id;

    EXPECT_FALSE(root->close()) << "the first close only starts the save";
    ASSERT_TRUE(pumpUntil([&] { return !root->isVisible(); }));
    EXPECT_EQ(root->screens().depth(), 1);
    EXPECT_EQ(closingBoardCount().value(), 0);

    const auto stored = runSync(root->cloudIndex().boards.loadBoard(id));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->strokes.size(), 1);
    EXPECT_EQ(stored->strokes.at(0)->id, strokeId);
    root.reset();
}

}  // namespace
}  // namespace velnor
