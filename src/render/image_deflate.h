#pragma once

#include <QByteArray>
#include <QImage>

#include <functional>
#include <optional>

namespace velnor {

// A zlib stream (RFC 1950) of `rowCount` rows of `rowSize` bytes each, `fillRow(y, out)`
// writing row y. The rows are deflated in bands of a fixed height on the global pool and
// this thread at once, each band a deflate stream of its own ended on a byte boundary, so
// that the bands joined are one stream: the same bytes on any number of threads.
QByteArray deflateRows(int rowCount, qsizetype rowSize,
                       const std::function<void(int y, uchar* out)>& fillRow, int level);

// The image as PNG, deflated at zlib's fastest level in parallel bands: RGB for images
// without alpha, straight RGBA otherwise, each row with the filter that leaves the smallest
// sum of its bytes, as PNG encoders usually choose. Nothing for a null image.
std::optional<QByteArray> encodePng(const QImage& image);

}  // namespace velnor
