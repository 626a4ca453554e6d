// Cropping a picture and baking its rotation into a new upright picture, both rendered from
// the picture's source at full quality and ending in replaceImagePicture.
#include "base/life_token.h"
#include "base/pool_task.h"
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"
#include "editor/board_picture_edits.h"
#include "editor/picture_regions.h"
#include "platform/image_decode.h"
#include "platform/pdf_raster.h"
#include "render/geometry.h"

#include <QFileInfo>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

bool finiteRegion(const QRectF& r) {
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) &&
           std::isfinite(r.bottom()) && r.right() > r.left() && r.bottom() > r.top();
}

bool positiveFinite(double value) {
    return std::isfinite(value) && value > 0;
}

// The region of `picture` (fractions) drawn with smooth filtering into a picture of its own.
QImage drawRegion(const QImage& picture, const QRectF& region) {
    const QRectF source(region.left() * picture.width(), region.top() * picture.height(),
                        region.width() * picture.width(), region.height() * picture.height());
    const int width = std::max(1, int(std::lround(source.width())));
    const int height = std::max(1, int(std::lround(source.height())));
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) {
        return result;
    }
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, width, height), picture, source);
    return result;
}

// `source` turned by `degrees` about the centre of a transparent outW x outH picture, drawn
// into a box of `drawn` pixels.
QImage drawTurned(const QImage& source, QSize out, QSizeF drawn, double degrees) {
    QImage result(out, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) {
        return result;
    }
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(out.width() / 2.0, out.height() / 2.0);
    painter.rotate(degrees);
    painter.drawImage(
        QRectF(-drawn.width() / 2, -drawn.height() / 2, drawn.width(), drawn.height()), source);
    return result;
}

}  // namespace

QCoro::Task<std::optional<QImage>> renderPdfPageRegion(BoardController& controller,
                                                       ImageElement element, QRectF region) {
    if (!finiteRegion(region)) {
        co_return std::nullopt;
    }
    const LifeWatch alive = controller.lifeWatch();
    if (element.pdfAsset && element.pdfPage && controller.assetReader()) {
        const AssetReader reader = controller.assetReader();
        const std::optional<QString> path = co_await reader(*element.pdfAsset);
        if (!alive) {
            co_return std::nullopt;
        }
        const std::optional<QSizeF> page =
            path && QFileInfo(*path).isFile() ? pdfPageSize(*path, *element.pdfPage) : std::nullopt;
        if (page && page->width() > 0 && page->height() > 0) {
            const double w = region.width() * page->width() * kPdfRegionPixelsPerPoint;
            const double h = region.height() * page->height() * kPdfRegionPixelsPerPoint;
            const double scale = std::min(1.0, kPdfRegionMaxSide / std::max(w, h));
            co_return co_await rasterizePdfRegion(
                *element.pdfPage, *path, std::max(kPdfRegionMinSide, int(std::lround(h * scale))),
                std::max(kPdfRegionMinSide, int(std::lround(w * scale))), region);
        }
    }
    const auto bytes = controller.pictures().cache().assetBytes.constFind(element.assetName);
    if (bytes == controller.pictures().cache().assetBytes.cend()) {
        co_return std::nullopt;
    }
    QImage picture;
    try {
        picture = (co_await decodeImageMaxWidthRaisedLimit(*bytes, kRegionDecodeMaxWidth)).image;
    } catch (const ImageDecodeError&) {
        co_return std::nullopt;
    }
    if (!alive || picture.isNull()) {
        co_return std::nullopt;
    }
    if (region.left() <= 0.001 && region.top() <= 0.001 && region.right() >= 0.999 &&
        region.bottom() >= 0.999) {
        co_return picture;
    }
    std::function<QImage()> job = [picture = std::move(picture), region] {
        return drawRegion(picture, region);
    };
    // A named task: g++ 12 mishandles non-trivial temporaries in co_await expressions.
    QCoro::Task<QImage> drawing = runOnPool(QThreadPool::globalInstance(), std::move(job));
    QImage part = co_await std::move(drawing);
    if (!alive || part.isNull()) {
        co_return std::nullopt;
    }
    co_return part;
}

const ImageElement* BoardPictureEdits::cropTargetElement() const {
    if (!board_.d_->paint.croppingElementId) {
        return nullptr;
    }
    for (const ElementPtr& element : board_.currentPageElements()) {
        if (element->id == *board_.d_->paint.croppingElementId) {
            return dynamic_cast<const ImageElement*>(element.get());
        }
    }
    return nullptr;
}

void BoardPictureEdits::cancelImageCrop() {
    if (board_.d_->paint.croppingElementId) {
        board_.d_->paint.croppingElementId.reset();
        board_.notifyIfAlive(contentTopic);
    }
}

QCoro::Task<bool> BoardPictureEdits::cropImageElement(QRectF crop) {
    const ImageElement* found = cropTargetElement();
    const std::optional<ImageElement> target =
        found ? std::optional<ImageElement>(*found) : std::nullopt;
    board_.d_->paint.croppingElementId.reset();
    if (!target || board_.d_->readOnly || board_.previewing() || board_.d_->busy.value()) {
        board_.notifyIfAlive(contentTopic);
        co_return false;
    }
    const double left = std::clamp(crop.left(), 0.0, 1.0);
    const double top = std::clamp(crop.top(), 0.0, 1.0);
    const double right = std::clamp(crop.right(), 0.0, 1.0);
    const double bottom = std::clamp(crop.bottom(), 0.0, 1.0);
    // Written so that a NaN fraction fails too.
    if (!(right - left >= 0.02) || !(bottom - top >= 0.02)) {
        board_.notifyIfAlive(contentTopic);
        co_return false;
    }
    if (left <= 0.002 && top <= 0.002 && right >= 0.998 && bottom >= 0.998) {
        board_.notifyIfAlive(contentTopic);
        co_return true;
    }
    const QRectF region(QPointF(left, top), QPointF(right, bottom));
    // Named locals: g++ 12 mishandles non-trivial temporaries in co_await expressions.
    std::function<QCoro::Task<bool>()> work = [this, target = *target, region] {
        return cropToRegion(target, region);
    };
    QCoro::Task<bool> running = whileBusy(std::move(work));
    co_return co_await std::move(running);
}

