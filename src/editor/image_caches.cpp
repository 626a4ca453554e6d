#include "editor/image_caches.h"

namespace velnor {

void removePdfRaster(BoardImageCache& cache, const QString& elementId) {
    // Taking the raster out of the hash releases its image.
    if (cache.pdfRasters.remove(elementId) > 0) {
        cache.pdfRasterOrder.removeAll(elementId);
    }
}

}  // namespace velnor
