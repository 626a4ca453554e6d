#include "editor/board_controller.h"

namespace velnor {

BoardController::BoardController(EditorEnvironment environment, QObject* parent)
    : Notifier(parent),
      pdfRasterTimer(environment.timers),
      zoomSettleTimer(environment.timers),
      env_(environment),
      ink_(*this, InkInputs{presets, highlighterOpacity, activeLayer, recordingId, recordingClock}),
      eraser_(*this),
      lasso_(*this),
      text_(*this),
      connector_(*this),
      transform_(*this) {
    auto first = std::make_unique<EditorPage>();
    first->id = 0;
    editorPages.push_back(std::move(first));
    presets = {
        {BoardTool::pen, ToolPreset{StrokeStyle::fountain, 3.0, 0xFF000000}},
        {BoardTool::highlighter, ToolPreset{StrokeStyle::marker, 6.0, 0xFFFFEB3B}},
        {BoardTool::brush, ToolPreset{StrokeStyle::softBrush, 8.0, 0xFF1976D2}},
    };
    handlers_ = {
        {BoardTool::pen, &ink_},       {BoardTool::highlighter, &ink_}, {BoardTool::brush, &ink_},
        {BoardTool::eraser, &eraser_}, {BoardTool::lasso, &lasso_},     {BoardTool::text, &text_},
        {BoardTool::pan, &pan_},
    };
    paint.currentTool = BoardTool::pan;
    paint.currentEraserRadius = eraser_.eraserSize;
    takeHistorySnapshot(/*force=*/true);
}

BoardController::~BoardController() = default;

void BoardController::notifyIfAlive(unsigned topics) {
    if (disposed()) {
        return;
    }
    if (topics & contentTopic) {
        contentChanges_.notify();
    }
    if (topics & viewTopic) {
        viewChanges_.notify();
    }
    if (topics & toolTopic) {
        toolChanges_.notify();
    }
    if (topics & historyTopic) {
        historyChanges_.notify();
    }
    notify();
}

void BoardController::dispose() {
    Notifier::dispose();
    for (Notifier* topic : {&contentChanges_, &viewChanges_, &toolChanges_, &historyChanges_}) {
        topic->dispose();
    }
    ink_.cancelHoldTimer();
    ink_.clearPredictedTip();
    zoomSettleTimer.cancel();
    pdfRasterTimer.cancel();
    releaseCapturedImage();
    liveStrokeRevision.dispose();
    busy.dispose();
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}

ToolHandler& BoardController::activeHandler() {
    if (connector_.connectorMode) {
        return connector_;
    }
    const auto found = handlers_.find(paint.currentTool);
    return found != handlers_.end() ? *found->second : pan_;
}

void BoardController::setToolHandler(BoardTool tool, std::unique_ptr<ToolHandler> handler) {
    resetInteraction();
    handlers_[tool] = handler.get();
    ownHandlers_.push_back(std::move(handler));
}

void BoardController::notifyLiveStroke() {
    if (!disposed()) {
        liveStrokeRevision.setValue(liveStrokeRevision.value() + 1);
    }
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
