#pragma once

#include "base/clock.h"
#include "base/id_stamp.h"
#include "base/notifier.h"
#include "base/timer.h"
#include "editor/connector_tool.h"
#include "editor/editor_page.h"
#include "editor/editor_settings.h"
#include "editor/eraser_tool.h"
#include "editor/ink_tool.h"
#include "editor/item_copies.h"
#include "editor/lasso_tool.h"
#include "editor/open_board.h"
#include "editor/prepared_image.h"
#include "editor/selection_host.h"
#include "editor/table_selection.h"
#include "editor/text_tool.h"
#include "editor/tool_handler.h"
#include "editor/transform_gesture.h"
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

struct BoardLayerResult;

// What a controller needs from its surroundings; tests hand in manual time.
struct EditorEnvironment {
    const Clock& clock;
    TimerSource& timers;
    EditorSettings& settings;
};

// The one mutable editing state of an open board. It notifies its listeners after every
// operation that changes what the canvas shows; the stroke in progress raises
// `liveStrokeRevision()` instead, which repaints only the live layer. Painters read
// `paint()` and the current page. Each tool and gesture is its own handler object with its own
// state (ink_tool.h, eraser_tool.h, lasso_tool.h, text_tool.h, connector_tool.h,
// transform_gesture.h); the controller keeps the pages, undo, the view and the paint state,
// does what every press shares and hands the rest to the current tool's handler. Its own
// operations live in topic files (pages and undo, history, input, tools, view). UI thread
// only. After dispose() nothing notifies any more; the object stays usable for a save
// still running.
class BoardController : public Notifier,
                        public OpenBoard,
                        private ToolContext,
                        private SelectionHost,
                        private GrabHost {
    Q_OBJECT

public:
    explicit BoardController(EditorEnvironment environment, QObject* parent = nullptr);
    ~BoardController() override;

    const Clock& clock() const override { return env_.clock; }
    TimerSource& timers() override { return env_.timers; }
    EditorSettings& settings() { return env_.settings; }

    // ---- life cycle and modes ----
    // Notifies changed() and the notifier of every topic in `topics`; nothing once disposed.
    void notifyIfAlive(unsigned topics = allTopics);
    Notifier& contentChanges() { return contentChanges_; }
    Notifier& viewChanges() { return viewChanges_; }
    Notifier& toolChanges() { return toolChanges_; }
    Notifier& historyChanges() { return historyChanges_; }
    void dispose();
    bool disposed() const override { return isDisposed(); }
    bool editable() const { return !readOnly_ && !simpleMode_; }
    void setSimpleMode(bool on);
    void setReadOnly(bool on) override;
    bool canDrawOnLayer(int layer) const;
    QPointF screenToBoard(QPointF point) const override;
    // The microsecond stamp for a new id; strictly increasing.
    std::int64_t nextIdStamp() override { return stamps_.next(); }

    // ---- the current page ----
    EditorPage& currentEditorPage() { return *editorPages_[std::size_t(currentPage_)]; }
    const EditorPage& currentEditorPage() const { return *editorPages_[std::size_t(currentPage_)]; }
    PageContent& currentPageContent() { return currentEditorPage().content; }
    const PageContent& currentPageContent() const { return currentEditorPage().content; }
    StrokeList& currentPageStrokes() { return currentPageContent().strokes; }
    const StrokeList& currentPageStrokes() const { return currentPageContent().strokes; }
    QList<ElementPtr>& currentPageElements() { return currentPageContent().elements; }
    const QList<ElementPtr>& currentPageElements() const override {
        return currentPageContent().elements;
    }
    std::vector<UndoCommandPtr>& currentUndoStack() { return currentEditorPage().undoStack; }
    std::vector<UndoCommandPtr>& currentRedoStack() { return currentEditorPage().redoStack; }
    QList<HistorySnapshot>& currentHistory() { return currentEditorPage().history; }
    const QList<HistorySnapshot>& currentHistory() const { return currentEditorPage().history; }
    int pageCount() const { return int(editorPages_.size()); }

    // ---- the board as the stores see it ----
    void loadDocument(const BoardDocument& document) override;
    QList<BoardPage> savedPages() const override;
    void fillSavedContent(BoardDocument& document) const override;
    int currentPageIndex() const override { return currentPage_; }
    QSet<QString> usedAssets() const override;
    const QSet<QString>& touchedAssetNames() const override { return touchedAssets_; }
    std::optional<QByteArray> unwrittenAssetBytes(const QString& name) const override;
    QSet<QString> clipboardAssets() const override;
    const QHash<QString, QImage>& previewImages() const override { return images_.previewImages; }
    void setAssetAccess(AssetReader reader, AssetWriter writer) override;
    // Where the board's pictures are read from; empty while no store is attached.
    const AssetReader& assetReader() const { return assetReader_; }
    Notifier& contentEdits() override { return contentEdits_; }
    // Notifies after every page change.
    Notifier& pageSwitches() override { return pageSwitches_; }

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
    void pushUndo(UndoCommandPtr command) override;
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
    InkTool& ink() { return ink_; }
    const InkTool& ink() const { return ink_; }
    EraserTool& eraser() { return eraser_; }
    LassoTool& lasso() { return lasso_; }
    TextTool& textTool() { return text_; }
    const TextTool& textTool() const { return text_; }
    ConnectorTool& connector() { return connector_; }
    const ConnectorTool& connector() const { return connector_; }
    bool connectorMode() const { return connector_.connectorMode; }
    // Connector drawing mode (connectors.cpp). Starting it clears the selection and puts the
    // pen in place of the pan, lasso, text or eraser tool, which cancelling gives back while
    // the pen is still current. Starting does nothing on a read-only board.
    void startConnectorMode();
    void cancelConnectorMode();
    TransformGesture& transform() { return transform_; }
    TableSelection& tableSelection() { return tableSelection_; }

    // ---- pointer input (screen points in, board points stored) ----
    // `tilt` is 0..1 when the device reports it; `toolOverride` is the tool a pen button or
    // the eraser end chose for this press.
    void handlePointerDown(QPointF point, double pressure, std::optional<double> tilt = {},
                           std::optional<BoardTool> toolOverride = {});
    void handlePointerMove(QPointF point, double pressure, std::optional<double> tilt = {});
    void handlePointerUp();
    void finishToolChange();
    void endTemporaryTool();
    static bool isInkTool(BoardTool tool) { return InkTool::isInkTool(tool); }

    // The gestures of the other tools, reachable under the names their callers use.
    bool hasSelection() const {
        return !paint_.selectedStrokeIds.isEmpty() || !paint_.selectedElementIds.isEmpty();
    }
    bool beginMoveAt(QPointF point, bool selectionOnly = false) {
        return transform_.beginMoveAt(point, selectionOnly);
    }
    void dragElementTo(QPointF point) { transform_.dragElementTo(point); }
    void finishGrab() { transform_.finishGrab(); }
    void cancelGrab() { transform_.cancelGrab(); }
    void revertTransform() { transform_.revertTransform(); }
    bool canGrabOnLongPress(QPointF point) const { return transform_.canGrabOnLongPress(point); }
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
    void setHapticFeedback(std::function<void()> pulse) { hapticFeedback_ = std::move(pulse); }
    // Drops the sharp page raster of a PDF-page picture, so it is made again when shown.
    void removePdfRaster(const QString& elementId);

    // ---- the picture caches (board_pictures.cpp) ----
    // Keeps a picture's bytes, a preview at most 1400 px wide and its source width, then
    // notifies; nothing when the picture has a preview already. Throws ImageDecodeError when
    // the bytes give no picture (they stay kept).
    QCoro::Task<> cacheImageAsset(QString assetName, QByteArray bytes) override;
    // Lays the pictures out on the current page as one undo step (picture_insertion.cpp):
    // one column 24 units apart, centred on the view on an empty page or for an equation,
    // else beside the page's elements (below them when that would leave the view). Nothing
    // on a read-only board. Throws ImageDecodeError when a picture's bytes give none.
    QCoro::Task<> placePreparedImages(QList<PreparedImage> images) override;
    // Gives the picture element `element.id` the picture `picture` in the box `bounds`, as
    // one undo step (picture_replacement.cpp): a new asset, JPEG when the old one was JPEG
    // or a PDF page (transparency blended onto white) or the picture is opaque, else PNG;
    // same id and label, rotation 0, no PDF source or LaTeX. False, and the page unchanged,
    // when the element is gone, is no picture or is locked, or no PNG could be made.
    QCoro::Task<bool> replaceImagePicture(ImageElement element, QImage picture, QRectF bounds);
    // Drops the sharp decode of a picture; its preview stays.
    void removeDecodedImage(const QString& assetName);
    // What an on-screen paint of the board layer drew: keeps its visible rectangle and asks
    // for the sharp decodes and PDF rasters its pictures want.
    void applyPaintReport(const BoardLayerResult& result);
    // Starts a sharp decode of the picture shown `screenWidth` logical pixels wide, when it
    // is shown wider than its preview and the source is wider still.
    void requestImageDecode(const QString& assetName, double screenWidth);
    // Queues, keeps or drops the sharp raster of a PDF-page picture for the visible
    // rectangle `visible` (board units).
    void schedulePdfRaster(const ImageElement& element, QRectF visible);
    // The cache entry `key` ("d" + asset, "t" + element id) was evicted less than 4000 ms ago.
    bool wasEvictedRecently(const QString& key) const;
    // The board rectangle the last on-screen paint showed.
    const QRectF& visibleRect() const { return visibleRect_; }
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
    bool clipboardHasContent() const {
        return velnor::clipboardHasContent(env_.settings.clipboard);
    }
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
    // Applies `change` to the unlocked table `id` of the page and records it as one step
    // when its JSON changed; nothing on a read-only board.
    void editTable(const QString& id, const std::function<void(TableElement&)>& change);
    // These act on the single selected unlocked table, at its chosen row or column (the
    // last one when none is chosen); the deletes then forget the chosen row or column.
    void insertTableRow();
    void insertTableColumn();
    void deleteTableRow();
    void deleteTableColumn();
    void toggleTableHeader();
    // ---- received content (content_merge.cpp) ----
    // Adds notes received from another device 80 units right of the page's content, tops
    // aligned (as they are on an empty page), as one undo step; then fits the view and
    // loads their fonts. Their connectors keep only the bindings among themselves.
    void mergeReceivedContent(const QList<StrokePtr>& strokes, const QList<ElementPtr>& elements);
    // ---- rotation, crop start and arrange (arrange_and_rotate.cpp) ----
    // Sets the single selected unlocked element's rotation to `degrees` modulo 360 as one
    // undo step; false when there is no such element or the board takes no edit now (read
    // only, a history preview, busy). Setting the rotation it has records nothing.
    bool setSelectedElementRotation(double degrees);
    bool rotateSelectedElementBy(double degrees);
    void resetSelectedElementRotation();
    // Makes the single selected unlocked picture the crop target and brings it into view.
    void beginImageCrop();
    // ---- cropping and baking a picture (picture_crop.cpp) ----
    // The picture of the current page under cropping, or null.
    const ImageElement* cropTargetElement() const;
    // Closes the crop, when one is open, and notifies.
    void cancelImageCrop();
    // Crops the picture under cropping to `crop` (fractions of its box: left, top, right,
    // bottom), closing the crop at once: the region rendered from its source at full quality
    // becomes its picture and box through replaceImagePicture, with `busy` set meanwhile.
    // True, changing nothing, for the whole picture; false, the picture left as it was, for
    // none, a read-only board, a history preview, busy, a crop thinner than 2 % or a failed
    // render or replacement.
    QCoro::Task<bool> cropImageElement(QRectF crop);
    // Turns the single selected unlocked picture's picture by its rotation into a new upright
    // one filling the turned box (at most 6000 px on its longer side), which the element takes
    // with rotation 0 through replaceImagePicture, with `busy` set meanwhile. True when the
    // picture is upright afterwards; false, the element left as it was, for none, a read-only
    // board, a history preview, busy, a box without a positive finite size, or a failed render.
    QCoro::Task<bool> bakeImageRotation();
    // Pans, and zooms out when it is too big, so that `rect` (board units) shows whole and
    // centred; nothing when it already lies 24 px inside every edge of the view.
    void frameElementForCrop(const QRectF& rect);
    // The selected unlocked elements to the top (`front`) or the bottom of the paint order.
    void moveSelectionToEdge(bool front);
    // The selected unlocked elements one place up or down, past any other element.
    void moveSelectionOneStep(bool forward);
    // Puts the page's elements in `order` as one undo step; the same order records nothing.
    void applyElementOrder(const QList<ElementPtr>& order);

    // ---- the lasso bar's settings (lasso_options.cpp) ----
    // Each sets the run's value and notifies; the selection already made stays.
    void setSelectMode(SelectMode mode);
    void setSelectFilter(SelectFilter filter);
    // Turning snapping off also empties the guides shown.
    void setSnappingEnabled(bool on);

    // ---- the ink settings the inkwell and the ink panel change (ink_settings.cpp) ----
    // Each notifies after its change.
    // The ink tool whose settings show: the tool when it draws ink, else the last ink tool.
    BoardTool currentInkTool() const;
    StrokeCategory currentStrokeCategory() const;
    ToolPreset currentPreset() const;
    // The text colour of the edited text box or note, else the text tool's, for the text
    // tool; the current preset's colour for any other.
    Argb currentToolColour() const;
    // The edited text box's or note's family, else the text tool's.
    QString textToolFontFamily() const;
    // Takes the ink tool of the style's category with that style (width and colour stay),
    // ends a lent tool, stops editing and clears the selection.
    void pickStrokeStyle(StrokeStyle style);
    // The text colour for the text tool; else the current ink tool's colour, going back to
    // the last ink tool from any other tool.
    void applyToolbarColour(Argb colour);
    // The width of the current tool's preset, when it is an ink tool.
    void setInkWidth(double width);
    // The eraser's radius no longer follows its speed: it is the eraser size from now on.
    void fixEraserSize();
    // Kept within 6..80; the radius follows it.
    void setEraserSize(double size);
    void setEraseWholeStroke(bool on);
    // For the text tool's own family and the edited text box or note, as one undo step;
    // then the board's fonts are loaded.
    void setTextFontFamily(const QString& family);
    // A step of a font-size drag: the text tool's size and the edited text box or note,
    // with no undo step yet. Should the edited element change during the drag, the earlier
    // one's change is recorded as its own step first.
    void setTextSizeLive(double size);
    // The end of the drag: its change of the element becomes one undo step.
    void commitTextSizeChange();
    // The eraser's settings, read by the ink panel.
    const EraserTool& eraserSettings() const { return eraser_; }

    // ---- the ruler (ruler.cpp), in the canvas's screen pixels; never saved or undone ----
    const RulerGuide& ruler() const { return ink_.ruler; }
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
    std::optional<QString> singleSelectedElementId() const {
        return velnor::singleSelectedElementId(paint_);
    }
    ElementPtr singleSelectedUnlockedElement() const {
        return velnor::singleSelectedUnlockedElement(paint_, currentPageContent());
    }
    bool isSelectionAllLocked() const {
        return velnor::isSelectionAllLocked(paint_, currentPageContent());
    }
    bool hasUnlockedSelection() const {
        return velnor::hasUnlockedSelection(paint_, currentPageContent());
    }
    std::optional<QRectF> selectionBounds() const {
        return velnor::selectionBounds(paint_, currentPageContent());
    }
    std::optional<QRectF> selectionScreenBounds() const {
        return velnor::selectionScreenBounds(paint_, currentPageContent());
    }
    bool selectionGestureActive() const {
        return !paint_.lassoPath.isEmpty() || transform_.movingSelection || transform_.active();
    }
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
    bool previewing() const { return previewIndex_.has_value(); }
    // How long ago `timeMs` was, as the time bar shows it.
    QString relativeTimeText(std::int64_t timeMs) const;
    static constexpr int maxHistoryEntries = 60;
    static constexpr std::int64_t historyMergeMs = 14999;

    // ---- state, read by the widgets, the session, the painters and tests ----
    const std::vector<std::unique_ptr<EditorPage>>& editorPages() const { return editorPages_; }
    int currentPage() const { return currentPage_; }
    int nextPageId() const { return nextPageId_; }
    std::optional<int> previewIndex() const { return previewIndex_; }
    // The live content of the current page while a history snapshot is previewed.
    const std::optional<QList<StrokePtr>>& liveStrokesAside() const { return liveStrokesAside_; }
    const std::optional<QList<ElementPtr>>& liveElementsAside() const { return liveElementsAside_; }
    // A page's live content: while a history snapshot is previewed, the current page's
    // content put aside, not the preview. What is saved and what its miniature shows.
    bool showsContentAside(int page) const {
        return page == currentPage_ && liveStrokesAside_ && liveElementsAside_;
    }
    const QList<StrokePtr>& liveStrokesOf(int page) const {
        return showsContentAside(page) ? *liveStrokesAside_
                                       : editorPages_[std::size_t(page)]->content.strokes.items();
    }
    const QList<ElementPtr>& liveElementsOf(int page) const {
        return showsContentAside(page) ? *liveElementsAside_
                                       : editorPages_[std::size_t(page)]->content.elements;
    }
    // What the painters read; also the current tool and the stroke state they depend on.
    const BoardPaintState& paint() const { return paint_; }
    // Picture caches, read by the painters.
    const BoardImageCache& images() const { return images_; }
    bool eyedropperArmed() const { return eyedropperArmed_; }
    double highlighterOpacity() const { return highlighterOpacity_; }
    const QSet<QString>& touchedAssets() const { return touchedAssets_; }
    const std::map<BoardTool, ToolPreset>& presets() const { return presets_; }
    BoardTool lastInkTool() const { return lastInkTool_; }
    bool pointerHasPressure() const { return pointerHasPressure_; }
    const std::function<void(TextElement*, QPointF)>& onEditText() const { return onEditText_; }
    const std::function<void(ShapeElement*)>& onEditShape() const { return onEditShape_; }
    const std::function<void(TableElement*, int, int)>& onEditTableCell() const {
        return onEditTableCell_;
    }
    bool readOnly() const { return readOnly_; }
    bool simpleMode() const { return simpleMode_; }
    int activeLayer() const { return activeLayer_; }
    const QSet<int>& lockedLayers() const { return lockedLayers_; }
    int shapeCount() const { return shapeCount_; }
    int undoCount() const { return undoCount_; }
    const std::optional<QString>& recordingId() const { return recordingId_; }
    const std::function<std::optional<std::int64_t>()>& recordingClock() const {
        return recordingClock_;
    }
    bool audioSeekMode() const { return audioSeekMode_; }
    std::optional<BoardTool> returnTool() const { return returnTool_; }
    bool temporaryToolActive() const { return temporaryToolActive_; }
    bool pressMoved() const { return pressMoved_; }
    bool pressStartedTransform() const { return pressStartedTransform_; }
    QPointF pressPoint() const { return pressPoint_; }
    const ValueNotifier<bool>& busy() const { return busy_; }
    const ValueNotifier<std::int64_t>& liveStrokeRevision() const { return liveStrokeRevision_; }

    // ---- setters for what the widgets and the session decide ----
    // The canvas's size and pixel ratio and the painter's snapshot of the view. The canvas
    // sets them as it lays out and paints; they change nothing shown, so nothing notifies.
    void setViewport(QSizeF size) { paint_.viewportSize = size; }
    void setDevicePixelRatio(double ratio) { paint_.devicePixelRatio = ratio; }
    void setCapturedImage(std::shared_ptr<ViewportSnapshot> snapshot) {
        paint_.capturedImage = std::move(snapshot);
    }
    // Places the view at once, without the settle delay of panView and zoomAbout; the zoom
    // is kept within minZoom..maxZoom; one not above 0 (or NaN) leaves the view as is.
    void setView(QPointF panOffset, double zoom);
    // Whether the last pointer reports pressure (a pen) or not (a mouse or a finger).
    void setPointerHasPressure(bool on) { pointerHasPressure_ = on; }
    // The ink settings of an ink tool (pen, highlighter, brush), as the tool bar and the ink
    // panel edit them; other tools have none. Strokes already drawn keep theirs.
    void setPreset(BoardTool tool, ToolPreset preset);
    // Kept within 0.15..0.85; new highlighter strokes take it, drawn ones keep theirs.
    void setHighlighterOpacity(double opacity);
    // Taps on strokes seek their recording instead of selecting.
    void setAudioSeekMode(bool on) { audioSeekMode_ = on; }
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
    void setBusy(bool on) { busy_.setValue(on); }
    // The picture being cropped; no grab starts meanwhile.
    void setCroppingElement(std::optional<QString> id) { paint_.croppingElementId = std::move(id); }
    // The element being edited (a text box or note the text tool works on); no notification.
    void setFocusedElementId(std::optional<QString> id) { paint_.focusedElementId = std::move(id); }
    // What edits a text, a shape or a table cell in place; set once by the screen.
    void setOnEditText(std::function<void(TextElement*, QPointF)> edit) {
        onEditText_ = std::move(edit);
    }
    void setOnEditShape(std::function<void(ShapeElement*)> edit) { onEditShape_ = std::move(edit); }
    void setOnEditTableCell(std::function<void(TableElement*, int, int)> edit) {
        onEditTableCell_ = std::move(edit);
    }

    void setRecordingId(std::optional<QString> id) { recordingId_ = std::move(id); }
    // The strokes of every page written over recording `id` let go of it, as one undo step
    // per page that had any: the recording is not kept (page_operations.cpp).
    void forgetRecording(const QString& id);
    // Gives the recording time of strokes written while recording; set once by the screen.
    void setRecordingClock(std::function<std::optional<std::int64_t>()> clock) {
        recordingClock_ = std::move(clock);
    }
    // The recording being replayed and its position, which the painters show; notifies only
    // when either changed.
    void setAudioReplay(std::optional<QString> id, std::int64_t positionMs) {
        if (paint_.replayRecordingId == id && paint_.replayPositionMs == positionMs) {
            return;
        }
        paint_.replayRecordingId = std::move(id);
        paint_.replayPositionMs = positionMs;
        notifyIfAlive();
    }

Q_SIGNALS:
    // The eyedropper's colour was applied (opaque).
    void colourPicked(Argb colour);
    // A tap on a stroke that carries a recording, in audio-seek mode.
    void strokeSeekRequested(const velnor::Stroke& stroke);

private:
    void stepHistory(bool back);
    QCoro::Task<> decodeBoardImage(QString assetName);
    // Runs the task `work` makes with `busy` set (and notified), clearing it whatever happens;
    // false when the task throws. The task starts only once busy is set.
    QCoro::Task<bool> whileBusy(std::function<QCoro::Task<bool>()> work);
    QCoro::Task<bool> cropToRegion(ImageElement target, QRectF region);
    QCoro::Task<bool> bakeTurned(ImageElement target);
    QCoro::Task<> runPdfRasterQueue();
    void recordEviction(const QString& key);
    // Records the font-size change of the element the drag's `before` copy belongs to, when
    // it is still on the page and changed; forgets `before` either way.
    void recordTextSizeChange();
    // Stores `value` under `key` as the newest of `order`, evicting the oldest past `kept`.
    template <typename Value>
    void keepNewest(QHash<QString, Value>& entries, QList<QString>& order, const QString& key,
                    Value value, int kept, QChar evictionPrefix);

    // What the tools see of the board.
    PageContent& pageContent() override { return currentPageContent(); }
    BoardPaintState& paintState() override { return paint_; }
    void notifyChanged(unsigned topics) override { notifyIfAlive(topics); }
    void notifyLiveStroke() override;

    // What the lasso and the text tool see of the selection.
    void selectAtBoardPoint(QPointF point) override { selectAtPoint(point); }
    void selectInsideLasso(const QList<QPointF>& path) override { selectByLasso(path); }
    void selectInsideRect(const QRectF& rect) override { selectByRect(rect); }
    void reanchorBoundConnectors() override { reanchorConnectors(); }
    SelectMode lassoShape() const override { return env_.settings.selectMode; }
    bool pressWentBeyondSlop() const override { return pressMoved_; }
    bool pressBeganTransform() const override { return pressStartedTransform_; }
    QPointF pressScreenPoint() const override { return pressPoint_; }
    void openTextEditor(TextElement* element, QPointF point) override {
        if (onEditText_) {
            onEditText_(element, point);
        }
    }

    // What the grabs ask; simple mode still grabs.
    bool grabsRefused() const override {
        return readOnly_ || previewing() || paint_.croppingElementId || busy_.value();
    }
    void selectCyclingAt(QPointF point, const std::optional<QString>& referenceId) override {
        selectElementCycling(point, referenceId);
    }
    void tapTableAt(TableElement& table, QPointF point) override { tapTable(table, point); }
    void tapTextAt(TextElement& text, QPointF point) override { tapTextElement(text, point); }
    void markPressBeganTransform(bool on) override { pressStartedTransform_ = on; }
    void dropPdfRaster(const QString& elementId) override { removePdfRaster(elementId); }
    bool snappingOn() const override { return env_.settings.snapping; }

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

    std::vector<std::unique_ptr<EditorPage>> editorPages_;
    int currentPage_ = 0;
    int nextPageId_ = 1;

    std::optional<int> previewIndex_;
    std::optional<QList<StrokePtr>> liveStrokesAside_;
    std::optional<QList<ElementPtr>> liveElementsAside_;

    BoardPaintState paint_;
    BoardImageCache images_;
    Timer pdfRasterTimer_;
    QRectF visibleRect_;

    bool eyedropperArmed_ = false;
    double highlighterOpacity_ = 0.4;

    AssetReader assetReader_;
    AssetWriter assetWriter_;
    QSet<QString> touchedAssets_;

    std::map<BoardTool, ToolPreset> presets_;
    BoardTool lastInkTool_ = BoardTool::pen;

    bool pointerHasPressure_ = false;

    std::function<void(TextElement*, QPointF)> onEditText_;
    std::function<void()> hapticFeedback_;
    std::function<void(ShapeElement*)> onEditShape_;
    std::function<void(TableElement*, int, int)> onEditTableCell_;

    bool readOnly_ = false;
    bool simpleMode_ = false;
    int activeLayer_ = 0;
    QSet<int> lockedLayers_;

    int shapeCount_ = 0;
    int undoCount_ = 0;

    std::optional<QString> recordingId_;
    std::function<std::optional<std::int64_t>()> recordingClock_;
    bool audioSeekMode_ = false;
    std::optional<QPointF> rulerTurnStart_;  // the rotate handle at the press

    std::optional<BoardTool> returnTool_;
    bool temporaryToolActive_ = false;

    bool pressMoved_ = false;
    bool pressStartedTransform_ = false;
    QPointF pressPoint_{0, 0};

    ValueNotifier<bool> busy_{false};
    ValueNotifier<std::int64_t> liveStrokeRevision_{0};

    Timer zoomSettleTimer_;

    EditorEnvironment env_;
    IdStampSource stamps_{env_.clock};
    Notifier contentEdits_;
    Notifier pageSwitches_;
    Notifier contentChanges_;
    Notifier viewChanges_;
    Notifier toolChanges_;
    Notifier historyChanges_;
    TransformGesture transform_;
    InkTool ink_;
    EraserTool eraser_;
    LassoTool lasso_;
    TextTool text_;
    PanTool pan_;
    ConnectorTool connector_;
    TableSelection tableSelection_;
    // Each tool's handler; the built-in ones point at the members above.
    std::map<BoardTool, ToolHandler*> handlers_;
    std::vector<std::unique_ptr<ToolHandler>> ownHandlers_;
};

}  // namespace velnor
