/*
 * Drives the PDF page picker in a real window, mostly through pickPdfPages, which shows the sheet
 * in a modal overlay and answers through a coroutine task. A test opens a document, finds the
 * sheet under the window while the task is pending, taps cells or presses buttons, then awaits the
 * answer: the page indices, or nullopt when dismissed. Thumbnails render on a pool from the open
 * document and return through the event loop, so the document is closed only once that work has
 * ended. The interface language is shared between tests, and those that change it set Arabic again
 * at the end.
 */
#include "library/page_picker_sheet.h"

#include "base/translation.h"
#include "platform/pdf_document_cache.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_pdf.h"
#include "support/test_pictures.h"
#include "support/work_left.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::runSync;

// Holds one window and at most one open document at a time. A test that opens several pickers in
// turn must end each with closeAndRelease before opening the next.
class PagePicker : public ::testing::Test {
public:
    void SetUp() override {
        window_.resize(1000, 800);
        view_ = new QWidget(&window_);
        // No layout ties the view to the window, so it is sized by hand; a test that resizes the
        // window has to resize the view too.
        view_->resize(1000, 800);
        window_.show();
    }
    void TearDown() override {
        // A thumbnail of a closed picker may still be rendering from the document.
        test::finishPoolWork();
        // Empty when the test opened nothing or closeAndRelease has already closed the document.
        if (document_) {
            closePdfImportDocument(*document_);
        }
    }
    // Returns the picker's task unfinished: the coroutine runs at once up to its wait for the
    // user, so sheet() finds the sheet straight after this call. The caller keeps the task and
    // awaits it after pressing a button.
    QCoro::Task<std::optional<QList<int>>> open(int pages) {
        const QString pdf =
            test::writePagedPdf(dir_.filePath(QStringLiteral("p.pdf")), pages, QSizeF(60, 90));
        document_ = openPdfImportDocument(pdf);
        EXPECT_TRUE(document_);
        return pickPdfPages(view_, *document_, QStringLiteral("lecture.pdf"), qtTimerSource());
    }
    // Searches the whole tree under the window, so it reaches a sheet inside the overlay too; null
    // when there is none.
    PagePickerSheet* sheet() { return window_.findChild<PagePickerSheet*>(); }
    // Closes the picker with `button` (no answer), lets what still renders finish and closes
    // the document, so that the next picker starts afresh.
    void closeAndRelease(QPointer<PagePickerSheet> s, QAbstractButton* button,
                         QCoro::Task<std::optional<QList<int>>> running) {
        button->click();
        EXPECT_EQ(runSync(std::move(running)), std::nullopt);
        // processEvents does not carry out deferred deletes, so they are sent explicitly; the null
        // receiver means those of every object. Without this the sheet would still exist at the
        // next check.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(s);
        // The order matters: the pool stops reading the document, then the results it posted are
        // delivered, and only then is the document closed.
        pdfRenderPool().waitForDone();
        QCoreApplication::processEvents();
        closePdfImportDocument(*document_);
        // TearDown closes whatever is held here, so emptying it prevents a second close of the
        // same document.
        document_.reset();
    }
    // Lets queued thumbnails finish.
    void settle(PagePickerSheet* s) {
        // Started and held counts are equal when no thumbnail is in flight. The wait runs the
        // event loop, which the finished images need to get back to the sheet, and gives up after
        // 60 seconds.
        EXPECT_TRUE(QTest::qWaitFor(
            [s] { return s->thumbnailsHeld() == s->thumbnailsStarted().size(); }, 60000));
    }

    QTemporaryDir dir_;
    QWidget window_;
    // Owned by window_ as its child, so nothing here deletes it.
    QWidget* view_ = nullptr;
    std::optional<PdfImportDocument> document_;
};

