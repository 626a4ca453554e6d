/*
 * Keeps a floating row of actions beside the current selection. The controller's topic notifiers
 * only set flags here; its own changed() then runs refresh(), which hides the bar, remakes the row
 * through rebuild() when its signature differs, or leaves the row as it is. A bar that stays
 * visible ends in place(), which sizes it to the row and the parent and moves it next to the
 * selection. This order matters, because place() measures the row that rebuild() has just laid
 * out.
 */
#include "board_screen/selection_toolbar.h"

#include "base/translation.h"
#include "editor/board_controller.h"
#include "editor/floating_popup_layout.h"
#include "editor/toolbar_buttons.h"
#include "ui/chrome.h"
#include "ui/language_scope.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

// Everything the row shows and every id its actions name.
QString signatureOf(const QList<SelectionToolbarEntry>& entries, const BoardController& c) {
    // Flattens the entries to one text, so that refresh() can compare rows with a string
    // comparison. An entry numbered 3 with the label "Copy" and an action adds "3:Copy:1"; a chip
    // or menu choice adds its label and a plus or minus sign.
    QStringList parts;
    for (const SelectionToolbarEntry& e : entries) {
        parts << QStringLiteral("%1:%2:%3").arg(e.number).arg(e.label).arg(bool(e.action));
        for (const ToolbarChip& chip : e.chips) {
            parts << chip.label + (chip.highlighted ? u'+' : u'-');
        }
        for (const ArrangeChoice& choice : e.menu) {
            parts << choice.label + (choice.action ? u'+' : u'-');
        }
    }
    // Two selections can offer the same labels, so the ids keep a row made for one from serving
    // the other. Sorting makes the text independent of the order in which the ids are held.
    QStringList ids(c.paint().selectedElementIds.begin(), c.paint().selectedElementIds.end());
    ids.sort();
    parts << ids.join(u',');
    return parts.join(u'|');
}

QLabel* rowLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #14213D; font-size: 12.5px;"));
    return label;
}

}  // namespace

QMenu* arrangeMenu(const QList<ArrangeChoice>& items, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setLayoutDirection(uiTextDirection());
    menu->setStyleSheet(
        QStringLiteral("QMenu::item { min-height: 48px; max-height: 48px; padding: 0 24px; }"));
    // QMenu shows no action tooltips by default, so without this the reason set from `whyNot`
    // would stay unseen.
    menu->setToolTipsVisible(true);
    for (const ArrangeChoice& item : items) {
        // The menu is the context object of the connection, so the callback is dropped together
        // with the menu.
        QAction* action = item.action ? menu->addAction(buttonText(item.label), menu, item.action)
                                      : menu->addAction(buttonText(item.label));
        action->setEnabled(bool(item.action));
        if (!item.whyNot.isEmpty()) {
            action->setToolTip(item.whyNot);
        }
    }
    return menu;
}

QAbstractButton* arrangeMenuButton(char16_t icon, const QString& label, QList<ArrangeChoice> items,
                                   QWidget* parent) {
    // The action needs the button it belongs to, which exists only once it is made.
    auto face = std::make_shared<QPointer<QAbstractButton>>();
    // The pointer is still null when the lambda is made, so the lambda shares the cell instead of
    // copying its value; the assignment after this call fills it. The QPointer inside turns null
    // again once the button is destroyed.
    QAbstractButton* button = toolbarEntryButton(
        icon, label,
        [items = std::move(items), face] {
            if (!*face) {
                return;
            }
            QMenu* menu = arrangeMenu(items, *face);
            // A new menu is made for each press and popup() returns at once, so the menu has to
            // delete itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(QCursor::pos());
        },
        parent);
    *face = button;
    button->setToolTip(label);
    return button;
}

