/*
 * Builds the library page and keeps it in step with a HomeScreenState, which holds what is loaded,
 * filtered, selected and busy. The constructor lays out the widgets and connects them, then starts
 * the state and draws it once. From there control runs in a circle: a click calls the state or one
 * of its hooks, the state signals a change, and render() writes the whole state back into the
 * widgets. Fixed texts are set apart from that, in retranslate(). Menus and dialogs can outlast
 * the page, so their callbacks check that it still exists before using it.
 */
#include "library/home_screen.h"

#include "base/detach.h"
#include "base/translation.h"
#include "cloud/account_link_screen.h"
#include "cloud/cloud_announcement.h"
#include "cloud/cloud_status_chip.h"
#include "library/backup_reminder_banner.h"
#include "library/board_grid.h"
#include "library/home_icons.h"
#include "render/icon_font.h"
#include "ui/app_logo.h"
#include "ui/chrome.h"
#include "ui/circular_progress_indicator.h"
#include "ui/export_progress.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"
#include "ui/snack_bar_host.h"
#include "ui/text_input_dialog.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace velnor {

namespace {

// PageBackground paints this colour and ChipRow fills itself with it; the two have to match, or
// the chip rows would stand out as bands across the page.
const QColor kPageBack(0xFFF6F8FB);
const QColor kGuestBand(0xFFFFF4D6);
const QColor kGuestText(0xFF6B4E00);

// Written as #AARRGGBB, so a style sheet keeps the alpha: the hover tints at 0.08 opacity come out
// with 14 as their first two digits.
QString css(QColor c) {
    return c.name(QColor::HexArgb);
}

// A flat button whose hover and disabled looks are the same colour at 8% and 38% opacity, so one
// argument sets all three. The 20 of content and 8 of padding above and below make it 36 high,
// which keeps the corner radius of 17 just under half the height. It takes no keyboard focus, so a
// click does not pull the focus out of the search field.
QPushButton* textButton(QWidget* parent, QColor colour = QColor::fromRgba(chrome::navy)) {
    auto* button = new QPushButton(parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    QColor hover = colour;
    hover.setAlphaF(0.08);
    QColor disabled = colour;
    disabled.setAlphaF(0.38);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 17px; min-height: 20px;"
                       " padding: 8px 16px; color: %1; font-weight: 600; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:disabled { color: %3; }")
            .arg(css(colour), css(hover), css(disabled)));
    return button;
}

QIcon iconOf(HomeIcon icon, QColor colour, int side) {
    // Painted at twice the size for dense screens: a side of 22 gives 44 by 44 pixels, and the
    // device pixel ratio of 2 lets the painter go on working in 22 units.
    QPixmap pixmap(QSize(side, side) * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap's pixels are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paintHomeIcon(p, icon, QRectF(0, 0, side, side), colour);
    return QIcon(pixmap);
}

// The page behind the library, in one flat colour.
class PageBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kPageBack); }
};

// A white bar with a divider along its foot.
class TitleBarSurface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(chrome::divider));
    }
};

// A menu row in red: QMenu has no colour per action, so the row is a widget that triggers
// its action and closes the menu.
class DangerRow : public QLabel {
public:
    // Copies the action's text once, so the text has to be set before the row is made. The row has
    // no parent here; the QWidgetAction it is given to as default widget takes ownership. The
    // hover attribute makes the row repaint as the pointer enters and leaves, which the :hover
    // rule depends on.
    DangerRow(QAction* action, QMenu* menu) : QLabel(action->text()), action_(action), menu_(menu) {
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
        QColor hover = kDanger;
        hover.setAlphaF(0.08);
        setStyleSheet(QStringLiteral("QLabel { color: %1; padding: 7px 24px; }"
                                     "QLabel:hover { background: %2; }")
                          .arg(css(kDanger), css(hover)));
    }

protected:
    // A release counts only with the left button and inside the row, so dragging off the row
    // before letting go cancels the choice.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            // Closing the menu can run code that deletes it together with its action. From here on
            // the action is reached through this local guard, and no member is read after close().
            QPointer<QAction> action(action_);
            menu_->close();
            if (action) {
                action->trigger();
            }
        }
    }

private:
    QAction* action_;
    QMenu* menu_;
};

// The parent owns the menu, so without WA_DeleteOnClose it would stay until the parent goes. That
// attribute is left to the code that pops the menu up.
QMenu* styledMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setStyleSheet(
        QStringLiteral("QMenu { background: white; border: 1px solid %1; border-radius: 10px; "
                       "padding: 6px 0; }"
                       "QMenu::item { padding: 7px 24px; color: %2; }"
                       // The style puts an icon at the item's very edge, under the frame.
                       "QMenu::icon { position: absolute; left: 14px; }"
                       "QMenu::item:selected { background: %3; }"
                       "QMenu::separator { height: 1px; background: %4; margin: 5px 12px; }")
            .arg(css(QColor::fromRgba(chrome::border)), css(QColor::fromRgba(chrome::navy)),
                 css(QColor(0xFFEEF2F8)), css(QColor::fromRgba(chrome::divider))));
    return menu;
}

