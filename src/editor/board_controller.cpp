#include "editor/board_controller.h"
#include "editor/board_controller_private.h"

#include "render/board_painter.h"

namespace velnor {

BoardController::Private::Private(BoardController& controller, EditorEnvironment environment)
    : life(environment.servicesLife ? LifeToken(*environment.servicesLife) : LifeToken()),
      q(controller),
      pictures(controller, environment.clock, environment.timers),
      zoomSettleTimer(environment.timers),
      env(environment),
      transform(std::make_unique<TransformGesture>(*this, *this)),
      ink(std::make_unique<InkTool>(*this, *this)),
      eraser(std::make_unique<EraserTool>(*this, EraserInputs{lockedLayers, pointerHasPressure})),
      lasso(std::make_unique<LassoTool>(*this, *this, *transform)),
      text(std::make_unique<TextTool>(*this, *this, *transform)),
      pan(std::make_unique<PanTool>()),
      connector(std::make_unique<ConnectorTool>(
          *this, [this](const QString& id) { q.selectOnlyElement(id); })),
      tableSelection(std::make_unique<TableSelection>()) {}

BoardController::Private::~Private() = default;

void BoardController::Private::notifyLiveStroke() {
    if (!q.disposed()) {
        liveStrokeRevision.setValue(liveStrokeRevision.value() + 1);
    }
}

void BoardController::Private::openTextEditor(TextElement* element, QPointF point) {
    if (onEditText) {
        onEditText(element, point);
    }
}

InkSnapshot BoardController::Private::inkSnapshot(BoardTool tool) const {
    InkSnapshot snapshot{presets.at(tool), highlighterOpacity, activeLayer, recordingId, {}};
    if (recordingId && recordingClock) {
        snapshot.recordingTime = recordingClock();
    }
    return snapshot;
}

void BoardController::Private::countRecognisedShape() {
    ++shapeCount;
    if (hapticFeedback) {
        hapticFeedback();
    }
}

bool BoardController::Private::grabsRefused() const {
    return readOnly || q.previewing() || paint.croppingElementId || busy.value();
}

BoardController::BoardController(EditorEnvironment environment, QObject* parent)
    : Notifier(parent), d_(std::make_unique<Private>(*this, environment)) {
    auto first = std::make_unique<EditorPage>();
    first->id = 0;
    d_->editorPages.push_back(std::move(first));
    d_->presets = {
        {BoardTool::pen, ToolPreset{StrokeStyle::fountain, 3.0, 0xFF000000}},
        {BoardTool::highlighter, ToolPreset{StrokeStyle::marker, 6.0, 0xFFFFEB3B}},
        {BoardTool::brush, ToolPreset{StrokeStyle::softBrush, 8.0, 0xFF1976D2}},
    };
    InkTool* ink = d_->ink.get();
    d_->handlers = {
        {BoardTool::pen, ink},
        {BoardTool::highlighter, ink},
        {BoardTool::brush, ink},
        {BoardTool::eraser, d_->eraser.get()},
        {BoardTool::lasso, d_->lasso.get()},
        {BoardTool::text, d_->text.get()},
        {BoardTool::pan, d_->pan.get()},
    };
    d_->paint.currentTool = BoardTool::pan;
    d_->paint.currentEraserRadius = d_->eraser->eraserSize;
    takeHistorySnapshot(/*force=*/true);
}

BoardController::~BoardController() {
    d_->life.end();
}

LifeWatch BoardController::lifeWatch() const {
    return d_->life.watch();
}

void BoardController::notifyIfAlive(unsigned topics) {
    notifyPageIfAlive(d_->currentPage, topics);
}

void BoardController::notifyPageIfAlive(int page, unsigned topics) {
    if (disposed() || !d_->life.alive()) {
        return;
    }
    if ((topics & contentTopic) && page == everyPage) {
        for (const auto& each : d_->editorPages) {
            each->content.elements.touch();
        }
    } else if (topics & contentTopic) {
        d_->editorPages[std::size_t(page)]->content.elements.touch();
    }
    d_->paint.selectMode =
        d_->env.settings.selectMode;  // the lasso bar changes it between gestures
    if (topics & contentTopic) {
        d_->contentChanges.notify();
    }
    if (topics & viewTopic) {
        d_->viewChanges.notify();
    }
    if (topics & toolTopic) {
        d_->toolChanges.notify();
    }
    if (topics & historyTopic) {
        d_->historyChanges.notify();
    }
    notify();
    if (!disposed()) {
        Q_EMIT pageChanged(page, topics);
    }
}

void BoardController::dispose() {
    d_->life.end();
    Notifier::dispose();
    for (Notifier* topic :
         {&d_->contentChanges, &d_->viewChanges, &d_->toolChanges, &d_->historyChanges}) {
        topic->dispose();
    }
    d_->ink->cancelHoldTimer();
    d_->ink->clearPredictedTip();
    d_->zoomSettleTimer.cancel();
    d_->pictures.cancelPending();
    releaseCapturedImage();
    d_->liveStrokeRevision.dispose();
    d_->busy.dispose();
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}

ToolHandler& BoardController::activeHandler() {
    if (d_->connector->connectorMode) {
        return *d_->connector;
    }
    const auto found = d_->handlers.find(d_->paint.currentTool);
    return found != d_->handlers.end() ? *found->second : *d_->pan;
}

void BoardController::setToolHandler(BoardTool tool, std::unique_ptr<ToolHandler> handler) {
    resetInteraction();
    d_->handlers[tool] = handler.get();
    d_->ownHandlers.push_back(std::move(handler));
}

void BoardController::setSimpleMode(bool on) {
    d_->simpleMode = on;
    if (on) {
        d_->lastInkTool = BoardTool::pen;
        if (d_->paint.currentTool != BoardTool::pan && d_->paint.currentTool != BoardTool::pen &&
            d_->paint.currentTool != BoardTool::eraser) {
            d_->paint.currentTool = BoardTool::pan;
        }
    }
    // What the board offers changes everywhere, as with read-only.
    notifyIfAlive(allTopics);
}

void BoardController::setReadOnly(bool on) {
    d_->readOnly = on;
    notifyIfAlive(allTopics);
}

bool BoardController::canDrawOnLayer(int layer) const {
    return !d_->paint.hiddenLayers.contains(layer) && !d_->lockedLayers.contains(layer);
}

QPointF BoardController::screenToBoard(QPointF point) const {
    return (point - d_->paint.panOffset) / d_->paint.zoom;
}

void BoardController::setLayerLocked(int layer, bool locked) {
    if (locked) {
        d_->lockedLayers.insert(layer);
    } else {
        d_->lockedLayers.remove(layer);
    }
    notifyIfAlive(contentTopic);
}

void BoardController::setLayerHidden(int layer, bool hidden) {
    if (hidden) {
        d_->paint.hiddenLayers.insert(layer);
    } else {
        d_->paint.hiddenLayers.remove(layer);
    }
    notifyIfAlive(contentTopic);
}

// ---- state, read by the widgets, the session, the painters and tests ----

const Clock& BoardController::clock() const {
    return d_->env.clock;
}
TimerSource& BoardController::timers() {
    return d_->env.timers;
}
EditorSettings& BoardController::settings() {
    return d_->env.settings;
}
Notifier& BoardController::contentChanges() {
    return d_->contentChanges;
}
Notifier& BoardController::viewChanges() {
    return d_->viewChanges;
}
Notifier& BoardController::toolChanges() {
    return d_->toolChanges;
}
Notifier& BoardController::historyChanges() {
    return d_->historyChanges;
}
bool BoardController::editable() const {
    return !d_->readOnly && !d_->simpleMode;
}
std::int64_t BoardController::nextIdStamp() {
    return d_->stamps.next();
}

EditorPage& BoardController::currentEditorPage() {
    return *d_->editorPages[std::size_t(d_->currentPage)];
}
const EditorPage& BoardController::currentEditorPage() const {
    return *d_->editorPages[std::size_t(d_->currentPage)];
}
int BoardController::pageCount() const {
    return int(d_->editorPages.size());
}
int BoardController::currentPageIndex() const {
    return d_->currentPage;
}
const QSet<QString>& BoardController::touchedAssetNames() const {
    return d_->touchedAssets;
}
const QHash<QString, QImage>& BoardController::previewImages() const {
    return d_->pictures.cache().previewImages;
}
const AssetReader& BoardController::assetReader() const {
    return d_->assetReader;
}
Notifier& BoardController::contentEdits() {
    return d_->contentEdits;
}
Notifier& BoardController::pageSwitches() {
    return d_->pageSwitches;
}

InkTool& BoardController::ink() {
    return *d_->ink;
}
const InkTool& BoardController::ink() const {
    return *d_->ink;
}
EraserTool& BoardController::eraser() {
    return *d_->eraser;
}
LassoTool& BoardController::lasso() {
    return *d_->lasso;
}
TextTool& BoardController::textTool() {
    return *d_->text;
}
const TextTool& BoardController::textTool() const {
    return *d_->text;
}
ConnectorTool& BoardController::connector() {
    return *d_->connector;
}
const ConnectorTool& BoardController::connector() const {
    return *d_->connector;
}
bool BoardController::connectorMode() const {
    return d_->connector->connectorMode;
}
TransformGesture& BoardController::transform() {
    return *d_->transform;
}
TableSelection& BoardController::tableSelection() {
    return *d_->tableSelection;
}
BoardTables& BoardController::tables() {
    return d_->tables;
}
const RulerGuide& BoardController::ruler() const {
    return d_->ink->ruler;
}
bool BoardController::isInkTool(BoardTool tool) {
    return InkTool::isInkTool(tool);
}

bool BoardController::hasSelection() const {
    return !d_->paint.selectedStrokeIds.isEmpty() || !d_->paint.selectedElementIds.isEmpty();
}
bool BoardController::beginMoveAt(QPointF point, bool selectionOnly) {
    return d_->transform->beginMoveAt(point, selectionOnly);
}
void BoardController::dragElementTo(QPointF point) {
    d_->transform->dragElementTo(point);
}
void BoardController::finishGrab() {
    d_->transform->finishGrab();
}
void BoardController::cancelGrab() {
    d_->transform->cancelGrab();
}
void BoardController::revertTransform() {
    d_->transform->revertTransform();
}
bool BoardController::canGrabOnLongPress(QPointF point) const {
    return d_->transform->canGrabOnLongPress(point);
}
void BoardController::setHapticFeedback(std::function<void()> pulse) {
    d_->hapticFeedback = std::move(pulse);
}

BoardInkSettings& BoardController::inkSettings() {
    return d_->inkSettings;
}
const BoardInkSettings& BoardController::inkSettings() const {
    return d_->inkSettings;
}
BoardPictureEdits& BoardController::pictureEdits() {
    return d_->pictureEdits;
}
const BoardPictureEdits& BoardController::pictureEdits() const {
    return d_->pictureEdits;
}
const BoardPictures& BoardController::pictures() const {
    return d_->pictures;
}
BoardPictures& BoardController::pictures() {
    return d_->pictures;
}
QCoro::Task<> BoardController::cacheImageAsset(QString assetName, QByteArray bytes) {
    return d_->pictures.cacheImageAsset(std::move(assetName), std::move(bytes));
}

bool BoardController::clipboardHasContent() const {
    return velnor::clipboardHasContent(d_->env.settings.clipboard);
}

std::optional<QString> BoardController::singleSelectedElementId() const {
    return velnor::singleSelectedElementId(d_->paint);
}
ElementPtr BoardController::singleSelectedUnlockedElement() const {
    return velnor::singleSelectedUnlockedElement(d_->paint, currentPageContent());
}
bool BoardController::isSelectionAllLocked() const {
    return velnor::isSelectionAllLocked(d_->paint, currentPageContent());
}
bool BoardController::hasUnlockedSelection() const {
    return velnor::hasUnlockedSelection(d_->paint, currentPageContent());
}
std::optional<QRectF> BoardController::selectionBounds() const {
    return velnor::selectionBounds(d_->paint, currentPageContent());
}
std::optional<QRectF> BoardController::selectionScreenBounds() const {
    return velnor::selectionScreenBounds(d_->paint, currentPageContent());
}
bool BoardController::selectionGestureActive() const {
    return !d_->paint.lassoPath.isEmpty() || d_->transform->movingSelection ||
           d_->transform->active();
}

bool BoardController::previewing() const {
    return d_->previewIndex.has_value();
}
const std::vector<std::unique_ptr<EditorPage>>& BoardController::editorPages() const {
    return d_->editorPages;
}
int BoardController::currentPage() const {
    return d_->currentPage;
}
int BoardController::nextPageId() const {
    return d_->nextPageId;
}
std::optional<int> BoardController::previewIndex() const {
    return d_->previewIndex;
}
bool BoardController::showsContentAside(int page) const {
    return page == d_->currentPage && d_->liveStrokesAside && d_->liveElementsAside;
}
const QList<StrokePtr>& BoardController::liveStrokesOf(int page) const {
    return showsContentAside(page) ? *d_->liveStrokesAside
                                   : d_->editorPages[std::size_t(page)]->content.strokes.items();
}
const QList<ElementPtr>& BoardController::liveElementsOf(int page) const {
    return showsContentAside(page) ? *d_->liveElementsAside
                                   : d_->editorPages[std::size_t(page)]->content.elements.items();
}
const BoardPaintState& BoardController::paint() const {
    return d_->paint;
}
bool BoardController::eyedropperArmed() const {
    return d_->eyedropperArmed;
}
double BoardController::highlighterOpacity() const {
    return d_->highlighterOpacity;
}
const QSet<QString>& BoardController::touchedAssets() const {
    return d_->touchedAssets;
}
const std::map<BoardTool, ToolPreset>& BoardController::presets() const {
    return d_->presets;
}
BoardTool BoardController::lastInkTool() const {
    return d_->lastInkTool;
}
bool BoardController::pointerHasPressure() const {
    return d_->pointerHasPressure;
}
const std::function<void(TextElement*, QPointF)>& BoardController::onEditText() const {
    return d_->onEditText;
}
const std::function<void(ShapeElement*)>& BoardController::onEditShape() const {
    return d_->onEditShape;
}
const std::function<void(TableElement*, int, int)>& BoardController::onEditTableCell() const {
    return d_->onEditTableCell;
}
bool BoardController::readOnly() const {
    return d_->readOnly;
}
bool BoardController::simpleMode() const {
    return d_->simpleMode;
}
int BoardController::activeLayer() const {
    return d_->activeLayer;
}
const QSet<int>& BoardController::lockedLayers() const {
    return d_->lockedLayers;
}
int BoardController::shapeCount() const {
    return d_->shapeCount;
}
int BoardController::undoCount() const {
    return d_->undoCount;
}
const std::optional<QString>& BoardController::recordingId() const {
    return d_->recordingId;
}
bool BoardController::audioSeekMode() const {
    return d_->audioSeekMode;
}
std::optional<BoardTool> BoardController::returnTool() const {
    return d_->returnTool;
}
bool BoardController::temporaryToolActive() const {
    return d_->temporaryToolActive;
}
const ValueNotifier<bool>& BoardController::busy() const {
    return d_->busy;
}
const ValueNotifier<std::int64_t>& BoardController::liveStrokeRevision() const {
    return d_->liveStrokeRevision;
}

// ---- setters for what the widgets and the session decide ----

void BoardController::setViewport(QSizeF size) {
    d_->paint.viewportSize = size;
}
void BoardController::setDevicePixelRatio(double ratio) {
    d_->paint.devicePixelRatio = ratio;
}
void BoardController::setCapturedImage(std::shared_ptr<ViewportSnapshot> snapshot) {
    d_->paint.capturedImage = std::move(snapshot);
}
void BoardController::setPointerHasPressure(bool on) {
    d_->pointerHasPressure = on;
}
void BoardController::setAudioSeekMode(bool on) {
    d_->audioSeekMode = on;
}
void BoardController::setBusy(bool on) {
    d_->busy.setValue(on);
}
void BoardController::setCroppingElement(std::optional<QString> id) {
    d_->paint.croppingElementId = std::move(id);
}
void BoardController::setFocusedElementId(std::optional<QString> id) {
    d_->paint.focusedElementId = std::move(id);
}
void BoardController::setOnEditText(std::function<void(TextElement*, QPointF)> edit) {
    d_->onEditText = std::move(edit);
}
void BoardController::setOnEditShape(std::function<void(ShapeElement*)> edit) {
    d_->onEditShape = std::move(edit);
}
void BoardController::setOnEditTableCell(std::function<void(TableElement*, int, int)> edit) {
    d_->onEditTableCell = std::move(edit);
}
void BoardController::setRecordingId(std::optional<QString> id) {
    d_->recordingId = std::move(id);
}
void BoardController::setRecordingClock(std::function<std::optional<std::int64_t>()> clock) {
    d_->recordingClock = std::move(clock);
}
void BoardController::setAudioReplay(std::optional<QString> id, std::int64_t positionMs) {
    if (d_->paint.replayRecordingId == id && d_->paint.replayPositionMs == positionMs) {
        return;
    }
    d_->paint.replayRecordingId = std::move(id);
    d_->paint.replayPositionMs = positionMs;
    notifyIfAlive(contentTopic);
}

}  // namespace velnor
