/*
 * Builds the board's floating tools: the pill of quick tools with its ink panel, the add button,
 * the inkwell, and the popup menu of further tools. ToolBar itself shows nothing; it holds the
 * open and closed states and creates the panels over `area`. Changes of tool, content,
 * preferences, panel layout and language all lead to rebuild(), which remakes the quick row when
 * its ids or the mode changed and otherwise updates the widgets in place. Clicks set the tool on
 * the controller or pin one in the store, and since either may replace the clicked button, old
 * widgets are deleted from the event loop.
 */
#include "board_screen/tool_bar.h"

#include "base/translation.h"
#include "board_screen/add_menu.h"
#include "board_screen/floating_panel.h"
#include "board_screen/ink_panel.h"
#include "board_screen/inkwell.h"
#include "board_screen/panel_geometry.h"
#include "editor/board_controller.h"
#include "platform/window_translucency.h"
#include "store/preferences_store.h"
#include "ui/chrome.h"
#include "ui/language_scope.h"
#include "ui/line_spaced_label.h"
#include "ui/remove_later.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cstdint>

namespace velnor {

namespace {

using namespace chrome;

// An upper limit: a pill lower than twice this gets fully round ends instead.
constexpr int kPillRadius = 28;
constexpr int kPillPadding = 7;
constexpr int kPillSpacing = 2;
constexpr int kDividerHeight = 24;
constexpr int kDividerGap = 4;
// Room around the pill inside its panel, so the shadow is not cut off.
constexpr int kInkPanelGap = 8;

constexpr int kMenuRadius = 16;
constexpr QRgb kRowHover = 0xFFF1F4F9;

// Gives the "#rrggbb" form that style sheets take and drops the alpha: 0xFFF1F4F9 becomes
// "#f1f4f9".
QString colourName(QRgb colour) {
    return QColor::fromRgba(colour).name(QColor::HexRgb);
}

// The white bar with round ends that holds the quick tools, raised by a soft shadow.
class PillBar : public QWidget {
public:
    explicit PillBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("pill"));
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(14);
        shadow->setOffset(0, 3);
        shadow->setColor(QColor(20, 33, 61, 46));
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel of inset keeps the one-pixel outline inside the widget and on pixel
        // centres, so it is drawn sharp and uncut.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A bar 40 high leaves a box 39 high and a radius of 19.5, a true half circle; one 60 high
        // would give 29.5 and is held to 28.
        const double radius = std::min<double>(kPillRadius, box.height() / 2);
        painter.setPen(QPen(QColor::fromRgba(border), 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(box, radius, radius);
    }
};

// One choosable row of a tool bar menu: a hover background behind its content.
class MenuRow : public QAbstractButton {
public:
    MenuRow(QWidget* parent, int height) : QAbstractButton(parent), height_(height) {
        setFixedHeight(height);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        // Has Qt repaint the row when the pointer enters or leaves, which the hover background
        // depends on.
        setAttribute(Qt::WA_Hover);
        // Left empty here; ToolBarMenu::addRow() puts the row's content into it.
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // The width follows the content, so the menu can grow to its widest row, while the height
    // stays the one given.
    QSize sizeHint() const override { return QSize(layout()->sizeHint().width(), height_); }

protected:
    void paintEvent(QPaintEvent*) override {
        // At rest nothing is painted, so the menu's own white shows behind the content.
        if (!underMouse() && !isDown()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kRowHover));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    int height_;
};

}  // namespace

// ---- ToolButton ----

ToolButton::ToolButton(ToolEntryGlyphPainter glyph, QWidget* parent)
    : QAbstractButton(parent),
      glyph_(new PaintedIcon<ToolEntryGlyphPainter>(std::move(glyph), QSize(glyphSize, glyphSize),
                                                    this)),
      fade_(new QVariantAnimation(this)) {
    // The glyph is a child widget and so lies above the disc that paintEvent() draws; only the
    // disc fades, while the glyph changes colour at once.
    setFixedSize(diameter, diameter);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    glyph_->move((diameter - glyphSize) / 2, (diameter - glyphSize) / 2);
    fade_->setDuration(fadeMillis);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        discOpacity_ = value.toDouble();
        update();
    });
}

