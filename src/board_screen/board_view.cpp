/*
 * Stacks the board canvas and the layers above it, and passes what the user does on to the
 * controller. The controller holds the shared state: its notifications make the view add or remove
 * the editing bars, the crop overlay and the processing cover. Siblings are drawn in the order
 * they were created, so the order of construction and the stackUnder calls decide what covers
 * what. Dialogs run as coroutines that copy what they need, wait, and apply the answer only if the
 * view still exists.
 */
#include "board_screen/board_view.h"
#include "editor/board_controller.h"

#include "base/detach.h"
#include "base/timer.h"
#include "base/translation.h"
#include "board_screen/element_dialogs.h"
#include "board_screen/floating_panel.h"
#include "board_screen/hint_banners.h"
#include "board_screen/history_timeline_bar.h"
#include "board_screen/image_crop_overlay.h"
#include "board_screen/lasso_options_bar.h"
#include "board_screen/painted_icon.h"
#include "board_screen/panel_geometry.h"
#include "board_screen/picture_crop_actions.h"
#include "board_screen/selection_toolbar.h"
#include "board_screen/tool_bar.h"
#include "board_screen/zoom_bar.h"
#include "editor/board_additions.h"
#include "editor/board_canvas.h"
#include "editor/board_picture_edits.h"
#include "editor/board_shortcuts.h"
#include "editor/ruler_overlay.h"
#include "editor/shapes.h"
#include "render/painted_icons.h"
#include "store/panel_layout_store.h"
#include "ui/circular_progress_indicator.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"
#include "ui/remove_later.h"
#include "ui/text_input_dialog.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace velnor {

namespace {

// The dark cover of a long operation: it takes every pointer event, so nothing is edited
// meanwhile, and shows a white card with a spinner.
class ProcessingCover : public QWidget {
public:
    ProcessingCover(QWidget* parent, TimerSource& timers) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        auto* card = new QWidget(this);
        card->setObjectName(QStringLiteral("processingCard"));
        card->setAttribute(Qt::WA_StyledBackground);
        // The id selector limits the white, rounded background to the card; a rule without it
        // would also reach the spinner and the label inside.
        card->setStyleSheet(
            QStringLiteral("#processingCard { background: white; border-radius: 14px; }"
                           "QLabel { color: #14213D; }"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(18, 14, 18, 14);
        auto* spinner = new CircularProgressIndicator(card, timers);
        spinner->setFixedSize(22, 22);
        auto* label = new QLabel(card);
        row->addWidget(spinner);
        row->addSpacing(10);
        row->addWidget(label);
        layout->addWidget(card, 0, Qt::AlignCenter);
        // The label gets its text from this callback alone, so a cover that is up during a
        // language change is relabelled.
        watchUiLanguage(this, [label] { label->setText(translate(u"جارٍ المعالجة...")); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Black at 0x66 of 0xFF, or 40 per cent, so the board stays visible underneath.
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, 0x66));
    }
    // An ignored mouse event would travel on to the parent view; accepting it ends it here.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
    // QWidget ignores pen and touch events by default, and they would then go to the parent or
    // come back as mouse events. They are taken here, before that default handling; everything
    // else follows the normal path.
    bool event(QEvent* event) override {
        switch (event->type()) {
            case QEvent::TabletPress:
            case QEvent::TabletMove:
            case QEvent::TabletRelease:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
                event->accept();
                return true;
            default:
                return QWidget::event(event);
        }
    }
};

// One tile of the shapes sheet: the shape's outline above its label.
QPushButton* shapeTile(ShapeKind kind, QWidget* parent) {
    auto* tile = new QPushButton(parent);
    tile->setFixedWidth(88);
    // Keyboard focus stays where it was when a tile is clicked.
    tile->setFocusPolicy(Qt::NoFocus);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: white; border: 1px solid #E3E8F0; border-radius: 12px;"
            " color: #14213D; padding: 6px 2px; }"
            "QPushButton:hover { background: #F4F6FA; }") +
        disabledButtonRule(u"QPushButton", ButtonLook::outlined));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(4, 6, 4, 6);
    column->setSpacing(4);
    column->addWidget(
        new PaintedIcon<ShapeIconPainter>(ShapeIconPainter{kind}, QSize(64, 44), tile), 0,
        Qt::AlignHCenter);
    auto* label = new QLabel(translate(shapeKindLabel(kind)), tile);
    label->setAlignment(Qt::AlignCenter);
    // The label covers part of the button; without this the pointer would be over the label there
    // and not over the tile.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(label);
    // A push button's size hint counts its own text and icon, not a layout placed inside it, so
    // the height is added up by hand: 44 for the icon, 12 for the two margins, the label, and 8
    // for the spacing with 4 to spare. A label 17 px high gives 81.
    tile->setMinimumHeight(44 + 12 + label->sizeHint().height() + 8);
    return tile;
}

