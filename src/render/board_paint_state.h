#pragma once

#include "model/elements.h"
#include "model/enums.h"
#include "model/page_content.h"
#include "model/stroke.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace velnor {

// A guide line shown while something is dragged, in board units: vertical at x = position
// from y = from to y = to, or horizontal at y = position from x = from to x = to. A spacing
// guide marks an equal gap and gets a tick across each end.
struct SnapGuide {
    bool vertical = true;
    double position = 0;
    double from = 0;
    double to = 0;
    bool spacing = false;
};

// The connector being drawn, in board units.
struct ConnectorDraft {
    QPointF start{0, 0};
    std::optional<QString> startElementId;
    ConnectorAnchor startAnchor = ConnectorAnchor::autoAnchor;
    QPointF pointer{0, 0};
    // The element under the pointer; right after the press, the one the connector starts from.
    std::optional<QString> hoveredElementId;
};

// The raster of the board around the view that painters show during quick pans and zooms.
struct ViewportSnapshot {
    QImage image;
    QRectF boardRect;  // the part of the board the image covers
    double zoom = 1;
};

// What the painters read of an open board besides its pages: the view, the paper, the
// layers, the selection and the overlays. The editor's controller holds one and changes it;
// painters only read it, so they never need the editor.
struct BoardPaintState {
    // View.
    QPointF panOffset{0, 0};  // screen offset of the board origin
    double zoom = 1.0;        // screen pixels per board unit
    QSizeF viewportSize{0, 0};
    double devicePixelRatio = 1.0;
    std::int64_t lastViewChangeMs = 0;
    std::shared_ptr<ViewportSnapshot> capturedImage;

    // Paper and layers.
    BoardBackground pageTemplate = BoardBackground::plain;
    Argb paperColour = 0xFFFFFFFF;
    QSet<int> hiddenLayers;

    BoardTool currentTool = BoardTool::pen;

    // The stroke being drawn and the overlays.
    std::shared_ptr<Stroke> strokeInProgress;
    std::optional<QPointF> predictedTip;  // board units
    bool strokeOnRuler = false;           // the stroke in progress follows the ruler
    bool strokeIsShape = false;           // the stroke in progress was recognised as a shape
    std::optional<QPointF> eraserCursor;  // screen pixels
    double currentEraserRadius = 0;       // screen pixels
    QSet<QString> selectedStrokeIds;
    QSet<QString> selectedElementIds;
    // What the selection queries keep of the selected strokes between calls, so that a
    // paint or a tool bar refresh does not look them up again while neither they nor the
    // page's strokes change. A copy of the state starts without it.
    RenderCacheSlot selectedStrokesFound;
    QList<QPointF> lassoPath;
    QPointF selectionOffset{0, 0};
    QList<SnapGuide> snapGuides;
    std::optional<ConnectorDraft> connectorDraft;
    // The lasso's shape, kept in step with the run's editor settings.
    SelectMode selectMode = SelectMode::free;
    std::optional<QString> focusedElementId;
    std::optional<QString> croppingElementId;

    // Audio playback: strokes of this recording written after the position are dimmed.
    std::optional<QString> replayRecordingId;
    std::int64_t replayPositionMs = 0;
};

// The lasso bar shows: no picture is being cropped, and the lasso tool is active or
// something is selected.
inline bool showsLassoBar(const BoardPaintState& state) {
    return !state.croppingElementId &&
           (state.currentTool == BoardTool::lasso || !state.selectedStrokeIds.isEmpty() ||
            !state.selectedElementIds.isEmpty());
}

// The selection as the painters and the editor ask about it. Ids without an item on `page`
// are ignored.

// The number of selected strokes plus selected elements.
int selectionCount(const BoardPaintState& state);
// The one selected element's id when no stroke and exactly one element is selected; the
// element itself is not looked up.
std::optional<QString> singleSelectedElementId(const BoardPaintState& state);
// The element of singleSelectedElementId when it is on the page and unlocked.
ElementPtr singleSelectedUnlockedElement(const BoardPaintState& state, const PageContent& page);
// Something is selected and every selected item found on the page is locked.
bool isSelectionAllLocked(const BoardPaintState& state, const PageContent& page);
// At least one selected item found on the page is unlocked.
bool hasUnlockedSelection(const BoardPaintState& state, const PageContent& page);
// The union of the selected strokes' bounds, each grown by half its drawn width, and of the
// selected elements' rotated bounds; none when no selected item is on the page.
std::optional<QRectF> selectionBounds(const BoardPaintState& state, const PageContent& page);
// selectionBounds in screen pixels.
std::optional<QRectF> selectionScreenBounds(const BoardPaintState& state, const PageContent& page);
// The first element of the page with the focused id that is not locked.
ElementPtr editingTextElement(const BoardPaintState& state, const PageContent& page);

}  // namespace velnor