void ToolButton::setLook(std::optional<ToolGlyph> glyph, bool selected) {
    // Set before the early return, because the glyph can change while the selection does not: the
    // "more" button stays selected when one tool of its menu replaces another.
    glyph_->setPainter({glyph, QColor::fromRgba(selected ? amber : navy)});
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    const double target = selected ? 1.0 : 0.0;
    fade_->stop();
    if (!isVisible()) {
        // Nothing to watch fade: a button first shown is already in its state.
        discOpacity_ = target;
        update();
        return;
    }
    // Starts from the opacity reached so far, so a fade turned round midway does not jump: a
    // button deselected at 0.6 goes from 0.6 down to 0.
    fade_->setStartValue(discOpacity_);
    fade_->setEndValue(target);
    fade_->start();
}

void ToolButton::paintEvent(QPaintEvent*) {
    // An unselected button has no disc, and its glyph paints itself.
    if (discOpacity_ <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(discOpacity_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(navy));
    painter.drawEllipse(QRectF(rect()));
}

// ---- ToolBarMenu ----

ToolBarMenu::ToolBarMenu(QWidget* parent, int rowHeight, int minWidth)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      column_(new QVBoxLayout(this)),
      rowHeight_(rowHeight),
      rounded_(translucentWindowsComposited()) {
    setObjectName(QStringLiteral("toolBarMenu"));
    // The area outside rounded corners can only show through in a translucent window. Where that
    // is not available, paintEvent() draws a square frame that fills the window.
    setAttribute(Qt::WA_TranslucentBackground, rounded_);
    setAttribute(Qt::WA_DeleteOnClose);
    // The menu follows the UI language, unlike the tool bar's panels, which stay left to right.
    setLayoutDirection(uiTextDirection());
    setMinimumWidth(minWidth);
    setMaximumWidth(maxWidth);
    column_->setContentsMargins(6, 6, 6, 6);
    column_->setSpacing(0);
}

void ToolBarMenu::addHeading(const QString& text) {
    auto* heading = new QLabel(text, this);
    heading->setObjectName(QStringLiteral("menuHeading"));
    heading->setFont(fontOfPixels(heading->font(), 16, QFont::Bold));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(colourName(navy)));
    heading->setContentsMargins(10, 0, 10, 0);
    heading->setMinimumHeight(rowHeight_);
    // Not a choice: presses on it fall through to the menu, which ignores them.
    heading->setAttribute(Qt::WA_TransparentForMouseEvents);
    column_->addWidget(heading);
}

QAbstractButton* ToolBarMenu::addRow(const QString& value, QWidget* content) {
    auto* row = new MenuRow(this, rowHeight_);
    // `value` serves both as the row's object name and as what chosen() reports when the row is
    // clicked.
    row->setObjectName(value);
    row->layout()->addWidget(content);
    column_->addWidget(row);
    rows_.append(row);
    connect(row, &QAbstractButton::clicked, this, [this, value] {
        // Closing only schedules the deletion, so the menu outlives the signal.
        close();
        // Last in the handler, because a listener may change the tool and thereby remove the tool
        // bar; nothing of the menu is used after it.
        Q_EMIT chosen(value);
    });
    return row;
}

void ToolBarMenu::addFootnote(const QString& text) {
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("menuFootnoteLine"));
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(colourName(chrome::divider)));
    // A little space above the line and more below it set the note apart from the last row.
    column_->addSpacing(2);
    column_->addWidget(line);
    column_->addSpacing(6);

    auto* note = new LineSpacedLabel(text, this, 1.5);
    note->setObjectName(QStringLiteral("menuFootnote"));
    note->setFont(fontOfPixels(note->font(), 11.5));
    note->setStyleSheet(QStringLiteral("color: %1;").arg(colourName(chrome::slate)));
    note->setContentsMargins(10, 0, 10, 0);
    note->setMinimumHeight(30);
    note->setAttribute(Qt::WA_TransparentForMouseEvents);
    column_->addWidget(note);
}

void ToolBarMenu::popupOver(QWidget* anchor, QWidget* area) {
    // The size must be final before the position is worked out, since menuPositionFor() takes it
    // into account.
    adjustSize();
    // The position is found in the coordinates of `area`, which must be an ancestor of `anchor`,
    // and then mapped to the screen, because a popup is a window of its own.
    const QRect anchorBox(anchor->mapTo(area, QPoint(0, 0)), anchor->size());
    const QPoint topLeft = menuPositionFor(anchorBox, size(), area->rect(), layoutDirection());
    move(area->mapToGlobal(topLeft));
    show();
}

void ToolBarMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(border), 1));
    painter.setBrush(Qt::white);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (rounded_) {
        painter.drawRoundedRect(frame, kMenuRadius, kMenuRadius);
    } else {
        painter.drawRect(frame);
    }
}

// ---- ToolBar ----

ToolBar::ToolBar(std::shared_ptr<BoardController> controller, PreferencesStore& preferences,
                 ToolBarActions actions, QWidget* area, PanelLayoutStore& store,
                 TimerSource& timers)
    : QWidget(area),
      controller_(std::move(controller)),
      preferences_(preferences),
      actions_(std::move(actions)),
      area_(area),
      store_(store),
      timers_(timers) {
    // This widget holds state and connections only; what the user sees are the panels created over
    // `area`. With no size and no mouse events it never gets in the way of the board.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    hide();
    // Loaded before a panel is handed the store and before rebuild() listens to it, so loading
    // does not set off a rebuild of panels that do not exist yet.
    store_.loadPanelLayout();
    connect(controller_.get(), &BoardController::colourPicked, this,
            [this](Argb colour) { preferences_.pushRecentColor(colour); });
    buildPillPanel();
    buildInkwellPanel();
    // View and history changes are not listened to, so a pan or a zoom does not run rebuild().
    for (Notifier* topic : {&controller_->toolChanges(), &controller_->contentChanges()}) {
        connect(topic, &Notifier::changed, this, &ToolBar::rebuild);
    }
    connect(&preferences_, &Notifier::changed, this, &ToolBar::rebuild);
    connect(&store_, &Notifier::changed, this, &ToolBar::rebuild);
    watchUiLanguage(this, [this] { rebuild(); });
}

ToolBar::~ToolBar() {
    // Hidden at once, deleted from the event loop: a tool bar may be removed from inside a
    // click on one of its own buttons.
    if (moreToolsMenu_) {
        // The menu is a child of `area` and not of this widget, so destroying the tool bar would
        // not take it along.
        removeWidgetLater(moreToolsMenu_);
    }
    for (FloatingPanel* panel : panels()) {
        removeWidgetLater(panel);
    }
}

QList<FloatingPanel*> ToolBar::panels() const {
    QList<FloatingPanel*> list;
    // Lists the panels that exist at the moment; in simple mode, for one, there is no add panel.
    for (FloatingPanel* panel : {pillPanel_.data(), addPanel_.data(), inkwellPanel_.data()}) {
        if (panel) {
            list.append(panel);
        }
    }
    return list;
}

void ToolBar::buildPillPanel() {
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("pillColumn"));
    pillColumn_ = new QVBoxLayout(column);
    // Leaves room for the pill's shadow, which the edge of the column would otherwise cut off.
    pillColumn_->setContentsMargins(chrome::shadowRoom, chrome::shadowRoom, chrome::shadowRoom,
                                    chrome::shadowRoom);
    pillColumn_->setSpacing(kInkPanelGap);

    pill_ = new PillBar(column);
    pillRow_ = new QHBoxLayout(pill_);
    pillRow_->setContentsMargins(kPillPadding, kPillPadding, kPillPadding, kPillPadding);
    pillRow_->setSpacing(kPillSpacing);
    pillColumn_->addWidget(pill_);

    // The ink panel sits in a slot of its own, so placeInkPanelSlot() can move, align and hide it
    // as one item beside the pill. It is made once and kept while hidden.
    inkPanelSlot_ = new QWidget(column);
    inkPanelSlot_->setObjectName(QStringLiteral("inkPanelSlot"));
    auto* slotLayout = new QVBoxLayout(inkPanelSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    inkPanel_ = new InkPanel(controller_, *this, inkPanelSlot_);
    slotLayout->addWidget(inkPanel_);
    inkPanelSlot_->hide();
    pillColumn_->addWidget(inkPanelSlot_);

    // The default position is dereferenced unchecked, so defaultPanelPosition() must know the
    // panel's id. The same holds for the other two panels.
    pillPanel_ = new FloatingPanel(QString::fromUtf16(panel_ids::pill),
                                   *defaultPanelPosition(panel_ids::pill), column,
                                   /*showHandle=*/true, area_, store_, timers_);
    // The tool bar's panels are laid out left to right whatever the UI language.
    pillPanel_->setLayoutDirection(Qt::LeftToRight);
    pillPanel_->show();
}

