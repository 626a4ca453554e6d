/*
 * Runs the whole PDF import against a real board session, with the page picker replaced by a
 * coroutine that returns a prepared answer. importPdfPages reads the file, asks the picker,
 * renders the chosen pages and places them on the board, while the fixture records what the picker
 * received and each progress text. The tests then compare the board, the asset folder, the snack
 * bar and the undo depth. The clock is set by hand, since its microseconds become part of the
 * asset names.
 */
#include "library/pdf_import.h"

#include "support/board_session_rig.h"
#include "support/shown_modal.h"

#include "editor/board_controller.h"
#include "model/undo_commands.h"
#include "platform/pdf_document_cache.h"
#include "platform/secure_storage.h"
#include "store/asset_store.h"
#include "store/board_cipher.h"
#include "store/board_session.h"
#include "store/board_store.h"
#include "support/editor_fixture.h"
#include "support/held_workers.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "support/test_pdf.h"
#include "support/undo_kinds.h"
#include "ui/modal_overlay.h"
#include "ui/snack_bar_host.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::runSync;

// Microseconds. Index 1 of a PDF imported at this moment is stored as pdf_1760000000000000_2.png,
// beside the source pdf_1760000000000000.pdf.
constexpr std::int64_t kPdfStamp = 1'760'000'000'000'000;

// The session, clock, view and controller come from the rig; the fields below hold what the last
// run of the picker saw, and they carry over between runs unless a test resets them.
class PdfImportFlow : public ::testing::Test, public test::BoardSessionRig {
public:
    PdfImportFlow() : BoardSessionRig("-pdf-import") {}
    void SetUp() override {
        clock_.setMicros(kPdfStamp);
        openSession();
    }
    void TearDown() override { closeSession(); }

    // Runs the import with a picker that answers `answer` (after `duringPicker`).
    void run(const QString& path, std::optional<QList<int>> answer,
             std::function<void()> duringPicker = {}) {
        PdfImportServices services{clock_, timers_, {}, {}};
        // Takes the place of the picker dialog. It records its arguments first, then runs the hook
        // while the import is still waiting, and answers last, so a hook can change the view in
        // the middle of an import.
        services.pickPages = [this, answer, duringPicker](
                                 QWidget*, PdfImportDocument document,
                                 QString name) -> QCoro::Task<std::optional<QList<int>>> {
            // Keeps the document handle beyond the import, so a test can later ask for its page
            // count; 0 then means the import closed it.
            picked_ = document;
            pickerName_ = name;
            pickerPages_ = pdfImportPageCount(document);
            progressWhilePicking_ = progressOpen();
            if (duringPicker) {
                duringPicker();
            }
            co_return answer;
        };
        services.progressShown = [this](const QString& text) { progress_ << text; };
        // Blocks until the import has ended, so the checks after run() see its final state.
        runSync(importPdfPages(view_, session_, path, QStringLiteral("notes.pdf"), services));
    }
    bool progressOpen() { return test::shownInModal<PdfImportProgress>(window_) != nullptr; }
    QString snack() {
        const auto& current = snacks_->messages().current();
        return current ? *current : QString();
    }
    // Both the stored source PDF and the page images begin with pdf_, so an empty list means the
    // import left neither behind.
    QStringList pdfAssets() {
        return QDir(assets_.assetsDir()).entryList({QStringLiteral("pdf_*")}, QDir::Files);
    }
    QString tenPages() {
        return test::writePagedPdf(data_.filePath(QStringLiteral("ten.pdf")), 10, QSizeF(200, 300),
                                   [](QPainter& painter, int page, QSizeF) {
                                       painter.drawText(QPointF(20, 40), QString::number(page));
                                   });
    }
    QString file(const char* name, const QByteArray& bytes) {
        return test::writeFileForTest(data_.filePath(QString::fromUtf8(name)), bytes);
    }

    std::optional<PdfImportDocument> picked_;
    QString pickerName_;
    // -1 means the picker was never called; it differs from 0, the count of a closed document.
    int pickerPages_ = -1;
    // Starts as true so that an expectation of false holds only if the picker ran and found no
    // progress dialog.
    bool progressWhilePicking_ = true;
    QStringList progress_;
};

