#pragma once

#include "render/board_image_cache.h"

#include <QString>

namespace velnor {

// Drops the sharp page raster of the PDF-page picture `elementId`, releasing its image, so
// that it is made again when the picture shows; nothing when it has none.
void removePdfRaster(BoardImageCache& cache, const QString& elementId);

}  // namespace velnor
