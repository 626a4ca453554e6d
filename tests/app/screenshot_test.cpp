// Opens a board in the real main window, draws with the mouse and keeps a picture of the
// screen in each language. ctest runs it once offscreen and once under Xvfb.
#include "app/app_root_fixture.h"

#include "base/iso_time.h"
#include "base/translation.h"
#include "board_screen/add_menu.h"
#include "board_screen/board_screen.h"
#include "board_screen/board_view.h"
#include "board_screen/floating_panel.h"
#include "board_screen/pages_panel.h"
#include "board_screen/presentation_overlay.h"
#include "board_screen/selection_toolbar.h"
#include "board_screen/tool_bar.h"
#include "board_screen/top_bar.h"
#include "cloud/account_link_screen.h"
#include "cloud/cloud_status_chip.h"
#include "editor/board_canvas.h"
#include "editor/board_controller.h"
#include "library/board_grid.h"
#include "library/home_screen.h"
#include "support/run_sync.h"
#include "ui/language_scope.h"
#include "ui/screen_stack.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace velnor {
namespace {

// Shared steps for the picture tests: open a board and draw on it, then bring the screen to rest
// and save it. The loops over languages go back to the home page after each pass, because the next
// pass opens the board from there.
class Screenshots : public test::AppRootFixture {
protected:
    Screenshots() : AppRootFixture("-shots") {}
    void SetUp() override {
        AppRootFixture::SetUp();
        installLanguageScope();
    }
    // The interface language outlives a single test, and several tests end in English. It is put
    // back to Arabic before the base class takes the rest down, so the next test does not start in
    // a language left over from this one.
    void TearDown() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        AppRootFixture::TearDown();
    }

    // Opens the board from the home page, picks the pen from the tool bar and draws a wave.
    BoardScreen* openAndDraw(AppRoot& root) {
        // A null result is handed on so the caller can stop with its own assertion.
        BoardScreen* screen = openBoardFromHome(root);
        if (!screen) {
            return nullptr;
        }
        // Drawn once the canvas is laid out and the opened board fitted.
        EXPECT_TRUE(pumpUntil([screen] {
            // Until the canvas has a size there is no viewport to fit the board into, and mouse
            // positions would not land where the drawing expects them.
            const QSizeF view = screen->controller().paint().viewportSize;
            return view.width() > 0 && view.height() > 0;
        }));
        QApplication::processEvents();
        QAbstractButton* pen = nullptr;
        // The pen is found by its translated tool tip, so the language must be set before this is
        // called. The visibility check passes over hidden buttons with the same tip.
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
        // The count is compared with the one before, not with 1: a second call in the same test
        // opens the same board, which still holds the earlier wave.
        const auto before = screen->controller().currentPageStrokes().size();
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(300, 400));
        // Fifty-one moves of 12 px draw a sine wave around y = 400 with a height of 80 px. At x =
        // 396 the sine of 1.6 is almost 1, which gives y = 479.
        for (int x = 300; x <= 900; x += 12) {
            QTest::mouseMove(canvas, QPoint(x, 400 + int(80 * std::sin((x - 300) / 60.0))));
        }
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(900, 400));
        EXPECT_EQ(screen->controller().currentPageStrokes().size(), before + 1)
            << "the home opens the last board again";
        return screen;
    }

    // Waits for the screen to settle and then grabs it. The grab is checked on each run, but a
    // file is written only when VELNOR_TEST_ARTIFACTS names a folder.
    void save(BoardScreen& screen, QWidget& window, const char* name) {
        // The picture shows the screen at rest: panels placed, the tool discs faded.
        ToolBar* tools = screen.boardView()->toolBar();
        BoardTopBar* bar = screen.topBar();
        // A selected tool's disc must be fully opaque and the others fully clear. The values are
        // compared exactly, so a fade still on its way keeps the wait going. The top bar has
        // settled once its size equals its size hint.
        EXPECT_TRUE(QTest::qWaitFor(
            [tools, bar] {
                for (ToolButton* button : tools->quickButtons()) {
                    if (button->discOpacity() != (button->selected() ? 1.0 : 0.0)) {
                        return false;
                    }
                }
                return bar->size() == bar->sizeHint();
            },
            test::kHangGuardMs));
        QApplication::processEvents();
        const QString folder = qEnvironmentVariable("VELNOR_TEST_ARTIFACTS");
        const QImage shot = window.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            // The platform is part of the file name, so the offscreen run and the Xvfb run do not
            // overwrite each other's pictures in a shared folder.
            const QString platform = QGuiApplication::platformName();
            shot.save(QDir(folder).filePath(
                QStringLiteral("%1_%2.png").arg(QString::fromLatin1(name), platform)));
        }
    }
};

