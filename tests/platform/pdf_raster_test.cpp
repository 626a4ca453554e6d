#include "platform/pdf_raster.h"

#include "platform/pdf_document_cache.h"
#include "support/run_sync.h"
#include "support/test_pdf.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velnor {
namespace {

struct PdfRaster : ::testing::Test {
    QTemporaryDir dir;
    QString pdf = test::writeTestPdf(dir.filePath(QStringLiteral("page.pdf")));
    ~PdfRaster() override { pdfDocumentCache().close(pdf); }

    std::optional<QImage> raster(int page, int height, int width, QRectF region,
                                 const QString& path = {}) {
        return test::runSync(
            rasterizePdfRegion(page, path.isEmpty() ? pdf : path, height, width, region));
    }
};

QRectF ltrb(double l, double t, double r, double b) {
    return QRectF(QPointF(l, t), QPointF(r, b));
}

TEST_F(PdfRaster, RendersExactlyTheRegionAtTheAskedSizeOverWhitePaper) {
    // The left half at 400 x 400 px: the page as if 800 x 400, so the square is 80..120.
    const auto left = raster(0, 400, 400, ltrb(0, 0, 0.5, 1));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->size(), QSize(400, 400));
    EXPECT_EQ(left->pixel(100, 100), 0xFF0000FFu) << "the square";
    EXPECT_EQ(left->pixel(300, 300), 0xFFFFFFFFu) << "unpainted page is white, not clear";
    EXPECT_EQ(left->pixel(399, 399), 0xFFFFFFFFu);
    // A window off the origin: (0.05, 0.1)..(0.15, 0.3) is the square exactly.
    const auto square = raster(0, 50, 50, ltrb(0.05, 0.1, 0.15, 0.3));
    ASSERT_TRUE(square);
    EXPECT_EQ(square->pixel(25, 25), 0xFF0000FFu);
    const auto right = raster(0, 20, 20, ltrb(0.6, 0.2, 0.9, 0.8));
    ASSERT_TRUE(right);
    EXPECT_EQ(right->pixel(10, 10), 0xFFFF0000u);
}

TEST_F(PdfRaster, GivesNothingForRegionsAndPagesItCannotRender) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        int page;
        int height, width;
        QRectF region;
    };
    const Case cases[] = {
        {"zero width", 0, 100, 100, ltrb(0.3, 0, 0.3, 1)},
        {"zero height", 0, 100, 100, ltrb(0, 0.5, 1, 0.5)},
        {"right before left", 0, 100, 100, ltrb(0.6, 0, 0.2, 1)},
        {"not a number", 0, 100, 100, ltrb(nan, 0, 1, 1)},
        {"infinite", 0, 100, 100, ltrb(0, 0, inf, 1)},
        // A huge element seen up close: the whole page would pass int sizes.
        {"tiny region", 0, 2200, 2200, ltrb(0.5, 0.5, 0.5 + 1e-9, 0.5 + 1e-9)},
        {"no pixels", 0, 0, 100, ltrb(0, 0, 1, 1)},
        {"page before the first", -1, 100, 100, ltrb(0, 0, 1, 1)},
        {"page past the last", 1, 100, 100, ltrb(0, 0, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(raster(c.page, c.height, c.width, c.region));
    }
    const QString missing = dir.filePath(QStringLiteral("missing.pdf"));
    EXPECT_FALSE(raster(0, 10, 10, ltrb(0, 0, 1, 1), missing));
    EXPECT_TRUE(raster(0, 10, 10, ltrb(0, 0, 1, 1))) << "the good request still renders";
}

TEST_F(PdfRaster, ARegionReachingThePageCornerIsPaintedToItsLastColumnAndRow) {
    // The right half is red to the page's edges; widths that do and do not divide the page.
    for (const int width : {16, 101, 200, 413, 585, 997, 1999}) {
        SCOPED_TRACE(width);
        const auto edge = raster(0, 64, width, ltrb(0.75, 0.5, 1, 1));
        ASSERT_TRUE(edge);
        ASSERT_EQ(edge->size(), QSize(width, 64));
        for (const int x : {0, width - 3, width - 2, width - 1}) {
            EXPECT_EQ(edge->pixel(x, 32), 0xFFFF0000u) << "column " << x;
        }
        for (const int y : {61, 62, 63}) {
            EXPECT_EQ(edge->pixel(width / 2, y), 0xFFFF0000u) << "row " << y;
        }
    }
}

TEST_F(PdfRaster, PageSizesInPoints) {
    EXPECT_EQ(pdfPageSize(pdf, 0), QSizeF(400, 200));
    EXPECT_FALSE(pdfPageSize(pdf, 1));
    EXPECT_FALSE(pdfPageSize(pdf, -1));
    EXPECT_FALSE(pdfPageSize(dir.filePath(QStringLiteral("missing.pdf")), 0));
}

TEST_F(PdfRaster, ClosingTheDocumentDropsARenderStillQueued) {
    ASSERT_TRUE(raster(0, 10, 10, ltrb(0, 0, 1, 1)));  // open and cached
    // Holds the PDF worker so the render waits in its queue.
    QSemaphore started, gate;
    pdfRenderPool().start([&] {
        started.release();
        gate.acquire();
    });
    started.acquire();
    QCoro::Task<std::optional<QImage>> pending =
        rasterizePdfRegion(0, pdf, 100, 100, ltrb(0, 0, 1, 1));
    pdfDocumentCache().close(pdf);
    EXPECT_FALSE(pdfDocumentCache().isOpen(pdf));
    gate.release();
    EXPECT_FALSE(test::runSync(std::move(pending))) << "the raster is dropped";
    EXPECT_TRUE(raster(0, 10, 10, ltrb(0, 0, 1, 1))) << "opened afresh on the next request";
}

TEST_F(PdfRaster, ClosingTheDocumentUnderARunningRenderWaitsAndDropsIt) {
    ASSERT_TRUE(raster(0, 10, 10, ltrb(0, 0, 1, 1)));
    QCoro::Task<std::optional<QImage>> running =
        rasterizePdfRegion(0, pdf, 4000, 4000, ltrb(0, 0, 0.5, 1));
    test::runUntil([] { return pdfRenderPool().activeThreadCount() > 0; });
    pdfDocumentCache().close(pdf);  // returns once the render under way is over
    EXPECT_FALSE(test::runSync(std::move(running)));
}

}  // namespace
}  // namespace velnor
