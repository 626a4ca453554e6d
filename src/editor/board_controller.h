#pragma once

#include "base/notifier.h"
#include "editor/editor_environment.h"
#include "editor/editor_page.h"
#include "editor/editor_settings.h"
#include "editor/ink_presets.h"
#include "editor/open_board.h"
#include "editor/prepared_image.h"
#include "editor/tool_handler.h"
#include "model/elements.h"
#include "model/enums.h"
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

class BoardInkSettings;
class BoardPictureEdits;
class BoardPictures;
class BoardTables;
class ConnectorTool;
class EraserTool;
class InkTool;
class LassoTool;
class TextTool;
class TransformGesture;
struct ItemCopies;
struct TableSelection;

// The one mutable editing state of an open board. It notifies its listeners after every
// operation that changes what the canvas shows; the stroke in progress raises
// `liveStrokeRevision()` instead, which repaints only the live layer. Painters read
// `paint()`, `pictures()` and the current page. Each tool and gesture is its own handler object
// with its own state (ink_tool.h, eraser_tool.h, lasso_tool.h, text_tool.h, connector_tool.h,
// transform_gesture.h); the controller keeps the pages, undo, the view and the paint state,
// does what every press shares and hands the rest to the current tool's handler. Its own
// operations live in topic files (pages and undo, history, input, tools, view). UI thread
// only. After dispose() nothing notifies any more; the object stays usable for a save
// still running. Its state and tools live in its private part (board_controller_private.h).
class BoardController : public Notifier, public OpenBoard {
    Q_OBJECT

public:
    explicit BoardController(EditorEnvironment environment, QObject* parent = nullptr);
    ~BoardController() override;

    const Clock& clock() const;
    TimerSource& timers();
    EditorSettings& settings();

    // ---- life cycle and modes ----
    // Tells what changed: changed(), the notifier of every topic in `topics`, and
    // pageChanged(page, topics) for the current page, or for `page` (everyPage when pages
    // came, went, moved or were all replaced). A content change counts as a change of the
    // page's element list, since its elements may have been edited in place. Nothing once
    // disposed.
    static constexpr int everyPage = -1;
    void notifyIfAlive(unsigned topics);
    void notifyPageIfAlive(int page, unsigned topics);
    Notifier& contentChanges();
    Notifier& viewChanges();
    Notifier& toolChanges();
    Notifier& historyChanges();
    void dispose();
    bool disposed() const { return isDisposed(); }
    // Alive until dispose(), the controller's end or the end of its services' owner: work
    // that comes back later (a decode, a raster, a typeset) takes it before it awaits and asks
    // it after, before touching the board.
    LifeWatch lifeWatch() const;
    bool editable() const;
    void setSimpleMode(bool on);
    void setReadOnly(bool on) override;
    bool canDrawOnLayer(int layer) const;
    QPointF screenToBoard(QPointF point) const;
    // The microsecond stamp for a new id; strictly increasing.
    std::int64_t nextIdStamp();

    // ---- the current page ----
    EditorPage& currentEditorPage();
    const EditorPage& currentEditorPage() const;
    PageContent& currentPageContent() { return currentEditorPage().content; }
    const PageContent& currentPageContent() const { return currentEditorPage().content; }
    StrokeList& currentPageStrokes() { return currentPageContent().strokes; }
    const StrokeList& currentPageStrokes() const { return currentPageContent().strokes; }
    ElementList& currentPageElements() { return currentPageContent().elements; }
    const QList<ElementPtr>& currentPageElements() const override {
        return currentPageContent().elements.items();
    }
    QList<HistorySnapshot>& currentHistory() { return currentEditorPage().history; }
    const QList<HistorySnapshot>& currentHistory() const { return currentEditorPage().history; }
    int pageCount() const;

