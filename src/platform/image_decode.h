#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>

#include <QSize>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace velnor {

// Encoded bytes that give no picture: an unknown format, damaged data, or a picture whose
// decoded size would pass the reader's allocation limit.
class ImageDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A decoded picture and the pixel width of the file it came from.
struct DecodedImage {
    QImage image;
    std::int64_t sourceWidth = 0;
};

// Both decoders read the picture's size from its header first and refuse, without decoding,
// a target image the reader's allocation limit would not allow: the limit guards the decode
// but not the scaling to the target size. They decode the first frame at the target size
// (so a large picture never exists at full size), on the global thread pool; they take the
// bytes by value, may be called from the UI thread only, and throw ImageDecodeError.

// Width min(W, maxWidth), the height in proportion (at least 1).
QCoro::Task<DecodedImage> decodeImageMaxWidth(QByteArray bytes, int maxWidth);

// The bound up to which decodeImageMaxWidthRaisedLimit raises the allocation limit: 1 GiB,
// 268 Mpx, a picture of 6000 x 44739.
inline constexpr int kRaisedDecodeLimitMb = 1024;
// As decodeImageMaxWidth, for a picture decoded whole to be cropped or turned, which at 6000 px
// wide may need more than the reader's default limit (128 MB): for this decode the limit is
// what the source picture needs, never below the default and at most kRaisedDecodeLimitMb;
// past that the decode fails as too large. The limit is one value for the process, so such a
// decode runs alone among the decodes of this file.
QCoro::Task<DecodedImage> decodeImageMaxWidthRaisedLimit(QByteArray bytes, int maxWidth);
// Exactly `width` pixels wide, the height in proportion (at least 1); smaller pictures are
// scaled up.
QCoro::Task<QImage> decodeImageWidth(QByteArray bytes, int width);
// As decodeImageWidth, but a picture so tall for its width that the image would pass the
// limit comes at the widest width whose image stays within it (at least 1 pixel); it fails
// only when even that is too large.
QCoro::Task<QImage> decodeImageWidthWithinLimit(QByteArray bytes, int width);

// A picture whose file asks for it to be shown turned or mirrored (a camera's EXIF
// orientation), decoded whole, turned upright and encoded again: a JPEG as JPEG at quality 95,
// any other format as PNG. The new bytes carry no orientation, so every decoder shows them as
// they are.
struct UprightPicture {
    QByteArray bytes;
    QSize size;
    bool jpeg = false;
};

// Nothing when the picture is to be shown as it is stored. The decode, under the raised limit
// of decodeImageMaxWidthRaisedLimit, and the encode run on the global thread pool. UI thread;
// throws ImageDecodeError when the picture cannot be decoded or encoded again.
QCoro::Task<std::optional<UprightPicture>> uprightPicture(QByteArray bytes);

}  // namespace velnor