TEST_F(Screenshots, TheBoardScreenRunsRightToLeftInArabicAndLeftToRightInEnglish) {
    auto root = openHome();
    root->resize(1280, 800);

    // Arabic comes first and English opens the same board again, so what the first pass added to
    // it is still there in the second.
    for (const char* language : {"ar", "en"}) {
        uiLanguage().setValue(QString::fromLatin1(language));
        BoardScreen* screen = openAndDraw(*root);
        ASSERT_NE(screen, nullptr);
        BoardTopBar* bar = screen->topBar();
        // Both positions are mapped to the root widget, which gives them one common origin
        // whatever the layout direction does to the widgets between.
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
            // The new page also becomes the current one, which is why the chip reads "2 / 2". This
            // runs only in the Arabic pass; a second click in the English pass would make it three
            // pages.
            pages->newPageButton()->click();
            EXPECT_EQ(screen->controller().pageCount(), 2);
            EXPECT_EQ(bar->pageChip()->text(), QStringLiteral("2 / 2"));
            save(*screen, *root, "board_pages_ar");
            // Closes the panel again before the board is left.
            screen->togglePagesPanel();
        }
        bar->boardsButton()->click();
        // A depth of 1 means that only the home page is left on the stack, which the next pass
        // needs in order to open the board.
        ASSERT_TRUE(pumpUntil([&] { return root->screens().depth() == 1; }));
    }
    closeRoot(root);
}

// A selected picture with its floating tool bar, in both languages, for a person to look at.
TEST_F(Screenshots, ASelectedPictureWithItsToolBar) {
    auto root = openHome();
    root->resize(1280, 800);
    for (const char* language : {"ar", "en"}) {
        uiLanguage().setValue(QString::fromLatin1(language));
        BoardScreen* screen = openAndDraw(*root);
        ASSERT_NE(screen, nullptr);
        BoardController& controller = screen->controller();
        // The corner is chosen in screen pixels and converted, so the picture shows up at the same
        // place whatever zoom the board was fitted to.
        const QPointF corner = controller.screenToBoard(QPointF(480, 360));
        // Dividing by the zoom keeps the picture 240 px wide on screen: at a zoom of 0.5 the side
        // is 480 board units, which are drawn as 240 px. The height is 0.6 of that, 144 px.
        const double side = 240 / controller.paint().zoom;
        auto picture = std::make_shared<ImageElement>(
            QStringLiteral("shot_picture"), corner.x(), corner.y(), side, side * 0.6,
            QStringLiteral("missing.png"), QString(), 400, 240);
        controller.currentPageElements().append(picture);
        controller.setTool(BoardTool::lasso);
        // The picture's id goes into the second set and the first stays empty, so the wave drawn
        // before is not part of the selection.
        controller.setSelection({}, {picture->id});
        SelectionToolbar* bar = screen->boardView()->selectionToolbar();
        // No events are processed between the selection and this check, so the tool bar has to
        // appear within the setSelection call itself.
        ASSERT_TRUE(bar->isVisible());
        QStringList labels;
        for (QAbstractButton* button : bar->row()->findChildren<QAbstractButton*>()) {
            labels << button->text();
        }
        EXPECT_TRUE(labels.contains(translate(u"قفل")));
        save(*screen, *root,
             language == QByteArray("ar") ? "selection_toolbar_ar" : "selection_toolbar_en");
        // The next language opens the same board: without this picture.
        controller.clearSelectionAndNotify();
        // The selection was cleared first, so it does not name an element that is no longer on the
        // page.
        controller.currentPageElements().edit().removeAll(picture);
        screen->topBar()->boardsButton()->click();
        ASSERT_TRUE(pumpUntil([&] { return root->screens().depth() == 1; }));
    }
    closeRoot(root);
}