    // ---- the board as the stores see it ----
    void loadDocument(const BoardDocument& document) override;
    QList<BoardPage> savedPages() const override;
    void fillSavedContent(BoardDocument& document) const override;
    int currentPageIndex() const override;
    FirstPageLook firstPageLook() const override;
    QSet<QString> usedAssets() const override;
    const QSet<QString>& touchedAssetNames() const override;
    std::optional<QByteArray> unwrittenAssetBytes(const QString& name) const override;
    QSet<QString> clipboardAssets() const override;
    const QHash<QString, QImage>& previewImages() const override;
    void setAssetAccess(AssetReader reader, AssetWriter writer) override;
    // Where the board's pictures are read from; empty while no store is attached.
    const AssetReader& assetReader() const;
    Notifier& contentEdits() override;
    // Notifies after every page change.
    Notifier& pageSwitches() override;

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
    void releaseCapturedImage();

    // ---- the tools ----
    // The handler that takes presses now: connector mode's, else the current tool's.
    ToolHandler& activeHandler();
    // Replaces the handler of `tool`; the controller needs no change for a new kind of
    // tool. Ends any gesture under way first.
    void setToolHandler(BoardTool tool, std::unique_ptr<ToolHandler> handler);
    InkTool& ink();
    const InkTool& ink() const;
    EraserTool& eraser();
    LassoTool& lasso();
    TextTool& textTool();
    const TextTool& textTool() const;
    ConnectorTool& connector();
    const ConnectorTool& connector() const;
    bool connectorMode() const;
    // Connector drawing mode (connectors.cpp). Starting it clears the selection and puts the
    // pen in place of the pan, lasso, text or eraser tool, which cancelling gives back while
    // the pen is still current. Starting does nothing on a read-only board.
    void startConnectorMode();
    void cancelConnectorMode();
    TransformGesture& transform();
    TableSelection& tableSelection();

    // ---- pointer input (screen points in, board points stored) ----
    // `tilt` is 0..1 when the device reports it; `toolOverride` is the tool a pen button or
    // the eraser end chose for this press.
    void handlePointerDown(QPointF point, double pressure, std::optional<double> tilt = {},
                           std::optional<BoardTool> toolOverride = {});
    void handlePointerMove(QPointF point, double pressure, std::optional<double> tilt = {});
    void handlePointerUp();
    void finishToolChange();
    void endTemporaryTool();
    static bool isInkTool(BoardTool tool);

    // The gestures of the other tools, reachable under the names their callers use.
    bool hasSelection() const;
    bool beginMoveAt(QPointF point, bool selectionOnly = false);
    void dragElementTo(QPointF point);
    void finishGrab();
    void cancelGrab();
    void revertTransform();
    bool canGrabOnLongPress(QPointF point) const;
    // The colour the board shows at screen point `point` (render's sampleBoardColor), or
    // none; the router hands it to applyPickedColour while the controller lives.
    QCoro::Task<std::optional<Argb>> sampleBoardColor(QPointF point);
    void applyPickedColour(std::optional<Argb> colour);
    // A pointer over the board with nothing pressed; `eraserOverride` when the pen's
    // eraser end or button would erase.
    void hoverAt(QPointF point, bool eraserOverride);

    // A long press on an element while drawing: drops the stroke (or puts the erased
    // strokes back) and grabs the element, with a haptic pulse when the platform has one.
    bool grabElementOnLongPress(QPointF point);
    void setHapticFeedback(std::function<void()> pulse);

