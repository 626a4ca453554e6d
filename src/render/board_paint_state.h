#pragma once

#include "model/enums.h"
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

// A guide line shown while something is dragged, in board units.
struct SnapGuide {
    QPointF from;
    QPointF to;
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
    QList<QPointF> lassoPath;
    QPointF selectionOffset{0, 0};
    QList<SnapGuide> snapGuides;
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

}  // namespace velnor
