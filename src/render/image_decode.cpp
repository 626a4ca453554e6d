/*
 * Takes the size the reader reports before any pixels are read, derives the target height from it,
 * and hands both to the reader so that scaling happens during decoding.
 */
#include "render/image_decode.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace velnor {

QImage decodeImageWidth(const QByteArray& bytes, int width) {
    if (width < 1) {
        throw ImageDecodeError("target width below one pixel");
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Rotation tags would swap the sides after the scaled size is chosen.
    reader.setAutoTransform(false);
    const QSize source = reader.size();
    if (!source.isValid() || source.isEmpty()) {
        throw ImageDecodeError("picture without a readable size");
    }
    // In double the product cannot overflow int: 4000 x 3000 at width 1000 gives 750. A very flat
    // picture may round to 0, hence the minimum of 1.
    const double height = double(source.height()) * width / source.width();
    reader.setScaledSize(QSize(width, std::max(1, int(std::lround(height)))));
    QImage image = reader.read();
    if (image.isNull()) {
        throw ImageDecodeError("picture cannot be decoded");
    }
    return image;
}

}  // namespace velnor