    // ---- the pictures ----
    // The picture caches, read by the painters; the sharp decodes and PDF rasters.
    const BoardPictures& pictures() const;
    BoardPictures& pictures();
    // Cropping, baking and replacing a picture (picture_crop.cpp, picture_replacement.cpp).
    BoardPictureEdits& pictureEdits();
    const BoardPictureEdits& pictureEdits() const;
    // BoardPictures::cacheImageAsset.
    QCoro::Task<> cacheImageAsset(QString assetName, QByteArray bytes) override;
    // Lays the pictures out on the current page as one undo step (picture_insertion.cpp):
    // one column 24 units apart, centred on the view on an empty page or for an equation,
    // else beside the page's elements (below them when that would leave the view). Nothing
    // on a read-only board. Throws ImageDecodeError when a picture's bytes give none.
    QCoro::Task<> placePreparedImages(QList<PreparedImage> images) override;
    // A second finger landed: the gesture under way gives way to a pinch. A stroke or an
    // eraser pass is committed as it stands; a lasso or transform is reverted; a connector
    // draft is dropped and the mode stays on.
    void cancelGestureForPinch();
    void clearEraserCursor();

    // ---- tools, colours, undo and redo ----
    void setTool(BoardTool tool);
    void setInkColour(Argb colour);
    void setTextColour(Argb colour);
    // The board's page template and paper colour. A change notifies and tells the session,
    // but is no undo step; the current value changes nothing. A new paper also turns near-black
    // ink white on dark paper and near-white ink black on light paper, so it stays readable.
    void setPageTemplate(BoardBackground pageTemplate);
    void setPaperColor(Argb colour);
    void setEyedropperArmed(bool armed);
    void undo();
    void redo();
    // The current page's steps, as the undo and redo buttons show them.
    bool canUndo() const;
    bool canRedo() const;
    int undoDepth() const;
    int redoDepth() const;
    // The step undo takes back next, or null; for callers that look at its kind.
    const UndoCommand* nextUndoCommand() const;
    void pruneSelection();
    void cutSelection();
    void deleteKeyAction();
    void selectOnlyElement(const QString& id);
    // The focused element when it is unlocked, or null.
    BoardElement* focusedUnlockedElement();
    // ---- the selection's commands (lock_and_delete.cpp) ----
    // Locks or unlocks every selected stroke and element as one undo step; the selection
    // stays. Nothing is recorded when nothing changes.
    void setSelectionLocked(bool locked);
    // Removes the selected unlocked strokes and elements as one undo step and clears the
    // selection; an all-locked selection is left as it is.
    void deleteSelection();
    void clearSelectionAndNotify();
    // Sets the style and/or arrow of the connector with that id as one undo step, recorded
    // even when the value is the one it had.
    void setConnectorStyle(const QString& elementId, std::optional<ConnectorStyle> style,
                           std::optional<bool> arrow = std::nullopt);
    bool clipboardHasContent() const;
    // ---- copy, paste and duplicate (clipboard.cpp) ----
    // Copies the selected strokes and elements, locked ones too, with the cache entries of
    // their pictures, and restarts the paste count; with nothing selected the clipboard
    // stays. Works on a read-only board.
    void copySelection();
    // Adds the clipboard's items, shifted 24 units further right and down at each paste
    // since the copy, selects just them and takes the lasso; one undo step. Pictures this
    // board has no cache entries for get the copied ones.
    void pasteClipboard();
    // Adds the selected items shifted 40 screen pixels and selects them; one undo step.
    void duplicateSelection();
    // Selects the next picture, shape or connector under the selected element's centre.
    void selectNextElement();
    // ---- tables (tables.cpp) ----
    BoardTables& tables();
    // ---- received content (content_merge.cpp) ----
    // Adds notes received from another device 80 units right of the page's content, tops
    // aligned (as they are on an empty page), as one undo step; then fits the view and
    // loads their fonts. Their connectors keep only the bindings among themselves.
    void mergeReceivedContent(const QList<StrokePtr>& strokes, const QList<ElementPtr>& elements);
    // ---- rotation and arrange (arrange_and_rotate.cpp) ----
    // Sets the single selected unlocked element's rotation to `degrees` modulo 360 as one
    // undo step; false when there is no such element or the board takes no edit now (read
    // only, a history preview, busy). Setting the rotation it has records nothing.
    bool setSelectedElementRotation(double degrees);
    bool rotateSelectedElementBy(double degrees);
    void resetSelectedElementRotation();
    // The selected unlocked elements to the top (`front`) or the bottom of the paint order.
    void moveSelectionToEdge(bool front);
    // The selected unlocked elements one place up or down, past any other element.
    void moveSelectionOneStep(bool forward);
    // The element list each of the two would apply; the present one when it moves nothing.
    QList<ElementPtr> orderWithSelectionAtEdge(bool front) const;
    QList<ElementPtr> orderWithSelectionOneStep(bool forward) const;
    // Puts the page's elements in `order` as one undo step; the same order records nothing.
    void applyElementOrder(const QList<ElementPtr>& order);

