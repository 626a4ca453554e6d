#pragma once

#include "base/clock.h"
#include "base/id_stamp.h"
#include "base/notifier.h"
#include "base/timer.h"
#include "editor/editor_page.h"
#include "editor/editor_settings.h"
#include "model/elements.h"
#include "model/enums.h"
#include "render/board_image_cache.h"
#include "render/board_paint_state.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velnor {

// The ink settings of one ink tool, changed in place by the tool bar and the ink panel.
struct ToolPreset {
    StrokeStyle style = StrokeStyle::fountain;
    double width = 3.0;  // board units, before the style's width factor
    Argb colour = 0xFF000000;
};

// What a controller needs from its surroundings; tests hand in manual time.
struct EditorEnvironment {
    const Clock& clock;
    TimerSource& timers;
    EditorSettings& settings;
};

// The one mutable editing state of an open board. It notifies its listeners after every
// operation that changes what the canvas shows; the stroke in progress raises
// `liveStrokeRevision` instead, which repaints only the live layer. Painters read `paint`
// and the current page. Its operations live in topic files (pages and undo here, history,
// then input, tools, selection, ... in the files that own them). UI thread only. After
// dispose() nothing notifies any more; the object stays usable for a save still running.
class BoardController : public Notifier {
    Q_OBJECT

public:
    explicit BoardController(EditorEnvironment environment, QObject* parent = nullptr);
    ~BoardController() override;

    const Clock& clock() const { return env_.clock; }
    TimerSource& timers() { return env_.timers; }
    EditorSettings& settings() { return env_.settings; }

    // ---- life cycle and modes ----
    void notifyIfAlive() { notify(); }
    void dispose();
    bool disposed() const { return isDisposed(); }
    bool editable() const { return !readOnly && !simpleMode; }
    void setSimpleMode(bool on);
    void setReadOnly(bool on);
    bool canDrawOnLayer(int layer) const;
    QPointF screenToBoard(QPointF point) const;
    // The microsecond stamp for a new id; strictly increasing.
    std::int64_t nextIdStamp() { return stamps_.next(); }

    // ---- the current page ----
    EditorPage& currentEditorPage() { return *editorPages[std::size_t(currentPage)]; }
    PageContent& currentPageContent() { return currentEditorPage().content; }
    StrokeList& currentPageStrokes() { return currentPageContent().strokes; }
    QList<ElementPtr>& currentPageElements() { return currentPageContent().elements; }
    std::vector<UndoCommandPtr>& currentUndoStack() { return currentEditorPage().undoStack; }
    std::vector<UndoCommandPtr>& currentRedoStack() { return currentEditorPage().redoStack; }
    QList<HistorySnapshot>& currentHistory() { return currentEditorPage().history; }
    int pageCount() const { return int(editorPages.size()); }

    // ---- pages and undo ----
    std::unique_ptr<EditorPage> newEditorPage(QList<StrokePtr> strokes = {},
                                              QList<ElementPtr> elements = {});
    void addPageAfterCurrent();
    void selectPage(int index);
    void movePage(int from, int to);
    void deletePage(int index);
    void switchPage(bool autosave = true);
    // Records an edit already applied to the current page: re-anchors bound connectors,
    // pushes the command, empties the redo stack, takes a history snapshot and tells the
    // session. Does not notify; the caller does.
    void pushUndo(UndoCommandPtr command);
    void reanchorConnectors();

    void resetInteraction();
    void clearSelection();
    void clearSnapGuides();
    void cancelHoldTimer();
    void releaseCapturedImage();

    // ---- ink capture (screen points in, board points stored) ----
    // `tilt` is 0..1 when the device reports it; `toolOverride` is the tool a pen button or
    // the eraser end chose for this press.
    void handlePointerDown(QPointF point, double pressure, std::optional<double> tilt = {},
                           std::optional<BoardTool> toolOverride = {});
    void handlePointerMove(QPointF point, double pressure, std::optional<double> tilt = {});
    void handlePointerUp();
    void addStrokePoint(QPointF boardPoint, std::optional<double> tilt, double pressure);
    void predictStrokeTip(QPointF boardPoint);
    void clearPredictedTip();
    void finishStrokeTail();
    static void appendStrokePoint(Stroke& stroke, const StrokePoint& point);
    void finishToolChange();
    void endTemporaryTool();
    bool isInkTool(BoardTool tool) const;
    std::int64_t sampleClockMs() const;

