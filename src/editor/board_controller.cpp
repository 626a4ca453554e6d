#include "editor/board_controller.h"

namespace velnor {

BoardController::BoardController(EditorEnvironment environment, QObject* parent)
    : Notifier(parent),
      pdfRasterTimer_(environment.timers),
      zoomSettleTimer_(environment.timers),
      env_(environment),
      transform_(*this, *this),
      ink_(*this, InkInputs{presets_, highlighterOpacity_, activeLayer_, recordingId_,
                            recordingClock_, shapeCount_, hapticFeedback_}),
      eraser_(*this, EraserInputs{lockedLayers_, pointerHasPressure_}),
      lasso_(*this, *this, transform_),
      text_(*this, *this, transform_),
      connector_(*this, [this](const QString& id) { selectOnlyElement(id); }) {
    auto first = std::make_unique<EditorPage>();
    first->id = 0;
    editorPages_.push_back(std::move(first));
    presets_ = {
        {BoardTool::pen, ToolPreset{StrokeStyle::fountain, 3.0, 0xFF000000}},
        {BoardTool::highlighter, ToolPreset{StrokeStyle::marker, 6.0, 0xFFFFEB3B}},
        {BoardTool::brush, ToolPreset{StrokeStyle::softBrush, 8.0, 0xFF1976D2}},
    };
    handlers_ = {
        {BoardTool::pen, &ink_},       {BoardTool::highlighter, &ink_}, {BoardTool::brush, &ink_},
        {BoardTool::eraser, &eraser_}, {BoardTool::lasso, &lasso_},     {BoardTool::text, &text_},
        {BoardTool::pan, &pan_},
    };
    paint_.currentTool = BoardTool::pan;
    paint_.currentEraserRadius = eraser_.eraserSize;
    takeHistorySnapshot(/*force=*/true);
}

BoardController::~BoardController() = default;

void BoardController::notifyIfAlive(unsigned topics) {
    if (disposed()) {
        return;
    }
    paint_.selectMode = env_.settings.selectMode;  // the lasso bar changes it between gestures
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
    zoomSettleTimer_.cancel();
    pdfRasterTimer_.cancel();
    releaseCapturedImage();
    liveStrokeRevision_.dispose();
    busy_.dispose();
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}

ToolHandler& BoardController::activeHandler() {
    if (connector_.connectorMode) {
        return connector_;
    }
    const auto found = handlers_.find(paint_.currentTool);
    return found != handlers_.end() ? *found->second : pan_;
}

void BoardController::setToolHandler(BoardTool tool, std::unique_ptr<ToolHandler> handler) {
    resetInteraction();
    handlers_[tool] = handler.get();
    ownHandlers_.push_back(std::move(handler));
}

void BoardController::notifyLiveStroke() {
    if (!disposed()) {
        liveStrokeRevision_.setValue(liveStrokeRevision_.value() + 1);
    }
}

void BoardController::setSimpleMode(bool on) {
    simpleMode_ = on;
    if (on) {
        lastInkTool_ = BoardTool::pen;
        if (paint_.currentTool != BoardTool::pan && paint_.currentTool != BoardTool::pen &&
            paint_.currentTool != BoardTool::eraser) {
            paint_.currentTool = BoardTool::pan;
        }
    }
    notifyIfAlive();
}

void BoardController::setReadOnly(bool on) {
    readOnly_ = on;
    notifyIfAlive();
}

bool BoardController::canDrawOnLayer(int layer) const {
    return !paint_.hiddenLayers.contains(layer) && !lockedLayers_.contains(layer);
}

QPointF BoardController::screenToBoard(QPointF point) const {
    return (point - paint_.panOffset) / paint_.zoom;
}

void BoardController::setLayerLocked(int layer, bool locked) {
    if (locked) {
        lockedLayers_.insert(layer);
    } else {
        lockedLayers_.remove(layer);
    }
    notifyIfAlive(contentTopic);
}

void BoardController::setLayerHidden(int layer, bool hidden) {
    if (hidden) {
        paint_.hiddenLayers.insert(layer);
    } else {
        paint_.hiddenLayers.remove(layer);
    }
    notifyIfAlive(contentTopic);
}

}  // namespace velnor