// Adds the items; `run` gets the chosen id.
void fillMenu(QMenu* menu, const QList<HomeMenuItem>& items, std::function<void(QString)> run) {
    for (const HomeMenuItem& item : items) {
        // An item without an id stands for a separator; its other fields are ignored.
        if (item.id.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (item.destructive) {
            auto* widgetAction = new QWidgetAction(menu);
            // Has to come before the DangerRow is made, which reads the text in its constructor.
            widgetAction->setText(item.label);
            widgetAction->setDefaultWidget(new DangerRow(widgetAction, menu));
            menu->addAction(widgetAction);
            action = widgetAction;
        } else {
            action = menu->addAction(buttonText(item.label));
        }
        if (item.icon) {
            action->setIcon(glyphIcon(item.icon, QColor::fromRgba(chrome::navy), 20));
        }
        action->setData(item.id);
        // The id is captured by value because the item list need not outlive this call. With the
        // menu as context, the connection ends when the menu is deleted.
        QObject::connect(action, &QAction::triggered, menu, [run, id = item.id] { run(id); });
    }
}

}  // namespace

// A row of chips that scrolls sideways. Rebuilt only when what it shows changes.
class ChipRow : public QScrollArea {
public:
    // One button of the row. A choice is checkable and shows `selected`; an action just runs
    // `onClick`; a menu leaves `onClick` unused and opens `items`, passing the picked id to
    // `onItem`.
    struct Chip {
        enum class Kind { choice, action, menu };
        Kind kind = Kind::choice;
        QString text;
        bool selected = false;
        std::function<void()> onClick;
        QString objectName;  // none: the button has no name
        // For Kind::menu: the items and what they run.
        QList<HomeMenuItem> items;
        std::function<void(QString)> onItem;
    };
    // Fills in what the kinds have in common; a name, or a menu's items and their callback, are
    // set by the caller afterwards.
    static Chip chip(Chip::Kind kind, QString text, bool selected, std::function<void()> onClick) {
        Chip c;
        c.kind = kind;
        c.text = std::move(text);
        c.selected = selected;
        c.onClick = std::move(onClick);
        return c;
    }

    explicit ChipRow(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        // Room for a chip and the scroll bar below it: 28 plus a border of 1 on both sides makes
        // 30, the row's margins of 4 above and below make 38, and the bar's 6 make 44.
        setFixedHeight(44);
        // The page's colour behind the chips.
        QPalette back = palette();
        back.setColor(QPalette::Window, kPageBack);
        setPalette(back);
        setAutoFillBackground(true);
        // The viewport lies over the scroll area, so it needs the same fill for the colour to
        // show.
        viewport()->setPalette(back);
        viewport()->setAutoFillBackground(true);
        horizontalScrollBar()->setFixedHeight(6);
    }