// What the screen shows at the four corners of a pop-up, just inside its bounding box.
std::vector<QColor> shownCorners(QWidget& popup) {
    QApplication::processEvents();
    const QRect box(popup.mapToGlobal(QPoint(0, 0)), popup.size());
    // Window 0 stands for the whole screen, so this reads what is really shown there. Grabbing the
    // widget itself would only render its own content and could not reveal what the display puts
    // behind a rounded corner.
    const QImage shot = popup.screen()
                            ->grabWindow(0, box.x(), box.y(), box.width(), box.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    // Mirrors the 1 used on the other side: in a 200 px wide picture the columns run from 0 to
    // 199, so 198 is one pixel in from the edge, just as 1 is.
    const int right = shot.width() - 2;
    const int bottom = shot.height() - 2;
    return {shot.pixelColor(1, 1), shot.pixelColor(right, 1), shot.pixelColor(1, bottom),
            shot.pixelColor(right, bottom)};
}

// The rounded pop-ups of the board screen have no black corners on the real screen: on an X
// server without a compositor (as under Xvfb) they are drawn square.
TEST_F(Screenshots, PopUpsShowNoBlackCorners) {
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
        GTEST_SKIP() << "the offscreen platform lays no window over another on a screen";
    }
    auto root = openHome();
    root->resize(1280, 800);
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        BoardScreen* screen = openAndDraw(*root);
        ASSERT_NE(screen, nullptr);
        ToolBar* tools = screen->boardView()->toolBar();
        auto* add = screen->findChild<AddButton*>();
        ASSERT_NE(add, nullptr);
        ASSERT_NE(tools->moreButton(), nullptr);
        // Each entry opens its menu and then returns it, so both kinds of pop-up go through the
        // same checks. The captured pointers belong to the board screen of this pass, so the list
        // is built anew for each language.
        const std::vector<std::pair<const char*, std::function<ToolBarMenu*()>>> popups{
            {"more tools",
             [tools] {
                 tools->moreButton()->click();
                 return tools->moreToolsMenu();
             }},
            {"add", [add] {
                 add->openMenu();
                 return add->menu();
             }}};
        for (const auto& [name, open] : popups) {
            SCOPED_TRACE(name);
            ToolBarMenu* menu = open();
            ASSERT_NE(menu, nullptr);
            // Before the window is exposed, the screen grab could still show what lies under the
            // menu.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
            // repaint() draws at once instead of queueing the work, so the content is there before
            // the corners are read.
            menu->repaint();
            for (const QColor& corner : shownCorners(*menu)) {
                // Lightness runs from 0 for black to 255 for white, so a black corner fails and a
                // light one passes. The colour's name is printed to show what was found.
                EXPECT_GT(corner.lightness(), 96) << qPrintable(corner.name());
            }
            // Closed before the next pop-up opens, so that it does not cover the area to be
            // grabbed.
            menu->close();
            QApplication::processEvents();
        }
        screen->topBar()->boardsButton()->click();
        ASSERT_TRUE(pumpUntil([&] { return root->screens().depth() == 1; }));
    }
    closeRoot(root);
}

// Declared here because the next test uses it ahead of its definition further down.
void keepPicture(QWidget& widget, const QString& name);

// A presented two-page board with its controls shown, in both languages, for a person to look
// at.
TEST_F(Screenshots, APresentedTwoPageBoardWithItsControls) {
    auto root = openHome();
    root->resize(1280, 800);
    for (const char* language : {"ar", "en"}) {
        uiLanguage().setValue(QString::fromLatin1(language));
        BoardScreen* screen = openAndDraw(*root);
        ASSERT_NE(screen, nullptr);
        BoardController& controller = screen->controller();
        // The second language opens the same board, which already has the page added in the first
        // pass.
        if (controller.pageCount() < 2) {
            controller.addPageAfterCurrent();
        }
        // Starting on the first of at least two pages leaves a page to go to, so the next button
        // checked below has a reason to show.
        controller.selectPage(0);
        screen->togglePresentation();
        ASSERT_TRUE(screen->presenting());
        QTest::mouseMove(screen->canvas(), QPoint(500, 420));
        // The button stays down until after the picture is taken, so the presentation is shown in
        // the middle of a drag. The moves end at x = 700 and y = 420 + 200 / 4 = 470, the point of
        // the later release.
        QTest::mousePress(screen->canvas(), Qt::LeftButton, {}, QPoint(500, 420));
        for (int x = 500; x <= 700; x += 20) {
            QTest::mouseMove(screen->canvas(), QPoint(x, 420 + (x - 500) / 4));
        }
        PresentationOverlay* overlay = screen->presentationOverlay();
        ASSERT_NE(overlay, nullptr);
        // The picture shows the controls at rest, the fades ended. They run on real timers,
        // so each poll shows them again: a loaded machine must not let them hide meanwhile.
        EXPECT_TRUE(QTest::qWaitFor(
            [screen, overlay] {
                screen->showPresentationControlsFor3s();
                screen->flashPageCounter();
                // Both fades have to be stopped in the same poll; one that has ended while the
                // other runs is not enough.
                return overlay->endBarFade()->state() == QAbstractAnimation::Stopped &&
                       overlay->pageCounterFade()->state() == QAbstractAnimation::Stopped;
            },
            test::kHangGuardMs));
        ASSERT_TRUE(screen->controlsShown());
        EXPECT_TRUE(overlay->nextButton()->isVisible());
        keepPicture(*root,
                    QStringLiteral("board_presenting_%1").arg(QString::fromLatin1(language)));
        // The drag is ended before the presentation is closed, so no mouse press is left open when
        // the board is left.
        QTest::mouseRelease(screen->canvas(), Qt::LeftButton, {}, QPoint(700, 470));
        screen->togglePresentation();
        screen->topBar()->boardsButton()->click();
        ASSERT_TRUE(pumpUntil([&] { return root->screens().depth() == 1; }));
    }
    closeRoot(root);
}

