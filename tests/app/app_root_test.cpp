// The main window over the real secret store and a data folder of its own.
#include "app/app_root_fixture.h"

#include "board_screen/board_screen.h"
#include "editor/board_canvas.h"
#include "model/board_json.h"
#include "support/run_sync.h"
#include "ui/screen_stack.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::runSync;

class AppRootTest : public test::AppRootFixture {
protected:
    AppRootTest() : AppRootFixture("-root") {}
};

TEST_F(AppRootTest, TheHomeOpensANewBoardAndClosingTheWindowSavesItFirst) {
    auto root = openHome();
    BoardScreenState* screen = openBoardFromHome(*root);
    ASSERT_NE(screen, nullptr);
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