TEST_F(PdfImportFlow, ChosenPagesLandInAscendingOrderAsOneStepWithTheWholePdfStoredPlain) {
    const QString pdf = tenPages();
    const int undoBefore = controller_.undoDepth();
    // Indices count from 0 and come unsorted. They are placed as 1, 4, 8 and named to the user as
    // pages 2, 5 and 9.
    run(pdf, QList<int>{4, 1, 8});

    EXPECT_EQ(pickerName_, QStringLiteral("notes.pdf"));
    EXPECT_EQ(pickerPages_, 10);
    EXPECT_FALSE(progressWhilePicking_) << "the progress dialog hides for the picker";
    EXPECT_EQ(progress_, (QStringList{"جارٍ قراءة الملف", "جارٍ قراءة الملف",
                                      "جارٍ تجهيز الصفحة 2 (1 من 3)", "جارٍ تجهيز الصفحة 5 (2 من 3)",
                                      "جارٍ تجهيز الصفحة 9 (3 من 3)", "جارٍ الإدراج في السبورة"}));
    EXPECT_FALSE(progressOpen());
    EXPECT_EQ(snack(), QString());

    const QString stamp = QString::number(kPdfStamp);
    const QString pdfAsset = QStringLiteral("pdf_") + stamp + QStringLiteral(".pdf");
    const QByteArray source = test::readFile(pdf);
    ASSERT_FALSE(source.isEmpty());
    // Read from the folder directly and not through the asset store, so the comparison is with the
    // bytes as they lie on disk.
    const QByteArray stored = test::readFile(QDir(assets_.assetsDir()).filePath(pdfAsset));
    ASSERT_FALSE(stored.isEmpty()) << "stored plain under its own name";
    EXPECT_EQ(stored, source);

    const auto& elements = controller_.currentPageElements();
    ASSERT_EQ(elements.size(), 3);
    const int pages[] = {1, 4, 8};
    for (int k = 0; k < 3; ++k) {
        const auto* image = dynamic_cast<const ImageElement*>(elements.at(k).get());
        ASSERT_NE(image, nullptr);
        const QString n = QString::number(pages[k] + 1);
        EXPECT_EQ(image->pdfPage, std::optional<int>(pages[k]));
        EXPECT_EQ(image->pdfAsset, std::optional<QString>(pdfAsset));
        EXPECT_EQ(image->label, QStringLiteral("notes.pdf - ") + n);
        EXPECT_EQ(image->assetName,
                  QStringLiteral("pdf_") + stamp + u'_' + n + QStringLiteral(".png"));
        // The width follows from the page's shape: 200 / 300 * 3400 = 2266.7, rounded to 2267.
        EXPECT_EQ(image->pixelWidth, 2267) << "200 x 300 pt held at 3400 px high";
        EXPECT_EQ(image->pixelHeight, 3400);
        const auto png = runSync(assets_.readAsset(image->assetName));
        ASSERT_TRUE(png);
        EXPECT_EQ(QImage::fromData(*png, "PNG").size(), QSize(2267, 3400));
    }
    ASSERT_EQ(controller_.undoDepth(), undoBefore + 1) << "one undo step";
    ASSERT_TRUE(picked_);
    // picked_ is the handle saved by the picker, so a count of 0 shows that the import closed the
    // document.
    EXPECT_EQ(pdfImportPageCount(*picked_), 0) << "closed";
}

TEST_F(PdfImportFlow, RefusalsAndEndsWithoutAChoiceLeaveNoAssetAndCloseTheDocument) {
    const QString pdf = tenPages();
    struct Case {
        const char* name;
        std::optional<QList<int>> answer;
        bool hideView;
    };
    const Case cases[] = {
        {"cancel", std::nullopt, false},
        {"empty choice", QList<int>{}, false},
        {"view gone during the picker", QList<int>{0}, true},
    };
    for (const Case& c : cases) {
        // The last case hides the view, so each round shows it again; the reset below makes the
        // later check on picked_ prove that this round's picker ran.
        view_->show();
        picked_.reset();
        run(pdf, c.answer, [&] {
            if (c.hideView) {
                view_->hide();
            }
        });
        EXPECT_EQ(pdfAssets(), QStringList()) << c.name;
        EXPECT_TRUE(controller_.currentPageElements().isEmpty()) << c.name;
        ASSERT_TRUE(picked_) << c.name;
        EXPECT_EQ(pdfImportPageCount(*picked_), 0) << c.name;
        EXPECT_FALSE(progressOpen()) << c.name;
        EXPECT_EQ(snack(), QString()) << c.name;
    }
}