// The question a board that cannot be saved asks on leaving, for a person to look at.
TEST_F(Screenshots, TheFailedSaveQuestion) {
    auto root = openHome();
    root->resize(1280, 800);
    BoardScreen* screen = openAndDraw(*root);
    ASSERT_NE(screen, nullptr);
    const QString file = root->cloudSync().local().boards().boardFile(screen->config().boardId);
    // Puts a folder with something in it at the board file's path plus ".tmp". A file of that name
    // cannot be written while the folder is there, so saving on the way out fails and the question
    // appears.
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral(".tmp/blocker")));
    screen->topBar()->boardsButton()->click();
    // The text is looked up in the current language, so this finds the button only if the question
    // is shown in that language too.
    QPushButton* leave = waitForButton(*root, translate(u"الخروج دون حفظ"));
    ASSERT_NE(leave, nullptr);
    save(*screen, *root, "board_save_failed_ar");
    leave->click();
    // Leaving without saving must still reach the home page, although the board file could not be
    // written.
    ASSERT_TRUE(pumpUntil([&] { return root->screens().depth() == 1; }));
    // The blocking folder is removed before the window closes, so closing does not run into the
    // same failed save.
    QDir(file + QStringLiteral(".tmp")).removeRecursively();
    closeRoot(root);
}

