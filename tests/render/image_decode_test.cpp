/*
 * Encodes solid-colour pictures in memory, decodes them to a requested width and checks the
 * resulting size and middle pixel; bytes without a whole picture, or a width of zero, must throw
 * ImageDecodeError.
 */
#include "render/image_decode.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace velnor {
namespace {

QByteArray encoded(QSize size, const char* format, QColor color = Qt::red) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

TEST(DecodeImageWidth, GivesExactlyTheWidthWithTheHeightInProportionUpOrDown) {
    struct Case {
        QSize source;
        const char* format;
        int width;
        QSize expected;
    };
    // Heights are rounded to the nearest pixel: 1000 × 800 / 3000 = 266.7 gives 267, while 1 × 800
    // / 4000 = 0.2 would round to 0.
    const Case cases[] = {
        {{100, 50}, "PNG", 2200, {2200, 1100}},  // small pictures are scaled up
        {{3000, 1000}, "JPG", 800, {800, 267}}, {{1, 1}, "PNG", 800, {800, 800}},
        {{4000, 1}, "PNG", 800, {800, 1}},  // never below one pixel high
        {{640, 480}, "PNG", 640, {640, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.width());
        const QImage image = decodeImageWidth(encoded(c.source, c.format), c.width);
        EXPECT_EQ(image.size(), c.expected);
        // The colour is checked by bounds, since JPEG does not keep it exactly.
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        EXPECT_GT(middle.red(), 240);
        EXPECT_LT(middle.green(), 16);
    }
}

TEST(DecodeImageWidth, RefusesBytesThatAreNoPicture) {
    const QByteArray png = encoded({10, 10}, "PNG");
    // Half a PNG still starts with the PNG signature, so recognising the format is not enough.
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("not a picture at all"), png.left(png.size() / 2)}) {
        EXPECT_THROW(decodeImageWidth(bytes, 800), ImageDecodeError);
    }
    EXPECT_THROW(decodeImageWidth(png, 0), ImageDecodeError);
}

}  // namespace
}  // namespace velnor
