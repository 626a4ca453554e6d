#pragma once

#include <QByteArray>
#include <QImage>

#include <stdexcept>

namespace velnor {

// Encoded bytes that give no picture: an unknown format, damaged data, or a size over the
// reader's allocation limit.
class ImageDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The first frame decoded at exactly `width` pixels, the height in proportion (at least 1);
// smaller pictures are scaled up. Decoding at the target size keeps a large picture from
// ever existing at full size, and the reader's allocation limit still guards against
// pictures whose header claims an absurd size. Throws ImageDecodeError.
QImage decodeImageWidth(const QByteArray& bytes, int width);

}  // namespace velnor