QCoro::Task<bool> BoardPictureEdits::cropToRegion(ImageElement target, QRectF region) {
    const LifeWatch alive = board_.lifeWatch();
    std::optional<QImage> picture = co_await renderPdfPageRegion(board_, target, region);
    if (!alive || !picture) {
        co_return false;
    }
    const QRectF bounds(target.x + region.left() * target.width,
                        target.y + region.top() * target.height, target.width * region.width(),
                        target.height * region.height());
    co_return co_await replaceImagePicture(target, std::move(*picture), bounds);
}

QCoro::Task<bool> BoardPictureEdits::bakeImageRotation() {
    const ElementPtr selected = board_.singleSelectedUnlockedElement();
    const auto* image = dynamic_cast<const ImageElement*>(selected.get());
    if (!image || board_.d_->readOnly || board_.previewing() || board_.d_->busy.value() ||
        !std::isfinite(image->rotation)) {
        co_return false;
    }
    if (std::fmod(image->rotation, 360.0) == 0) {
        co_return true;
    }
    // A received board may carry a picture of no width or height (a non-finite size is
    // stored as 0): the scale below would divide by it.
    if (!positiveFinite(image->width) || !positiveFinite(image->height)) {
        co_return false;
    }
    std::function<QCoro::Task<bool>()> work = [this, target = *image] {
        return bakeTurned(target);
    };
    QCoro::Task<bool> running = whileBusy(std::move(work));
    co_return co_await std::move(running);
}

QCoro::Task<bool> BoardPictureEdits::bakeTurned(ImageElement target) {
    const LifeWatch alive = board_.lifeWatch();
    std::optional<QImage> source = co_await renderPdfPageRegion(board_, target, QRectF(0, 0, 1, 1));
    if (!alive || !source || source->isNull() || source->width() < 1) {
        co_return false;
    }
    const QRectF box = rotatedBounds(elementRect(target), target.rotation);
    // Source pixels per board unit: the rendered source picture's width over the element's.
    double scale = source->width() / target.width;
    const double longer = std::max(box.width(), box.height());
    if (longer * scale > kRegionDecodeMaxWidth) {
        scale = kRegionDecodeMaxWidth / longer;
    }
    const QSize out(std::max(1, int(std::lround(box.width() * scale))),
                    std::max(1, int(std::lround(box.height() * scale))));
    const QSizeF drawn(target.width * scale, target.height * scale);
    std::function<QImage()> job = [source = std::move(*source), out, drawn,
                                   degrees = target.rotation] {
        return drawTurned(source, out, drawn, degrees);
    };
    QCoro::Task<QImage> painting = runOnPool(QThreadPool::globalInstance(), std::move(job));
    QImage turned = co_await std::move(painting);
    if (!alive || turned.isNull()) {
        co_return false;
    }
    co_return co_await replaceImagePicture(target, std::move(turned), box);
}

QCoro::Task<bool> BoardPictureEdits::whileBusy(std::function<QCoro::Task<bool>()> work) {
    const LifeWatch alive = board_.lifeWatch();
    board_.setBusy(true);
    board_.notifyIfAlive(contentTopic);
    bool ok = false;
    try {
        QCoro::Task<bool> task = work();
        ok = co_await std::move(task);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!alive) {
        co_return false;
    }
    board_.setBusy(false);
    board_.notifyIfAlive(contentTopic);
    co_return ok;
}

void BoardPictureEdits::beginImageCrop() {
    const ElementPtr element = board_.singleSelectedUnlockedElement();
    if (!element || element->kind() != ElementKind::image || board_.d_->readOnly ||
        board_.previewing() || board_.d_->busy.value()) {
        return;
    }
    board_.d_->paint.croppingElementId = element->id;
    frameElementForCrop(elementRect(*element));
    board_.notifyIfAlive(contentTopic | viewTopic);
}

void BoardPictureEdits::frameElementForCrop(const QRectF& rect) {
    const double w = board_.d_->paint.viewportSize.width(),
                 h = board_.d_->paint.viewportSize.height();
    if (w <= 0 || h <= 0 || !(rect.width() > 0) || !(rect.height() > 0)) {
        return;
    }
    const QRectF safe(24, 24, std::max(w - 48, 50.0), std::max(h - 48, 50.0));
    const auto inside = [&safe](QPointF p) {
        return p.x() >= safe.left() && p.x() < safe.right() && p.y() >= safe.top() &&
               p.y() < safe.bottom();
    };
    double zoom = board_.d_->paint.zoom;
    const auto toScreen = [this, &zoom](QPointF p) {
        return p * zoom + board_.d_->paint.panOffset;
    };
    if (inside(toScreen(rect.topLeft())) && inside(toScreen(rect.bottomRight()))) {
        return;
    }
    if (rect.width() * zoom > w - 120 || rect.height() * zoom > h - 200) {
        zoom = std::clamp(std::min(std::max(w - 120, 100.0) / rect.width(),
                                   std::max(h - 200, 100.0) / rect.height()),
                          BoardController::minZoom, BoardController::maxZoom);
    }
    const QPointF centre = rect.center();
    board_.setView(QPointF(w / 2 - centre.x() * zoom, h / 2 - centre.y() * zoom), zoom);
}

}  // namespace velnor