    // Compares the new chips with the shown ones by kind, selection and text: a selected choice
    // chip "Maths" gives the key "01Maths". When all keys match, the buttons stay and just the
    // stored chips are swapped, which is enough for new callbacks and menu items since a click
    // looks them up in chips_. A change of objectName alone does not reach the button.
    void setChips(QList<Chip> chips) {
        QStringList key;
        for (const Chip& chip : chips) {
            key << QString::number(int(chip.kind)) + (chip.selected ? u'1' : u'0') + chip.text;
        }
        // The test of inner_ matters for a first call with no chips: its key is empty, just as
        // key_ is at the start, and the row would otherwise not be built.
        if (key == key_ && inner_) {
            chips_ = std::move(chips);  // the same chips, with the current callbacks
            return;
        }
        key_ = key;
        chips_ = std::move(chips);
        // These buttons belong to the row about to be replaced, so buttons() must not hand them
        // out any longer.
        buttons_.clear();
        auto* inner = new QWidget;
        inner->setPalette(palette());
        inner->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(inner);
        row->setContentsMargins(20, 4, 20, 4);
        row->setSpacing(8);
        for (int i = 0; i < chips_.size(); ++i) {
            const Chip& chip = chips_[i];
            auto* button = new QPushButton(buttonText(chip.text), inner);
            button->setObjectName(chip.objectName);
            button->setFocusPolicy(Qt::NoFocus);
            button->setCursor(Qt::PointingHandCursor);
            // Without this the :checked rule and setChecked() have no effect, which is what action
            // and menu chips need.
            button->setCheckable(chip.kind == Chip::Kind::choice);
            button->setChecked(chip.selected);
            const ThemeColors& theme = appTheme();
            if (chip.kind == Chip::Kind::choice) {
                button->setStyleSheet(
                    QStringLiteral("QPushButton { background: white; border: 1px solid %1;"
                                   " border-radius: 15px; padding: 0 14px; min-height: 28px;"
                                   " color: %2; }"
                                   "QPushButton:hover { background: %3; }"
                                   "QPushButton:checked { background: %4; border-color: %4;"
                                   " color: white; }")
                        .arg(css(QColor::fromRgba(chrome::border)),
                             css(QColor::fromRgba(chrome::navy)), css(QColor(0xFFEEF2F8)),
                             css(QColor::fromRgba(chrome::navy))) +
                    disabledButtonRule(u"QPushButton", ButtonLook::outlined) +
                    disabledButtonRule(u"QPushButton:checked", ButtonLook::filled));
            } else {
                button->setStyleSheet(
                    QStringLiteral("QPushButton { background: transparent; border: 1px dashed %1;"
                                   " border-radius: 15px; padding: 0 14px; min-height: 28px;"
                                   " color: %1; }"
                                   "QPushButton:hover { background: %2; }")
                        .arg(css(theme.primary), css(theme.primaryContainer)) +
                    disabledButtonRule(u"QPushButton", ButtonLook::outlined));
            }
            // Captures the index and not the chip, so that a button kept by setChips() runs the
            // current callback. The list may have become shorter since the button was made, hence
            // the range check.
            connect(button, &QPushButton::clicked, this, [this, i, button] {
                if (i >= chips_.size()) {
                    return;
                }
                const Chip c = chips_[i];  // the click may rebuild the row
                QPointer<QPushButton> self(button);
                if (c.kind == Chip::Kind::menu) {
                    // The menu's parent is the row and not the button, so it stays open when a
                    // rebuild deletes the button underneath it.
                    QMenu* menu = styledMenu(this);
                    menu->setAttribute(Qt::WA_DeleteOnClose);
                    fillMenu(menu, c.items, c.onItem);
                    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
                } else if (c.onClick) {
                    c.onClick();
                }
                // A choice chip shows the state's choice, not the click's.
                if (self && i < chips_.size()) {
                    // Qt has already toggled the button by now: a click on the chosen chip has
                    // unchecked it, and if the state's choice stays the same no rebuild would
                    // check it again.
                    self->setChecked(chips_[i].selected);
                }
            });
            row->addWidget(button);
            buttons_.append(button);
        }
        row->addStretch(1);
        // The old row may be running the click that rebuilds it.
        if (QWidget* old = takeWidget()) {
            // takeWidget() hands the old row over without deleting it, whereas setWidget() deletes
            // the widget it replaces at once.
            old->hide();
            old->deleteLater();
        }
        // Called when the row's layout is complete, as QScrollArea expects the layout to be in
        // place before it takes the widget.
        setWidget(inner);
        inner_ = inner;
    }

    const QList<QPushButton*>& buttons() const { return buttons_; }

private:
    QStringList key_;
    QList<Chip> chips_;
    QList<QPushButton*> buttons_;
    QWidget* inner_ = nullptr;
};

