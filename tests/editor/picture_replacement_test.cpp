// A picture element's picture replaced, with real JPEG and PNG codecs on the thread pool.

#include "editor/board_picture_edits.h"
#include "editor/board_pictures.h"
#include "editor/jpeg_encoding.h"
#include "model/elements.h"
#include "render/geometry.h"
#include "support/editor_fixture.h"
#include "support/run_sync.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

namespace velnor {
namespace {

// Every picture here is 16 × 8. At four bytes a pixel a row is 64 bytes with no padding, so the
// image's memory can be passed on as one tight buffer of 512 bytes.
QImage filled(QColor colour, QImage::Format format = QImage::Format_RGBA8888) {
    QImage image(16, 8, format);
    image.fill(colour);
    return image;
}

QByteArray encodedAs(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A JPEG stream starts with the marker FF D8, so this judges the content and not the asset's name.
bool isJpeg(const QByteArray& bytes) {
    return bytes.startsWith("\xFF\xD8");
}

QColor decodedCentre(const QByteArray& bytes) {
    const QImage image = QImage::fromData(bytes);
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// The frame, rotation of 30, pixel size and equation source all differ from what a replacement
// leaves behind, so a field that was not updated shows. The page number 3 is set only together
// with a PDF asset.
std::shared_ptr<ImageElement> pictureToReplace(const QString& asset,
                                               std::optional<QString> pdf = {}) {
    return std::make_shared<ImageElement>(QStringLiteral("el_1"), 10, 20, 100, 50, asset,
                                          QStringLiteral("old label"), 200, 100, false, 30, pdf,
                                          pdf ? std::optional<int>(3) : std::nullopt,
                                          std::optional<QString>(QStringLiteral("x^2")));
}

struct PictureReplacement : test::EditorOnManualTime, ::testing::Test {
    // Replaces el_1 and answers the new asset's bytes, or nothing when refused.
    std::optional<QByteArray> replace(const QImage& image, QRectF bounds = {5, 6, 70, 35}) {
        const auto* element =
            dynamic_cast<const ImageElement*>(controller_.currentPageElements().value(0).get());
        // Works on a copy, as the page's element may be swapped during the replacement. On an
        // empty page value(0) is a null pointer, and a made-up el_1 stands for an element that has
        // since been deleted.
        const ImageElement copy =
            element ? *element : *pictureToReplace(QStringLiteral("gone.png"));
        if (!test::runSync(controller_.pictureEdits().replaceImagePicture(copy, image, bounds))) {
            return std::nullopt;
        }
        // Looked up again, since a successful replacement gives the element a new asset name, and
        // that name is the key to the new bytes.
        const auto* now =
            dynamic_cast<const ImageElement*>(controller_.currentPageElements().value(0).get());
        return controller_.pictures().cache().assetBytes.value(now->assetName);
    }
};

TEST(JpegEncoding, TransparencyBlendsOntoWhiteWithTheIntegerRule) {
    // The length is given because the data starts with a zero byte within the text literal. For
    // the second channel, (64 × 128 + 255 × 127) / 255 = 159, or 0x9F, and the alpha byte ends as
    // 0xFF.
    QByteArray pixels("\x00\x40\xFF\x80\x10\x20\x30\xFF", 8);
    blendOntoWhite(pixels);
    // 0 → (0 × 128 + 255 × 127) / 255 = 127; 64 → 159; 255 stays; an opaque pixel stays.
    EXPECT_EQ(pixels, QByteArray("\x7F\x9F\xFF\xFF\x10\x20\x30\xFF", 8));

    const QImage straight = filled(QColor(0, 0, 0, 128));
    const QByteArray rgba(reinterpret_cast<const char*>(straight.constBits()),
                          straight.sizeInBytes());
    // The last argument says whether transparency may be flattened. When it is false, a picture
    // with transparent pixels yields nothing and the caller can choose PNG.
    EXPECT_EQ(flattenRgbaToJpeg(rgba, 16, 8, false), std::nullopt) << "kept for PNG";
    const std::optional<QByteArray> jpeg = flattenRgbaToJpeg(rgba, 16, 8, true);
    ASSERT_TRUE(jpeg && isJpeg(*jpeg));
    // JPEG is lossy, so the blended value of 127 is only met within a few steps.
    EXPECT_NEAR(decodedCentre(*jpeg).red(), 127, 3);
    // 12 bytes are far short of the 16 × 8 × 4 = 512 that the stated size needs, so the buffer is
    // refused rather than read past its end.
    EXPECT_EQ(flattenRgbaToJpeg(rgba.left(12), 16, 8, true), std::nullopt) << "size mismatch";
    const QByteArray jpegBytes = test::runSync(encodeJpegInBackground(rgba, 16, 8, true)).value();
    EXPECT_TRUE(isJpeg(jpegBytes));
}

TEST_F(PictureReplacement, TheNewEncodingFollowsTheOldAssetAndTheTransparency) {
    const QImage transparent = filled(QColor(0, 0, 0, 128));
    const QImage opaque = filled(Qt::darkCyan);
    // PNG is kept only when the new picture is transparent and the old one is a PNG that is not a
    // PDF page. A JPEG name in any letter case, JPEG bytes under a .png name, a PDF page or an
    // opaque new picture each lead to JPEG.
    const struct {
        const char* name;
        QString asset;
        QByteArray oldBytes;
        bool pdf;
        QImage image;
        bool jpeg;
    } cases[] = {
        {"old .JPG, transparent", QStringLiteral("a.JPG"), {}, false, transparent, true},
        {"old PNG, transparent", QStringLiteral("a.png"), encodedAs(opaque, "PNG"), false,
         transparent, false},
        {"old PNG, opaque", QStringLiteral("a.png"), encodedAs(opaque, "PNG"), false, opaque, true},
        {"old bytes of a JPEG", QStringLiteral("a.png"), encodedAs(opaque, "JPG"), false,
         transparent, true},
        {"a PDF page", QStringLiteral("a.png"), {}, true, transparent, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::EditorOnManualTime fresh;
        BoardController& controller = fresh.controller_;
        controller.currentPageElements() = {pictureToReplace(
            c.asset, c.pdf ? std::optional<QString>(QStringLiteral("d.pdf")) : std::nullopt)};
        // Rows without old bytes leave the asset unregistered, so the choice there rests on the
        // name or on the PDF link.
        if (!c.oldBytes.isEmpty()) {
            controller.touchAsset(c.asset, c.oldBytes);
        }
        const ImageElement element =
            *dynamic_cast<const ImageElement*>(controller.currentPageElements().at(0).get());
        ASSERT_TRUE(test::runSync(
            controller.pictureEdits().replaceImagePicture(element, c.image, {0, 0, 16, 8})));
        const auto* now =
            dynamic_cast<const ImageElement*>(controller.currentPageElements().at(0).get());
        const QByteArray bytes = controller.pictures().cache().assetBytes.value(now->assetName);
        EXPECT_EQ(isJpeg(bytes), c.jpeg);
        EXPECT_TRUE(now->assetName.startsWith(u"img_"));
        EXPECT_TRUE(now->assetName.endsWith(c.jpeg ? u".jpg" : u".png"));
        // The opaque picture also has an alpha channel in its format, so the pixel's alpha is
        // checked as well. Its dark cyan has no red and would not give 127.
        if (c.jpeg && c.image.hasAlphaChannel() && c.image.pixelColor(0, 0).alpha() < 255) {
            EXPECT_NEAR(decodedCentre(bytes).red(), 127, 3) << "blended onto white";
        }
        if (!c.jpeg) {
            EXPECT_EQ(QImage::fromData(bytes).pixelColor(0, 0).alpha(), 128) << "kept";
        }
    }
}

TEST_F(PictureReplacement, APaintedPictureFlattensLikeItsStraightCopy) {
    controller_.currentPageElements() = {pictureToReplace(QStringLiteral("a.jpg"))};
    QImage painted(16, 8, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the painting is complete before the image
    // is read. The pixels are stored premultiplied, red as 128 and not 255, and must be converted
    // back before blending: (128 × 128 + 255 × 127) / 255 is the wrong 191.
    QPainter(&painted).fillRect(painted.rect(), QColor(255, 0, 0, 128));
    const std::optional<QByteArray> bytes = replace(painted);
    ASSERT_TRUE(bytes);
    const QColor centre = decodedCentre(*bytes);
    // Straight red at alpha 128 on white: (255, 127, 127); premultiplied would give red 191.
    EXPECT_NEAR(centre.red(), 255, 4);
    EXPECT_NEAR(centre.green(), 127, 4);
}

TEST_F(PictureReplacement, ReplacesAsOneUndoStepThatRestoresEverything) {
    controller_.currentPageElements() = {
        pictureToReplace(QStringLiteral("a.png"), QStringLiteral("d.pdf"))};
    ASSERT_TRUE(replace(filled(Qt::darkCyan, QImage::Format_RGB32)));
    const auto* now =
        dynamic_cast<const ImageElement*>(controller_.currentPageElements().at(0).get());
    ASSERT_TRUE(now);
    EXPECT_EQ(now->id, QStringLiteral("el_1"));
    EXPECT_EQ(now->label, QStringLiteral("old label"));
    EXPECT_EQ(elementRect(*now), QRectF(5, 6, 70, 35));
    // The new picture is upright in the given bounds, so the old rotation of 30 must not carry
    // over. The links to the PDF page and the equation go too, as they described the old picture.
    EXPECT_EQ(now->rotation, 0);
    EXPECT_EQ(now->pixelWidth, 16);
    EXPECT_EQ(now->pixelHeight, 8);
    EXPECT_FALSE(now->pdfAsset || now->pdfPage || now->latex);
    // The old asset stays touched beside the new one, since undo brings back an element that
    // refers to it.
    EXPECT_TRUE(controller_.touchedAssets().contains(QStringLiteral("a.png")));
    EXPECT_TRUE(controller_.touchedAssets().contains(now->assetName));
    EXPECT_TRUE(controller_.pictures().cache().previewImages.contains(now->assetName));

    controller_.undo();
    const auto* back =
        dynamic_cast<const ImageElement*>(controller_.currentPageElements().at(0).get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->assetName, QStringLiteral("a.png"));
    EXPECT_EQ(back->label, QStringLiteral("old label"));
    EXPECT_EQ(back->pdfAsset, QStringLiteral("d.pdf"));
    EXPECT_EQ(back->pdfPage, 3);
    EXPECT_EQ(back->latex, QStringLiteral("x^2"));
    EXPECT_EQ(back->rotation, 30);
}

TEST_F(PictureReplacement, AGoneForeignOrLockedElementIsRefusedAndTheViewStays) {
    const QImage image = filled(Qt::darkCyan, QImage::Format_RGB32);
    // Gone.
    EXPECT_FALSE(replace(image));
    // Not a picture: a shape under the same id.
    auto shape = std::make_shared<ShapeElement>();
    shape->id = QStringLiteral("el_1");
    controller_.currentPageElements() = {shape};
    // A copy taken earlier still carries el_1, so the id is found on the page but belongs to a
    // shape. A matching id alone must not be enough.
    const ImageElement stale = *pictureToReplace(QStringLiteral("a.png"));
    EXPECT_FALSE(
        test::runSync(controller_.pictureEdits().replaceImagePicture(stale, image, {0, 0, 1, 1})));
    // Compares pointers: the very same shape object is still in place, not an equal copy.
    EXPECT_EQ(controller_.currentPageElements().at(0), shape);
    // Locked.
    auto locked = pictureToReplace(QStringLiteral("a.png"));
    locked->locked = true;
    controller_.currentPageElements() = {locked};
    EXPECT_FALSE(replace(image));
    EXPECT_EQ(locked->assetName, QStringLiteral("a.png"));
    // Covers all three refusals, as they share one controller. Assigning the page's elements
    // directly records no step, so any count above zero would come from a refused replacement.
    EXPECT_EQ(controller_.undoCount(), 0);
    EXPECT_FALSE(controller_.canUndo());
}

}  // namespace
}  // namespace velnor
