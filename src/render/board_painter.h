#pragma once

#include "model/elements.h"
#include "model/page_content.h"
#include "render/board_image_cache.h"
#include "render/board_paint_state.h"
#include "render/paper.h"

#include <QList>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velnor {

// The board painter: one page's template, elements and strokes in their fixed order, culled
// to the view through the stroke grid index. Pure functions of the state they are given;
// what a paint wants kept (the visible rectangle, the held snapshot) is returned for the
// caller to store. Picture decodes and PDF rasters are never started from here; the
// caller's cache code asks for them. UI thread only: stroke and text caches are filled lazily.

// Painted after the content, in board units, for the visible rectangle: text-edit frame,
// connector draft, selection overlay and snap guides. Empty: none.
using BoardOverlayPaint = std::function<void(QPainter&, const QRectF& visible)>;

// The board's own overlays of `page` and `state` (selection_overlays.h), which the board
// layer, its gesture snapshot and the eyedropper draw alike. Holds both by reference.
BoardOverlayPaint boardOverlaysOf(const PageContent& page, const BoardPaintState& state);

// What one board paint did, for the caller and the tests.
struct BoardPaintStats {
    int candidates = 0;      // strokes the grid (or a drag) gave
    int strokesPainted = 0;  // strokes painted one by one
    bool layerPictureUsed = false;
};

// A picture an on-screen paint drew, and how wide it showed, in logical pixels.
struct PictureShown {
    QString assetName;
    double screenWidth = 0;
};

// A PDF-page picture an on-screen paint drew, and the visible rectangle it was drawn for.
struct PdfPageShown {
    std::shared_ptr<const ImageElement> element;
    QRectF visible;  // board units
};

struct BoardLayerResult {
    QRectF visibleRect;  // board units; the caller stores it as the painter's visibleRect
    // The pictures painted from the page, not from a snapshot: the caller asks for their
    // sharp decodes and PDF rasters (render/ starts no work of its own).
    QList<PictureShown> picturesShown;
    QList<PdfPageShown> pdfPagesShown;
    // What the state's capturedImage should hold after this paint (null: drop it).
    std::shared_ptr<ViewportSnapshot> snapshot;
    bool fromSnapshot = false;
    BoardPaintStats stats;
};

inline constexpr std::int64_t kGestureRecentMs = 200;
inline constexpr int kSnapshotStrokeCount = 120;
inline constexpr int kLayerPictureMinCandidates = 601;

// Less than 200 ms since lastViewChangeMs. `nowMs` must come from the clock that wrote
// lastViewChangeMs (a monotonic one); a time before it counts as not recent, so a clock
// step back never freezes the board on its snapshot.
bool isGestureRecent(const BoardPaintState& state, std::int64_t nowMs);
// The page holds at least 120 strokes or any picture.
bool worthSnapshot(const PageContent& page);

// The board layer of a canvas of `size` screen pixels: paper, content (or the gesture
// snapshot), eraser ring.
BoardLayerResult paintBoardLayer(QPainter& painter, QSizeF size, const PageContent& page,
                                 const BoardPaintState& state, const BoardImageCache& images,
                                 std::int64_t nowMs, const BoardOverlayPaint& overlays = {});

// The live layer: only the stroke in progress, uncached, and its predicted-tip lead line.
// No paper fill; the ink follows the state's paper colour as on the board layer.
void paintLiveLayer(QPainter& painter, const BoardPaintState& state);
// The eraser's ring at its cursor, in screen pixels; nothing without a cursor.
void paintEraserRing(QPainter& painter, const BoardPaintState& state);

// The page content in board units, culled against `visible`; the painter already carries
// the pan and zoom. `idle`: no gesture is recent (pictures at high filter quality).
BoardPaintStats paintBoard(QPainter& painter, const QRectF& visible, const PageContent& page,
                           const BoardPaintState& state, const BoardImageCache& images,
                           bool idle = true, const BoardOverlayPaint& overlays = {});

// Which of the page's items a paint draws while a selection is dragged.
enum class BoardPart {
    whole,    // all of them
    resting,  // all but those that move with the selection: what tiles under a drag hold
    lifted,   // only those that move with it, without paper or template, drawn over the rest
};

// How far a selected item's glow may reach past its own paint, in screen pixels.
inline constexpr double kSelectionGlowReach = 12;

// The item is drawn shifted by the selection offset: a drag is under way and the item is
// selected and unlocked, or, for a connector, so is an element one of its ends is bound to.
bool strokeMovesWithSelection(const BoardPaintState& state, const Stroke& stroke);
bool elementMovesWithSelection(const BoardPaintState& state, const QList<ElementPtr>& elements,
                               const BoardElement& element);

// The page's strokes that move with the selection, as indices, ascending.
std::vector<int> strokesMovingWithSelection(const BoardPaintState& state, const StrokeList& list);

// paintBoard for one part, without the overlays; the lifted part paints no template.
// `moving`, when given, is what strokesMovingWithSelection gives for the page, so a paint
// during a drag need not look through the page for the strokes that move.
BoardPaintStats paintBoardPart(QPainter& painter, const QRectF& visible, const PageContent& page,
                               const BoardPaintState& state, const BoardImageCache& images,
                               BoardPart part, bool idle = true,
                               const std::vector<int>* moving = nullptr);

// The pictures a paint of `visible` draws, as paintBoard culls them, into `result`; PDF pages
// only when they have a picture to draw (the placeholder box wants no raster).
void reportShownPictures(const PageContent& page, const BoardPaintState& state,
                         const BoardImageCache& images, const QRectF& visible,
                         BoardLayerResult& result);

// The colour the board shows at screen point `point`: the page painted, off screen, into one
// pixel there (paper, template, content and the overlays, but neither the eraser ring nor
// the stroke in progress), made opaque. None while the view has no size. Reports nothing:
// it never asks for decodes or rasters.
std::optional<Argb> sampleBoardColor(const BoardPaintState& state, const PageContent& page,
                                     const BoardImageCache& images, QPointF point);

// A raster of the board around `visible` (1.5 times it, centred), or null when it cannot be
// made (too small, scale below 0.2).
std::shared_ptr<ViewportSnapshot> captureViewportSnapshot(const QRectF& visible,
                                                          const PageContent& page,
                                                          const BoardPaintState& state,
                                                          const BoardImageCache& images,
                                                          const BoardOverlayPaint& overlays = {});

// A picture in its rectangle: sharp decode, else preview, else a grey placeholder box (or
// nothing, when the cache shows no placeholders); the caller has rotated the painter.
// `idle`: no gesture is recent. An equation, typeset in black, follows the ink rule of
// `paper`, as default dark text does; any other picture is drawn as it is.
void paintImageElement(QPainter& painter, const ImageElement& image, const BoardImageCache& images,
                       Paper paper, double zoom, bool idle);

}  // namespace velnor
