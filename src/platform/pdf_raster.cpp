#include "platform/pdf_raster.h"

#include "platform/pdf_document_cache.h"

#include <QCoroFuture>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>

#include <cmath>
#include <limits>

namespace velnor {

namespace {

bool finite(const QRectF& r) {
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) &&
           std::isfinite(r.bottom());
}

// Keeps the window's corner and the full page inside what QSize and QRect can hold.
bool fitsInt(double value) {
    return value >= 0 && value <= double(std::numeric_limits<int>::max() / 2);
}

}  // namespace

std::optional<QSizeF> pdfPageSize(const QString& path, int page) {
    const std::shared_ptr<QPdfDocument> document = pdfDocumentCache().open(path);
    if (!document || page < 0 || page >= document->pageCount()) {
        return std::nullopt;
    }
    return document->pagePointSize(page);
}

QCoro::Task<std::optional<QImage>> rasterizePdfRegion(int page, QString path, int height, int width,
                                                      QRectF region) {
    // Far beyond any raster asked for; the image would not be allocated anyway.
    constexpr double maxPixels = 64.0 * 1024 * 1024;
    if (width < 1 || height < 1 || double(width) * height > maxPixels || !finite(region) ||
        !(region.right() > region.left()) || !(region.bottom() > region.top())) {
        co_return std::nullopt;
    }
    const double fullWidth = width / (region.right() - region.left());
    const double fullHeight = height / (region.bottom() - region.top());
    const double left = std::round(region.left() * fullWidth);
    const double top = std::round(region.top() * fullHeight);
    if (!fitsInt(fullWidth) || !fitsInt(fullHeight) || !fitsInt(left) || !fitsInt(top)) {
        co_return std::nullopt;
    }
    const std::shared_ptr<QPdfDocument> document = pdfDocumentCache().open(path);
    if (!document || page < 0 || page >= document->pageCount()) {
        co_return std::nullopt;
    }
    // Qt PDF scales the window by (clip right - clip left) / image width, and QRect::right()
    // is one short of the edge: a clip of the image's own size shrinks the page by one pixel
    // in W, which left the last columns of a window at the page's edge transparent. A clip
    // one pixel wider and taller gives exactly the page's scale.
    QPdfDocumentRenderOptions options;
    options.setScaledSize(QSize(int(std::round(fullWidth)), int(std::round(fullHeight))));
    options.setScaledClipRect(QRect(int(left), int(top), width + 1, height + 1));
    const QImage rendered =
        co_await pdfDocumentCache().render(path, page, QSize(width, height), options);
    // Closed while it rendered (the file is being moved aside): nothing of it is kept.
    if (rendered.isNull() || document->status() != QPdfDocument::Status::Ready) {
        co_return std::nullopt;
    }
    // The library leaves unpainted pixels transparent; a PDF page's paper is white.
    QImage paper(width, height, QImage::Format_ARGB32_Premultiplied);
    if (paper.isNull()) {
        co_return std::nullopt;
    }
    paper.fill(Qt::white);
    {
        QPainter painter(&paper);
        painter.drawImage(0, 0, rendered);
    }
    co_return paper;
}

}  // namespace velnor
