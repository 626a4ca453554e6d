#pragma once

#include "render/board_image_cache.h"

#include <QRectF>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>

namespace velnor {

// Sizes and times of the sharp picture caches.
inline constexpr int kPreviewMaxWidth = 1400;
inline constexpr int kSharpDecodeMaxWidth = 3072;
inline constexpr int kSharpDecodesKept = 3;
inline constexpr int kPdfRastersKept = 6;
inline constexpr std::int64_t kEvictionBlockMs = 4000;
inline constexpr std::chrono::milliseconds kPdfRasterDebounce{220};
inline constexpr int kPdfRasterMaxSide = 2200;
inline constexpr int kPdfRasterMinSide = 16;

// Drops the sharp page raster of the PDF-page picture `elementId`, releasing its image, so
// that it is made again when the picture shows; nothing when it has none.
void removePdfRaster(BoardImageCache& cache, const QString& elementId);
// Drops the sharp decode of `assetName` and its place in the decode order; the preview stays.
void removeDecodedImage(BoardImageCache& cache, const QString& assetName);

// The pixel size a raster request renders at, for the screen's pixel ratio `dpr`: the
// region at the request's zoom, the longer side at most 2200 px, neither side under 16 px.
// Empty when the region has no usable size.
QSize pdfRasterPixelSize(const PdfRasterRequest& request, double dpr);

// The raster still serves: made within 25 % of `zoom` and covering `visible`
// (element-normalised) within 0.001.
bool pdfRasterServes(const PdfPageRaster& raster, const QRectF& visible, double zoom);

}  // namespace velnor
