#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <optional>

namespace velnor {

// Blends every pixel of straight RGBA bytes that is not opaque onto white, each channel c
// becoming (c × A + 255 × (255 − A)) / 255 rounded down, and makes it opaque.
void blendOntoWhite(QByteArray& rgba);
// JPEG bytes at quality 85 of `rgba`: width × height straight (not premultiplied) pixels
// of red, green, blue and alpha. A picture with transparent pixels gives nothing unless
// `allowFlatten`, which blends them onto white first. Nothing for bytes that do not match
// the size, or when the encoder fails. Any thread.
std::optional<QByteArray> flattenRgbaToJpeg(QByteArray rgba, int width, int height,
                                            bool allowFlatten);
// flattenRgbaToJpeg on the global thread pool, over a copy of its own.
QCoro::Task<std::optional<QByteArray>> encodeJpegInBackground(QByteArray rgba, int width,
                                                              int height, bool allowFlatten);

}  // namespace velnor