void ToolBar::buildAddPanel() {
    // Called from rebuild() on leaving simple mode, and so possibly many times in one tool bar's
    // life; each call makes a new button and panel.
    auto* button = new AddButton(actions_, area_);
    addPanel_ = new FloatingPanel(QString::fromUtf16(panel_ids::add),
                                  *defaultPanelPosition(panel_ids::add), button,
                                  /*showHandle=*/true, area_, store_, timers_);
    addPanel_->setLayoutDirection(Qt::LeftToRight);
    addPanel_->show();
}

void ToolBar::buildInkwellPanel() {
    auto* inkwell = new Inkwell(controller_, *this, preferences_, timers_);
    inkwell_ = inkwell;
    inkwellPanel_ = new FloatingPanel(QString::fromUtf16(panel_ids::ink),
                                      *defaultPanelPosition(panel_ids::ink), inkwell,
                                      /*showHandle=*/true, area_, store_, timers_);
    inkwellPanel_->setLayoutDirection(Qt::LeftToRight);
    inkwellPanel_->show();
    inkwell->refresh();
}

// Brings all the panels in line with the controller, the store and the open flags. It can run
// often and from within a click, so it keeps existing widgets wherever it can.
void ToolBar::rebuild() {
    if (!pillPanel_) {
        return;
    }
    const bool simple = controller_->simpleMode();
    const QStringList ids = quickToolIds(simple, store_);
    // Buttons that are kept can fade between their states; remade ones would appear in the new
    // state at once. The mode is compared too, because it decides on the divider and the "more"
    // button even when the ids are equal.
    if (quickButtons_.isEmpty() || ids != shownQuickIds_ || simple != shownSimple_) {
        rebuildQuickRow(ids, simple);
    }

    const BoardTool current = controller_->paint().currentTool;
    for (qsizetype i = 0; i < quickButtons_.size(); ++i) {
        // The two lists run in parallel: button i was made for id i by rebuildQuickRow().
        const ToolEntry& entry = toolEntryById(shownQuickIds_[i]);
        quickButtons_[i]->setLook(entry.glyph, entry.tool == current);
        quickButtons_[i]->setToolTip(translate(entry.label));
    }
    if (moreButton_) {
        const QStringList more = moreToolIds(ids);
        const ToolEntry& currentEntry = toolEntryForTool(current);
        // When the current tool is found in the menu and not in the row, the "more" button takes
        // on its glyph and the selected look, so the tool in use is still visible. The entry
        // looked up counts only if it really carries the current tool.
        if (currentEntry.tool == current && more.contains(currentEntry.id)) {
            moreButton_->setLook(currentEntry.glyph, true);
        } else {
            moreButton_->setLook(ToolGlyph::threeDots, false);
        }
        moreButton_->setToolTip(translate(u"المزيد من الأدوات"));
    }
    placeInkPanelSlot();
    if (!simple && !addPanel_) {
        buildAddPanel();
    } else if (simple && addPanel_) {
        // The pointer is cleared straight away, so a later return to normal mode builds a new
        // panel instead of counting on the one about to be deleted.
        removeWidgetLater(addPanel_);
        addPanel_ = nullptr;
    }
    // The inkwell takes its new size first, so the panel places it as it shows or hides
    // its handle.
    if (Inkwell* inkwell = this->inkwell()) {
        inkwell->refresh();
    }
    if (inkwellPanel_) {
        inkwellPanel_->setShowHandle(!inkwellOpen_);
    }
    // isHidden() asks for the slot's own state, which placeInkPanelSlot() has just set, whether or
    // not the windows around it are on screen. A hidden ink panel is left stale and catches up
    // when it opens.
    if (!inkPanelSlot_->isHidden()) {
        inkPanel_->refresh();
    }
}

