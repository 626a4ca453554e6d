#include "editor/board_controller.h"

namespace velnor {

BoardController::BoardController(EditorEnvironment environment, QObject* parent)
    : Notifier(parent),
      pdfRasterTimer(environment.timers),
      holdTimer(environment.timers),
      predictionTimer(environment.timers),
      zoomSettleTimer(environment.timers),
      env_(environment) {
    auto first = std::make_unique<EditorPage>();
    first->id = 0;
    editorPages.push_back(std::move(first));
    presets = {
        {BoardTool::pen, ToolPreset{StrokeStyle::fountain, 3.0, 0xFF000000}},
        {BoardTool::highlighter, ToolPreset{StrokeStyle::marker, 6.0, 0xFFFFEB3B}},
        {BoardTool::brush, ToolPreset{StrokeStyle::softBrush, 8.0, 0xFF1976D2}},
    };
    paint.currentTool = BoardTool::pan;
    paint.currentEraserRadius = eraserSize;
    sampleClockStartMs = env_.clock.monotonicMillis();
    takeHistorySnapshot(/*force=*/true);
}

BoardController::~BoardController() = default;

void BoardController::dispose() {
    Notifier::dispose();
    holdTimer.cancel();
    predictionTimer.cancel();
    zoomSettleTimer.cancel();
    pdfRasterTimer.cancel();
    releaseCapturedImage();
    liveStrokeRevision.dispose();
    busy.dispose();
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}

void BoardController::setSimpleMode(bool on) {
    simpleMode = on;
    if (on) {
        lastInkTool = BoardTool::pen;
        if (paint.currentTool != BoardTool::pan && paint.currentTool != BoardTool::pen &&
            paint.currentTool != BoardTool::eraser) {
            paint.currentTool = BoardTool::pan;
        }
    }
    notifyIfAlive();
}

void BoardController::setReadOnly(bool on) {
    readOnly = on;
    notifyIfAlive();
}

bool BoardController::canDrawOnLayer(int layer) const {
    return !paint.hiddenLayers.contains(layer) && !lockedLayers.contains(layer);
}

QPointF BoardController::screenToBoard(QPointF point) const {
    return (point - paint.panOffset) / paint.zoom;
}

}  // namespace velnor