// The state is made in the initialiser list because the title bar and the backup banner already
// use it while they are being built. Labels are created without their fixed texts, which are left
// to retranslate(). Starting the state comes last, when the widgets and connections it can affect
// are in place.
HomeScreen::HomeScreen(HomeScreenServices services, HomeScreenHooks hooks, TimerSource& timers,
                       QWidget* parent)
    : QWidget(parent),
      state_(std::make_unique<HomeScreenState>(std::move(services), std::move(hooks))),
      timers_(timers) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* titleBar = new TitleBarSurface(this);
    buildTitleBar(titleBar);
    column->addWidget(titleBar);

    auto* bodyHost = new PageBackground(this);
    // Holds three pages, the spinner, the library and the board key message, of which render()
    // shows one at a time.
    body_ = new QStackedLayout(bodyHost);
    spinnerPage_ = new QWidget(bodyHost);
    auto* spinnerColumn = new QVBoxLayout(spinnerPage_);
    spinnerColumn->addWidget(new CircularProgressIndicator(spinnerPage_, timers_), 0,
                             Qt::AlignCenter);
    body_->addWidget(spinnerPage_);

    content_ = new QWidget(bodyHost);
    auto* contentColumn = new QVBoxLayout(content_);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    guestBanner_ = new QLabel(content_);
    guestBanner_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    guestBanner_->setWordWrap(true);
    guestBanner_->setTextFormat(Qt::PlainText);
    guestBanner_->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; padding: 12px 20px;"
                       " border-bottom: 1px solid %3; }")
            .arg(css(kGuestBand), css(kGuestText), css(QColor(0xFFF2D58A))));
    contentColumn->addWidget(guestBanner_);
    backupBanner_ = new BackupReminderBanner(*state_, content_);
    contentColumn->addWidget(backupBanner_);
    auto* header = new QWidget(content_);
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    buildHeader(header);
    contentColumn->addWidget(header);
    grid_ = new BoardGridView(content_);
    grid_->setObjectName(QStringLiteral("boardGrid"));
    // The grid alone has a stretch factor here, so it takes the height that the banners and the
    // header leave.
    contentColumn->addWidget(grid_, 1);
    body_->addWidget(content_);

    // In place of the library while the board key cannot be read: the boards are there.
    boardKeyPage_ = new QWidget(bodyHost);
    boardKeyPage_->setObjectName(QStringLiteral("boardKeyPage"));
    auto* keyRow = new QHBoxLayout(boardKeyPage_);
    keyRow->setContentsMargins(40, 40, 40, 40);
    // A column of its own, so the wrapped texts take the height their width needs.
    auto* keyBox = new QWidget(boardKeyPage_);
    keyBox->setMaximumWidth(560);
    keyRow->addStretch(1);
    // The width is shared 1 to 4 to 1 up to the limit of 560. A page 680 wide has 600 inside its
    // margins and gives the texts about 400; on a wide page the box stops at 560 and the side
    // stretches keep it centred.
    keyRow->addWidget(keyBox, 4);
    keyRow->addStretch(1);
    auto* keyColumn = new QVBoxLayout(keyBox);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    keyColumn->setSpacing(16);
    keyColumn->addStretch(1);
    boardKeyTitle_ = new QLabel(keyBox);
    QFont keyTitleFont = boardKeyTitle_->font();
    keyTitleFont.setPixelSize(22);
    keyTitleFont.setBold(true);
    boardKeyTitle_->setFont(keyTitleFont);
    boardKeyMessage_ = new QLabel(keyBox);
    for (QLabel* label : {boardKeyTitle_, boardKeyMessage_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        keyColumn->addWidget(label);
    }
    retryBoardKey_ = textButton(keyBox);
    keyColumn->addWidget(retryBoardKey_, 0, Qt::AlignHCenter);
    // Twice the stretch of the one above, so the message sits about a third of the way down the
    // free height instead of in the middle.
    keyColumn->addStretch(2);
    body_->addWidget(boardKeyPage_);
    column->addWidget(bodyHost, 1);

    selectionBar_ = new TitleBarSurface(this);
    auto* barRow = new QHBoxLayout(selectionBar_);
    barRow->setContentsMargins(16, 8, 16, 8);
    barRow->setSpacing(12);
    moveSelection_ = textButton(selectionBar_);
    deleteSelection_ = textButton(selectionBar_, kDanger);
    barRow->addStretch(1);
    barRow->addWidget(moveSelection_);
    barRow->addWidget(deleteSelection_);
    barRow->addStretch(1);
    column->addWidget(selectionBar_);

    HomeScreenState& s = *state_;
    // Reads the hook and the selection at the moment of the click. The returned task is detached
    // because a click handler cannot wait for it. The delete button below works the same way.
    connect(moveSelection_, &QPushButton::clicked, this, [this] {
        HomeScreenState& s = *state_;
        if (s.hooks().moveBoardsToNotebook) {
            detach(s.hooks().moveBoardsToNotebook(s, s.selectedEntries()));
        }
    });
    connect(deleteSelection_, &QPushButton::clicked, this, [this] {
        HomeScreenState& s = *state_;
        if (s.hooks().deleteSelectedBoards) {
            detach(s.hooks().deleteSelectedBoards(s, s.selectedEntries()));
        }
    });
    connect(grid_, &BoardGridView::newBoardClicked, this,
            [this] { detach(state_->createNewBoard()); });
    // The grid reports a row number, which is looked up in the model's current content; a row
    // without an entry is ignored.
    connect(grid_, &BoardGridView::cardClicked, this, [this](int row) {
        if (const BoardLibraryEntry* entry = grid_->gridModel().entryAt(row)) {
            state_->tapBoard(*entry);
        }
    });
    connect(grid_, &BoardGridView::cardLongPressed, this, [this](int row) {
        if (const BoardLibraryEntry* entry = grid_->gridModel().entryAt(row)) {
            state_->longPressBoard(*entry);
        }
    });
    connect(grid_, &BoardGridView::cardMenuRequested, this, &HomeScreen::openCardMenu);
    connect(search_, &QLineEdit::textChanged, &s, &HomeScreenState::setSearchText);
    connect(retryBoardKey_, &QPushButton::clicked, this,
            [this] { detach(state_->refreshBoardLibrary()); });

    // The message callback and the page host are set before start(), so that whatever it sets off
    // can already use them.
    s.showSnack = [this](QString text) { showSnackForState(this, text); };
    tellCloudAnnouncements(this, s.services().cloud);
    s.pageHost = this;
    // Connected before start() so that changes made during it are drawn; the render() at the end
    // draws the first state even if start() signals nothing.
    connect(&s, &Notifier::changed, this, &HomeScreen::render);
    watchUiLanguage(this, [this] { retranslate(); });
    s.start();
    render();
}

HomeScreen::~HomeScreen() {
    // The busy card was handed to a modal overlay and is not in any of this page's layouts, so it
    // is closed here to keep it from staying up after the page.
    if (busyContent_) {
        closeModal(busyContent_);
    }
}