    // ---- the lasso bar's settings (lasso_options.cpp) ----
    // Each sets the run's value and notifies; the selection already made stays.
    void setSelectMode(SelectMode mode);
    void setSelectFilter(SelectFilter filter);
    // Turning snapping off also empties the guides shown.
    void setSnappingEnabled(bool on);

    // ---- the ink settings the inkwell and the ink panel change (ink_settings.cpp) ----
    BoardInkSettings& inkSettings();
    const BoardInkSettings& inkSettings() const;

    // ---- the ruler (ruler.cpp), in the canvas's screen pixels; never saved or undone ----
    const RulerGuide& ruler() const;
    // Showing it puts its centre in the middle of the canvas once the canvas has a width.
    void setRulerShown(bool shown);
    // The move handle's drag: the centre moves by `delta`, kept on the canvas.
    void moveRuler(QPointF delta);
    // The rotate handle's drag: `delta` is the handle's whole movement since beginRulerTurn
    // (from where the handle is when none began), so a slow drag is not snapped back each step.
    void beginRulerTurn();
    void rotateRulerByHandle(QPointF delta);
    static constexpr double rulerHandleReach = 260;

    // ---- selection (board points unless named screen points) ----
    // None of these records an undo step. Only tapSelect notifies; the pointer handlers
    // that call the others notify once after the gesture.
    // A tap: text boxes, notes and tables first, then strokes, then pictures, shapes and
    // connectors, whatever their paint order; through the run's selection filter.
    void selectAtPoint(QPointF point);
    // The element under `point`, going down the stack on repeated taps at one place.
    void selectElementCycling(QPointF point, const std::optional<QString>& referenceId);
    void selectByLasso(const QList<QPointF>& path);
    void selectByRect(const QRectF& rect);
    // The pan tool's tap at screen point `point`.
    void tapSelect(QPointF point);
    // In audio-seek mode, a tap at screen point `point` on a stroke written while recording
    // asks for its recording (strokeSeekRequested); false when no such stroke is there.
    bool findStrokeForAudioSeek(QPointF point);
    // Pictures, shapes and connectors under `point`, topmost first.
    QList<ElementPtr> hitTestElements(QPointF point) const;
    std::optional<QString> singleSelectedElementId() const;
    ElementPtr singleSelectedUnlockedElement() const;
    bool isSelectionAllLocked() const;
    bool hasUnlockedSelection() const;
    std::optional<QRectF> selectionBounds() const;
    std::optional<QRectF> selectionScreenBounds() const;
    bool selectionGestureActive() const;
    // How many elements lie at the centre of the single selected element; 0 without one.
    int overlapCountAtSelection() const;
    // Pans so that `rect` shows near the top-left of the view unless it already shows;
    // does not notify.
    void scrollToReveal(const QRectF& rect);