// The view's edit handlers, as the controller holds them; a view removes only its own.
struct TextEditHandler {
    // Serves only as an identity for ownedBy and is not dereferenced. Calls go through `view`,
    // which turns null when the widget is destroyed.
    const BoardView* owner;
    QPointer<BoardView> view;
    void operator()(TextElement* element, QPointF point) const {
        if (view) {
            view->editOrAddTextElement(element, point);
        }
    }
};

struct ShapeEditHandler {
    // Same pairing as in TextEditHandler: an address to compare and a guarded pointer to call.
    const BoardView* owner;
    QPointer<BoardView> view;
    void operator()(ShapeElement* shape) const {
        if (view) {
            view->editShapeElement(shape);
        }
    }
};

struct CellEditHandler {
    // Same pairing again. Row and column are passed on as they come; editTableCell checks them
    // against the table.
    const BoardView* owner;
    QPointer<BoardView> view;
    void operator()(TableElement* table, int row, int column) const {
        if (view) {
            view->editTableCell(table, row, column);
        }
    }
};

template <typename Handler, typename Slot>
bool ownedBy(const Slot& slot, const BoardView* view) {
    // target() returns null when the slot is empty or holds a callable of another type, and such a
    // slot counts as not owned.
    const Handler* handler = slot.template target<Handler>();
    return handler && handler->owner == view;
}

// The dialogs wait while the element may go: they get only values copied before the wait.
QCoro::Task<> editTextBox(QPointer<BoardView> view, std::shared_ptr<BoardController> controller,
                          QString id, QString text) {
    // The last argument tells the dialog whether the box is new: false here, true in addTextBoxAt.
    const std::optional<QString> answer = co_await openTextBoxDialog(view, text, false);
    // The test is for an answer, not for text: a box the user has emptied is still applied, while
    // a dismissed dialog changes nothing. The element is named by id, since its pointer may be
    // stale after the wait.
    if (answer && view) {
        applyTextEdit(*controller, id, *answer);
    }
}

QCoro::Task<> addTextBoxAt(QPointer<BoardView> view, std::shared_ptr<BoardController> controller,
                           QPointF point) {
    // `point` was copied before the dialog opened, so the box lands where the user asked for it
    // even if the board has moved meanwhile.
    const std::optional<QString> answer = co_await openTextBoxDialog(view, QString(), true);
    if (answer && view) {
        addTextBox(*controller, point, *answer);
    }
}

QCoro::Task<> editStickyNote(QPointer<BoardView> view, std::shared_ptr<BoardController> controller,
                             QString id, QString text, Argb noteColor) {
    const std::optional<StickyNoteResult> answer =
        co_await openStickyNoteDialog(view, text, noteColor, false);
    if (answer && view) {
        // Text and colour are applied together, as the dialog returns both even if only one was
        // altered.
        applyStickyNoteEdit(*controller, id, answer->text, answer->noteColor);
    }
}

QCoro::Task<> editShape(QPointer<BoardView> view, std::shared_ptr<BoardController> controller,
                        QString id, ShapeEditResult values) {
    // `values` is a snapshot of the shape taken by editShapeElement; the shape itself is not read
    // again here.
    const std::optional<ShapeEditResult> answer = co_await openShapeEditDialog(view, values);
    if (answer && view) {
        applyShapeEdit(*controller, id, *answer);
    }
}

QCoro::Task<> editCell(QPointer<BoardView> view, std::shared_ptr<BoardController> controller,
                       QString id, int row, int column, QString text) {
    const std::optional<QString> answer = co_await openCellTextDialog(view, text);
    if (answer && view) {
        setTableCellText(*controller, id, row, column, *answer);
    }
}

