#pragma once

#include <QCoroTask>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace velnor {

// The size in points of the 0-based page `page` of the PDF at `path`, opened through the
// document cache; nothing when the file is no PDF or the page is not in it. UI thread only.
std::optional<QSizeF> pdfPageSize(const QString& path, int page);

// Renders the part `region` (page-normalised, 0..1: left, top, right, bottom) of the 0-based
// page `page` of the PDF at `path` into an opaque image of exactly `width` × `height`
// pixels: the page as if it were W ÷ region width by H ÷ region height pixels, the window
// whose top-left corner is the region's, over white paper. Opens the file through the
// document cache and renders on the PDF worker. Nothing when the file is no PDF, the page is
// not in it, the region is empty or not finite, the sizes are below one pixel (or beyond 64 Mpx),
// or the whole page would not fit an integer size (a tiny region of a huge page); nothing too when
// the document is closed before its render ended. UI thread only.
QCoro::Task<std::optional<QImage>> rasterizePdfRegion(int page, QString path, int height, int width,
                                                      QRectF region);

}  // namespace velnor