    // ---- the view ----
    // Both note the gesture and restart the settle timer (scheduleSettledRedraw).
    void panView(QPointF delta);
    // Zooms by `factor` (the result kept within minZoom..maxZoom) so the board point under
    // the screen point `focus` stays under it.
    void zoomAbout(QPointF focus, double factor);
    // zoomAbout the centre of the view, or of an 800 x 600 view while it has no size.
    void zoomAboutViewCentre(double factor);
    // Notes the time of a pan or zoom and restarts the settle timer; once the view has held
    // still for settleDelay it notifies, and the painters draw the full picture again
    // instead of the cheaper one they draw meanwhile. Nothing fires once disposed.
    void scheduleSettledRedraw();
    static constexpr std::chrono::milliseconds settleDelay{230};
    // Fits the current page's content into 90 % of the view, centred, at most 4x; an empty
    // page goes back to zoom 1 at the origin. Nothing while the view has no size.
    void zoomToFit();
    static constexpr double minZoom = 0.05;
    static constexpr double maxZoom = 30;

    // ---- history ----
    void takeHistorySnapshot(bool force = false);
    void previewHistory(std::optional<int> index);
    void exitHistoryPreview();
    void restoreHistory();
    bool previewing() const;
    // How long ago `timeMs` was, as the time bar shows it.
    QString relativeTimeText(std::int64_t timeMs) const;
    static constexpr int maxHistoryEntries = 60;
    static constexpr std::int64_t historyMergeMs = 14999;

    // ---- state, read by the widgets, the session, the painters and tests ----
    const std::vector<std::unique_ptr<EditorPage>>& editorPages() const;
    int currentPage() const;
    int nextPageId() const;
    std::optional<int> previewIndex() const;
    // A page's live content: while a history snapshot is previewed, the current page's
    // content put aside, not the preview. What is saved and what its miniature shows.
    bool showsContentAside(int page) const;
    const QList<StrokePtr>& liveStrokesOf(int page) const;
    const QList<ElementPtr>& liveElementsOf(int page) const;
    // What the painters read; also the current tool and the stroke state they depend on.
    const BoardPaintState& paint() const;
    bool eyedropperArmed() const;
    double highlighterOpacity() const;
    const QSet<QString>& touchedAssets() const;
    const std::map<BoardTool, ToolPreset>& presets() const;
    BoardTool lastInkTool() const;
    bool pointerHasPressure() const;
    const std::function<void(TextElement*, QPointF)>& onEditText() const;
    const std::function<void(ShapeElement*)>& onEditShape() const;
    const std::function<void(TableElement*, int, int)>& onEditTableCell() const;
    bool readOnly() const;
    bool simpleMode() const;
    int activeLayer() const;
    const QSet<int>& lockedLayers() const;
    int shapeCount() const;
    int undoCount() const;
    const std::optional<QString>& recordingId() const;
    bool audioSeekMode() const;
    std::optional<BoardTool> returnTool() const;
    bool temporaryToolActive() const;
    const ValueNotifier<bool>& busy() const;
    const ValueNotifier<std::int64_t>& liveStrokeRevision() const;