SelectionToolbar::SelectionToolbar(std::shared_ptr<BoardController> controller,
                                   SelectionToolbarCallbacks callbacks, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), callbacks_(std::move(callbacks)) {
    setLayoutDirection(Qt::LeftToRight);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(chrome::shadowRoom, chrome::shadowRoom, chrome::shadowRoom,
                              chrome::shadowRoom);
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("selectionToolbarCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setStyleSheet(
        QStringLiteral("#selectionToolbarCard { background: white; border-radius: 14px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 70));
    card_->setGraphicsEffect(shadow);
    outer->addWidget(card_);
    auto* cardLayout = new QHBoxLayout(card_);
    cardLayout->setContentsMargins(6, 4, 6, 4);
    scroll_ = new QScrollArea(card_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The row keeps the size rebuild() gives it; a viewport narrower than that scrolls instead of
    // squeezing the buttons.
    scroll_->setWidgetResizable(false);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    cardLayout->addWidget(scroll_);
    // Hidden explicitly, so showing the parent does not bring it up; refresh() shows it once there
    // is a selection to serve.
    hide();

    // The parent's size limits the bar's width and position, so its resizes have to be followed.
    // `parent` must not be null.
    parent->installEventFilter(this);
    // The topics notify before changed(), so refresh knows what the change touched.
    connect(&controller_->viewChanges(), &Notifier::changed, this, [this] { heardView_ = true; });
    for (Notifier* topic : {&controller_->contentChanges(), &controller_->toolChanges(),
                            &controller_->historyChanges()}) {
        connect(topic, &Notifier::changed, this, [this] { heardOther_ = true; });
    }
    connect(controller_.get(), &Notifier::changed, this, &SelectionToolbar::refresh);
    watchUiLanguage(this, [this] {
        // Clearing the signature forces a rebuild even when the new language gives the same
        // labels, and the flag keeps refresh() from taking this for a mere view change.
        builtFor_.clear();
        heardOther_ = true;
        refresh();
    });
}

SelectionToolbar::~SelectionToolbar() = default;

bool SelectionToolbar::eventFilter(QObject* watched, QEvent* event) {
    // A hidden bar needs no placing, since refresh() places it after showing it. The event is
    // passed on, so the parent still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void SelectionToolbar::refresh() {
    // A notification of no topic at all may have changed anything.
    const bool viewOnly = heardView_ && !heardOther_;
    heardView_ = false;
    heardOther_ = false;
    if (!selectionToolbarVisible(*controller_)) {
        hide();
        // Whatever changed meanwhile is not in the row.
        heardOther_ = true;
        return;
    }
    const bool clipboard = controller_->clipboardHasContent();
    // After a pure pan or zoom the entries are not even computed, as long as a row exists and the
    // clipboard is as full or empty as when they were last computed.
    if (!viewOnly || !row_ || clipboard != builtWithClipboard_) {
        const QList<SelectionToolbarEntry> entries =
            selectionToolbarEntries(*controller_, callbacks_);
        const QString signature = signatureOf(entries, *controller_);
        if (signature != builtFor_ || !row_) {
            rebuild(entries);
            builtFor_ = signature;
        }
        builtWithClipboard_ = clipboard;
    }
    show();  // stays in its layer: the board view stacks it
    place();
}

void SelectionToolbar::rebuild(const QList<SelectionToolbarEntry>& entries) {
    // The old row may hold the button whose tap led here; it goes once that tap is over.
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    row_ = new QWidget;
    row_->setObjectName(QStringLiteral("selectionToolbarRow"));
    row_->setLayoutDirection(Qt::LeftToRight);
    row_->setAutoFillBackground(false);
    auto* layout = new QHBoxLayout(row_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const SelectionToolbarEntry& entry : entries) {
        // An entry takes one of three forms, tested in this order: chips, a menu button, or a
        // plain button. A chip without an action becomes a plain label.
        if (!entry.chips.isEmpty()) {
            for (const ToolbarChip& chip : entry.chips) {
                QWidget* item = chip.action ? static_cast<QWidget*>(hintChip(
                                                  chip.label, chip.highlighted, chip.action, row_))
                                            : rowLabel(chip.label, row_);
                layout->addWidget(item, 0, Qt::AlignVCenter);
            }
            continue;
        }
        if (!entry.menu.isEmpty()) {
            layout->addWidget(arrangeMenuButton(entry.icon, entry.label, entry.menu, row_));
            continue;
        }
        layout->addWidget(toolbarEntryButton(entry.icon, entry.label, entry.action, row_));
    }
    // The scroll area does not resize its widget, so the row must have its full size before it is
    // handed over.
    row_->adjustSize();
    scroll_->setWidget(row_);
}

void SelectionToolbar::place() {
    const QWidget* view = parentWidget();
    const std::optional<QRectF> anchor = controller_->selectionScreenBounds();
    if (!view || !anchor || !row_) {
        return;
    }
    const int frame = 2 * chrome::shadowRoom + 12;  // shadow room and the card's margins
    const int scrollBar = scroll_->horizontalScrollBar()->sizeHint().height();
    const int wanted = row_->sizeHint().width() + frame;
    // The card may take the view's width less 16, and its shadow room may hang outside that. In a
    // view 800 wide the card gets at most 784, and a longer row scrolls.
    const int width = std::max(0, std::min(wanted, view->width() - 16 + 2 * chrome::shadowRoom));
    const bool overflows = wanted > width;
    // The 8 is the card's top and bottom margin of 4 each. A row that overflows gets extra height
    // for the scroll bar, which would otherwise cover the buttons.
    const int height =
        row_->sizeHint().height() + 8 + 2 * chrome::shadowRoom + (overflows ? scrollBar : 0);
    scroll_->setFixedSize(width - frame, height - 8 - 2 * chrome::shadowRoom);
    resize(width, height);
    // The card, not its shadow room, is what the layout places.
    const QSizeF card(width - 2 * chrome::shadowRoom, height - 2 * chrome::shadowRoom);
    const QPointF at =
        floatingPopupPosition(view->size(), card, *anchor, selectionToolbarLargeGap(*controller_));
    if (!std::isfinite(at.x()) || !std::isfinite(at.y())) {
        return;  // an element of no finite size (a damaged board) has nowhere to put the bar
    }
    // The position found is that of the card's corner, so the widget starts one shadow room
    // further up and left.
    move(int(std::round(at.x())) - chrome::shadowRoom,
         int(std::round(at.y())) - chrome::shadowRoom);
}

}  // namespace velnor