// Escape is used up only while selecting. Otherwise it goes to the base class, which lets it
// travel on to the parent widget.
void HomeScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && state_->selecting) {
        state_->exitSelectionMode();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Stacks two bars in the same place, the normal one and the one for selection. render() switches
// between them through the layout of normalTitle_'s parent, so that widget's layout has to remain
// this QStackedLayout.
void HomeScreen::buildTitleBar(QWidget* bar) {
    auto* stack = new QStackedLayout(bar);
    normalTitle_ = new QWidget(bar);
    auto* row = new QHBoxLayout(normalTitle_);
    // 7 above and below leave the cloud chip its full height in the 60 of the bar.
    row->setContentsMargins(20, 7, 12, 7);
    row->setSpacing(10);
    row->addWidget(new AppLogo(32, QString::fromUtf16(AppLogo::defaultResource), normalTitle_));
    productName_ = new QLabel(normalTitle_);
    QFont nameFont = productName_->font();
    nameFont.setPixelSize(20);
    nameFont.setBold(true);
    productName_->setFont(nameFont);
    productName_->setStyleSheet(
        QStringLiteral("color: %1;").arg(css(QColor::fromRgba(chrome::navy))));
    row->addWidget(productName_);
    row->addStretch(1);
    select_ = textButton(normalTitle_);
    row->addWidget(select_);
    cloudChip_ = new CloudStatusChip(state_->services().cloud,
                                     state_->services().cloud.timeSource(), timers_, normalTitle_);
    cloudChip_->setObjectName(QStringLiteral("cloudChip"));
    row->addWidget(cloudChip_);
    more_ = chrome::iconButton(normalTitle_, 40);
    more_->setObjectName(QStringLiteral("homeMore"));
    more_->setIcon(iconOf(HomeIcon::moreVertical, QColor::fromRgba(chrome::navy), 22));
    more_->setIconSize(QSize(22, 22));
    more_->setCursor(Qt::PointingHandCursor);
    row->addWidget(more_);
    stack->addWidget(normalTitle_);

    selectionTitleBar_ = new QWidget(bar);
    auto* selectionRow = new QHBoxLayout(selectionTitleBar_);
    selectionRow->setContentsMargins(12, 10, 12, 10);
    selectionRow->setSpacing(10);
    cancelSelection_ = textButton(selectionTitleBar_);
    selectionRow->addWidget(cancelSelection_);
    selectionTitle_ = new QLabel(selectionTitleBar_);
    // Takes the font and style of the product name so that the title looks the same in both modes;
    // productName_ therefore has to be built first.
    selectionTitle_->setFont(nameFont);
    selectionTitle_->setStyleSheet(productName_->styleSheet());
    selectionRow->addWidget(selectionTitle_);
    selectionRow->addStretch(1);
    selectAll_ = textButton(selectionTitleBar_, appTheme().primary);
    selectionRow->addWidget(selectAll_);
    stack->addWidget(selectionTitleBar_);
    bar->setFixedHeight(60);

    connect(select_, &QPushButton::clicked, this, [this] { state_->enterSelectionMode(); });
    connect(cancelSelection_, &QPushButton::clicked, this, [this] { state_->exitSelectionMode(); });
    connect(selectAll_, &QPushButton::clicked, this, [this] { state_->toggleSelectAllVisible(); });
    connect(more_, &QToolButton::clicked, this, [this] {
        QMenu* menu = makeMoreMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The menu opens towards the inside of the page. Left to right, its right edge meets the
        // button's: a menu 200 wide under the button of 40 starts at 40 - 200 = -160. Right to
        // left, the button is at the left end, so the menu starts at the button's left edge.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        menu->popup(more_->mapToGlobal(
            QPoint(rtl ? 0 : more_->width() - menu->sizeHint().width(), more_->height())));
    });
}

void HomeScreen::buildHeader(QWidget* header) {
    auto* column = new QVBoxLayout(header);
    // No side margins here: the heading's row sets its own 20, and the chip rows carry theirs
    // inside the scrolled widget, so chips can scroll right to the page's edges.
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(16);
    heading_ = new QLabel(header);
    QFont headingFont = heading_->font();
    headingFont.setPixelSize(24);
    headingFont.setBold(true);
    heading_->setFont(headingFont);
    heading_->setStyleSheet(QStringLiteral("color: %1;").arg(css(QColor::fromRgba(chrome::navy))));
    row->addWidget(heading_);
    row->addStretch(1);
    search_ = new QLineEdit(header);
    search_->setObjectName(QStringLiteral("homeSearch"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(260);
    search_->setMaximumWidth(380);
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; border: 1px solid %1; border-radius: 19px;"
                       " padding: 0 14px; min-height: 36px; color: %2; }"
                       "QLineEdit:focus { border: 2px solid %3; }")
            .arg(css(QColor::fromRgba(chrome::border)), css(QColor::fromRgba(chrome::navy)),
                 css(appTheme().primary)));
    row->addWidget(search_);
    column->addLayout(row);
    notebookRow_ = new ChipRow(header);
    sectionRow_ = new ChipRow(header);
    column->addWidget(notebookRow_);
    column->addWidget(sectionRow_);
}