TEST_F(PagePicker, LaysOutTheSheetAndRendersOnlyTheCellsShownOnce) {
    auto running = open(300);
    PagePickerSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    ModalOverlay* overlay = ModalOverlay::of(s);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->panel()->size(), QSize(900, 680)) << "90 % x 85 % of the window";
    EXPECT_EQ(overlay->outsideTap(), OutsideTap::staysOpen);
    EXPECT_EQ(s->fileNameLabel()->text(), QStringLiteral("lecture.pdf"));
    EXPECT_EQ(s->countLabel()->text(), QStringLiteral("300 صفحة"));
    EXPECT_EQ(s->closeButton()->toolTip(), QStringLiteral("إغلاق"));

    const QRect first = s->grid()->cellRect(0);
    const QRect second = s->grid()->cellRect(1);
    EXPECT_LE(first.width(), PagePickerGrid::kMaxCellWidth);
    // QRect::right() is left + width - 1, hence the extra 1: cells 100 wide at x 0 and 110 give
    // 110 - 99 - 1 = 10. In a right-to-left grid the second cell lies left of the first, so the
    // operands swap.
    const int gap = second.left() > first.left() ? second.left() - first.right() - 1
                                                 : first.left() - second.right() - 1;
    EXPECT_EQ(gap, PagePickerGrid::kSpacing);
    EXPECT_NEAR(double(first.width()) / first.height(), 0.68, 0.01);

    settle(s);
    // Counted after settling, so that the number is final for this scroll position.
    const int shown = int(s->thumbnailsStarted().size());
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 60) << "only the cells in view";
    EXPECT_TRUE(s->thumbnailReady(0));
    EXPECT_FALSE(s->thumbnailsStarted().contains(299));

    // Setting the value jumps to the end in one step, so the middle rows never come into view.
    // Index 299 is the last of the 300 pages.
    s->scrollArea()->verticalScrollBar()->setValue(s->scrollArea()->verticalScrollBar()->maximum());
    settle(s);
    EXPECT_TRUE(s->thumbnailsStarted().contains(299));
    EXPECT_FALSE(s->thumbnailsStarted().contains(150)) << "skipped past, never shown";
    const int afterScroll = int(s->thumbnailsStarted().size());
    // The first cells show again here; an unchanged count means their thumbnails were kept while
    // out of view rather than rendered anew.
    s->scrollArea()->verticalScrollBar()->setValue(0);
    settle(s);
    EXPECT_EQ(int(s->thumbnailsStarted().size()), afterScroll) << "never twice";
    EXPECT_EQ(s->thumbnailsHeld(), afterScroll);

    s->cancelButton()->click();
    EXPECT_EQ(runSync(std::move(running)), std::nullopt);
}