    // The ruler's guidance, in screen pixels.
    double rulerDistance(QPointF point) const;
    QPointF projectOntoRuler(QPointF point) const;

    // The gestures of the other tools, filled in by their own topics; they do nothing yet.
    void beginEraserPass(QPointF) {}
    void continueEraserPass(QPointF, double) {}
    bool commitEraserPass() { return false; }
    void lassoPress(QPointF) {}
    void lassoMove(QPointF) {}
    void finishLasso() {}
    void textPress(QPointF) {}
    void finishTextPress() {}
    void continueTransform(QPointF) {}
    bool hasSelection() const {
        return !paint.selectedStrokeIds.isEmpty() || !paint.selectedElementIds.isEmpty();
    }
    bool pressKeepsTemporaryLasso(QPointF) const { return false; }
    void beginConnectorDraft(QPointF) {}
    void updateConnectorDraft(QPointF) {}
    void finishConnectorDraft(QPointF) {}
    // Element grabs, taps and colour sampling of the other topics; they do nothing yet.
    bool beginMoveAt(QPointF, bool /*selectionOnly*/ = false) { return false; }
    void dragElementTo(QPointF) {}
    void finishGrab() {}
    void cancelGrab() {}
    void tapSelect(QPointF) {}
    void findStrokeForAudioSeek(QPointF) {}
    bool canGrabOnLongPress(QPointF) const { return false; }
    void sampleBoardColor(QPointF, std::function<void(Argb)>) {}
    void applyPickedColour(std::optional<Argb> colour);
    void revertTransform() {}

    // A long press on an element while drawing: drops the stroke (or puts the erased
    // strokes back) and grabs the element.
    bool grabElementOnLongPress(QPointF point);
    // A second finger landed: the gesture under way gives way to a pinch. A stroke or an
    // eraser pass is committed as it stands; a lasso or transform is reverted.
    void cancelGestureForPinch();
    void clearEraserCursor();

    // ---- tools, colours, undo and redo ----
    void setTool(BoardTool tool);
    void setInkColour(Argb colour);
    void setTextColour(Argb colour);
    void setEyedropperArmed(bool armed);
    void undo();
    void redo();
    void pruneSelection();
    void cutSelection();
    void deleteKeyAction();
    void selectOnlyElement(const QString& id);
    // The clipboard and the selection's delete arrive with their own topics.
    void copySelection() {}
    void pasteClipboard() {}
    void deleteSelection() {}

    // ---- the view ----
    void panView(QPointF delta);
    void zoomAbout(QPointF focus, double factor);
    // Fits the current page's content into 90 % of the view, centred, at most 4x; an empty
    // page goes back to zoom 1 at the origin. Nothing while the view has no size.
    void zoomToFit();
    static constexpr double minZoom = 0.05;
    static constexpr double maxZoom = 30;

    // The hold-still shape recognition: started at pointer-down and restarted by moves.
    void startShapeHoldTimer(QPointF screenPoint);
    void onShapeHold() {}

    // ---- history ----
    void takeHistorySnapshot(bool force = false);
    void previewHistory(std::optional<int> index);
    void exitHistoryPreview();
    void restoreHistory();
    bool previewing() const { return previewIndex.has_value(); }
    // How long ago `timeMs` was, as the time bar shows it.
    QString relativeTimeText(std::int64_t timeMs) const;
    static constexpr int maxHistoryEntries = 60;
    static constexpr std::int64_t historyMergeMs = 14999;

    // ---- state (names as the rest of the editor uses them) ----
    std::vector<std::unique_ptr<EditorPage>> editorPages;
    int currentPage = 0;
    int nextPageId = 1;
    std::function<void()> onPageChanged;
    std::function<void()> onContentChanged;

    std::optional<int> previewIndex;
    std::optional<QList<StrokePtr>> liveStrokesAside;
    std::optional<QList<ElementPtr>> liveElementsAside;

    // What the painters read; also the current tool and the stroke state they depend on.
    BoardPaintState paint;
    BoardImageCache images;  // picture caches, read by the painters
    Timer pdfRasterTimer;

    bool eyedropperArmed = false;
    std::function<void(Argb)> onColourPicked;
    double highlighterOpacity = 0.4;

    std::function<QCoro::Task<std::optional<QString>>(QString)> assetReader;
    std::function<QCoro::Task<>(QString, QByteArray)> assetWriter;
    QSet<QString> touchedAssets;