// A thumbnail like the ones the board screen writes: a page with a few lines of ink.
QByteArray inkThumbnail(QColor ink, int seed) {
    QImage page(320, 200, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
    // The four lines lie 38 px apart, at y = 40, 78, 116 and 154 on a page 200 px high.
    for (int line = 0; line < 4; ++line) {
        QPainterPath path;
        const double y = 40 + line * 38;
        path.moveTo(30, y);
        // The remainder shortens a line by 0 to 119 px, depending on line and seed. With seed 49
        // the first line gives 1127 % 120 = 47 and ends by x = 243; the second gives 84 and ends
        // by x = 206. The seed shifts the wave as well, so two boards do not get the same ink.
        for (int x = 30; x <= 290 - (line * 37 + seed * 23) % 120; x += 6) {
            path.lineTo(x, y + 6 * std::sin((x + seed * 17 + line * 29) / 9.0));
        }
        p.drawPath(path);
    }
    // The painter has to finish with the image before the image is encoded.
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to take it from.
    page.save(&buffer, "PNG");
    return png;
}

// The library with a few boards in both languages, for a person to look at.
TEST_F(Screenshots, TheHomeScreenInArabicAndEnglish) {
    auto root = openHome();
    root->resize(1280, 800);
    CloudSyncService& sync = root->cloudSync();
    const std::int64_t now = systemClock().nowMicros();
    // An hour in microseconds is 3'600'000'000, more than a 32-bit int can hold, so the product is
    // computed as long long from the first factor on.
    const std::int64_t hour = 3600LL * 1000 * 1000;
    struct Board {
        const char* id;
        const char* title;
        const char* notebook;
        const char* section;
        std::int64_t age;
        int pages;
        // Colour of the thumbnail's ink. 0 means that no thumbnail is written, so the grid also
        // shows a board without one.
        QRgb ink;
    };
    const Board boards[] = {
        {"b1001", "معادلات الدرجة الثانية", "الرياضيات", "الجبر", 1 * hour, 3, 0xFF1565C0},
        {"b1002", "Lab notes: photosynthesis and the light reactions", "العلوم", "", 26 * hour, 1,
         0xFF2E7D32},
        {"b1003", "خريطة ذهنية للمشروع", "", "", 3 * 24 * hour, 2, 0xFFC62828},
        {"b1004", "المثلثات المتشابهة", "الرياضيات", "الهندسة", 9 * 24 * hour, 1, 0},
        {"b1005", "Weekly plan", "", "", 40 * 24 * hour, 1, 0xFF6A1B9A},
    };
    QJsonObject index;
    for (const Board& b : boards) {
        BoardDocument d;
        d.id = QString::fromUtf8(b.id);
        d.title = QString::fromUtf8(b.title);
        d.notebook = QString::fromUtf8(b.notebook);
        d.section = QString::fromUtf8(b.section);
        d.modifiedAt = now - b.age;
        // Starts at 1 because a new document is taken to bring its first page along: three pages
        // mean two appended here.
        for (int page = 1; page < b.pages; ++page) {
            d.pages.append(BoardPage{});
        }
        test::runSync(sync.local().boards().saveBoard(d));
        if (b.ink) {
            // The last character of the id serves as the seed: "b1001" ends in '1', whose code is
            // 49.
            test::runSync(sync.local().boards().writeThumbnail(
                d.id, inkThumbnail(QColor::fromRgba(b.ink), int(d.id.back().unicode()))));
        }
    }
    // Two of them were uploaded once; the first changed since.
    index.insert(
        QStringLiteral("b1001"),
        QJsonObject{{"provider", "google"}, {"boardModifiedAt", formatIsoUtc(now - 2 * hour)}});
    // b1002 was modified 26 hours ago and is recorded as uploaded in its present state. b1001 was
    // modified one hour ago but recorded with a time two hours back, so its upload is out of date.
    index.insert(QStringLiteral("b1002"),
                 QJsonObject{{"provider", "google"}, {"boardModifiedAt", formatIsoUtc(now)}});
    sync.cloudIndex().write(index);

    HomeScreen* home = root->homeScreen();
    ASSERT_NE(home, nullptr);
    for (const char* language : {"ar", "en"}) {
        uiLanguage().setValue(QString::fromLatin1(language));
        // Boards, thumbnails and the cloud index were written behind the home page's back, so the
        // library is read again before the grid is checked.
        test::runSync(home->state().refreshBoardLibrary());
        // Five boards are saved above and the grid is expected to hold one row more, so a board
        // added to the table changes this number too.
        ASSERT_EQ(home->grid()->gridModel().rowCount(), 6);
        QApplication::processEvents();
        const QString folder = qEnvironmentVariable("VELNOR_TEST_ARTIFACTS");
        const QImage shot = root->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            shot.save(QDir(folder).filePath(
                QStringLiteral("home_%1_%2.png")
                    .arg(QString::fromLatin1(language), QGuiApplication::platformName())));
        }
    }
    // A notebook chosen, in Arabic, with its sections.
    uiLanguage().setValue(QStringLiteral("ar"));
    // This notebook has two boards in different sections, so the picture shows more than one
    // section to choose from.
    home->state().chooseNotebook(QStringLiteral("الرياضيات"));
    QApplication::processEvents();
    const QString folder = qEnvironmentVariable("VELNOR_TEST_ARTIFACTS");
    if (!folder.isEmpty()) {
        root->grab().toImage().save(QDir(folder).filePath(
            QStringLiteral("home_notebook_ar_%1.png").arg(QGuiApplication::platformName())));
    }
    // Selection mode with one board chosen.
    home->state().chooseAllBoards();
    // b1002 belongs to another notebook, which is why the notebook choice is dropped first.
    home->state().enterSelectionMode(QStringLiteral("b1002"));
    // The header shrinks in two layout passes once the section row has gone.
    QApplication::processEvents();
    QApplication::processEvents();
    if (!folder.isEmpty()) {
        root->grab().toImage().save(QDir(folder).filePath(
            QStringLiteral("home_selecting_ar_%1.png").arg(QGuiApplication::platformName())));
    }
    home->state().exitSelectionMode();
    closeRoot(root);
}

