#pragma once

#include "model/elements.h"
#include "model/enums.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velnor {

class BoardController;

class BoardCanvas;
class BoardSession;
class ConnectorHintBanner;
class FloatingPanel;
class ImageCropOverlay;
class PanelLayoutStore;
class PreferencesStore;
class LassoOptionsBar;
class RulerOverlay;
class SelectionToolbar;
class TimerSource;
class ToolBar;
class ToolHintBanner;
struct PenSettings;

// What the board screen hands its board view. The preferences, pen settings, layout store
// and timer source are required and must outlive the view.
struct BoardViewConfig {
    std::shared_ptr<BoardController> controller;
    std::shared_ptr<BoardSession> session;
    PreferencesStore* preferences = nullptr;
    const PenSettings* penSettings = nullptr;
    PanelLayoutStore* layout = nullptr;
    TimerSource* timers = nullptr;  // panel long presses and the processing spinner
    bool presenting = false;
    std::function<void(ImageElement*)> editEquation;
    std::function<void()> insertEquation;  // none when limited
    std::function<void()> importFile;      // a picture, PDF or Office file
    std::function<void()> toggleAudio;     // none when limited or the audio flag is off
    std::function<void()> showControls;    // only while presenting
};

// Whether the history timeline bar shows: the layout's choice when made, else on views at
// least 900 px wide.
bool timelineBarVisible(std::optional<bool> stored, int viewWidth);

// The board screen's working surface: the canvas at the bottom and, over it, bottom to top,
// the tool hint banner, the editing layers (timeline bar, lasso bar), the selection tool bar,
// the processing cover, the ruler, the connector hint banner, the tool bar and, while not
// presenting, the zoom bar. Every layer over the canvas is sized to its content, so the rest of
// the board keeps its input. Owns the board's keyboard shortcuts while it or a child has the
// focus. UI thread.
class BoardView : public QWidget {
    Q_OBJECT

public:
    explicit BoardView(BoardViewConfig config, QWidget* parent = nullptr);
    ~BoardView() override;

    BoardCanvas* canvas() const { return canvas_; }
    ToolBar* toolBar() const { return toolBar_; }
    FloatingPanel* timelinePanel() const { return timelinePanel_; }
    SelectionToolbar* selectionToolbar() const { return selectionToolbar_; }
    LassoOptionsBar* lassoOptionsBar() const { return lassoBar_; }
    RulerOverlay* rulerOverlay() const { return ruler_; }
    QWidget* processingCover() const { return processing_; }
    ToolHintBanner* toolHintBanner() const { return toolHint_; }
    ConnectorHintBanner* connectorHintBanner() const { return connectorHint_; }
    // Null while presenting.
    FloatingPanel* zoomPanel() const { return zoomPanel_; }
    // Layer 6: the crop overlay's place, hidden while no picture is cropped.
    QWidget* cropSlot() const { return cropSlot_; }
    ImageCropOverlay* cropOverlay() const { return cropOverlay_; }

    bool presenting() const { return config_.presenting; }
    // Presenting leaves out the layers that only editing and viewing chrome need; the canvas
    // and the layers that stay are kept. `showControls` is what Escape runs meanwhile.
    void setPresenting(bool on, std::function<void()> showControls);

    void escapeAction();
    // The audio action changes with the remote flag; the tool bar is built again with it.
    void setToggleAudio(std::function<void()> toggleAudio);
    // The tool bar's shape action: the shapes sheet, then a shape at the view's centre.
    QCoro::Task<> pickAndAddShape();
    // The add menu's note and table: the dialog, then the new element at the view's centre.
    QCoro::Task<> insertStickyNoteFromDialog();
    QCoro::Task<> insertTableFromDialog();

    // The controller's edit handlers, which this view registers while it lives: each opens
    // the element's dialog and applies the answer by id, so an element that undo, a merge or
    // a page change took away meanwhile is left alone. Nothing while the view is hidden or
    // the board takes no edits. `element` may be null: a new text box at `point`.
    void editOrAddTextElement(TextElement* element, QPointF point);
    void editShapeElement(ShapeElement* shape);
    void editTableCell(TableElement* table, int row, int column);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool editing() const;
    bool takesEdits() const { return isVisible() && editing(); }
    void installEditHandlers();
    void removeEditHandlers();
    void rebuildEditingLayers();
    void rebuildTimeline();
    void refreshProcessing();
    void rebuildCropSlot();

    BoardViewConfig config_;
    PanelLayoutStore& layout_;
    BoardCanvas* canvas_ = nullptr;
    ToolBar* toolBar_ = nullptr;
    FloatingPanel* timelinePanel_ = nullptr;
    SelectionToolbar* selectionToolbar_ = nullptr;
    LassoOptionsBar* lassoBar_ = nullptr;
    RulerOverlay* ruler_ = nullptr;
    QWidget* processing_ = nullptr;
    ToolHintBanner* toolHint_ = nullptr;
    ConnectorHintBanner* connectorHint_ = nullptr;
    FloatingPanel* zoomPanel_ = nullptr;
    QWidget* cropSlot_ = nullptr;
    ImageCropOverlay* cropOverlay_ = nullptr;
    std::optional<QString> cropFor_;  // the picture the overlay was opened for
    bool builtForEditing_ = false;
};

// The shapes sheet: ten tiles, one per shape kind; the chosen kind, or nothing.
QCoro::Task<std::optional<ShapeKind>> shapesMenu(QWidget* context);

}  // namespace velnor