void ToolBar::rebuildQuickRow(const QStringList& ids, bool simple) {
    // The old buttons may be the ones whose click got us here: they go from the event loop.
    while (QLayoutItem* item = pillRow_->takeAt(0)) {
        // takeAt() gives up the layout item but not its widget, so the two are disposed of
        // separately. Spacing items have no widget.
        if (QWidget* widget = item->widget()) {
            removeWidgetLater(widget);
        }
        delete item;
    }
    quickButtons_.clear();
    // Cleared because the widgets are on their way out. In simple mode they stay null, which
    // rebuild() and openMoreToolsMenu() check for.
    moreButton_ = nullptr;
    divider_ = nullptr;

    for (const QString& id : ids) {
        const ToolEntry* entry = &toolEntryById(id);
        auto* button =
            new ToolButton(ToolEntryGlyphPainter::of(*entry, QColor::fromRgba(navy)), pill_);
        button->setObjectName(QStringLiteral("quickTool-") + id);
        // The handler keeps a pointer to the entry, so what toolEntryById() returns must stay in
        // place for as long as the button lives.
        connect(button, &QAbstractButton::clicked, this, [this, entry] { onQuickToolTap(*entry); });
        pillRow_->addWidget(button);
        quickButtons_.append(button);
    }
    if (!simple) {
        divider_ = new QWidget(pill_);
        divider_->setObjectName(QStringLiteral("pillDivider"));
        divider_->setFixedSize(1, kDividerHeight);
        divider_->setAttribute(Qt::WA_StyledBackground);
        divider_->setStyleSheet(QStringLiteral("background: %1;").arg(colourName(border)));
        pillRow_->addSpacing(kDividerGap);
        pillRow_->addWidget(divider_, 0, Qt::AlignVCenter);
        pillRow_->addSpacing(kDividerGap);

        moreButton_ = new ToolButton({ToolGlyph::threeDots, QColor::fromRgba(navy)}, pill_);
        moreButton_->setObjectName(QStringLiteral("moreTools"));
        connect(moreButton_, &QAbstractButton::clicked, this, &ToolBar::openMoreToolsMenu);
        pillRow_->addWidget(moreButton_);
    }
    // Widgets added to a pill that is already visible start out hidden and have to be shown. The
    // old buttons may still be children while they wait for deletion; they are no longer in the
    // layout, so the index test keeps them hidden.
    for (QWidget* widget : pill_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (pillRow_->indexOf(widget) >= 0) {
            widget->show();
        }
    }
    shownQuickIds_ = ids;
    shownSimple_ = simple;
}

void ToolBar::placeInkPanelSlot() {
    const QPointF pill = pillPosition(store_);
    // The column holds just the pill and the slot, so index 0 puts the slot above the pill and
    // index 1 below it.
    const int wantedIndex = inkPanelAbovePill(pill) ? 0 : 1;
    if (pillColumn_->indexOf(inkPanelSlot_) != wantedIndex) {
        pillColumn_->removeWidget(inkPanelSlot_);
        pillColumn_->insertWidget(wantedIndex, inkPanelSlot_);
    }
    // Without the absolute flag Qt would swap left and right in a right-to-left layout.
    Qt::Alignment alignment = Qt::AlignAbsolute;
    switch (inkPanelAlignment(pill)) {
        case InkPanelAlignment::leftEdges:
            alignment |= Qt::AlignLeft;
            break;
        case InkPanelAlignment::centres:
            alignment |= Qt::AlignHCenter;
            break;
        case InkPanelAlignment::rightEdges:
            alignment |= Qt::AlignRight;
            break;
    }
    // Setting an alignment re-lays the panel out; the controller notifies far more often.
    for (QWidget* widget : {pill_, inkPanelSlot_}) {
        const QLayoutItem* item = pillColumn_->itemAt(pillColumn_->indexOf(widget));
        if (item && item->alignment() != alignment) {
            pillColumn_->setAlignment(widget, alignment);
        }
    }
    // `inkPanelOpen_` may stay set while a tool without ink is in use; the panel is then merely
    // hidden.
    inkPanelSlot_->setVisible(inkPanelOpen_ && isInkyTool(controller_->paint().currentTool));
}

void ToolBar::setInkwellOpen(bool open) {
    inkwellOpen_ = open;
    rebuild();
}

void ToolBar::toggleInkwell() {
    inkwellOpen_ = !inkwellOpen_;
    // Opening the inkwell closes the ink panel, so the two are not open together after this. The
    // raised key marks a new countdown, and rebuild() then refreshes the inkwell.
    if (inkwellOpen_) {
        inkPanelOpen_ = false;
        ++inkwellTimerKey_;
    }
    rebuild();
}

void ToolBar::restartInkwellCountdown() {
    // A closed inkwell has nothing to count down, so neither the key nor the panels change.
    if (!inkwellOpen_) {
        return;
    }
    ++inkwellTimerKey_;
    rebuild();
}

void ToolBar::inkwellAutoClose() {
    // Does nothing when the inkwell has been closed in the meantime, which spares a rebuild.
    if (inkwellOpen_) {
        setInkwellOpen(false);
    }
}

void ToolBar::closeInkPanel() {
    inkPanelOpen_ = false;
    rebuild();
}