    std::map<BoardTool, ToolPreset> presets;
    BoardTool lastInkTool = BoardTool::pen;

    double eraserSize = 18.0;
    bool eraserDynamicSize = true;
    bool eraseWholeStrokes = false;
    bool pointerHasPressure = false;
    std::optional<QPointF> lastEraserBoardPoint;
    std::optional<QPointF> lastEraserScreenPoint;
    double eraserSpeed = 0.0;
    std::int64_t lastEraserTimeUs = 0;
    bool erasing = false;
    bool erasedSomething = false;
    std::optional<QList<StrokePtr>> strokesBeforeErase;

    QString textFont = QStringLiteral("Default");
    double textSize = 32.0;
    Argb textColour = 0xFF000000;

    std::optional<QList<QRectF>> snapCandidates;
    std::optional<QRectF> snapSourceBox;

    std::function<void(TextElement*, QPointF)> onEditText;
    std::function<void(ShapeElement*)> onEditShape;
    std::function<void(TableElement*, int, int)> onEditTableCell;

    bool readOnly = false;
    bool simpleMode = false;
    int activeLayer = 0;
    QSet<int> lockedLayers;

    bool rulerShown = false;
    QPointF rulerCentre{240, 320};
    double rulerAngle = 0.0;

    int erasePassCount = 0;
    int shapeCount = 0;
    int undoCount = 0;
    int rulerStrokeCount = 0;

    std::optional<QString> recordingId;
    std::function<std::optional<std::int64_t>()> recordingClock;
    bool audioSeekMode = false;
    std::function<void(const Stroke&)> onStrokeSeek;
    // The recording being replayed and its position, which the painters show; notifies only
    // when either changed.
    void setAudioReplay(std::optional<QString> id, std::int64_t positionMs) {
        if (paint.replayRecordingId == id && paint.replayPositionMs == positionMs) {
            return;
        }
        paint.replayRecordingId = std::move(id);
        paint.replayPositionMs = positionMs;
        notifyIfAlive();
    }

    Timer holdTimer;
    QPointF holdAnchor{0, 0};
    std::optional<QPointF> lastRawPoint;
    double lastRawPressure = 1.0;
    std::optional<double> lastRawTilt;
    std::optional<QPointF> lastSmoothedPoint;
    double lastSmoothedPressure = 1.0;
    StrokePtr rawStrokeBeforeShape;

    std::optional<BoardTool> returnTool;
    bool temporaryToolActive = false;

    bool movingSelection = false;
    QPointF moveStart{0, 0};
    bool pressMoved = false;
    bool pressStartedTransform = false;
    QPointF pressPoint{0, 0};
    ElementPtr pressedTextElement;
    std::optional<QString> lastTappedElementId;
    std::int64_t lastTapTimeMs = 0;

    TransformKind transformMode = TransformKind::none;
    ElementPtr transformElement;
    ElementPtr transformOriginal;
    QRectF transformStartBox;
    QPointF transformStartPoint{0, 0};
    QPointF resizeAnchor{0, 0};
    ElementPtr textBeforeSizeChange;
    int transformHandle = -1;
    bool elementDragActive = false;
    bool elementDragIsTransform = false;
    bool elementDragMoved = false;
    QPointF elementDragPressPoint{0, 0};
    std::optional<QString> elementDragTapId;
    std::optional<QPointF> cycleAnchor;
    std::optional<QString> lassoPressElementId;

    ValueNotifier<bool> busy{false};
    ValueNotifier<std::int64_t> liveStrokeRevision{0};

    bool connectorMode = false;
    std::optional<BoardTool> toolBeforeConnector;
    std::optional<QPointF> connectorPointer;

    std::optional<QString> selectedTableId;
    int selectedTableRow = -1;
    int selectedTableColumn = -1;
    int tableLineKind = 0;
    int tableLineIndex = 0;

    std::int64_t sampleClockStartMs = 0;  // the stroke-tip prediction's time base
    std::optional<QPointF> previousSample;
    std::int64_t previousSampleMs = 0;
    std::optional<QPointF> earlierSample;
    std::int64_t earlierSampleMs = 0;
    Timer predictionTimer;
    Timer zoomSettleTimer;

private:
    EditorEnvironment env_;
    IdStampSource stamps_{env_.clock};
};

}  // namespace velnor