// Runs inside the constructor's initialiser list, before layout_ dereferences the layout pointer.
// Q_ASSERT_X does nothing in builds without assertions, so the four pointers are a duty of the
// caller.
BoardViewConfig checked(BoardViewConfig config) {
    Q_ASSERT_X(config.preferences && config.penSettings && config.layout && config.timers,
               "BoardView", "needs the preferences, pen settings, layout store and timers");
    return config;
}

}  // namespace

// A stored choice wins over the width. With none stored, a view 899 px wide has no bar and one of
// 900 px has it; a stored false hides it even at 1200 px.
bool timelineBarVisible(std::optional<bool> stored, int viewWidth) {
    return stored ? *stored : viewWidth >= 900;
}

// layout_ refers to what config_ points to, so config_ must be initialised first, which the order
// of the members in the class decides. The layers are then created from the bottom upwards, so
// moving one of these lines changes what covers what.
BoardView::BoardView(BoardViewConfig config, QWidget* parent)
    : QWidget(parent), config_(checked(std::move(config))), layout_(*config_.layout) {
    setFocusPolicy(Qt::StrongFocus);
    canvas_ = new BoardCanvas(config_.controller, *config_.penSettings, this);
    canvas_->setFocusPolicy(Qt::ClickFocus);
    // Focus given to the view goes to the canvas. Keys the canvas ignores come back up to
    // keyPressEvent, where the shortcuts are handled.
    setFocusProxy(canvas_);
    // Just over the canvas, under every other layer; kept while presenting.
    toolHint_ = new ToolHintBanner(config_.controller, this);
    // Over the timeline, under the tool bar; built whatever the mode, as presenting keeps it.
    QPointer<BoardView> self(this);
    const auto crop = [self] {
        if (self) {
            detach(applyImageRotation(self, self->config_.controller));
        }
    };
    selectionToolbar_ = new SelectionToolbar(
        config_.controller, SelectionToolbarCallbacks{crop, config_.editEquation}, this);
    // An empty holder that fixes the crop overlay's place in the stack. The overlay is made much
    // later, as its child, and so still appears at this level. Hidden while unused, it takes no
    // pointer events.
    cropSlot_ = new QWidget(this);
    cropSlot_->hide();
    // Over the selection tool bar, under the tool bar built after it.
    ruler_ = new RulerOverlay(config_.controller, this);
    // Over the ruler and its handles, under the tool bar built after it.
    connectorHint_ = new ConnectorHintBanner(config_.controller, this);

    // The controller reports every kind of change here, so both steps compare first: the bars are
    // rebuilt when editing became possible or impossible, the crop slot when its picture changed.
    connect(config_.controller.get(), &Notifier::changed, this, [this] {
        if (editing() != builtForEditing_) {
            rebuildEditingLayers();
        }
        rebuildCropSlot();
    });
    connect(&config_.controller->busy(), &Notifier::changed, this, &BoardView::refreshProcessing);
    connect(&layout_, &Notifier::changed, this, &BoardView::rebuildTimeline);
    // The connections report later changes only, so the present state is applied once by hand.
    // This has to follow the creation of the selection tool bar and the ruler, which these calls
    // use as stacking marks.
    rebuildEditingLayers();
    refreshProcessing();
    installEditHandlers();
    rebuildCropSlot();
}

BoardView::~BoardView() {
    removeEditHandlers();
}

// The controller has one slot for each kind of edit, so the view that installs last gets the
// requests.
void BoardView::installEditHandlers() {
    BoardController& controller = *config_.controller;
    controller.setOnEditText(TextEditHandler{this, this});
    controller.setOnEditShape(ShapeEditHandler{this, this});
    controller.setOnEditTableCell(CellEditHandler{this, this});
}

void BoardView::removeEditHandlers() {
    // A newer view of the same controller may have put its own in place meanwhile.
    BoardController& controller = *config_.controller;
    if (ownedBy<TextEditHandler>(controller.onEditText(), this)) {
        controller.setOnEditText({});
    }
    if (ownedBy<ShapeEditHandler>(controller.onEditShape(), this)) {
        controller.setOnEditShape({});
    }
    if (ownedBy<CellEditHandler>(controller.onEditTableCell(), this)) {
        controller.setOnEditTableCell({});
    }
}