QList<QPushButton*> HomeScreen::notebookChipButtons() const {
    return notebookRow_->buttons();
}

// A hidden row still holds its buttons, so it is reported as empty. isHidden() tells whether the
// row itself was hidden, and so answers correctly even before the page is shown.
QList<QPushButton*> HomeScreen::sectionChipButtons() const {
    return sectionRow_->isHidden() ? QList<QPushButton*>() : sectionRow_->buttons();
}

bool HomeScreen::showsLoadingSpinner() const {
    return body_->currentWidget() == spinnerPage_;
}

// Sets the texts that do not depend on the state. The selection title, the select-all button and
// the chips get theirs in render().
void HomeScreen::retranslate() {
    productName_->setText(translate(u"فيلنور"));
    select_->setText(buttonText(translate(u"تحديد")));
    more_->setToolTip(translate(u"المزيد"));
    cancelSelection_->setText(buttonText(translate(u"إلغاء")));
    heading_->setText(translate(u"لوحاتي"));
    search_->setPlaceholderText(translate(u"ابحث عن لوحة"));
    guestBanner_->setText(limitedGuestModeText(state_->services().cloud));
    moveSelection_->setText(buttonText(translate(u"نقل إلى دفتر")));
    deleteSelection_->setText(buttonText(translate(u"حذف")));
    boardKeyTitle_->setText(translate(u"لا يمكن فتح لوحاتك الآن"));
    boardKeyMessage_->setText(
        translate(u"لوحاتك محفوظة على هذا الجهاز، لكن التخزين الآمن للنظام لم يُعطِ مفتاحها. افتح "
                  u"قفل سلسلة المفاتيح أو سجّل الدخول إلى التخزين الآمن للنظام، ثم حاول مجدداً."));
    retryBoardKey_->setText(buttonText(translate(u"حاول مجدداً")));
    // A chip's text is part of its key, so chips whose wording changed with the language are
    // rebuilt here, while a row whose texts are the same keeps its buttons.
    render();
    renderChips();
    // A new language need not change the grid's content, so the repaint is asked for directly.
    grid_->viewport()->update();
}

// Writes the whole state into the widgets without looking at what changed, so it can be called at
// any time and as often as needed. The costly parts, the chips and the busy card, compare for
// themselves and keep what still fits.
void HomeScreen::render() {
    HomeScreenState& s = *state_;
    // Loading comes first: the board key page appears only when loading is over and the key is
    // still unavailable.
    body_->setCurrentWidget(s.loading               ? spinnerPage_
                            : s.boardKeyUnavailable ? boardKeyPage_
                                                    : content_);
    qobject_cast<QStackedLayout*>(normalTitle_->parentWidget()->layout())
        ->setCurrentWidget(s.selecting ? selectionTitleBar_ : normalTitle_);
    select_->setVisible(s.selectButtonShown());
    selectionTitle_->setText(s.selectionTitle());
    selectAll_->setText(buttonText(s.allVisibleSelected() ? translate(u"إلغاء تحديد الكل")
                                                          : translate(u"تحديد الكل")));
    guestBanner_->setVisible(s.isGuestViewOnly());
    // The guest band takes precedence, so the two banners are never shown together.
    backupBanner_->setVisible(s.backupReminderVisible && !s.isGuestViewOnly());

    const bool anySelected = !s.selectedIds.isEmpty();
    // A missing hook hides its button, while an empty selection merely disables it, so the bar
    // does not change its layout as boards are ticked.
    moveSelection_->setVisible(bool(s.hooks().moveBoardsToNotebook));
    deleteSelection_->setVisible(bool(s.hooks().deleteSelectedBoards));
    moveSelection_->setEnabled(anySelected);
    deleteSelection_->setEnabled(anySelected);
    // Asks isHidden() and not isVisible(): while the bar itself is hidden its buttons count as not
    // visible, and the bar would never come back. With neither hook set the bar stays away even
    // while selecting.
    selectionBar_->setVisible(s.selecting &&
                              (!moveSelection_->isHidden() || !deleteSelection_->isHidden()));

    renderChips();
    grid_->gridModel().setContent(s.visibleBoardEntries(), !s.selecting, s.selecting,
                                  s.selectedIds);
    renderBusy();
}

