#pragma once

// The controller's state; for the editor's own sources only.

#include "base/id_stamp.h"
#include "editor/board_controller.h"
#include "editor/board_ink_settings.h"
#include "editor/board_picture_edits.h"
#include "editor/board_pictures.h"
#include "editor/board_tables.h"
#include "editor/connector_tool.h"
#include "editor/eraser_tool.h"
#include "editor/ink_tool.h"
#include "editor/lasso_tool.h"
#include "editor/selection_host.h"
#include "editor/table_selection.h"
#include "editor/text_tool.h"
#include "editor/tool_handler.h"
#include "editor/transform_gesture.h"

#include <map>
#include <memory>
#include <vector>

namespace velnor {

// Everything a BoardController holds, and what its tools see of the board: the context,
// the selection host, the grab host and the ink host they are built with. The controller `q` owns
// it and outlives it; nothing here calls `q` while it is being built.
struct BoardController::Private final : ToolContext, SelectionHost, GrabHost, InkHost {
    Private(BoardController& controller, EditorEnvironment environment);
    ~Private();

    // Ends first, at dispose() or when the services' owner goes; see lifeWatch().
    LifeToken life;

    // What the tools see of the board.
    PageContent& pageContent() override { return editorPages[std::size_t(currentPage)]->content; }
    void pushUndo(UndoCommandPtr command) override { q.pushUndo(std::move(command)); }
    BoardPaintState& paintState() override { return paint; }
    QPointF screenToBoard(QPointF point) const override { return q.screenToBoard(point); }
    const Clock& clock() const override { return env.clock; }
    TimerSource& timers() override { return env.timers; }
    std::int64_t nextIdStamp() override { return stamps.next(); }
    void notifyChanged(unsigned topics) override { q.notifyIfAlive(topics); }
    void notifyLiveStroke() override;
    bool disposed() const override { return q.disposed(); }

    // What the lasso and the text tool see of the selection.
    void selectAtBoardPoint(QPointF point) override { q.selectAtPoint(point); }
    void selectInsideLasso(const QList<QPointF>& path) override { q.selectByLasso(path); }
    void selectInsideRect(const QRectF& rect) override { q.selectByRect(rect); }
    void reanchorBoundConnectors() override { q.reanchorConnectors(); }
    SelectMode lassoShape() const override { return env.settings.selectMode; }
    bool pressWentBeyondSlop() const override { return pressMoved; }
    bool pressBeganTransform() const override { return pressStartedTransform; }
    QPointF pressScreenPoint() const override { return pressPoint; }
    void openTextEditor(TextElement* element, QPointF point) override;

    // What the grabs ask; simple mode still grabs.
    bool grabsRefused() const override;
    void selectCyclingAt(QPointF point, const std::optional<QString>& referenceId) override {
        q.selectElementCycling(point, referenceId);
    }
    void tapTableAt(TableElement& table, QPointF point) override { q.tapTable(table, point); }
    void tapTextAt(TextElement& text, QPointF point) override { q.tapTextElement(text, point); }
    void markPressBeganTransform(bool on) override { pressStartedTransform = on; }
    void dropPdfRaster(const QString& elementId) override { pictures.removePdfRaster(elementId); }
    bool snappingOn() const override { return env.settings.snapping; }

    // What a new stroke starts with.
    InkSnapshot inkSnapshot(BoardTool tool) const override;
    void countRecognisedShape() override;

    BoardController& q;

    std::vector<std::unique_ptr<EditorPage>> editorPages;
    int currentPage = 0;
    int nextPageId = 1;

    std::optional<int> previewIndex;
    std::optional<QList<StrokePtr>> liveStrokesAside;
    std::optional<QList<ElementPtr>> liveElementsAside;

    BoardPaintState paint;
    BoardPictures pictures;
    BoardInkSettings inkSettings{q};
    BoardPictureEdits pictureEdits{q};
    BoardTables tables{q};

    bool eyedropperArmed = false;
    double highlighterOpacity = 0.4;

    AssetReader assetReader;
    AssetWriter assetWriter;
    QSet<QString> touchedAssets;

    std::map<BoardTool, ToolPreset> presets;
    BoardTool lastInkTool = BoardTool::pen;

    bool pointerHasPressure = false;

    std::function<void(TextElement*, QPointF)> onEditText;
    std::function<void()> hapticFeedback;
    std::function<void(ShapeElement*)> onEditShape;
    std::function<void(TableElement*, int, int)> onEditTableCell;

    bool readOnly = false;
    bool simpleMode = false;
    int activeLayer = 0;
    QSet<int> lockedLayers;

    int shapeCount = 0;
    int undoCount = 0;

    std::optional<QString> recordingId;
    std::function<std::optional<std::int64_t>()> recordingClock;
    bool audioSeekMode = false;
    std::optional<QPointF> rulerTurnStart;  // the rotate handle at the press

    std::optional<BoardTool> returnTool;
    bool temporaryToolActive = false;

    bool pressMoved = false;
    bool pressStartedTransform = false;
    QPointF pressPoint{0, 0};

    ValueNotifier<bool> busy{false};
    ValueNotifier<std::int64_t> liveStrokeRevision{0};

    Timer zoomSettleTimer;

    EditorEnvironment env;
    IdStampSource stamps{env.clock};
    Notifier contentEdits;
    Notifier pageSwitches;
    Notifier contentChanges;
    Notifier viewChanges;
    Notifier toolChanges;
    Notifier historyChanges;
    std::unique_ptr<TransformGesture> transform;
    std::unique_ptr<InkTool> ink;
    std::unique_ptr<EraserTool> eraser;
    std::unique_ptr<LassoTool> lasso;
    std::unique_ptr<TextTool> text;
    std::unique_ptr<PanTool> pan;
    std::unique_ptr<ConnectorTool> connector;
    std::unique_ptr<TableSelection> tableSelection;
    // Each tool's handler; the built-in ones point at the tools above.
    std::map<BoardTool, ToolHandler*> handlers;
    std::vector<std::unique_ptr<ToolHandler>> ownHandlers;
};

}  // namespace velnor
