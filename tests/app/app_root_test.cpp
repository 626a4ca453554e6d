// The main window over the real secret store and a data folder of its own.
#include "app/app_root_fixture.h"

#include "base/translation.h"
#include "board_screen/board_screen.h"
#include "editor/board_canvas.h"
#include "editor/board_controller.h"
#include "model/board_json.h"
#include "support/run_sync.h"
#include "ui/modal_overlay.h"
#include "ui/screen_stack.h"
#include "ui/snack_bar_host.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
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
    EXPECT_FALSE(root->typesetter().warmUpStarted()) << "the home screen needs no formulas";
    BoardScreen* screen = openBoardFromHome(*root);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(root->accessStore().guestBoardsUsed(), 1) << "a new guest board counts";
    // Once the board has its first frame.
    EXPECT_TRUE(pumpUntil([&] { return root->typesetter().warmUpStarted(); }));
    const QString id = screen->config().boardId;
    EXPECT_TRUE(id.startsWith(u'b'));

    BoardCanvas* canvas = screen->canvas();
    screen->controller().setTool(BoardTool::pen);  // the mouse pans with the pan tool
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

    const auto stored = runSync(root->cloudSync().local().boards().loadBoard(id));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->strokes.size(), 1);
    EXPECT_EQ(stored->strokes.at(0)->id, strokeId);
    closeRoot(root);
}

class AppRootKeyTest : public test::AppRootFixture {
protected:
    AppRootKeyTest() : AppRootFixture("-key-refused") {}
    void TearDown() override {
        runSync(secrets_.remove(QString::fromUtf16(secure_entries::boardKey)));
        AppRootFixture::TearDown();
    }
};

// The keyring gives an unreadable board key. A board kept unencrypted from before opens
// without the key, but nothing can be saved: the user is told why, and can still leave and
// close the window, with the file as it was.
TEST_F(AppRootKeyTest, ABoardThatCannotBeSavedSaysWhyAndStillLetsTheWindowClose) {
    runSync(secrets_.write(QString::fromUtf16(secure_entries::boardKey),
                           QStringLiteral("not a key!!")));
    auto root = openHome();
    BoardDocument document;
    document.id = QStringLiteral("b_plain");
    const QString file = root->cloudSync().local().boards().boardFile(document.id);
    const QByteArray before = boardToJson(document);
    test::writeFile(file, before);
    BoardScreen* screen = openBoardFromHome(*root);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->config().boardId, document.id);
    ASSERT_FALSE(screen->session().loadFailed());

    screen->controller().setTool(BoardTool::pen);
    QTest::mousePress(screen->canvas(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(screen->canvas(), QPoint(200, 150));
    QTest::mouseRelease(screen->canvas(), Qt::LeftButton, {}, QPoint(200, 150));
    ASSERT_EQ(screen->controller().currentPageStrokes().size(), 1);
    EXPECT_FALSE(runSync(screen->session().autosaveLoop()));
    const QString why = translate(
        u"لم يُعطِ التخزين الآمن مفتاح اللوحات، فلا يمكن الحفظ الآن. تبقى لوحاتك كما هي دون تغيير.");
    const std::optional<QString> snack = SnackBarHost::of(screen)->messages().current();
    EXPECT_EQ(snack.value_or(QString()), why);

    EXPECT_FALSE(root->close()) << "closing asks first";
    QPushButton* leave = waitForButton(*root, translate(u"الخروج دون حفظ"));
    ASSERT_NE(leave, nullptr);
    ModalOverlay* dialog = ModalOverlay::of(leave);
    ASSERT_NE(dialog, nullptr);
    bool saysWhy = false;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        saysWhy = saysWhy || label->text().startsWith(why);
    }
    EXPECT_TRUE(saysWhy);
    leave->click();
    ASSERT_TRUE(pumpUntil([&] { return !root->isVisible(); })) << "the window closes";
    EXPECT_EQ(closingBoardCount().value(), 0);
    EXPECT_EQ(test::readFile(file), before) << "the board file is as it was";
    closeRoot(root);
}

}  // namespace
}  // namespace velnor