// Describes both chip rows afresh from the state on each call and leaves it to setChips() to
// decide whether buttons are rebuilt. Callbacks capture a chip's name by value, since the chips
// looped over here are gone by the time of a click.
void HomeScreen::renderChips() {
    HomeScreenState& s = *state_;
    using Chip = ChipRow::Chip;
    QList<Chip> notebooks;
    for (const HomeChip& chip : s.notebookChips()) {
        switch (chip.kind) {
            case HomeChip::Kind::all:
                notebooks.append(ChipRow::chip(Chip::Kind::choice, translate(u"كل اللوحات"),
                                               chip.selected,
                                               [this] { state_->chooseAllBoards(); }));
                break;
            case HomeChip::Kind::name:
                notebooks.append(
                    ChipRow::chip(Chip::Kind::choice, chip.name, chip.selected,
                                  [this, name = chip.name] { state_->chooseNotebook(name); }));
                break;
            case HomeChip::Kind::withoutNotebook:
                notebooks.append(ChipRow::chip(Chip::Kind::choice, translate(u"بدون دفتر"),
                                               chip.selected,
                                               [this] { state_->chooseWithoutNotebook(); }));
                break;
        }
    }
    // Wraps a hook as a click callback. The hook is copied into the inner lambda, so the callback
    // does not depend on the reference passed in, and an empty hook makes the click do nothing.
    const auto runHook = [this](const HomeAction& hook) {
        return [this, hook] {
            if (hook) {
                detach(hook(*state_));
            }
        };
    };
    const HomeScreenHooks& hooks = s.hooks();
    if (hooks.createNotebook) {
        notebooks.append(ChipRow::chip(Chip::Kind::action,
                                       QStringLiteral("+ ") + translate(u"دفتر جديد"), false,
                                       runHook(hooks.createNotebook)));
        notebooks.last().objectName = QStringLiteral("newNotebookChip");
    }
    // Builds the items of an options menu and the function that runs them, listing just the
    // actions whose hook is set. With a rename hook and no delete hook, the menu has one item.
    const auto optionsMenu = [this](const HomeAction& rename, const HomeAction& remove,
                                    const char16_t* renameLabel, const char16_t* deleteLabel) {
        QList<HomeMenuItem> items;
        if (rename) {
            items.append({QStringLiteral("rename"), translate(renameLabel)});
        }
        if (remove) {
            items.append({QStringLiteral("delete"), translate(deleteLabel), true});
        }
        std::function<void(QString)> run = [this, rename, remove](const QString& id) {
            // Only the two ids above reach this function, so whatever is not "rename" is the
            // deletion.
            const HomeAction& hook = id == QStringLiteral("rename") ? rename : remove;
            if (hook) {
                detach(hook(*state_));
            }
        };
        return std::pair{items, run};
    };
    const auto menuChip = [](const char16_t* label,
                             std::pair<QList<HomeMenuItem>, std::function<void(QString)>> menu) {
        Chip chip = ChipRow::chip(Chip::Kind::menu, translate(label), false, {});
        chip.items = std::move(menu.first);
        chip.onItem = std::move(menu.second);
        return chip;
    };
    // The notebook's options appear under the same condition as the section row, and only if at
    // least one of the two hooks gives the menu something to show.
    if (s.sectionRowShown() && (hooks.renameNotebook || hooks.deleteNotebook)) {
        notebooks.append(
            menuChip(u"خيارات الدفتر", optionsMenu(hooks.renameNotebook, hooks.deleteNotebook,
                                                   u"إعادة تسمية الدفتر", u"حذف الدفتر")));
    }
    notebookRow_->setChips(std::move(notebooks));

    QList<Chip> sections;
    for (const HomeChip& chip : s.sectionChips()) {
        if (chip.kind == HomeChip::Kind::all) {
            // The empty name asks for all sections. In the same way an empty sectionFilter below
            // leaves out the section options, which need one chosen section to act on.
            sections.append(ChipRow::chip(Chip::Kind::choice, translate(u"كل الأقسام"),
                                          chip.selected, [this] { state_->chooseSection({}); }));
        } else {
            sections.append(
                ChipRow::chip(Chip::Kind::choice, chip.name, chip.selected,
                              [this, name = chip.name] { state_->chooseSection(name); }));
        }
    }
    if (s.sectionRowShown() && hooks.createSection) {
        sections.append(ChipRow::chip(Chip::Kind::action,
                                      QStringLiteral("+ ") + translate(u"قسم جديد"), false,
                                      runHook(hooks.createSection)));
    }
    if (s.sectionRowShown() && !s.sectionFilter.isEmpty() &&
        (hooks.renameSection || hooks.deleteSection)) {
        sections.append(
            menuChip(u"خيارات القسم", optionsMenu(hooks.renameSection, hooks.deleteSection,
                                                  u"إعادة تسمية القسم", u"حذف القسم")));
    }
    sectionRow_->setVisible(s.sectionRowShown());
    // Filled even while hidden, so the row is already up to date when it is next shown.
    sectionRow_->setChips(std::move(sections));
}