void BoardView::editOrAddTextElement(TextElement* element, QPointF point) {
    if (!takesEdits()) {
        return;
    }
    // No element means a new text box at `point`. A sticky note also arrives as a TextElement, so
    // it is tested for before the plain text box, which would otherwise lose the note's colour.
    if (!element) {
        detach(addTextBoxAt(this, config_.controller, point));
    } else if (const auto* note = elementAs<StickyNote>(element)) {
        detach(editStickyNote(this, config_.controller, note->id, note->text, note->noteColor));
    } else {
        detach(editTextBox(this, config_.controller, element->id, element->text));
    }
}

void BoardView::editShapeElement(ShapeElement* shape) {
    if (!shape || !takesEdits()) {
        return;
    }
    // The id and the editable values are copied out now, because the shape may be deleted while
    // the dialog is open.
    detach(editShape(this, config_.controller, shape->id, shapeEditValues(*shape)));
}

void BoardView::editTableCell(TableElement* table, int row, int column) {
    if (!table || !takesEdits()) {
        return;
    }
    // The row is checked before it is used to reach its cells, and the column against that row's
    // own length, so rows may differ in length. Outside the table the dialog still opens, with
    // empty text: row 2 of a table with two rows is such a case.
    const bool inside =
        row >= 0 && column >= 0 && row < table->cells.size() && column < table->cells[row].size();
    const QString text = inside ? table->cells[row][column] : QString();
    detach(editCell(this, config_.controller, table->id, row, column, text));
}

void BoardView::setPresenting(bool on, std::function<void()> showControls) {
    // Replaced even when the mode stays the same, so a repeated call can bring a new callback.
    // Leaving the mode drops it, and with it what Escape does in escapeAction.
    config_.showControls = on ? std::move(showControls) : nullptr;
    if (config_.presenting == on) {
        return;
    }
    // Set before the rebuild, since editing() reads it.
    config_.presenting = on;
    rebuildEditingLayers();
}

bool BoardView::editing() const {
    return !config_.presenting && !config_.controller->readOnly();
}

void BoardView::setToggleAudio(std::function<void()> toggleAudio) {
    // Only whether a callback is present is compared, as that is what the tool bar depends on. If
    // one is set already and another comes, the first stays.
    if (!toggleAudio == !config_.toggleAudio) {
        return;
    }
    config_.toggleAudio = std::move(toggleAudio);
    // The tool bar got a copy of the callback when it was built, so it must be built again.
    // Without a tool bar, the next build takes the callback from config_.
    if (toolBar_) {
        rebuildEditingLayers();
    }
}

// Drops the lasso bar and the tool bar and builds them again if editing is allowed. The zoom panel
// is kept across rebuilds and goes only while presenting.
void BoardView::rebuildEditingLayers() {
    // Recorded first: rebuildTimeline below reads it, and the controller's change handler compares
    // against it to decide on the next rebuild.
    builtForEditing_ = editing();
    delete toolBar_;
    toolBar_ = nullptr;
    delete lassoBar_;
    lassoBar_ = nullptr;
    if (builtForEditing_) {
        lassoBar_ = new LassoOptionsBar(config_.controller, this);
        // A new child starts on top of its siblings, so the lasso bar is moved down to just below
        // the selection tool bar.
        lassoBar_->stackUnder(selectionToolbar_);
        ToolBarActions actions;
        QPointer<BoardView> self(this);
        // The tool bar keeps these callbacks, so each tests the view before use. The three that
        // open a dialog are coroutines and are detached, as a button click cannot wait for them.
        actions.shape = [self] {
            if (self) {
                detach(self->pickAndAddShape());
            }
        };
        actions.stickyNote = [self] {
            if (self) {
                detach(self->insertStickyNoteFromDialog());
            }
        };
        actions.table = [self] {
            if (self) {
                detach(self->insertTableFromDialog());
            }
        };
        actions.connector = [self] {
            if (self) {
                self->config_.controller->startConnectorMode();
            }
        };
        actions.importFile = config_.importFile;
        actions.equation = config_.insertEquation;
        actions.audio = config_.toggleAudio;
        toolBar_ = new ToolBar(config_.controller, *config_.preferences, std::move(actions), this,
                               layout_, *config_.timers);
    }
    if (config_.presenting) {
        delete zoomPanel_;
        zoomPanel_ = nullptr;
    } else if (!zoomPanel_) {
        // On top of everything; a read-only board has it too.
        zoomPanel_ = new FloatingPanel(
            QString::fromUtf16(panel_ids::zoom), *defaultPanelPosition(panel_ids::zoom),
            new ZoomBar(config_.controller), /*showHandle=*/true, this, layout_, *config_.timers);
        // The order of the zoom controls stays the same when the interface language is written
        // from right to left.
        zoomPanel_->setLayoutDirection(Qt::LeftToRight);
        zoomPanel_->show();
    }
    if (zoomPanel_) {
        zoomPanel_->raise();  // over the tool bar just built
    }
    // Comes last because the timeline is placed under the lasso bar made above.
    rebuildTimeline();
}

