#include "platform/pdf_import_document.h"

#include "platform/pdf_document_cache.h"
#include "platform/pdf_raster.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "support/test_pdf.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace velnor {
namespace {

using test::runSync;

struct PdfImport : ::testing::Test {
    QTemporaryDir dir;
    QString path(const char* name) { return dir.filePath(QString::fromUtf8(name)); }
};

TEST(PdfPageImageSize, FitsTheWidthUnderTheHeightCapAndRefusesHostilePageSizes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        QSizeF points;
        double width;
        std::optional<QSize> expected;
    };
    const Case cases[] = {
        {"A4 portrait is held at 3400 high", {595, 842}, 2600, QSize(2403, 3400)},
        {"A4 landscape keeps its width", {842, 595}, 2600, QSize(2600, 1837)},
        {"thumbnail", {595, 842}, 360, QSize(360, 509)},
        {"zero width", {0, 842}, 2600, std::nullopt},
        {"negative height", {595, -1}, 2600, std::nullopt},
        {"NaN", {nan, 842}, 2600, std::nullopt},
        {"infinite", {595, inf}, 2600, std::nullopt},
        {"under a pixel wide", {1, 14400}, 2600, std::nullopt},
        {"under a pixel high", {14400, 1}, 360, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pdfPageImageSize(c.points, c.width), c.expected) << c.name;
    }
}

TEST_F(PdfImport, RendersWholePagesOnWhitePaperAndPngsAtTheImportSize) {
    const QString pdf = test::writePagedPdf(
        path("a4.pdf"), 2, QSizeF(595, 842), [](QPainter& painter, int page, QSizeF size) {
            if (page == 0) {
                painter.fillRect(QRectF(0, 0, size.width() / 2, size.height() / 2), Qt::red);
            }
        });
    std::optional<PdfImportDocument> document = openPdfImportDocument(pdf);
    ASSERT_TRUE(document);
    EXPECT_EQ(pdfImportPageCount(*document), 2);

    const auto page = runSync(renderPdfPageAsPng(*document, 0));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pixelWidth, 2403);
    EXPECT_EQ(page->pixelHeight, 3400);
    const QImage png = QImage::fromData(page->png, "PNG");
    ASSERT_EQ(png.size(), QSize(2403, 3400));
    EXPECT_EQ(png.pixel(100, 100), 0xFFFF0000u);
    EXPECT_EQ(png.pixel(2000, 3000), 0xFFFFFFFFu) << "unpainted page is opaque white";

    const auto thumbnail = runSync(renderPdfPageImage(*document, 1, kPdfThumbnailWidth));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), QSize(360, 509));
    EXPECT_EQ(thumbnail->pixel(10, 10), 0xFFFFFFFFu);

    EXPECT_FALSE(runSync(renderPdfPageImage(*document, -1, 360)));
    EXPECT_FALSE(runSync(renderPdfPageImage(*document, 2, 360)));

    closePdfImportDocument(*document);
    EXPECT_EQ(pdfImportPageCount(*document), 0);
    EXPECT_FALSE(runSync(renderPdfPageAsPng(*document, 0))) << "closed";
    closePdfImportDocument(*document);
}

TEST_F(PdfImport, RegionRastersOfAPageWithARedQuadrant) {
    const QString pdf = test::writePagedPdf(
        path("q.pdf"), 1, QSizeF(595, 842), [](QPainter& painter, int, QSizeF size) {
            painter.fillRect(QRectF(0, 0, size.width() / 2, size.height() / 2), Qt::red);
        });
    const auto quadrant =
        runSync(rasterizePdfRegion(0, pdf, 64, 64, QRectF(QPointF(0, 0), QPointF(0.5, 0.5))));
    const auto opposite =
        runSync(rasterizePdfRegion(0, pdf, 64, 64, QRectF(QPointF(0.5, 0.5), QPointF(1, 1))));
    pdfDocumentCache().close(pdf);
    ASSERT_TRUE(quadrant);
    ASSERT_TRUE(opposite);
    EXPECT_EQ(quadrant->pixel(32, 32), 0xFFFF0000u);
    EXPECT_EQ(quadrant->pixel(63, 63), 0xFFFF0000u);
    EXPECT_EQ(opposite->pixel(32, 32), 0xFFFFFFFFu) << "unpainted, opaque white";
}

TEST_F(PdfImport, LandscapeKeepsTheFullWidthAndHostilePagesRenderNothing) {
    const QString landscape = test::writePagedPdf(path("l.pdf"), 1, QSizeF(842, 595));
    auto document = openPdfImportDocument(landscape);
    ASSERT_TRUE(document);
    const auto page = runSync(renderPdfPageAsPng(*document, 0));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pixelWidth, 2600);
    EXPECT_EQ(page->pixelHeight, 1837);
    closePdfImportDocument(*document);

    const QString sliver = test::writePagedPdf(path("s.pdf"), 1, QSizeF(1, 14400));
    auto thin = openPdfImportDocument(sliver);
    ASSERT_TRUE(thin);
    EXPECT_FALSE(runSync(renderPdfPageAsPng(*thin, 0)));
    closePdfImportDocument(*thin);
}

TEST_F(PdfImport, FilesThatAreNoPdfDoNotOpen) {
    const QString pdf = test::writePagedPdf(path("whole.pdf"), 3, QSizeF(200, 200));
    const QByteArray bytes = test::readFile(pdf);
    ASSERT_FALSE(bytes.isEmpty());
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"junk", QByteArray("this is not a pdf at all")},
        {"truncated", bytes.left(bytes.size() / 3)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(openPdfImportDocument(test::writeFileForTest(path(c.name), c.bytes)))
            << c.name;
    }
    EXPECT_FALSE(openPdfImportDocument(path("missing.pdf")));
}

}  // namespace
}  // namespace velnor
