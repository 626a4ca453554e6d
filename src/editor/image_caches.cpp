#include "editor/image_caches.h"

#include <algorithm>
#include <cmath>

namespace velnor {

void removePdfRaster(BoardImageCache& cache, const QString& elementId) {
    // Taking the raster out of the hash releases its image.
    if (cache.pdfRasters.remove(elementId) > 0) {
        cache.pdfRasterOrder.removeAll(elementId);
    }
}

void removeDecodedImage(BoardImageCache& cache, const QString& assetName) {
    cache.decodedImages.remove(assetName);
    cache.decodedOrder.removeAll(assetName);
}

QSize pdfRasterPixelSize(const PdfRasterRequest& request, double dpr) {
    const double w = request.regionWidth * request.zoom * dpr;
    const double h = request.regionHeight * request.zoom * dpr;
    const double longer = std::max(w, h);
    if (!(longer > 0) || !std::isfinite(longer) || !(std::min(w, h) >= 0)) {
        return {};
    }
    const double f = std::min(kPdfRasterMaxSide / longer, 1.0);
    return QSize(std::max(int(std::lround(w * f)), kPdfRasterMinSide),
                 std::max(int(std::lround(h * f)), kPdfRasterMinSide));
}

bool pdfRasterServes(const PdfPageRaster& raster, const QRectF& visible, double zoom) {
    constexpr double tolerance = 0.001;
    const QRectF& r = raster.region;
    return std::abs(raster.zoom - zoom) / zoom < 0.25 && r.left() <= visible.left() + tolerance &&
           r.top() <= visible.top() + tolerance && r.right() >= visible.right() - tolerance &&
           r.bottom() >= visible.bottom() - tolerance;
}

}  // namespace velnor