// Six rounds, two languages by three window sizes, each with its own opened document and picker
// over the same PDF file.
TEST_F(PagePicker, EveryPageLiesInsideTheSheetAndIsChosenByATapAtEachWindowSize) {
    installLanguageScope();
    const QString pdf =
        test::writePagedPdf(dir_.filePath(QStringLiteral("p36.pdf")), 36, QSizeF(60, 90));
    const QColor amber = QColor::fromRgba(PagePickerGrid::kChosenBorder);
    for (const char* language : {"ar", "en"}) {
        uiLanguage().setValue(QString::fromLatin1(language));
        for (const QSize size : {QSize(1024, 600), QSize(1280, 800), QSize(1920, 1080)}) {
            SCOPED_TRACE(testing::Message() << language << " " << size.width());
            window_.resize(size);
            view_->resize(size);
            document_ = openPdfImportDocument(pdf);
            ASSERT_TRUE(document_);
            auto running =
                pickPdfPages(view_, *document_, QStringLiteral("lecture.pdf"), qtTimerSource());
            QPointer<PagePickerSheet> s(sheet());
            ASSERT_NE(s, nullptr);
            QApplication::processEvents();
            const QRect panel = ModalOverlay::of(s)->panel()->geometry();
            // A pixel of slack covers rounding: 1024 * 0.9 is 921.6.
            EXPECT_NEAR(panel.width(), size.width() * 0.9, 1);
            EXPECT_NEAR(panel.height(), size.height() * 0.85, 1);
            const QRect box = test::placeIn(window_, *s);
            EXPECT_TRUE(panel.contains(box));
            for (QWidget* part : {static_cast<QWidget*>(s->fileNameLabel()),
                                  static_cast<QWidget*>(s->closeButton()),
                                  static_cast<QWidget*>(s->insertButton())}) {
                EXPECT_TRUE(box.contains(test::placeIn(window_, *part)))
                    << part->metaObject()->className();
            }
            // Taken once before the loop, since scrolling moves the grid behind the viewport and
            // not the viewport itself.
            const QRect viewport = test::placeIn(window_, *s->scrollArea()->viewport());
            EXPECT_TRUE(box.contains(viewport));

            // Each cell scrolled into view whole and chosen by a tap where it shows.
            for (int page = 0; page < s->pageCount(); ++page) {
                const QRect cell = s->grid()->cellRect(page);
                // The margin is counted from the cell's centre, so half the height plus one brings
                // the whole cell into view: a cell 101 high asks for 51 pixels above and below its
                // middle.
                s->scrollArea()->ensureVisible(cell.center().x(), cell.center().y(), 0,
                                               cell.height() / 2 + 1);
                // Mapped after the scroll, which shifts the grid's place in the window.
                const QRect shown(s->grid()->mapTo(&window_, cell.topLeft()), cell.size());
                ASSERT_TRUE(viewport.contains(shown))
                    << "page " << page + 1 << " at " << QDebug::toString(shown).toStdString()
                    << " in " << QDebug::toString(viewport).toStdString();
                // mouseClick hands the event straight to the grid even where another widget covers
                // it, so this check is what shows that a real tap would reach the cell.
                ASSERT_EQ(window_.childAt(shown.center()), s->grid()) << "page " << page + 1;
                QTest::mouseClick(s->grid(), Qt::LeftButton, {}, cell.center());
            }
            EXPECT_EQ(s->chosen().size(), 36);
            EXPECT_EQ(s->footerLabel()->text(), trArgs(u"الصفحات المحددة: {0}", 36));

            // Drawn: the last cell's amber frame where the cell shows, and the title and the
            // close button's glyph.
            const QImage drawn = test::drawnImage(window_);
            // The loop above ended on this cell, so it is both chosen and still scrolled into
            // view.
            const QRect last = s->grid()->cellRect(35);
            const QRect lastShown(s->grid()->mapTo(&window_, last.topLeft()), last.size());
            int amberPixels = 0;
            // One row of pixels through the cell's middle crosses the left and right sides of the
            // frame. Each pixel within 24 of amber in all three channels adds 1, the bool counting
            // as a number.
            for (int x = lastShown.left(); x <= lastShown.right(); ++x) {
                const QColor c = drawn.pixelColor(x, lastShown.center().y());
                amberPixels += qAbs(c.red() - amber.red()) < 24 &&
                               qAbs(c.green() - amber.green()) < 24 &&
                               qAbs(c.blue() - amber.blue()) < 24;
            }
            EXPECT_GE(amberPixels, 2) << "both sides of the frame";
            const QColor sheetColour = s->palette().window().color();
            for (QWidget* part : {static_cast<QWidget*>(s->fileNameLabel()),
                                  static_cast<QWidget*>(s->closeButton())}) {
                EXPECT_FALSE(
                    test::inkBounds(drawn, sheetColour, test::placeIn(window_, *part)).isNull())
                    << part->metaObject()->className();
            }
            // The first page stands where a line starts: at the right in Arabic.
            s->scrollArea()->verticalScrollBar()->setValue(0);
            const QRect first(s->grid()->mapTo(&window_, s->grid()->cellRect(0).topLeft()),
                              s->grid()->cellRect(0).size());
            // The comparison is true only for "ar", so one line checks both directions: right half
            // in Arabic, left half in English.
            EXPECT_EQ(first.center().x() > viewport.center().x(), language[0] == 'a');
            test::keepPicture(window_, QStringLiteral("page-picker-%1-%2")
                                           .arg(QString::fromLatin1(language))
                                           .arg(size.width()));

            // Cancel is pressed with all 36 pages chosen, so the helper's nullopt check also shows
            // that cancelling discards a choice.
            closeAndRelease(s, s->cancelButton(), std::move(running));
        }
    }
    uiLanguage().setValue(QStringLiteral("ar"));
}

// Pages are chosen as 8, 1, 4, so an ascending answer cannot come from the order of the taps.
TEST_F(PagePicker, ChoosingClearingAndInsertingGiveTheIndicesAscending) {
    auto running = open(12);
    PagePickerSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->footerLabel()->text(), QStringLiteral("اضغط على الصفحة لتحديدها"));
    EXPECT_FALSE(s->clearButton()->isEnabled());
    EXPECT_FALSE(s->insertButton()->isEnabled());

    for (int page : {8, 1, 4}) {
        QTest::mouseClick(s->grid(), Qt::LeftButton, {}, s->grid()->cellRect(page).center());
    }
    EXPECT_EQ(s->footerLabel()->text(), QStringLiteral("الصفحات المحددة: 3"));
    EXPECT_TRUE(s->insertButton()->isEnabled());
    // Does what a tap on the cell does: 1 is already chosen from the clicks above, so it is taken
    // out and 4 and 8 stay.
    s->toggle(1);
    EXPECT_EQ(s->chosen(), (QList<int>{4, 8})) << "a second tap un-chooses";
    s->clearButton()->click();
    EXPECT_TRUE(s->chosen().isEmpty());
    EXPECT_FALSE(s->insertButton()->isEnabled());

    s->toggle(8);
    s->toggle(1);
    s->toggle(4);
    // Turns null when the sheet is destroyed, which the plain pointer s cannot show.
    QPointer<PagePickerSheet> alive(s);
    s->insertButton()->click();
    EXPECT_EQ(runSync(std::move(running)), (QList<int>{1, 4, 8}));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive) << "the picker and its thumbnails go once closed";
}

