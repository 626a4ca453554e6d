#include "render/page_export.h"

#include "base/pool_runs.h"
#include "base/pool_task.h"
#include "model/element_copy.h"
#include "platform/image_decode.h"
#include "render/image_deflate.h"
#include "render/stroke_painting.h"
#include "render/thumbnail.h"

#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <new>
#include <span>

namespace velnor {

namespace {

std::atomic<int> livePictures{0};

std::span<const StrokePtr> strokesOf(const BoardPage& page) {
    return {page.strokes.constData(), std::size_t(page.strokes.size())};
}

}  // namespace

ExportPictures::~ExportPictures() {
    livePictures -= int(images_.size());
}

void ExportPictures::add(const QString& assetName, QImage image) {
    if (!images_.contains(assetName)) {
        ++livePictures;
    }
    images_.insert(assetName, std::move(image));
}

int ExportPictures::alive() {
    return livePictures.load();
}

BoardPage pageAtIndex(const BoardDocument& document, int index) {
    if (index >= 1 && index <= document.pages.size()) {
        return document.pages.at(index - 1);
    }
    return BoardPage{document.strokes, document.elements};
}

QCoro::Task<std::optional<PreparedPage>> preparePage(BoardDocument document,
                                                     ExportAssetReader readAsset, int pageIndex) {
    PreparedPage prepared;
    prepared.page = pageAtIndex(document, pageIndex);
    // Fills every stroke's bounds, which are kept lazily; the worker then only reads them.
    const std::optional<QRectF> content =
        pageContentBounds(prepared.page.elements, strokesOf(prepared.page));
    if (!content) {
        co_return std::nullopt;
    }
    const QRectF b =
        content->adjusted(-kExportMargin, -kExportMargin, kExportMargin, kExportMargin);
    const double s =
        std::min({kExportMaxSide / b.width(), kExportMaxSide / b.height(), kExportMaxScale});
    if (!std::isfinite(s) || s <= 0 || !std::isfinite(b.left()) || !std::isfinite(b.top())) {
        co_return std::nullopt;  // content at non-finite coordinates draws nothing
    }
    prepared.bounds = b;
    prepared.scale = s;
    prepared.pixels = QSize(std::max(2, int(std::ceil(b.width() * s))),
                            std::max(2, int(std::ceil(b.height() * s))));
    prepared.pageTemplate = templateByName(document.background);
    prepared.paper = Paper{document.paper};

    auto pictures = std::make_shared<ExportPictures>();
    QSet<QString> tried;
    for (const ElementPtr& e : prepared.page.elements) {
        const auto* picture = elementAs<ImageElement>(e.get());
        if (!picture || tried.contains(picture->assetName)) {
            continue;
        }
        tried.insert(picture->assetName);
        std::optional<QByteArray> bytes = co_await readAsset(picture->assetName);
        if (!bytes) {
            continue;
        }
        try {
            pictures->add(picture->assetName, co_await decodeImageWidthWithinLimit(
                                                  std::move(*bytes), kExportPictureWidth));
        } catch (const ImageDecodeError&) {
            // left out; its space shows the paper
        }
    }
    prepared.pictures = std::move(pictures);
    prepared.page.elements = copyElements(prepared.page.elements);
    prepared.families = resolvedFamilies(pageTextFamilies(prepared.page.elements));
    co_return prepared;
}

namespace {

// About three bands for each thread, so that a band of dense ink does not keep the others
// waiting at the end; on whole multiples of 64 rows, and none under 64.
int automaticBandRows(int height) {
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount() + 1);
    const int rows = (height + 3 * threads - 1) / (3 * threads);
    return std::max(64, (rows + 63) / 64 * 64);
}

}  // namespace

QImage drawPreparedPage(const PreparedPage& page, int bandRows) {
    QImage image(page.pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        throw std::bad_alloc();
    }
    image.fill(QColor::fromRgba(page.paper.colour));
    auto placed = [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(page.scale, page.scale);
        p.translate(-page.bounds.left(), -page.bounds.top());
    };
    {
        // The template's thin lines are drawn cut to the clip, which would move their pixels
        // at the edges of a band: it is drawn whole first, and the bands paint over it.
        QPainter p(&image);
        placed(p);
        paintExportPageBackground(p, page.bounds, page.pageTemplate, page.paper);
    }
    const int width = image.width(), height = image.height();
    const int rows = bandRows > 0 ? std::min(bandRows, height) : automaticBandRows(height);
    const int bands = (height + rows - 1) / rows;
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    static const QHash<QString, QImage> none;
    const QHash<QString, QImage>& pictures = page.pictures ? page.pictures->images() : none;
    runOnPoolAndHere(bands, [&](int band) {
        // Whichever thread draws, it reads nothing the UI thread keeps: the same pixels on all.
        const SharedRecordingsOff recordingsOff;
        const WorkerTextScope text(page.families);
        // A device of its own over the whole image, since a device takes one painter at a
        // time; the band is its clip, so every band paints with the same transform and
        // each pixel is computed as one band would compute it.
        QImage device(bits, width, height, stride, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&device);
        p.setClipRect(QRect(0, band * rows, width, std::min(rows, height - band * rows)));
        placed(p);
        paintPageByKind(p, page.page.elements, pictures, strokesOf(page.page), page.paper);
        p.end();
    });
    return image;
}

std::optional<QByteArray> encodePageImage(const QImage& image) {
    return encodePng(image);
}

namespace {

// The prepared page in a holder the worker can share; null for an empty page.
QCoro::Task<std::shared_ptr<PreparedPage>> prepareShared(BoardDocument document,
                                                         ExportAssetReader readAsset,
                                                         int pageIndex) {
    std::optional<PreparedPage> prepared =
        co_await preparePage(std::move(document), std::move(readAsset), pageIndex);
    if (!prepared) {
        co_return std::shared_ptr<PreparedPage>();
    }
    co_return std::make_shared<PreparedPage>(std::move(*prepared));
}

}  // namespace

QCoro::Task<std::optional<QImage>> renderPageImage(BoardDocument document,
                                                   ExportAssetReader readAsset, int pageIndex) {
    std::shared_ptr<PreparedPage> page =
        co_await prepareShared(std::move(document), std::move(readAsset), pageIndex);
    if (!page) {
        co_return std::nullopt;
    }
    // Named, not a temporary of the co_await expression, which GCC 12 may destroy twice.
    std::function<std::optional<QImage>()> job = [page = std::move(page)] {
        return std::optional<QImage>(drawPreparedPage(*page));
    };
    std::optional<QImage> image = co_await runOnPool(QThreadPool::globalInstance(), std::move(job));
    co_return image;
}

QCoro::Task<std::optional<PageImage>> renderPageToPng(BoardDocument document,
                                                      ExportAssetReader readAsset, int pageIndex) {
    std::shared_ptr<PreparedPage> page =
        co_await prepareShared(std::move(document), std::move(readAsset), pageIndex);
    if (!page) {
        co_return std::nullopt;
    }
    const QSize pixels = page->pixels;
    std::function<std::optional<QByteArray>()> job = [page = std::move(page)]() mutable {
        QImage image = drawPreparedPage(*page);
        page.reset();  // the pictures go as soon as the page is drawn
        return encodePageImage(image);
    };
    std::optional<QByteArray> png =
        co_await runOnPool(QThreadPool::globalInstance(), std::move(job));
    if (!png) {
        co_return std::nullopt;
    }
    co_return PageImage{std::move(*png), pixels.width(), pixels.height()};
}

}  // namespace velnor
