// Opens a board in the real main window, draws with the mouse and keeps a picture of the
// screen in each language. ctest runs it once offscreen and once under Xvfb.
#include "app/app_root_fixture.h"

#include "base/translation.h"
#include "board_screen/board_screen.h"
#include "board_screen/board_view.h"
#include "board_screen/floating_panel.h"
#include "board_screen/pages_panel.h"
#include "board_screen/tool_bar.h"
#include "board_screen/top_bar.h"
#include "editor/board_canvas.h"
#include "ui/language_scope.h"
#include "ui/screen_stack.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velnor {
namespace {

class Screenshots : public test::AppRootFixture {
protected:
    Screenshots() : AppRootFixture("-shots") {}
    void SetUp() override {
        AppRootFixture::SetUp();
        installLanguageScope();
    }
    void TearDown() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        AppRootFixture::TearDown();
    }

    // Opens the board from the home page, picks the pen from the tool bar and draws a wave.
    BoardScreenState* openAndDraw(AppRoot& root) {
        BoardScreenState* screen = openBoardFromHome(root);
        if (!screen) {
            return nullptr;
        }
        // Drawn once the canvas is laid out and the opened board fitted.
        EXPECT_TRUE(pumpUntil([screen] {
            const QSizeF view = screen->controller().paint().viewportSize;
            return view.width() > 0 && view.height() > 0;
        }));
        QApplication::processEvents();
        QAbstractButton* pen = nullptr;
        for (QAbstractButton* button : screen->findChildren<QAbstractButton*>()) {
            if (button->toolTip() == translate(u"قلم") && button->isVisible()) {
                pen = button;
            }
        }
        EXPECT_NE(pen, nullptr) << "the quick bar offers the pen";
        if (pen) {
            QTest::mouseClick(pen, Qt::LeftButton);
        }
        EXPECT_EQ(screen->controller().paint().currentTool, BoardTool::pen);
        BoardCanvas* canvas = screen->canvas();
        const auto before = screen->controller().currentPageStrokes().size();
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(300, 400));
        for (int x = 300; x <= 900; x += 12) {
            QTest::mouseMove(canvas, QPoint(x, 400 + int(80 * std::sin((x - 300) / 60.0))));
        }
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(900, 400));
        EXPECT_EQ(screen->controller().currentPageStrokes().size(), before + 1)
            << "the home opens the last board again";
        return screen;
    }

    void save(BoardScreenState& screen, QWidget& window, const char* name) {
        // The picture shows the screen at rest: panels placed, the tool discs faded.
        ToolBar* tools = screen.boardView()->toolBar();
        BoardTopBar* bar = screen.topBar();
        EXPECT_TRUE(QTest::qWaitFor(
            [tools, bar] {
                for (ToolButton* button : tools->quickButtons()) {
                    if (button->discOpacity() != (button->selected() ? 1.0 : 0.0)) {
                        return false;
                    }
                }
                return bar->size() == bar->sizeHint();
            },
            5000));
        QApplication::processEvents();
        const QString folder = qEnvironmentVariable("VELNOR_TEST_ARTIFACTS");
        const QImage shot = window.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            const QString platform = QGuiApplication::platformName();
            shot.save(QDir(folder).filePath(
                QStringLiteral("%1_%2.png").arg(QString::fromLatin1(name), platform)));
        }
    }
};

TEST_F(Screenshots, TheBoardScreenRunsRightToLeftInArabicAndLeftToRightInEnglish) {
    auto root = openHome();
    root->resize(1280, 800);

    for (const char* language : {"ar", "en"}) {
        uiLanguage().setValue(QString::fromLatin1(language));
        BoardScreenState* screen = openAndDraw(*root);
        ASSERT_NE(screen, nullptr);
        BoardTopBar* bar = screen->topBar();
        const int undoX = bar->undoButton()->mapTo(root.get(), QPoint(0, 0)).x();
        const int redoX = bar->redoButton()->mapTo(root.get(), QPoint(0, 0)).x();
        if (QByteArray(language) == "ar") {
            EXPECT_GT(undoX, redoX) << "in Arabic the bar starts at the right";
            EXPECT_EQ(bar->layoutDirection(), Qt::RightToLeft);
        } else {
            EXPECT_LT(undoX, redoX);
            EXPECT_EQ(bar->layoutDirection(), Qt::LeftToRight);
        }
        save(*screen, *root, language == QByteArray("ar") ? "board_screen_ar" : "board_screen_en");
        if (QByteArray(language) == "ar") {
            // The pages panel with a second page, for a person to look at.
            screen->togglePagesPanel();
            auto* pages = qobject_cast<PagesPanel*>(screen->pagesPanel()->content());
            ASSERT_NE(pages, nullptr);
            pages->newPageButton()->click();
            EXPECT_EQ(screen->controller().pageCount(), 2);
            EXPECT_EQ(bar->pageChip()->text(), QStringLiteral("2 / 2"));
            save(*screen, *root, "board_pages_ar");
            screen->togglePagesPanel();
        }
        bar->boardsButton()->click();
        ASSERT_TRUE(pumpUntil([&] { return root->screens().depth() == 1; }));
    }
    root.reset();
}

// The question a board that cannot be saved asks on leaving, for a person to look at.
TEST_F(Screenshots, TheFailedSaveQuestion) {
    auto root = openHome();
    root->resize(1280, 800);
    BoardScreenState* screen = openAndDraw(*root);
    ASSERT_NE(screen, nullptr);
    const QString file = root->cloudSync().boards.boardFile(screen->config().boardId);
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral(".tmp/blocker")));
    screen->topBar()->boardsButton()->click();
    QPushButton* leave = waitForButton(*root, translate(u"الخروج دون حفظ"));
    ASSERT_NE(leave, nullptr);
    save(*screen, *root, "board_save_failed_ar");
    leave->click();
    ASSERT_TRUE(pumpUntil([&] { return root->screens().depth() == 1; }));
    QDir(file + QStringLiteral(".tmp")).removeRecursively();
    root.reset();
}

}  // namespace
}  // namespace velnor
