#pragma once

#include "model/stroke.h"

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <span>

namespace velnor {

// The painting toolkit over QPainter: layers, blur and the ink primitives. Every function
// here paints either directly (onto an image, a widget's backing store, a PDF) or into a
// display list when the painter paints on a DisplayListRecorder; a recorded list replays
// the same calls later at the replay's transform, so layers and blurs are rasterised at
// the resolution of wherever they are finally shown. Any thread: the buffers they keep are
// per thread, and each painter is used by one thread at a time.

using PaintBody = std::function<void(QPainter&)>;

enum class BlendMode { sourceOver, multiply };

// How a layer is composed onto what lies beneath it.
struct LayerPaint {
    double opacity = 1;
    BlendMode blend = BlendMode::sourceOver;
};

// Paints `body` into a transparent layer and composes the layer with `paint`. The layer
// covers `bounds` (in the painter's current coordinates) as far as it is visible: its buffer
// never exceeds the visible part of the device, so a huge bounds rectangle costs nothing
// extra. Nothing is painted (and `body` is not called) when no part of it can show.
void paintLayer(QPainter& painter, const QRectF& bounds, LayerPaint paint, const PaintBody& body);

// paintLayer for a body of pieces painted in order, each within its bounds (in the
// painter's current coordinates). The layer is built and composed a band of rows at a time,
// each band painting only the pieces that reach it: a layer over a whole page of scattered
// pieces then fills and composes a band's worth of memory that stays in the cache, rather
// than a page-sized buffer, with the same pixels.
using PiecePaint = std::function<void(QPainter&, std::size_t piece)>;
void paintLayerInBands(QPainter& painter, const QRectF& bounds, LayerPaint paint,
                       std::span<const QRectF> pieceBounds, const PiecePaint& paintPiece);

// Paints `body` blurred by a Gaussian of standard deviation `sigma` (in the painter's
// current units; applied at device resolution). `bounds` must hold everything `body`
// draws. The buffer covers the visible part of the device grown by three sigmas; wide
// blurs are computed at a reduced resolution so the buffer stays that small.
void paintBlurred(QPainter& painter, const QRectF& bounds, double sigma, const PaintBody& body);

// Blurs a premultiplied ARGB image in place; what lies outside the image counts as
// transparent. Small sigmas use an exact kernel, larger ones three box passes per axis
// (within about 2 % of the Gaussian).
void gaussianBlur(QImage& image, double sigma);

// What round-capped segments between consecutive points cover, filled as one outline with
// round joins: `widths` holds one width per segment, or a single width for all. One point
// gives a disc of diameter widths[0]. Segments whose width is not positive and finite are
// left out. The shape is that of drawing each segment with a round-capped pen of its width;
// the anti-aliased fringe is that of one shape, not of many overlapping ones.
void fillRoundSegments(QPainter& painter, std::span<const QPointF> points,
                       std::span<const double> widths, Argb color);

// What a pen of `width` with round caps and joins covers along the smooth path through
// `points` (quadratic curves through the midpoints, straight first and last halves); the
// curves are flattened for the device at paint time.
void fillSmoothRoundPath(QPainter& painter, std::span<const QPointF> points, double width,
                         Argb color);

// The ribbon a flat nib leaves along `centres`: the union of the quadrilaterals between
// consecutive centres c ± nib × scale (one scale per centre), each edged by a round-joined
// line 0.8 wide.
void fillNibRibbon(QPainter& painter, std::span<const QPointF> centres,
                   std::span<const double> scales, QPointF nib, Argb color);

// Round dots of diameter `size`, each composed on its own (overlaps add up). Dots outside
// the visible device area are skipped.
void drawRoundDots(QPainter& painter, std::span<const QPointF> centres, double size, Argb color);

// The part of the device in device pixels that painting can reach (the device, within the
// painter's clip when it has one).
QRectF visibleDeviceRect(const QPainter& painter);

// The linear scale of the painter's current device transform.
double deviceScale(const QPainter& painter);

}  // namespace velnor
