#pragma once

#include "model/stroke.h"

#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QTransform>

#include <cstdint>
#include <optional>
#include <span>

namespace velnor {

// An analytic rasteriser for the union of round-capped segments, for the common case where
// it matches Qt's anti-aliased fill of their outline closely: a premultiplied ARGB image
// under an axis-aligned, uniformly scaling transform and at most a clip rectangle on whole
// pixels. Every pixel's coverage is the largest exact area coverage of the capsules
// nearest to it, so a stroke is composed once however often it crosses itself. Buffers
// are per thread: any thread, one painter at a time.

// One round-capped segment in device pixels; a == b is a disc.
struct Capsule {
    QPointF a, b;
    double radius = 0;
};

// Where fillCapsules paints: the image of a painter on the raster engine, with the part of
// it the painter's clip lets through and the transform to device pixels.
struct InkRasterTarget {
    std::uint32_t* bits = nullptr;
    qsizetype stride = 0;  // in pixels
    QRect limit;           // device pixels that painting may change
    QTransform toDevice;
    double scale = 1;  // the transform's linear scale
    double opacity = 1;
};

// The target for painting with `painter` directly, when its device, transform, clip and
// composition allow; nothing otherwise (rotations, shears, uneven scales, complex clips,
// other devices or formats, aliased painting, other composition modes).
std::optional<InkRasterTarget> inkRasterTarget(const QPainter& painter);

// Composes `color` (unpremultiplied ARGB) source-over onto the target with the union of
// `capsules`, given in device pixels, as its coverage; blended exactly as Qt blends a solid
// fill of that coverage.
void fillCapsules(const InkRasterTarget& target, std::span<const Capsule> capsules, Argb color);

// Whether fillCapsules may work eight pixels at a time where the processor has AVX2, as it
// does unless told otherwise. Both widths give the same pixels; tests compare them.
void setWideInkLanes(bool allowed);

}  // namespace velnor