// Keeps at most one modal card up while the state is busy: a page counter when there is progress
// to show, else a spinner with a label. Later calls update the card in place, so the overlay does
// not close and reopen with each step of progress.
void HomeScreen::renderBusy() {
    HomeScreenState& s = *state_;
    // A long export counts its pages on the export's own card in place of the spinner.
    const bool counting = s.busy && s.busyProgress;
    // Closes the card when work has ended or the other kind is needed. If the spinner is up and
    // progress arrives, `counting` is true while busyProgress_ is null, so the spinner goes and
    // the counter is made below.
    if (busyContent_ && (!s.busy || counting != bool(busyProgress_))) {
        closeModal(busyContent_);
        // Cleared at once, because the tests below and in later calls take a set pointer to mean
        // that the card is up. busyLabel_ needs no reset: it is written to only while a spinner
        // card is up, and making that card sets it.
        busyContent_ = nullptr;
        busyProgress_ = nullptr;
    }
    if (!s.busy) {
        return;
    }
    if (!busyContent_) {
        if (counting) {
            busyProgress_ = new ExportProgressCard;
            busyContent_ = busyProgress_;
        } else {
            auto* card = new QWidget;
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(8, 4, 8, 4);
            row->setSpacing(16);
            auto* spinner = new CircularProgressIndicator(card, timers_);
            spinner->setStrokeWidth(3);
            spinner->setFixedSize(28, 28);
            row->addWidget(spinner);
            busyLabel_ = new QLabel(card);
            busyLabel_->setTextFormat(Qt::PlainText);
            row->addWidget(busyLabel_, 1);
            busyContent_ = card;
        }
        // Eager: the overlay exists once run() returns its task.
        detach(ModalOverlay::run(this, busyContent_, ModalKind::dialog, OutsideTap::staysOpen));
        if (ModalOverlay* overlay = ModalOverlay::of(busyContent_)) {
            // An alpha of 102 out of 255 dims the page behind by 40%.
            overlay->setScrim(QColor(0, 0, 0, 102));
        }
    }
    if (counting) {
        // `counting` implies that busyProgress holds a value, so it can be read without another
        // check.
        busyProgress_->setProgress(s.busyProgress->first, s.busyProgress->second);
    } else {
        busyLabel_->setText(s.busyLabel);
    }
}

// The caller shows the menu and decides when it is deleted. The callback holds the page through a
// QPointer and does nothing if the page has gone. The "legal" entry is handled here because it
// first asks which document to open; other ids go to the state.
QMenu* HomeScreen::makeMoreMenu() {
    QMenu* menu = styledMenu(this);
    QPointer<HomeScreen> self(this);
    fillMenu(menu, state_->shownHomeMoreMenuItems(), [self](const QString& id) {
        if (!self) {
            return;
        }
        if (id == QStringLiteral("legal")) {
            detach(self->chooseLegalDocument());
        } else {
            detach(self->state_->onHomeMoreMenuAction(id));
        }
    });
    return menu;
}

// The entry is captured by value: the menu stays open while the event loop runs, and a refresh in
// that time can replace the grid's entries.
QMenu* HomeScreen::makeCardMenu(const BoardLibraryEntry& entry) {
    QMenu* menu = styledMenu(this);
    QPointer<HomeScreen> self(this);
    fillMenu(menu, state_->shownBoardMenuItems(entry), [self, entry](const QString& id) {
        if (self) {
            detach(self->state_->onBoardMenuAction(id, entry));
        }
    });
    return menu;
}

void HomeScreen::openCardMenu(int row, QPoint globalPosition) {
    // The pointer is used before the event loop runs again; makeCardMenu() keeps a copy for the
    // time the menu is open.
    const BoardLibraryEntry* entry = grid_->gridModel().entryAt(row);
    if (!entry) {
        return;
    }
    QMenu* menu = makeCardMenu(*entry);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

// Asks which document to open, then passes "privacy" or "terms" to the policy hook. Without that
// hook no dialog is shown, as there would be nothing to do with the answer.
QCoro::Task<> HomeScreen::chooseLegalDocument() {
    if (!state_->hooks().openPolicySheet) {
        co_return;
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(12);
    auto* title = new QLabel(translate(u"الخصوصية والشروط"), content);
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    title->setFont(titleFont);
    column->addWidget(title);
    const std::pair<const char16_t*, const char*> choices[] = {{u"سياسة الخصوصية", "privacy"},
                                                               {u"شروط الاستخدام", "terms"}};
    for (const auto& [label, result] : choices) {
        QPushButton* button = dialogTextButton(content);
        button->setText(buttonText(translate(label)));
        column->addWidget(button);
        // Each button closes the dialog with its own id as the result. `result = result` makes a
        // plain copy, since capturing a structured binding directly is not allowed before C++20.
        connect(button, &QPushButton::clicked, content,
                [content, result = result] { closeModal(content, QString::fromLatin1(result)); });
    }
    // The page can be destroyed while the dialog is waited for. This guard lives in the
    // coroutine's frame, so it can still be tested afterwards, when `this` may no longer be valid.
    QPointer<HomeScreen> self(this);
    const std::optional<QString> chosen =
        co_await showModalDialog<QString>(this, content, OutsideTap::closes);
    // No result means the dialog was dismissed. In that case, or when the page is gone or its
    // state no longer mounted, nothing is opened.
    if (!chosen || !self || !self->state_->mounted()) {
        co_return;
    }
    // Awaited rather than detached, so `chosen` stays alive in this frame until the hook's task
    // has finished.
    co_await self->state_->hooks().openPolicySheet(*self->state_, *chosen);
}

}  // namespace velnor
