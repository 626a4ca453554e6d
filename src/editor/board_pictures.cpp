// The picture caches of the open board: previews, sharp decodes and PDF-page rasters.

#include "editor/board_pictures.h"
#include "base/detach.h"
#include "base/life_token.h"

#include "editor/board_controller.h"
#include "editor/image_caches.h"
#include "platform/image_decode.h"
#include "platform/pdf_raster.h"
#include "render/board_painter.h"
#include "render/geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace velnor {

namespace {

// Picture quality rises in steps here. cacheImageAsset stores an asset's bytes and a reduced
// preview, then each paint report passed to applyPaintReport asks for sharper versions of whatever
// is shown larger than its pixels allow. Those requests run as detached coroutines that put their
// result into the shared cache_ and notify contentTopic. Sharp decodes and PDF rasters are capped
// in number, and an evicted one is refused for a while. Since the board may end during any wait, a
// coroutine checks its LifeWatch before touching members again.
const QImage* shownPicture(const BoardImageCache& images, const QString& assetName) {
    if (const auto it = images.decodedImages.constFind(assetName);
        it != images.decodedImages.cend()) {
        return &*it;
    }
    // The preview stands in while no sharp decode exists, including after one was evicted.
    if (const auto it = images.previewImages.constFind(assetName);
        it != images.previewImages.cend()) {
        return &*it;
    }
    return nullptr;
}

// `visible` seen from the element's unrotated frame: the bounds of its corners mapped there.
QRectF inElementFrame(const BoardElement& element, const QRectF& visible) {
    const QPointF corners[] = {visible.topLeft(), visible.topRight(), visible.bottomRight(),
                               visible.bottomLeft()};
    // Starting from inverted infinities lets the first corner set all four edges.
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const QPointF& corner : corners) {
        const QPointF p = toElementFrame(element, corner);
        left = std::min(left, p.x());
        top = std::min(top, p.y());
        right = std::max(right, p.x());
        bottom = std::max(bottom, p.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Gives `part` as fractions of `whole`: a 100 by 50 part at (50, 25) in a 200 by 100 whole at the
// origin becomes (0.25, 0.25, 0.5, 0.5). `whole` must not have a zero side.
QRectF normalisedIn(const QRectF& part, const QRectF& whole) {
    return QRectF((part.left() - whole.left()) / whole.width(),
                  (part.top() - whole.top()) / whole.height(), part.width() / whole.width(),
                  part.height() / whole.height());
}

}  // namespace

BoardPictures::BoardPictures(BoardController& board, const Clock& clock, TimerSource& timers)
    : board_(board), clock_(clock), pdfRasterTimer_(timers) {}

template <typename Value>
void BoardPictures::keepNewest(QHash<QString, Value>& entries, QList<QString>& order,
                               const QString& key, Value value, int kept, QChar evictionPrefix) {
    entries.insert(key, std::move(value));
    // Removing the key first keeps it in the order once and makes a replaced entry the newest.
    // With two kept and the order a, b, adding c evicts a, while storing a again gives b, a and
    // evicts nothing. Age counts from storing, not from use.
    order.removeAll(key);
    order.append(key);
    while (order.size() > kept) {
        const QString evicted = order.takeFirst();
        entries.remove(evicted);  // releases its image
        // The prefix keeps asset names ('d') and element ids ('t') apart in the one eviction
        // table.
        recordEviction(evictionPrefix + evicted);
    }
}

QCoro::Task<> BoardPictures::cacheImageAsset(QString assetName, QByteArray bytes) {
    if (cache_.previewImages.contains(assetName)) {
        co_return;
    }
    // Stored before the decode, so the bytes are already there for decodeBoardImage once a preview
    // exists.
    cache_.assetBytes.insert(assetName, bytes);
    const LifeWatch alive = board_.lifeWatch();
    DecodedImage decoded = co_await decodeImageMaxWidth(std::move(bytes), kPreviewMaxWidth);
    if (!alive) {
        co_return;
    }
    cache_.previewImages.insert(assetName, std::move(decoded.image));
    cache_.sourceWidths.insert(assetName,
                               int(std::min<std::int64_t>(decoded.sourceWidth, INT_MAX)));
    board_.notifyIfAlive(contentTopic);
}

void BoardPictures::removeDecodedImage(const QString& assetName) {
    // The qualifier is needed: the member of the same name hides the free function.
    velnor::removeDecodedImage(cache_, assetName);
}

void BoardPictures::removePdfRaster(const QString& elementId) {
    velnor::removePdfRaster(cache_, elementId);
}

void BoardPictures::applyPaintReport(const BoardLayerResult& result) {
    visibleRect_ = result.visibleRect;
    for (const PictureShown& picture : result.picturesShown) {
        requestImageDecode(picture.assetName, picture.screenWidth);
    }
    for (const PdfPageShown& page : result.pdfPagesShown) {
        schedulePdfRaster(*page.element, page.visible);
    }
}

void BoardPictures::requestImageDecode(const QString& assetName, double screenWidth) {
    const auto preview = cache_.previewImages.constFind(assetName);
    // The pending set matters because paints keep reporting the same picture while its decode is
    // still running.
    if (preview == cache_.previewImages.cend() || cache_.decodedImages.contains(assetName) ||
        cache_.pendingDecodes.contains(assetName)) {
        return;
    }
    const int previewWidth = preview->width();
    // With a preview 800 wide and a source 3000 wide, a picture shown at 500 stays as it is and
    // one shown at 1200 is decoded. An unknown source width counts as the preview's own, so
    // nothing is requested.
    if (previewWidth >= cache_.sourceWidths.value(assetName, previewWidth) ||
        !(screenWidth > previewWidth) || wasEvictedRecently(QLatin1Char('d') + assetName)) {
        return;
    }
    cache_.pendingDecodes.insert(assetName);
    detach(decodeBoardImage(assetName));
}

QCoro::Task<> BoardPictures::decodeBoardImage(QString assetName) {
    const auto bytes = cache_.assetBytes.constFind(assetName);
    if (bytes == cache_.assetBytes.cend()) {
        cache_.pendingDecodes.remove(assetName);
        co_return;
    }
    const LifeWatch alive = board_.lifeWatch();
    std::optional<DecodedImage> decoded;
    try {
        decoded = co_await decodeImageMaxWidth(*bytes, kSharpDecodeMaxWidth);
    } catch (const ImageDecodeError&) {
        // The preview stays in use; a later paint may try again.
    }
    // Checked before pendingDecodes is touched, as the cache may have gone with the board.
    if (!alive) {
        co_return;
    }
    // Cleared after a failure too, or the asset could not be requested again.
    cache_.pendingDecodes.remove(assetName);
    if (!decoded) {
        co_return;
    }
    keepNewest(cache_.decodedImages, cache_.decodedOrder, assetName, std::move(decoded->image),
               kSharpDecodesKept, QLatin1Char('d'));
    board_.notifyIfAlive(contentTopic);
}

// Without this pause, a view showing more pictures than are kept would decode endlessly, each
// arrival evicting another that the next paint requests again.
bool BoardPictures::wasEvictedRecently(const QString& key) const {
    const auto at = cache_.evictedAt.constFind(key);
    return at != cache_.evictedAt.cend() && clock_.monotonicMillis() - *at < kEvictionBlockMs;
}

void BoardPictures::recordEviction(const QString& key) {
    // Monotonic: a wall clock stepped back would block the entry for as long as the step.
    cache_.evictedAt.insert(key, clock_.monotonicMillis());
}

void BoardPictures::schedulePdfRaster(const ImageElement& element, QRectF visible) {
    // Whole turns such as 360 leave the frame unchanged and need no mapping.
    if (std::isfinite(element.rotation) && std::fmod(element.rotation, 360.0) != 0) {
        visible = inElementFrame(element, visible);
    }
    if (!element.pdfAsset || !element.pdfPage || !board_.assetReader()) {
        return;
    }
    const QImage* picture = shownPicture(cache_, element.assetName);
    const double shownPixels =
        element.width * board_.paint().zoom * board_.paint().devicePixelRatio;
    // An element 400 units wide at zoom 2 and pixel ratio 1.5 covers 1200 pixels: a picture 1000
    // wide (limit 1050) gets a raster, one 1150 wide (limit 1207.5) does not. In the latter case
    // an existing raster is dropped, since the plain picture is sharp enough.
    if (!picture || !(shownPixels > 1.05 * picture->width())) {
        removePdfRaster(element.id);
        return;
    }
    const QRectF rect = elementRect(element);
    const QRectF seen = rect.intersected(visible);
    // Also ensures that `rect` has a positive size before normalisedIn divides by it.
    if (!(seen.width() > 1 && seen.height() > 1) ||
        wasEvictedRecently(QLatin1Char('t') + element.id)) {
        return;
    }
    if (const auto raster = cache_.pdfRasters.constFind(element.id);
        raster != cache_.pdfRasters.cend() &&
        pdfRasterServes(*raster, normalisedIn(seen, rect), board_.paint().zoom)) {
        return;
    }
    // A visible area of 1000 by 600 is widened by 90 on each side, then cut to the page, so the
    // raster reaches a little past the view.
    const double margin = 0.15 * std::min(visible.width(), visible.height());
    const QRectF wanted = rect.intersected(visible.adjusted(-margin, -margin, margin, margin));
    // Keyed by element, so a newer request replaces one still waiting.
    cache_.pdfRasterQueue.insert(
        element.id,
        PdfRasterRequest{*element.pdfAsset, *element.pdfPage, normalisedIn(wanted, rect),
                         wanted.width(), wanted.height(), board_.paint().zoom});
    pdfRasterTimer_.start(kPdfRasterDebounce, [this] { detach(runPdfRasterQueue()); });
}

QCoro::Task<> BoardPictures::runPdfRasterQueue() {
    // Requests made while this runs wait for the next timer run.
    QHash<QString, PdfRasterRequest> queue;
    queue.swap(cache_.pdfRasterQueue);
    const QList<QString> ids = queue.keys();
    const LifeWatch alive = board_.lifeWatch();
    for (const QString& id : ids) {
        const PdfRasterRequest request = queue.value(id);
        if (!alive) {
            co_return;
        }
        // This request is dropped, not queued again; a later paint can ask anew.
        if (cache_.pdfRastersInFlight.contains(id)) {
            continue;
        }
        cache_.pdfRastersInFlight.insert(id);
        std::optional<QImage> image;
        try {
            // A local copy keeps the callable alive while its task is suspended.
            const AssetReader reader = board_.assetReader();
            std::optional<QString> path;
            if (reader) {
                path = co_await reader(request.pdfAsset);
            }
            if (!alive) {
                co_return;
            }
            // Computed after the read, so it uses the pixel ratio of that moment.
            const QSize pixels = pdfRasterPixelSize(request, board_.paint().devicePixelRatio);
            if (path && !pixels.isEmpty()) {
                image = co_await rasterizePdfRegion(request.pdfPage, *path, pixels.height(),
                                                    pixels.width(), request.region);
            }
        } catch (const std::exception&) {
            // One failed raster keeps the plain picture and never stops the others.
        }
        // Repeated outside the try block because a failed wait also arrives here, perhaps after
        // the board has ended.
        if (!alive) {
            co_return;
        }
        cache_.pdfRastersInFlight.remove(id);
        if (!image) {
            continue;
        }
        // Region and zoom are those of the request, not of the present view, so that
        // schedulePdfRaster can judge whether the raster still serves.
        keepNewest(cache_.pdfRasters, cache_.pdfRasterOrder, id,
                   PdfPageRaster{std::move(*image), request.region, request.zoom}, kPdfRastersKept,
                   QLatin1Char('t'));
        board_.notifyIfAlive(contentTopic);
    }
}

}  // namespace velnor