// Arabic words the count differently for one, two, three to ten, and eleven, so the rows take a
// number from each; English needs only singular and plural.
TEST_F(PagePicker, TheCountOfPagesTakesTheFormOfItsNumberInBothLanguages) {
    const struct {
        int pages;
        const char* language;
        const char16_t* text;
    } rows[] = {
        {1, "ar", u"صفحة واحدة"}, {2, "ar", u"صفحتان"}, {5, "ar", u"5 صفحات"},
        {11, "ar", u"11 صفحة"},   {1, "en", u"1 page"}, {2, "en", u"2 pages"},
        {5, "en", u"5 pages"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pages);
        // Set before the picker opens, so the sheet is built in the row's language.
        uiLanguage().setValue(QString::fromLatin1(row.language));
        auto running = open(row.pages);
        QPointer<PagePickerSheet> s(sheet());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->countLabel()->text(), QString::fromUtf16(row.text));
        closeAndRelease(s, s->closeButton(), std::move(running));
    }
    uiLanguage().setValue(QStringLiteral("ar"));
}

TEST_F(PagePicker, TheCloseButtonGivesNothingAndALateThumbnailIsDropped) {
    auto running = open(4);
    PagePickerSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    // With a page chosen, a nullopt answer shows that closing drops the choice and does not insert
    // it.
    s->toggle(0);
    s->closeButton()->click();
    EXPECT_EQ(runSync(std::move(running)), std::nullopt);
    // Whatever was still rendering comes back to a picker that is gone.
    QPointer<PagePickerSheet> alive(s);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(alive);
    // Renders still under way finish only after the sheet is gone, and processEvents then delivers
    // their results. Nothing is asserted afterwards: the test passes if that delivery touches no
    // deleted sheet.
    pdfRenderPool().waitForDone();
    QCoreApplication::processEvents();
}

TEST_F(PagePicker, TheSpinnerOfACellStillRenderingTurns) {
    const QString pdf =
        test::writePagedPdf(dir_.filePath(QStringLiteral("p.pdf")), 3, QSizeF(60, 90));
    document_ = openPdfImportDocument(pdf);
    ASSERT_TRUE(document_);
    // The PDF worker held busy: no thumbnail comes back meanwhile.
    QSemaphore release;
    // Tells the test that the blocking task has really started; release, above, is what later lets
    // it end.
    QSemaphore holding;
    pdfRenderPool().start([&] {
        holding.release();
        release.acquire();
    });
    holding.acquire();
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    // Built without pickPdfPages or an overlay, so that the manual timers drive its animation and
    // time moves only through advance().
    auto* s = new PagePickerSheet(*document_, QStringLiteral("lecture.pdf"), timers, &window_);
    s->resize(700, 600);
    s->show();
    QApplication::processEvents();
    ASSERT_FALSE(s->thumbnailsStarted().isEmpty());
    ASSERT_FALSE(s->thumbnailReady(0));
    // Grabs only the first cell, so a change elsewhere in the grid cannot make two pictures
    // differ.
    auto cell = [s] { return s->grid()->grab(s->grid()->cellRect(0)).toImage(); };
    const QImage first = cell();
    // Two steps, 48 ms and then 400 ms more, each compared with the picture before it: the spinner
    // must keep turning, not move just once.
    timers.advance(std::chrono::milliseconds(48));
    QApplication::processEvents();
    const QImage later = cell();
    timers.advance(std::chrono::milliseconds(400));
    QApplication::processEvents();
    const QImage latest = cell();
    EXPECT_NE(first, later) << "the arc moved";
    EXPECT_NE(later, latest);

    // Frees the worker so that the queued thumbnails render; settle would otherwise wait in vain.
    release.release();
    settle(s);
    QApplication::processEvents();
    EXPECT_EQ(timers.pending(), 0u) << "no frames once every thumbnail is back";
    // The sheet uses timers, a local that ends with this test, while its parent window_ lives
    // longer, so it is deleted here by hand.
    delete s;
}

}  // namespace
}  // namespace velnor