    // ---- setters for what the widgets and the session decide ----
    // The canvas's size and pixel ratio and the painter's snapshot of the view. The canvas
    // sets them as it lays out and paints; they change nothing shown, so nothing notifies.
    void setViewport(QSizeF size);
    void setDevicePixelRatio(double ratio);
    void setCapturedImage(std::shared_ptr<ViewportSnapshot> snapshot);
    // Places the view at once, without the settle delay of panView and zoomAbout; the zoom
    // is kept within minZoom..maxZoom; one not above 0 (or NaN) leaves the view as is.
    void setView(QPointF panOffset, double zoom);
    // Whether the last pointer reports pressure (a pen) or not (a mouse or a finger).
    void setPointerHasPressure(bool on);
    // The ink settings of an ink tool (pen, highlighter, brush), as the tool bar and the ink
    // panel edit them; other tools have none. Strokes already drawn keep theirs.
    void setPreset(BoardTool tool, ToolPreset preset);
    // Kept within 0.15..0.85; new highlighter strokes take it, drawn ones keep theirs.
    void setHighlighterOpacity(double opacity);
    // Taps on strokes seek their recording instead of selecting.
    void setAudioSeekMode(bool on);
    // The layer new strokes go on (layers.cpp); a locked or hidden layer takes no ink.
    // Nothing, and no notification, for the active layer or one outside 0..4.
    static constexpr int kLayerCount = 5;
    void setActiveLayer(int layer);
    // Each flips the layer's state, clears the selection and notifies.
    void toggleLayerHidden(int layer);
    void toggleLayerLocked(int layer);
    void setLayerLocked(int layer, bool locked);
    // A hidden layer is neither drawn nor selectable.
    void setLayerHidden(int layer, bool hidden);
    // Selects exactly these strokes and elements of the current page and focuses `focused`
    // (an element being edited, or none); nothing is checked against the page.
    void setSelection(QSet<QString> strokeIds, QSet<QString> elementIds,
                      std::optional<QString> focused = std::nullopt);
    // The lasso drawn so far (board points), as the painters show it; replaces the last.
    void setLassoPath(QList<QPointF> path);
    // Replaces every page and shows page `current` as it is: no history entry, no
    // notification. The caller takes the snapshot that showing a page takes, if it wants
    // one. `pages` must not be empty and `current` must be one of them.
    void replacePages(std::vector<std::unique_ptr<EditorPage>> pages, int current);
    // A picture added or replaced this session, with its bytes while they are not written.
    void touchAsset(const QString& name, std::optional<QByteArray> unwrittenBytes = {});
    // Long work under way (a big paste, an import), which the board view shows.
    void setBusy(bool on);
    // The picture being cropped; no grab starts meanwhile.
    void setCroppingElement(std::optional<QString> id);
    // The element being edited (a text box or note the text tool works on); no notification.
    void setFocusedElementId(std::optional<QString> id);
    // What edits a text, a shape or a table cell in place; set once by the screen.
    void setOnEditText(std::function<void(TextElement*, QPointF)> edit);
    void setOnEditShape(std::function<void(ShapeElement*)> edit);
    void setOnEditTableCell(std::function<void(TableElement*, int, int)> edit);

    void setRecordingId(std::optional<QString> id);
    // The strokes of every page written over recording `id` let go of it: the recording is not
    // kept (page_operations.cpp). No undo step; the pages' undo and redo steps and history
    // entries let go of it too, so none brings it back.
    void forgetRecording(const QString& id);
    // Gives the recording time of strokes written while recording; set once by the screen.
    void setRecordingClock(std::function<std::optional<std::int64_t>()> clock);
    // The recording being replayed and its position, which the painters show; notifies only
    // when either changed.
    void setAudioReplay(std::optional<QString> id, std::int64_t positionMs);

Q_SIGNALS:
    // After changed(): what changed, and on which page (an index, or everyPage).
    void pageChanged(int page, unsigned topics);
    // The eyedropper's colour was applied (opaque).
    void colourPicked(Argb colour);
    // A tap on a stroke that carries a recording, in audio-seek mode.
    void strokeSeekRequested(const velnor::Stroke& stroke);

private:
    struct Private;
    friend class BoardInkSettings;
    friend class BoardPictureEdits;
    friend class BoardTables;

    void stepHistory(bool back);

    // Appends new strokes and elements to the current page and records them as one step
    // (the strokes' replacement, then the elements' addition); does not notify. False, and
    // nothing recorded, when there is nothing to add.
    bool insertItemCopies(const ItemCopies& copies);

    // The tap rules of the selection.
    bool strokeSelectable(const Stroke& stroke) const;
    bool elementAdmitted(const BoardElement& element) const;
    void selectOnly(const QString& elementId);
    void tapTextElement(TextElement& element, QPointF point);
    void tapTable(TableElement& table, QPointF point);
    // The wall clock in whole milliseconds, as double taps count it.
    std::int64_t tapTimeMs() const;

    const std::unique_ptr<Private> d_;
};

}  // namespace velnor