// May be called at any time: on a resize, a layout change or a rebuild it acts only if the wanted
// state differs from the present one. With no stored choice, widening an editable view from 880 to
// 920 px creates the bar, and further widening does nothing.
void BoardView::rebuildTimeline() {
    const bool shown = builtForEditing_ && timelineBarVisible(layout_.timeline(), width());
    if (shown == (timelinePanel_ != nullptr)) {
        return;
    }
    if (!shown) {
        removeWidgetLater(timelinePanel_);  // the bar's own hide button may have asked
        timelinePanel_ = nullptr;
        return;
    }
    auto* bar = new HistoryTimelineBar(config_.controller, layout_);
    timelinePanel_ =
        new FloatingPanel(QStringLiteral("timeline"), *defaultPanelPosition(u"timeline"), bar,
                          /*showHandle=*/true, this, layout_, *config_.timers);
    timelinePanel_->show();
    // Below the lasso bar, the selection tool bar and the tool bar's panels, over the canvas.
    timelinePanel_->stackUnder(lassoBar_ ? static_cast<QWidget*>(lassoBar_) : selectionToolbar_);
}

void BoardView::refreshProcessing() {
    const bool busy = config_.controller->busy().value();
    if (busy && !processing_) {
        // Made only when work begins and deleted when it ends; a repeated notification of the same
        // state changes nothing. The size is set here because no resize event is due, and
        // resizeEvent keeps it in step afterwards.
        processing_ = new ProcessingCover(this, *config_.timers);
        processing_->setGeometry(rect());
        processing_->show();
        // Over the selection tool bar, under the ruler, the connector banner, the tool bar
        // and the zoom bar, which stay usable.
        processing_->stackUnder(ruler_);
    } else if (!busy && processing_) {
        delete processing_;
        processing_ = nullptr;
    }
}

void BoardView::rebuildCropSlot() {
    const ImageElement* target = config_.controller->pictureEdits().cropTargetElement();
    // Pictures are compared by id and not by address, so an overlay in use survives changes to the
    // board that leave its picture the same.
    const std::optional<QString> id = target ? std::optional<QString>(target->id) : std::nullopt;
    if (id == cropFor_) {
        return;
    }
    cropFor_ = id;
    // The overlay's own buttons may be what closed it.
    removeWidgetLater(cropOverlay_);
    cropOverlay_ = nullptr;
    if (!id) {
        cropSlot_->hide();
        return;
    }
    QPointer<BoardView> self(this);
    // Neither callback removes the overlay. It goes when the controller's crop target changes and
    // this method runs again, which keeps the controller the one place that decides whether a crop
    // is open.
    cropOverlay_ = new ImageCropOverlay(
        config_.controller,
        [self](QRectF crop) {
            if (self) {
                detach(applyImageCrop(self, self->config_.controller, crop));
            }
        },
        [self] {
            if (self) {
                self->config_.controller->pictureEdits().cancelImageCrop();
            }
        },
        cropSlot_);
    cropSlot_->setGeometry(rect());
    cropOverlay_->setGeometry(cropSlot_->rect());
    cropOverlay_->show();
    cropSlot_->show();
}

// The full-size layers are not in a layout, so each that exists is resized here by hand. The
// timeline is looked at again because its default depends on the width.
void BoardView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    canvas_->setGeometry(rect());
    cropSlot_->setGeometry(rect());
    if (cropOverlay_) {
        cropOverlay_->setGeometry(cropSlot_->rect());
    }
    if (processing_) {
        processing_->setGeometry(rect());
    }
    rebuildTimeline();
}