void ToolBar::onQuickToolTap(const ToolEntry& entry) {
    // The free function of the same name decides what a tap means from the current tool, the
    // tapped one and whether the ink panel is open. It needs the namespace, because the member
    // hides it.
    const QuickToolTap tap =
        velnor::onQuickToolTap(controller_->paint().currentTool, entry.tool, inkPanelOpen_);
    if (tap.newTool) {
        // A listener of the controller may remove this tool bar.
        QPointer<ToolBar> self(this);
        // A local share keeps the controller alive until setTool() returns, even if a listener
        // destroys this tool bar and its own share with it.
        const std::shared_ptr<BoardController> controller = controller_;
        controller->setTool(*tap.newTool);
        if (!self) {
            return;
        }
    }
    // setTool() may already have led to a rebuild with the old flag, so the flag is stored and the
    // panels are brought up to date once more.
    inkPanelOpen_ = tap.inkPanelOpen;
    rebuild();
}

void ToolBar::openMoreToolsMenu() {
    if (!moreButton_ || !area_) {
        return;
    }
    if (moreToolsMenu_) {
        moreToolsMenu_->close();
    }
    auto* menu = new ToolBarMenu(area_);
    menu->addHeading(translate(u"المزيد من الأدوات"));
    // Lists the tools that are not in the quick row, worked out anew at each opening, so a tool
    // pinned since then is no longer offered.
    for (const QString& id : moreToolIds(quickToolIds(controller_->simpleMode(), store_))) {
        menu->addRow(id, moreToolsRow(toolEntryById(id), menu));
    }
    menu->addFootnote(translate(u"الدبوس يضيف الأداة إلى الشريط السريع بدل أداة أخرى"));
    connect(menu, &ToolBarMenu::chosen, this,
            [this](const QString& id) { selectToolFromMenu(toolEntryById(id).tool); });
    moreToolsMenu_ = menu;
    menu->popupOver(moreButton_, area_);
}

QWidget* ToolBar::moreToolsRow(const ToolEntry& entry, ToolBarMenu* menu) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 0, 4, 0);
    layout->setSpacing(10);

    auto* glyph = new PaintedIcon<ToolEntryGlyphPainter>(
        ToolEntryGlyphPainter::of(entry, QColor::fromRgba(navy)),
        QSize(ToolButton::glyphSize, ToolButton::glyphSize));
    layout->addWidget(glyph);

    auto* label = new QLabel(translate(entry.label));
    label->setFont(fontOfPixels(label->font(), 13.5));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colourName(navy)));
    // Presses on the name fall through to the row and choose the tool. The pin button takes its
    // own presses, so pinning does not also choose.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label, 1);

    auto* pin = new QToolButton;
    pin->setObjectName(QStringLiteral("pin"));
    pin->setAutoRaise(true);
    pin->setFocusPolicy(Qt::NoFocus);
    pin->setCursor(Qt::PointingHandCursor);
    pin->setIconSize(QSize(17, 17));
    pin->setIcon(
        paintedIcon(ToolGlyphPainter{ToolGlyph::pin, QColor::fromRgba(grey)}, QSize(17, 17)));
    pin->setToolTip(translate(u"تثبيت في الشريط"));
    const QString id = entry.id.toString();
    // The menu deletes itself after closing, so the handler holds a guarded pointer, and a copy of
    // the id that does not depend on the entry.
    QPointer<ToolBarMenu> guard(menu);
    connect(pin, &QToolButton::clicked, this, [this, id, guard] {
        // Closed without a value: the tool in use stays.
        if (guard) {
            guard->close();
        }
        pinToolToQuickBar(id);
    });
    layout->addWidget(pin);
    return row;
}

void ToolBar::selectToolFromMenu(BoardTool tool) {
    // As in onQuickToolTap(), the tool change may destroy this object, so it is checked before a
    // member is touched again.
    QPointer<ToolBar> self(this);
    const std::shared_ptr<BoardController> controller = controller_;
    controller->setTool(tool);
    if (!self) {
        return;
    }
    // Choosing an inky tool here opens the ink panel at once and another tool closes it; the
    // inkwell closes in both cases.
    inkPanelOpen_ = isInkyTool(tool);
    inkwellOpen_ = false;
    rebuild();
}

void ToolBar::pinToolToQuickBar(const QString& id) {
    // There is no rebuild() call here: a change notified by the store reaches it through the
    // connection made in the constructor.
    velnor::pinToolToQuickBar(store_, controller_->paint().currentTool, id);
}

}  // namespace velnor
