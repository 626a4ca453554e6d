#include "library/page_picker_sheet.h"

#include "base/translation.h"
#include "platform/pdf_document_cache.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_pdf.h"
#include "support/work_left.h"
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

class PagePicker : public ::testing::Test {
public:
    void SetUp() override {
        window_.resize(1000, 800);
        view_ = new QWidget(&window_);
        view_->resize(1000, 800);
        window_.show();
    }
    void TearDown() override {
        // A thumbnail of a closed picker may still be rendering from the document.
        test::finishPoolWork();
        if (document_) {
            closePdfImportDocument(*document_);
        }
    }
    QCoro::Task<std::optional<QList<int>>> open(int pages) {
        const QString pdf =
            test::writePagedPdf(dir_.filePath(QStringLiteral("p.pdf")), pages, QSizeF(60, 90));
        document_ = openPdfImportDocument(pdf);
        EXPECT_TRUE(document_);
        return pickPdfPages(view_, *document_, QStringLiteral("lecture.pdf"), qtTimerSource());
    }
    PagePickerSheet* sheet() { return window_.findChild<PagePickerSheet*>(); }
    // Lets queued thumbnails finish.
    void settle(PagePickerSheet* s) {
        EXPECT_TRUE(QTest::qWaitFor(
            [s] { return s->thumbnailsHeld() == s->thumbnailsStarted().size(); }, 60000));
    }

    QTemporaryDir dir_;
    QWidget window_;
    QWidget* view_ = nullptr;
    std::optional<PdfImportDocument> document_;
};

TEST_F(PagePicker, LaysOutTheSheetAndRendersOnlyTheCellsShownOnce) {
    auto running = open(300);
    PagePickerSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size(), QSize(900, 680)) << "90 % x 85 % of the window";
    ModalOverlay* overlay = ModalOverlay::of(s);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->outsideTap(), OutsideTap::staysOpen);
    EXPECT_EQ(s->fileNameLabel()->text(), QStringLiteral("lecture.pdf"));
    EXPECT_EQ(s->countLabel()->text(), QStringLiteral("300 صفحة"));
    EXPECT_EQ(s->closeButton()->toolTip(), QStringLiteral("إغلاق"));

    const QRect first = s->grid()->cellRect(0);
    const QRect second = s->grid()->cellRect(1);
    EXPECT_LE(first.width(), PagePickerGrid::kMaxCellWidth);
    EXPECT_EQ(second.left() - first.right() - 1, PagePickerGrid::kSpacing);
    EXPECT_NEAR(double(first.width()) / first.height(), 0.68, 0.01);

    settle(s);
    const int shown = int(s->thumbnailsStarted().size());
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 60) << "only the cells in view";
    EXPECT_TRUE(s->thumbnailReady(0));
    EXPECT_FALSE(s->thumbnailsStarted().contains(299));

    s->scrollArea()->verticalScrollBar()->setValue(s->scrollArea()->verticalScrollBar()->maximum());
    settle(s);
    EXPECT_TRUE(s->thumbnailsStarted().contains(299));
    EXPECT_FALSE(s->thumbnailsStarted().contains(150)) << "skipped past, never shown";
    const int afterScroll = int(s->thumbnailsStarted().size());
    s->scrollArea()->verticalScrollBar()->setValue(0);
    settle(s);
    EXPECT_EQ(int(s->thumbnailsStarted().size()), afterScroll) << "never twice";
    EXPECT_EQ(s->thumbnailsHeld(), afterScroll);

    s->cancelButton()->click();
    EXPECT_EQ(runSync(std::move(running)), std::nullopt);
}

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
    s->toggle(1);
    EXPECT_EQ(s->chosen(), (QList<int>{4, 8})) << "a second tap un-chooses";
    s->clearButton()->click();
    EXPECT_TRUE(s->chosen().isEmpty());
    EXPECT_FALSE(s->insertButton()->isEnabled());

    s->toggle(8);
    s->toggle(1);
    s->toggle(4);
    QPointer<PagePickerSheet> alive(s);
    s->insertButton()->click();
    EXPECT_EQ(runSync(std::move(running)), (QList<int>{1, 4, 8}));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive) << "the picker and its thumbnails go once closed";
}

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
        uiLanguage().setValue(QString::fromLatin1(row.language));
        auto running = open(row.pages);
        QPointer<PagePickerSheet> s(sheet());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->countLabel()->text(), QString::fromUtf16(row.text));
        s->closeButton()->click();
        EXPECT_EQ(runSync(std::move(running)), std::nullopt);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(s);
        pdfRenderPool().waitForDone();
        QCoreApplication::processEvents();
        closePdfImportDocument(*document_);
        document_.reset();
    }
    uiLanguage().setValue(QStringLiteral("ar"));
}

TEST_F(PagePicker, TheCloseButtonGivesNothingAndALateThumbnailIsDropped) {
    auto running = open(4);
    PagePickerSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    s->toggle(0);
    s->closeButton()->click();
    EXPECT_EQ(runSync(std::move(running)), std::nullopt);
    // Whatever was still rendering comes back to a picker that is gone.
    QPointer<PagePickerSheet> alive(s);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(alive);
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
    QSemaphore holding;
    pdfRenderPool().start([&] {
        holding.release();
        release.acquire();
    });
    holding.acquire();
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    auto* s = new PagePickerSheet(*document_, QStringLiteral("lecture.pdf"), timers, &window_);
    s->resize(700, 600);
    s->show();
    QApplication::processEvents();
    ASSERT_FALSE(s->thumbnailsStarted().isEmpty());
    ASSERT_FALSE(s->thumbnailReady(0));
    auto cell = [s] { return s->grid()->grab(s->grid()->cellRect(0)).toImage(); };
    const QImage first = cell();
    timers.advance(std::chrono::milliseconds(48));
    QApplication::processEvents();
    const QImage later = cell();
    timers.advance(std::chrono::milliseconds(400));
    QApplication::processEvents();
    const QImage latest = cell();
    EXPECT_NE(first, later) << "the arc moved";
    EXPECT_NE(later, latest);

    release.release();
    settle(s);
    QApplication::processEvents();
    EXPECT_EQ(timers.pending(), 0u) << "no frames once every thumbnail is back";
    delete s;
}

}  // namespace
}  // namespace velnor
