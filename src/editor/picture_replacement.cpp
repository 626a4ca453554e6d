// A picture element's picture replaced by a newly rendered one (crops, baked rotations).
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"
#include "editor/board_picture_edits.h"
#include "editor/jpeg_encoding.h"

#include "base/life_token.h"
#include "base/pool_task.h"
#include "model/undo_commands.h"

#include <QBuffer>
#include <QImage>
#include <QThreadPool>

namespace velnor {

namespace {

constexpr int kJpegQuality = 85;

bool keepsJpeg(const ImageElement& element, const BoardImageCache& images) {
    const QString name = element.assetName.toLower();
    if (name.endsWith(u".jpg") || name.endsWith(u".jpeg") || element.pdfAsset) {
        return true;
    }
    const auto bytes = images.assetBytes.constFind(element.assetName);
    return bytes != images.assetBytes.cend() && bytes->size() > 2 && quint8(bytes->at(0)) == 0xFF &&
           quint8(bytes->at(1)) == 0xD8;
}

// Straight RGBA rows without padding; QPainter's output is premultiplied, and blending
// premultiplied pixels onto white would darken their edges a second time.
QByteArray straightRgba(const QImage& picture) {
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) {
        return {};
    }
    QByteArray bytes;
    bytes.reserve(qsizetype(rgba.width()) * rgba.height() * 4);
    for (int y = 0; y < rgba.height(); ++y) {
        bytes.append(reinterpret_cast<const char*>(rgba.constScanLine(y)),
                     qsizetype(rgba.width()) * 4);
    }
    return bytes;
}

std::optional<QByteArray> encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality) || bytes.isEmpty()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

void blendOntoWhite(QByteArray& rgba) {
    auto* pixels = reinterpret_cast<quint8*>(rgba.data());
    for (qsizetype i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = pixels[i + 3];
        if (a == 255) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            pixels[i + c] = quint8((pixels[i + c] * a + 255 * (255 - a)) / 255);
        }
        pixels[i + 3] = 255;
    }
}

std::optional<QByteArray> flattenRgbaToJpeg(QByteArray rgba, int width, int height,
                                            bool allowFlatten) {
    if (width <= 0 || height <= 0 || rgba.size() != qsizetype(width) * height * 4) {
        return std::nullopt;
    }
    rgba.detach();  // the worker owns exactly the picture's bytes
    const auto* pixels = reinterpret_cast<const quint8*>(rgba.constData());
    const qsizetype size = rgba.size();
    bool opaque = true;
    for (qsizetype i = 3; i < size; i += 4) {
        if (pixels[i] != 255) {
            opaque = false;
            break;
        }
    }
    if (!opaque) {
        if (!allowFlatten) {
            return std::nullopt;
        }
        blendOntoWhite(rgba);
    }
    const QImage image(reinterpret_cast<const uchar*>(rgba.constData()), width, height, width * 4,
                       QImage::Format_RGBA8888);
    return encoded(image.convertToFormat(QImage::Format_RGB888), "JPG", kJpegQuality);
}

QCoro::Task<std::optional<QByteArray>> encodeJpegInBackground(QByteArray rgba, int width,
                                                              int height, bool allowFlatten) {
    QByteArray own(rgba.constData(), rgba.size());
    rgba = {};
    std::function<std::optional<QByteArray>()> job = [own = std::move(own), width, height,
                                                      allowFlatten]() mutable {
        return flattenRgbaToJpeg(std::move(own), width, height, allowFlatten);
    };
    // A named task: g++ 12 mishandles non-trivial temporaries in co_await expressions.
    QCoro::Task<std::optional<QByteArray>> encoding =
        runOnPool(QThreadPool::globalInstance(), std::move(job));
    std::optional<QByteArray> bytes = co_await std::move(encoding);
    co_return bytes;
}

namespace {

struct EncodedPicture {
    QByteArray bytes;
    QString extension;
};

// JPEG when it suits the picture, else PNG; nothing when not even a PNG comes out.
std::optional<EncodedPicture> encodePicture(const QImage& picture, bool keepAsJpeg) {
    const QByteArray rgba = straightRgba(picture);
    if (!rgba.isEmpty()) {
        std::optional<QByteArray> jpeg;
        try {
            jpeg = flattenRgbaToJpeg(rgba, picture.width(), picture.height(), keepAsJpeg);
        } catch (const std::exception&) {
            jpeg.reset();  // stored as PNG instead
        }
        if (jpeg && !jpeg->isEmpty()) {
            return EncodedPicture{std::move(*jpeg), QStringLiteral("jpg")};
        }
    }
    if (std::optional<QByteArray> png = encoded(picture, "PNG")) {
        return EncodedPicture{std::move(*png), QStringLiteral("png")};
    }
    return std::nullopt;
}

}  // namespace

QCoro::Task<bool> BoardPictureEdits::replaceImagePicture(ImageElement element, QImage picture,
                                                         QRectF bounds) {
    const LifeWatch alive = board_.lifeWatch();
    const bool keepAsJpeg = keepsJpeg(element, board_.d_->pictures.cache());
    // The pixel reading and both encoders run on a worker: for a large picture each takes
    // longer than a frame.
    std::function<std::optional<EncodedPicture>()> job = [picture, keepAsJpeg] {
        return encodePicture(picture, keepAsJpeg);
    };
    QCoro::Task<std::optional<EncodedPicture>> encoding =
        runOnPool(QThreadPool::globalInstance(), std::move(job));
    std::optional<EncodedPicture> made;
    try {
        made = co_await std::move(encoding);
    } catch (const std::exception&) {
        made.reset();
    }
    if (!alive || !made) {
        co_return false;
    }
    const std::optional<QByteArray> bytes = std::move(made->bytes);
    const QString extension = made->extension;
    const QString name =
        QStringLiteral("img_") + QString::number(board_.nextIdStamp()) + u'.' + extension;
    if (const AssetWriter writer = board_.d_->assetWriter) {
        co_await writer(name, *bytes);
        if (!alive) {
            co_return false;
        }
    }
    co_await board_.cacheImageAsset(name, *bytes);
    if (!alive) {
        co_return false;
    }

    QList<ElementPtr>& elements = board_.currentPageElements().edit();
    const auto found = std::find_if(elements.begin(), elements.end(),
                                    [&](const ElementPtr& e) { return e->id == element.id; });
    const auto* old =
        found == elements.end() ? nullptr : dynamic_cast<const ImageElement*>(found->get());
    if (!old || old->locked) {
        co_return false;  // the written asset stays unused until the sweep
    }
    const ImageElement before = *old;
    const ImageElement after(element.id, bounds.x(), bounds.y(), bounds.width(), bounds.height(),
                             name, element.label, picture.width(), picture.height());
    auto command = std::make_unique<ChangeElementCommand>(before, after);
    command->apply(board_.currentPageContent());
    board_.touchAsset(before.assetName);
    board_.touchAsset(name);
    board_.d_->pictures.removeDecodedImage(before.assetName);
    board_.d_->pictures.removePdfRaster(element.id);
    board_.pushUndo(std::move(command));
    board_.notifyIfAlive(contentTopic | historyTopic);
    co_return true;
}

}  // namespace velnor
