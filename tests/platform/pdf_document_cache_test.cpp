#include "platform/pdf_document_cache.h"

#include "support/test_env.h"

#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velnor {
namespace {

QString makePdf(const QString& path, int pages) {
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0) {
            writer.newPage();
        }
        painter.drawText(100, 100, QStringLiteral("page %1").arg(i + 1));
    }
    return path;
}

TEST(PdfDocumentCache, KeepsOneOpenDocumentPerPathUntilClosed) {
    QTemporaryDir dir;
    const QString path = makePdf(dir.filePath(QStringLiteral("a.pdf")), 3);
    PdfDocumentCache cache;

    const auto first = cache.open(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pageCount(), 3);
    EXPECT_EQ(cache.open(path), first);
    EXPECT_TRUE(cache.isOpen(path));

    cache.close(path);
    EXPECT_FALSE(cache.isOpen(path));
    EXPECT_EQ(first->pageCount(), 0) << "a closed document shows no pages";
    EXPECT_NE(cache.open(path), first) << "opened afresh";
    cache.close(dir.filePath(QStringLiteral("never-opened.pdf")));
}

TEST(PdfDocumentCache, AFileThatIsNoPdfIsNotKept) {
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.pdf"));
    test::writeFile(junk, "not a pdf at all");
    PdfDocumentCache cache;
    EXPECT_EQ(cache.open(junk), nullptr);
    EXPECT_FALSE(cache.isOpen(junk));
    EXPECT_EQ(cache.open(dir.filePath(QStringLiteral("missing.pdf"))), nullptr);
}

}  // namespace
}  // namespace velnor
