/*
 * Round-trips noisy images through encodePng and Qt's PNG reader, and generated rows through
 * deflateRows and zlib's uncompress, so that a separate decoder judges what was written. The
 * deflate test also lowers the limit of the process-wide thread pool for a second run and compares
 * the two outputs byte by byte. That limit is put back after each such run, because the next round
 * starts from it.
 */
#include "render/image_deflate.h"

#include <QThreadPool>

#include <random>

#include <gtest/gtest.h>
#include <zlib.h>

namespace velnor {
namespace {

// The same seed gives the same picture on every run. Columns 0 to 3 of each seven are flat and the
// other three random.
QImage noise(QSize size, QImage::Format format, unsigned seed) {
    std::mt19937 random(seed);
    QImage image(size, format);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Runs of one colour between the noise, as ink on paper has.
            const QRgb c = x % 7 < 4 ? qRgba(250, 246, 227, 255) : QRgb(random());
            // The random word has random alpha bits too, and an RGB32 pixel holds 0xFF there.
            image.setPixel(x, y, format == QImage::Format_RGB32 ? c | 0xFF000000 : c);
        }
    }
    return image;
}

// One band, a band and one row, several bands; opaque, straight and premultiplied alpha.
TEST(EncodePng, DecodesToTheSamePixels) {
    struct Case {
        QSize size;
        QImage::Format format;
    };
    const Case cases[] = {{{1, 1}, QImage::Format_RGB32},
                          {{64, 64}, QImage::Format_RGB32},
                          {{33, 65}, QImage::Format_ARGB32},
                          {{301, 200}, QImage::Format_ARGB32_Premultiplied},
                          {{17, 300}, QImage::Format_RGB32}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        // Random words are valid straight ARGB32 pixels but not premultiplied ones, whose colours
        // may not exceed their alpha. The noise is therefore made straight and converted
        // afterwards.
        QImage source = noise(
            c.size, c.format == QImage::Format_RGB32 ? c.format : QImage::Format_ARGB32, seed++);
        source = source.convertToFormat(c.format);
        const std::optional<QByteArray> png = encodePng(source);
        ASSERT_TRUE(png.has_value());
        const QImage back = QImage::fromData(*png, "PNG");
        ASSERT_EQ(back.size(), c.size);
        // PNG stores straight alpha, so a premultiplied source has to be converted back before its
        // pixels can be compared.
        const QImage::Format straight =
            source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        EXPECT_EQ(back.hasAlphaChannel(), source.hasAlphaChannel());
        EXPECT_TRUE(back.convertToFormat(straight) == source.convertToFormat(straight));
    }
    EXPECT_FALSE(encodePng(QImage()).has_value());
}

// The bands joined are one zlib stream that inflates to the rows, at every level, and the
// bytes are the same however many threads deflate them.
TEST(DeflateRows, InflatesToTheRowsAndIsTheSameOnAnyThreadCount) {
    const qsizetype rowSize = 301;
    // Each byte depends only on y and i, so rows may be filled in any order and from several
    // threads. For y = 1 and i = 6 it is (31 + 42) % 251 = 73.
    auto fill = [&](int y, uchar* out) {
        for (qsizetype i = 0; i < rowSize; ++i) {
            out[i] = uchar(i % 11 < 6 ? 0xFF : (y * 31 + i * 7) % 251);
        }
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    for (const int rows : {1, 64, 65, 300}) {
        for (const int level : {1, 3, 6, 9}) {
            SCOPED_TRACE(testing::Message() << rows << " rows, level " << level);
            QByteArray expected(rows * rowSize, Qt::Uninitialized);
            for (int y = 0; y < rows; ++y) {
                fill(y, reinterpret_cast<uchar*>(expected.data()) + y * rowSize);
            }
            const QByteArray deflated = deflateRows(rows, rowSize, fill, level);
            QByteArray inflated(expected.size(), Qt::Uninitialized);
            // Goes in as the room available and comes back as the length written. The room is
            // exactly the expected size, so a stream that holds more fails with Z_BUF_ERROR, and a
            // shorter one is caught by the size check below.
            uLongf size = uLongf(inflated.size());
            ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                                 reinterpret_cast<const Bytef*>(deflated.constData()),
                                 uLong(deflated.size())),
                      Z_OK);
            EXPECT_EQ(qsizetype(size), expected.size());
            EXPECT_TRUE(inflated == expected);

            pool->setMaxThreadCount(0);  // this thread alone
            const QByteArray onOne = deflateRows(rows, rowSize, fill, level);
            // Restored before the comparison, so a mismatch cannot leave the pool at zero for
            // later rounds.
            pool->setMaxThreadCount(threads);
            EXPECT_TRUE(onOne == deflated);
        }
    }
}

}  // namespace
}  // namespace velnor