// A picture of a window or a popup, named by what it shows and the platform.
void keepPicture(QWidget& widget, const QString& name) {
    // Delivers queued changes, such as new texts after a language switch, before the grab. Unlike
    // save(), this does not wait for animations, so a caller that needs them finished must wait
    // first.
    QApplication::processEvents();
    const QImage shot = widget.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    const QString folder = qEnvironmentVariable("VELNOR_TEST_ARTIFACTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        shot.save(QDir(folder).filePath(
            QStringLiteral("%1_%2.png").arg(name, QGuiApplication::platformName())));
    }
}

// A new user's account-link screen, then the home with its cloud chip once OneDrive is
// linked through the fake provider, for a person to look at.
TEST_F(Screenshots, TheAccountLinkScreenAndTheCloudChipInArabicAndEnglish) {
    // Provider and browser are declared before the root, whose configuration is built from them,
    // so they outlive it.
    test::FakeOAuthProvider provider;
    test::TestBrowser browser;
    // With a remembered sign-in the start would not stop at the account-link page, which this test
    // needs first.
    forgetSignIn();
    auto root = openAccountLink(fakeOneDriveConfig(provider, browser));
    root->resize(1280, 800);
    auto* link = qobject_cast<AccountLinkScreen*>(root->startGate().currentPageWidget());
    ASSERT_NE(link, nullptr);
    for (const char* language : {"ar", "en"}) {
        uiLanguage().setValue(QString::fromLatin1(language));
        keepPicture(*root, QStringLiteral("account_link_%1").arg(QString::fromLatin1(language)));
    }
    // A failed sign-in, in Arabic: the error in red and the guest hint.
    uiLanguage().setValue(QStringLiteral("ar"));
    // The error is set by hand, which shows the failed state without having to make a sign-in
    // fail. It is cleared again before the real click below.
    root->cloudService().lastError.setValue(QStringLiteral("انتهت مهلة تسجيل الدخول"));
    keepPicture(*root, QStringLiteral("account_link_failed_ar"));
    root->cloudService().lastError.setValue(std::nullopt);

    QPushButton* oneDrive = link->providerButton(QStringLiteral("microsoft"));
    // A mouse click needs a button that is laid out and really showing; an empty visible region
    // means it is not there yet.
    ASSERT_TRUE(pumpUntil([&] { return !oneDrive->visibleRegion().isEmpty(); }));
    QTest::mouseClick(oneDrive, Qt::LeftButton);
    // Three things have to be over: the switch to the home page, the loading of its library and
    // the first sync. A sync still running could overwrite the status set by hand below.
    ASSERT_TRUE(pumpUntil([&] {
        return root->homeScreen() && !root->homeScreen()->state().loading &&
               root->cloudService().status.value() != SyncStatus::syncing;
    }));
    // The fake provider serves no drive: the listing's failure is not what the pictures show.
    root->cloudService().lastError.setValue(std::nullopt);
    // Status and time are set directly, so the chip and its menu show a finished sync although the
    // fake provider cannot deliver one.
    root->cloudService().status.setValue(SyncStatus::synced);
    root->cloudService().setLastSyncedNow();
    CloudStatusChip* chip = root->homeScreen()->cloudChip();
    for (const char* language : {"ar", "en"}) {
        uiLanguage().setValue(QString::fromLatin1(language));
        keepPicture(*root, QStringLiteral("home_chip_%1").arg(QString::fromLatin1(language)));
        QMenu* menu = chip->accountMenu();
        // popup() returns at once, whereas exec() would hold the test in the menu's own event
        // loop. The menu is placed at the chip's lower edge.
        menu->popup(chip->mapToGlobal(QPoint(0, chip->height())));
        ASSERT_TRUE(pumpUntil([menu] { return menu->isVisible(); }));
        keepPicture(*menu, QStringLiteral("cloud_menu_%1").arg(QString::fromLatin1(language)));
        // Hidden before the language changes, so the next pass opens the menu afresh with its own
        // texts.
        menu->hide();
    }
    uiLanguage().setValue(QStringLiteral("ar"));
    closeRoot(root);
    // The sign-in made through the fake provider is dropped, so a later test does not start with a
    // linked account.
    forgetSignIn();
}

}  // namespace
}  // namespace velnor
