#include "platform/image_decode.h"

#include "support/png_bytes.h"
#include "support/resident_memory.h"
#include "support/run_sync.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QtEndian>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::pngChunk;

QByteArray encoded(QSize size, const char* format, QColor color = Qt::red) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A well-formed PNG whose header claims `width` × `height` RGBA pixels, with one row of data.
QByteArray pngClaiming(quint32 width, quint32 height) {
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8;  // bit depth
    header[9] = 6;  // RGBA
    const QByteArray zlib = qCompress(QByteArray(1 + 4 * 64, '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlib) +
           pngChunk("IEND", {});
}

TEST(ImageDecoders, DecodeAtTheTargetWidthWithTheHeightInProportion) {
    // decodeImageWidth gives exactly the width, up or down; decodeImageMaxWidth only shrinks.
    struct Case {
        const char* name;
        bool exact;
        QSize source;
        const char* format;
        int width;
        QSize expected;
    };
    const Case cases[] = {
        {"small pictures are scaled up", true, {100, 50}, "PNG", 2200, {2200, 1100}},
        {"shrunk", true, {3000, 1000}, "JPG", 800, {800, 267}},
        {"one pixel", true, {1, 1}, "PNG", 800, {800, 800}},
        {"never below one pixel high", true, {4000, 1}, "PNG", 800, {800, 1}},
        {"already that wide", true, {640, 480}, "PNG", 640, {640, 480}},
        {"wider than the limit", false, {3000, 1500}, "JPG", 1400, {1400, 700}},
        {"narrower than the limit", false, {3000, 1500}, "PNG", 3072, {3000, 1500}},
        {"exactly the limit", false, {1400, 10}, "PNG", 1400, {1400, 10}},
        {"limited, one pixel high", false, {5000, 1}, "PNG", 1400, {1400, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = encoded(c.source, c.format);
        QImage image;
        if (c.exact) {
            image = test::runSync(decodeImageWidth(bytes, c.width));
        } else {
            const DecodedImage decoded = test::runSync(decodeImageMaxWidth(bytes, c.width));
            EXPECT_EQ(decoded.sourceWidth, c.source.width());
            image = decoded.image;
        }
        EXPECT_EQ(image.size(), c.expected);
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        EXPECT_GT(middle.red(), 240);
        EXPECT_LT(middle.green(), 16);
    }
}

TEST(ImageDecoders, RefuseHostileAndDamagedBytesWithoutALargeAllocation) {
    ASSERT_GT(QImageReader::allocationLimit(), 0) << "the reader's limit stays on";
    const QByteArray jpeg = encoded({800, 600}, "JPG");
    QByteArray random(64 * 1024, '\0');
    QRandomGenerator generator(7);
    for (char& byte : random) {
        byte = char(generator.bounded(256));
    }
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"header claims 100000 x 100000", pngClaiming(100000, 100000)},
        {"truncated JPEG", jpeg.left(jpeg.size() / 3)},
        {"random bytes", random},
        {"empty", QByteArray()},
    };
    const qint64 before = test::peakResidentKiB();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(test::runSync(decodeImageMaxWidth(c.bytes, 3072)), ImageDecodeError);
        EXPECT_THROW(test::runSync(decodeImageMaxWidth(c.bytes, 1400)), ImageDecodeError);
        EXPECT_THROW(test::runSync(decodeImageWidth(c.bytes, 2200)), ImageDecodeError);
    }
    EXPECT_LT(test::peakResidentKiB() - before, 64 * 1024) << "no decode reached a large buffer";
}

TEST(ImageDecoders, RefuseATargetPastTheAllocationLimitBeforeDecoding) {
    // 108 x 2000 read at 2200 wide would be 2200 x 40741 (358 MB): the reader's limit covers
    // the decode of the small source, not the scaling.
    const QByteArray tall = encoded({108, 2000}, "PNG");
    const QByteArray tiny = encoded({10, 100}, "PNG");
    const qint64 before = test::peakResidentKiB();
    EXPECT_THROW(test::runSync(decodeImageWidth(tall, 2200)), ImageDecodeError);
    EXPECT_THROW(test::runSync(decodeImageWidth(tiny, 12000)), ImageDecodeError);
    EXPECT_LT(test::peakResidentKiB() - before, 64 * 1024);
    // The same pictures at sizes within the limit decode.
    EXPECT_EQ(test::runSync(decodeImageWidth(tall, 540)).size(), QSize(540, 10000));
    EXPECT_EQ(test::runSync(decodeImageMaxWidth(tall, 3072)).image.size(), QSize(108, 2000));
    EXPECT_THROW(test::runSync(decodeImageWidth(tiny, 0)), ImageDecodeError);
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

TEST(ImageDecoders, APictureToCropMayPassTheDefaultLimitUpToTheRaisedBound) {
    // 6000 x 6000 is 144 MB of pixels, past the reader's default 128 MB.
    const QByteArray jpeg = encoded({6000, 6000}, "JPG", Qt::darkGreen);
    const int limitMb = QImageReader::allocationLimit();
    EXPECT_THROW(test::runSync(decodeImageMaxWidth(jpeg, 6000)), ImageDecodeError);
    const DecodedImage decoded = test::runSync(decodeImageMaxWidthRaisedLimit(jpeg, 6000));
    EXPECT_EQ(decoded.image.size(), QSize(6000, 6000));
    EXPECT_EQ(decoded.sourceWidth, 6000);
    EXPECT_EQ(QImageReader::allocationLimit(), limitMb) << "the default is back";
    // 6000 x 50000 would need 1.2 GB: past the bound, refused before any decoding.
    EXPECT_THROW(test::runSync(decodeImageMaxWidthRaisedLimit(pngClaiming(6000, 50000), 6000)),
                 ImageDecodeError);
    EXPECT_EQ(QImageReader::allocationLimit(), limitMb);
}

TEST(ImageDecoders, WithinTheLimitTakeTheWidestWidthTheLimitAllows) {
    // A 10 x 10000 strip at 2200 wide would ask for 2200 x 2200000 (19 GB). The limit is set
    // low enough that the widest pictures it allows are quick to decode.
    const struct Restore {
        int mb;
        ~Restore() { QImageReader::setAllocationLimit(mb); }
    } restore{QImageReader::allocationLimit()};
    const int limitMb = 64;
    QImageReader::setAllocationLimit(limitMb);
    const double limit = double(limitMb) * 1024 * 1024;
    struct Case {
        const char* name;
        QSize source;
        QSize expected;  // empty: only bounded by the limit, checked below
    };
    const Case cases[] = {
        {"small square scaled up", {50, 50}, {2200, 2200}},
        {"large picture scaled down", {2400, 1200}, {2200, 1100}},
        {"narrow tall strip", {10, 10000}, {}},
        {"photo strip 540 x 10000", {540, 10000}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image =
            test::runSync(decodeImageWidthWithinLimit(encoded(c.source, "PNG"), 2200));
        ASSERT_FALSE(image.isNull());
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(image.size(), c.expected);
            continue;
        }
        EXPECT_LE(double(image.width()) * image.height() * 4, limit);
        // Widest: one pixel wider would pass the limit; the aspect is kept.
        const double wider = image.width() + 1;
        EXPECT_GT(wider * std::round(c.source.height() * wider / c.source.width()) * 4, limit);
        EXPECT_NEAR(double(image.height()) / image.width(),
                    double(c.source.height()) / c.source.width(), 0.01);
    }
    // A picture too tall even at one pixel wide, and bytes that are no picture, still fail.
    QImageReader::setAllocationLimit(1);
    EXPECT_THROW(test::runSync(decodeImageWidthWithinLimit(encoded({1, 300000}, "PNG"), 2200)),
                 ImageDecodeError);
    QImageReader::setAllocationLimit(limitMb);
    EXPECT_THROW(test::runSync(decodeImageWidthWithinLimit(QByteArray("nope"), 2200)),
                 ImageDecodeError);
}

}  // namespace
}  // namespace velnor
