// The board menu's export on the real board screen offscreen, over the real stores; the
// save dialog is the test's.
#include "board_screen/board_export_action.h"

#include "base/translation.h"
#include "board_screen/board_screen_fixture.h"
#include "library/error_log_capture.h"
#include "ui/export_progress.h"
#include "ui/modal_overlay.h"

#include <QDir>
#include <QFileInfo>
#include <QPdfDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::runSync;

// The id is built from the start's x alone, so lines that start at the same x share an id. The
// three strokes storeBoard writes all start at 0 and are all "s0".
StrokePtr line(QPointF from, QPointF to) {
    return test::line(QStringLiteral("s%1").arg(from.x()), from, to, 10);
}

class ExportActionTest : public BoardScreenTest {
public:
    // Gives the board three pages: the document's own strokes are the first, at index 0, and
    // `pages` holds the two others. Their strokes are 200, 400 and 1000 units wide, so the width
    // of an exported image tells which page was drawn.
    void storeBoard(const QString& id) {
        BoardDocument document;
        document.id = id;
        document.title = QStringLiteral("Lesson");
        document.modifiedAt = clock_.nowMicros();
        document.strokes = {line({0, 0}, {200, 100})};
        document.pages = {BoardPage{{line({0, 0}, {400, 100})}, {}},
                          BoardPage{{line({0, 0}, {1000, 500})}, {}}};
        document.page = 0;
        runSync(local_.boards().saveBoard(document));
    }
    // `answer` is read when the export asks, not when the dialog is made, so a test can change it
    // between two exports. An empty `answer` stands for a cancelled dialog. Each call adds
    // "title|suggested name" to `asked`, which also shows whether the dialog was reached.
    SaveFileDialog dialog() {
        return [this](QWidget*, QString title,
                      QString suggested) -> QCoro::Task<std::optional<QString>> {
            asked << title + u'|' + suggested;
            std::optional<QString> answer = this->answer;
            co_return answer;
        };
    }

    QTemporaryDir files_;
    std::optional<QString> answer;
    QStringList asked;
};

TEST_F(ExportActionTest, APngIsThePageShownWithItsUnsavedChanges) {
    const QString id = QStringLiteral("b_export_png");
    storeBoard(id);
    BoardScreen* screen = open(id);
    // Pages count from 0, so 2 is the third page, the one 1000 units wide.
    screen->controller().selectPage(2);
    pump();
    answer = files_.filePath(QStringLiteral("shown.png"));
    runSync(exportCurrentBoard(*screen, false, dialog()));
    EXPECT_EQ(snack(), translate(u"تم تصدير الصورة"));
    EXPECT_EQ(asked, QStringList{QStringLiteral("تصدير صورة|Lesson.png")});
    const QSize shown = QImage(*answer, "PNG").size();
    EXPECT_GT(shown.width(), 2000) << "page 3 (1000 units wide), not the stored page 1";

    // A stroke below the page's content, not yet saved: the export saves it first.
    penStroke(screen, {200, 760}, {800, 790});
    // Without this check an autosave could already have stored the stroke, and the next export
    // would prove nothing about saving first.
    ASSERT_FALSE(screen->session().saved.value());
    runSync(exportCurrentBoard(*screen, false, dialog()));
    const QSize after = QImage(*answer, "PNG").size();
    // The new stroke spans x 200 to 800, inside the page's 0 to 1000, so the width holds. It
    // reaches down to y 790, past the old content's 500, so the height grows.
    EXPECT_EQ(after.width(), shown.width());
    EXPECT_GT(after.height(), shown.height());
    EXPECT_TRUE(screen->session().saved.value());
    closeBoard();
}

TEST_F(ExportActionTest, APdfOfAllPagesAndAFailedSaveExportsNothing) {
    const QString id = QStringLiteral("b_export_pdf");
    storeBoard(id);
    BoardScreen* screen = open(id);
    answer = files_.filePath(QStringLiteral("all.pdf"));
    runSync(exportCurrentBoard(*screen, true, dialog()));
    EXPECT_EQ(snack(), translate(u"تم تصدير ملف PDF"));
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(*answer), QPdfDocument::Error::None);
    EXPECT_EQ(pdf.pageCount(), 3);
    EXPECT_EQ(shownDialog(), nullptr);
    // Lets go of the file before its bytes are read back and it is offered as the target of a
    // second export.
    pdf.close();

    // Every save fails now: nothing is exported, the old file stays.
    const QByteArray before = test::readFile(*answer);
    // A folder with something in it now takes the board file's name plus ".tmp", which the save
    // needs for itself.
    ASSERT_TRUE(QDir().mkpath(local_.boards().boardFile(id) + QStringLiteral(".tmp/blocker")));
    penStroke(screen, {100, 300}, {300, 400});
    asked.clear();
    runSync(exportCurrentBoard(*screen, true, dialog()));
    EXPECT_EQ(snack(), translate(u"تعذر حفظ اللوحة. تبقى مفتوحة حتى لا تضيع تعديلاتك."));
    // The dialog was not asked, so the failed save stops the export before a file is chosen.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(test::readFile(*answer), before);
    // Saving has to work again before the board closes, as the stroke is still unsaved.
    ASSERT_TRUE(QDir(local_.boards().boardFile(id) + QStringLiteral(".tmp")).removeRecursively());
    closeBoard();
}

TEST_F(ExportActionTest, AFailedWriteShowsItsFailureAndNoSuccess) {
    const QString id = QStringLiteral("b_export_fail");
    storeBoard(id);
    BoardScreen* screen = open(id);
    // Nothing creates the folder "missing", so the write fails with ENOENT, whose text is looked
    // for in the log below.
    answer = files_.filePath(QStringLiteral("missing/out.png"));
    {
        // The user reads the program's words; the path and the system's reason are logged.
        test::ErrorLogCapture log;
        runSync(exportCurrentBoard(*screen, false, dialog()));
        EXPECT_EQ(snack(), QStringLiteral("تعذر حفظ الملف"));
        EXPECT_TRUE(test::isOwnWording(snack())) << snack().toStdString();
        EXPECT_TRUE(log.text().contains(*answer)) << log.text().toStdString();
        EXPECT_TRUE(log.text().contains(QString::fromLocal8Bit(std::strerror(ENOENT))))
            << log.text().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(*answer + QStringLiteral(".tmp")));

    // Cancelled: nothing new is said.
    answer.reset();
    const QString said = snack();
    runSync(exportCurrentBoard(*screen, false, dialog()));
    EXPECT_EQ(snack(), said);
    closeBoard();
}

TEST_F(ExportActionTest, TheProgressCardIsModalAndCountsPages) {
    const QString id = QStringLiteral("b_export_card");
    storeBoard(id);
    BoardScreen* screen = open(id);
    {
        // The inner scope ends the modal's life at its closing brace. The check after it then
        // shows that destroying the modal also takes its card off the screen.
        ExportProgressModal progress(screen);
        progress.update(1, 3);
        pump();
        ASSERT_NE(progress.card(), nullptr);
        ModalOverlay* overlay = ModalOverlay::of(progress.card());
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->outsideTap(), OutsideTap::staysOpen);
        EXPECT_EQ(progress.card()->countText(), trArgs(u"{0} من {1}", 1, 3));
        progress.update(2, 3);
        EXPECT_EQ(progress.card()->barValue(), 2);
        EXPECT_EQ(progress.card()->barMaximum(), 3);
    }
    pump();
    EXPECT_EQ(shownDialog(), nullptr);
    closeBoard();
}

}  // namespace
}  // namespace velnor