TEST_F(PdfImportFlow, OversizedTooLongAndBrokenFilesGiveOneMessageAndNothingElse) {
    const QString limit = data_.filePath(QStringLiteral("limit.pdf"));
    const QString over = data_.filePath(QStringLiteral("over.pdf"));
    // resize() sets the length without writing any content, so files at and just above the limit
    // are cheap to make. Neither is a real PDF, so the one at the limit passes the size test and
    // then fails as invalid.
    for (const auto& [path, size] :
         {std::pair{limit, kPdfImportMaxBytes}, std::pair{over, kPdfImportMaxBytes + 1}}) {
        QFile sparse(path);
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(size));
    }
    const QString pages501 =
        test::writePagedPdf(data_.filePath(QStringLiteral("long.pdf")), 501, QSizeF(50, 50));
    const QString whole = tenPages();
    const QByteArray bytes = test::readFile(whole);
    ASSERT_FALSE(bytes.isEmpty());

    struct Case {
        const char* name;
        QString path;
        QString message;
        bool progressShown;
    };
    const Case cases[] = {
        {"one byte over", over, "تعذر إدراج الملف: الملف كبير جداً", false},
        {"exactly the limit passes the size test", limit, "تعذر إدراج الملف: الملف غير صالح", true},
        {"501 pages", pages501, "تعذر إدراج الملف: عدد صفحات الملف كبير جداً", true},
        {"truncated", file("cut.pdf", bytes.left(bytes.size() / 2)),
         "تعذر إدراج الملف: الملف غير صالح", true},
        {"junk", file("junk.pdf", "not a pdf"), "تعذر إدراج الملف: الملف غير صالح", true},
    };
    // The fixture is shared by the cases, so progress, message and page count are cleared first;
    // otherwise a case could pass on what the previous one left.
    for (const Case& c : cases) {
        progress_.clear();
        snacks_->messages().hideCurrent();
        pickerPages_ = -1;
        // The answer would be a valid choice, so an empty asset folder is due to the refusal and
        // not to the picker.
        run(c.path, QList<int>{0});
        EXPECT_EQ(snack(), c.message) << c.name;
        // Only the oversized file is refused before any progress text appears; the others are
        // found out while being read.
        EXPECT_EQ(!progress_.isEmpty(), c.progressShown) << c.name;
        EXPECT_EQ(pickerPages_, -1) << c.name << ": no picker";
        EXPECT_FALSE(progressOpen()) << c.name;
        EXPECT_EQ(pdfAssets(), QStringList()) << c.name;
    }
}

TEST_F(PdfImportFlow, PagesThatDoNotRenderAreSkippedAndNoneRenderingPlacesNothing) {
    const QString pdf = tenPages();
    // The PDF has indices 0 to 9, so 40 cannot render. It is dropped without a message and page 3
    // is still placed.
    run(pdf, QList<int>{3, 40});
    ASSERT_EQ(controller_.currentPageElements().size(), 1);
    EXPECT_EQ(
        dynamic_cast<const ImageElement*>(controller_.currentPageElements().first().get())->pdfPage,
        std::optional<int>(3));

    // One microsecond later gives the second import its own asset names, so its PDF can be told
    // apart from the first one's.
    clock_.setMicros(kPdfStamp + 1);
    run(pdf, QList<int>{40, 41});
    EXPECT_EQ(controller_.currentPageElements().size(), 1) << "nothing more placed";
    EXPECT_TRUE(pdfAssets().contains(QStringLiteral("pdf_") + QString::number(kPdfStamp + 1) +
                                     QStringLiteral(".pdf")))
        << "the PDF waits for the sweep";
    EXPECT_EQ(snack(), QString());
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

// Calls importPdfPages directly, since run() would block until the import ends and this test has
// to look at it halfway.
TEST_F(PdfImportFlow, TheUiThreadKeepsRunningWhileAPageRenders) {
    const QString pdf = tenPages();
    // The PDF worker is held, so the first page stays in its render for as long as the test
    // needs: the UI thread must keep turning meanwhile.
    auto pdfWorker = std::make_unique<test::HeldWorkers>(&pdfRenderPool());
    PdfImportServices services{clock_, timers_, {}, {}};
    services.pickPages = [](QWidget*, PdfImportDocument,
                            QString) -> QCoro::Task<std::optional<QList<int>>> {
        co_return QList<int>{0, 1, 2};
    };
    services.progressShown = [this](const QString& text) { progress_ << text; };
    QCoro::Task<> import =
        importPdfPages(view_, session_, pdf, QStringLiteral("notes.pdf"), services);
    const QString firstPage = QStringLiteral("جارٍ تجهيز الصفحة 1 (1 من 3)");
    // Runs the event loop until the import reports its first page, which is as far as it gets
    // while the worker is held.
    test::runUntil([&] { return progress_.contains(firstPage); });

    // An event-loop turn counter, not a clock: zero-interval timers fire once per turn.
    int turns = 0;
    QTimer ticking;
    ticking.setInterval(0);
    QObject::connect(&ticking, &QTimer::timeout, [&turns] { ++turns; });
    ticking.start();
    // Twenty turns can pass only if the UI thread is not waiting for the render; a blocked thread
    // would never fire the timer.
    test::runUntil([&] { return turns >= 20; });
    EXPECT_EQ(progress_.last(), firstPage) << "still rendering the first page";
    EXPECT_TRUE(progressOpen());
    EXPECT_TRUE(controller_.currentPageElements().isEmpty());

    // Letting the worker go has to come before the wait below, as the import cannot finish while
    // its render is held.
    pdfWorker.reset();
    runSync(std::move(import));
    ticking.stop();
    EXPECT_EQ(controller_.currentPageElements().size(), 3);
    EXPECT_FALSE(progressOpen());
}

}  // namespace
}  // namespace velnor