void BoardView::escapeAction() {
    // The qualifier is needed: inside the class the plain name finds this method and hides the
    // free function. showControls is set only while presenting, so there Escape also brings the
    // controls back.
    velnor::escapeAction(*config_.controller);
    if (config_.showControls) {
        config_.showControls();
    }
}

void BoardView::keyPressEvent(QKeyEvent* event) {
    const std::optional<BoardShortcut> shortcut =
        boardShortcutFor(event->key(), event->modifiers());
    if (!shortcut) {
        // The base class ignores the key, so a key that is no shortcut can still reach the parent
        // widget.
        QWidget::keyPressEvent(event);
        return;
    }
    if (*shortcut == BoardShortcut::escape) {
        escapeAction();
    } else {
        runBoardShortcut(*config_.controller, *shortcut);
    }
    event->accept();
}

QCoro::Task<> BoardView::pickAndAddShape() {
    if (config_.controller->readOnly()) {
        co_return;
    }
    QPointer<BoardView> self(this);
    // After the wait `this` may be gone, so the rest works with this copy and reads no member.
    std::shared_ptr<BoardController> controller = config_.controller;
    const std::optional<ShapeKind> kind = co_await shapesMenu(this);
    // Asked again because the board may have become read-only while the sheet was open.
    if (!kind || !self || controller->readOnly()) {
        co_return;
    }
    // The target point is worked out after the choice, so the shape goes to where the board is now
    // and not where it was when the sheet opened.
    addShapeAt(*controller, *kind, additionTargetPoint(*controller));
}

QCoro::Task<> BoardView::insertStickyNoteFromDialog() {
    if (!editing()) {
        co_return;
    }
    QPointer<BoardView> self(this);
    std::shared_ptr<BoardController> controller = config_.controller;
    const std::optional<StickyNoteResult> answer =
        co_await openStickyNoteDialog(this, QString(), kDefaultNoteColour, true);
    if (answer && self) {
        insertStickyNoteAt(*controller, additionTargetPoint(*controller), answer->text,
                           answer->noteColor);
    }
}

QCoro::Task<> BoardView::insertTableFromDialog() {
    if (!editing()) {
        co_return;
    }
    QPointer<BoardView> self(this);
    std::shared_ptr<BoardController> controller = config_.controller;
    const std::optional<TableSize> size = co_await openTableInsertDialog(this);
    // The table is added only if a size was chosen and the view outlived the dialog; the position
    // is again taken after the wait.
    if (size && self) {
        insertTableAt(*controller, additionTargetPoint(*controller), size->rows, size->columns);
    }
}

// Shows one tile for each shape kind and gives the chosen one, or nothing if the sheet is closed
// without a choice, as by a tap outside it.
QCoro::Task<std::optional<ShapeKind>> shapesMenu(QWidget* context) {
    auto* sheet = new QWidget;
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);
    auto* heading = new QLabel(translate(u"أشكال"), sheet);
    QFont font = heading->font();
    font.setBold(true);
    font.setPixelSize(17);
    heading->setFont(font);
    heading->setStyleSheet(QStringLiteral("color: #14213D;"));
    column->addWidget(heading);
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    constexpr int perRow = 5;
    for (std::size_t i = 0; i < enumCount<ShapeKind>(); ++i) {
        const auto kind = ShapeKind(i);
        QPushButton* tile = shapeTile(kind, sheet);
        // Five tiles to a row, filled in enum order: index 7 goes to row 1, column 2.
        grid->addWidget(tile, int(i) / perRow, int(i) % perRow);
        // The sheet closes with the index as an int, the type showModalSheet<int> below expects to
        // read back.
        QObject::connect(tile, &QPushButton::clicked, sheet,
                         [sheet, i] { closeModal(sheet, QVariant::fromValue(int(i))); });
    }
    column->addLayout(grid);
    const std::optional<int> chosen =
        co_await showModalSheet<int>(context, sheet, OutsideTap::closes);
    // The number is checked against the enum's range before the cast, so the result is a real
    // ShapeKind.
    if (!chosen || *chosen < 0 || std::size_t(*chosen) >= enumCount<ShapeKind>()) {
        co_return std::nullopt;
    }
    co_return ShapeKind(*chosen);
}

}  // namespace velnor
