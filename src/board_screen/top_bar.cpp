#include "board_screen/top_bar.h"
#include "editor/board_controller.h"

#include "base/detach.h"
#include "base/translation.h"
#include "board_screen/painted_icon.h"
#include "render/icon_font.h"
#include "render/painted_icons.h"
#include "ui/chrome.h"
#include "ui/language_scope.h"
#include "ui/snack_bar_host.h"
#include "ui/text_input_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QStylePainter>
#include <QToolButton>

#include <algorithm>

namespace velnor {

namespace {

const QColor kDisabled = QColor::fromRgba(0xFFD2D9E6);  // the border colour

QToolButton* iconButton(QWidget* parent) {
    QToolButton* button = chrome::iconButton(parent, 38);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// "2 / 5" in both languages. A painter starts in the application's direction, not the
// widget's, so in Arabic the style would draw the neutral text as "5 / 2".
class PageChip : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.setLayoutDirection(Qt::LeftToRight);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
};

// The board menu's rows: 20 px icons, 42 px items and 16 px dividers. Through the style
// rather than a style sheet, whose item padding puts the icon on the menu's edge and
// draws it at 16 px.
class BoardMenuStyle : public QProxyStyle {
public:
    BoardMenuStyle() : QProxyStyle(QApplication::style()->name()) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_SmallIconSize) {
            return 20;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        if (type == CT_MenuItem) {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            const bool divider = item && item->menuItemType == QStyleOptionMenuItem::Separator;
            size.setHeight(divider ? kBoardMenuDividerHeight : kBoardMenuRowHeight);
        }
        return size;
    }
};

}  // namespace

int titleMaxWidth(int screenWidth) {
    return screenWidth >= 600 ? 200 : 110;
}

std::optional<QString> pageChipText(int currentPage, int pageCount) {
    if (pageCount < 2) {
        return std::nullopt;
    }
    return QStringLiteral("%1 / %2").arg(currentPage + 1).arg(pageCount);
}

bool renameBoard(BoardSession& session, const QString& text) {
    const QString title = text.trimmed();
    if (title.isEmpty() || session.loadFailed()) {
        return false;
    }
    session.title.setValue(title);
    session.scheduleAutosave();
    return true;
}

SaveState saveStateOf(const BoardSession& session) {
    if (session.loadFailed()) {
        return SaveState::readOnly;
    }
    if (session.saveFailure() != BoardSession::SaveFailure::none) {
        return SaveState::notSaved;
    }
    return session.saved.value() ? SaveState::saved : SaveState::saving;
}

namespace {

// What the bar says for `state` (its Arabic key).
const char16_t* saveStateText(SaveState state) {
    switch (state) {
        case SaveState::saved:
            return u"محفوظ";
        case SaveState::saving:
            return u"جارٍ الحفظ";
        case SaveState::notSaved:
            return u"غير محفوظ";
        case SaveState::readOnly:
            return u"للقراءة فقط";
    }
    return u"محفوظ";
}

}  // namespace

BoardTopBar::BoardTopBar(TopBarConfig config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)) {
    setObjectName(QStringLiteral("boardTopBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#boardTopBar { background: white; border: 1px solid #D2D9E6; border-radius: 16px; }"
        "QToolButton { border: none; border-radius: 19px; }"
        "QToolButton:hover { background: #F1F4F9; }"
        "#titleLabel { color: #14213D; }"
        "#savedLabel { color: #8793A8; }"
        "#savedLabel[problem=\"true\"] { color: #B3261E; }"
        "#pageChip { background: #FFF4CC; color: #14213D; border-radius: 11px;"
        " padding: 2px 10px; }"
        "#limitedBadge { background: #FDECEC; color: #8A1F1F; border-radius: 10px;"
        " padding: 2px 8px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 10, 4);
    row->setSpacing(4);

    undo_ = iconButton(this);
    undo_->setObjectName(QStringLiteral("undoButton"));
    boards_ = iconButton(this);
    boards_->setIcon(paintedIcon(HomeIconPainter{}, QSize(22, 22)));
    boards_->setIconSize(QSize(22, 22));
    redo_ = iconButton(this);
    redo_->setObjectName(QStringLiteral("redoButton"));
    for (QToolButton* b : {undo_, redo_}) {
        b->setIconSize(QSize(20, 20));
    }
    row->addWidget(undo_);
    row->addWidget(boards_);
    row->addWidget(redo_);
    auto* divider = new QWidget(this);
    divider->setFixedSize(1, 22);
    divider->setStyleSheet(QStringLiteral("background: #E3E8F0;"));
    row->addSpacing(2);
    row->addWidget(divider);
    row->addSpacing(6);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setTextFormat(Qt::PlainText);
    // Set here rather than in the style sheet, so the eliding measures the font it shows.
    QFont titleFont = title_->font();
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    title_->installEventFilter(this);
    if (titleRenamable()) {
        title_->setCursor(Qt::PointingHandCursor);
    }
    row->addWidget(title_);
    saved_ = new QLabel(this);
    saved_->setObjectName(QStringLiteral("savedLabel"));
    QFont small = saved_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    saved_->setFont(small);
    saved_->installEventFilter(this);
    row->addWidget(saved_);

    chip_ = new PageChip(this);
    chip_->setObjectName(QStringLiteral("pageChip"));
    chip_->setFocusPolicy(Qt::NoFocus);
    chip_->setCursor(Qt::PointingHandCursor);
    chip_->setLayoutDirection(Qt::LeftToRight);
    row->addWidget(chip_);
    if (config_.limited) {
        badge_ = new QLabel(this);
        badge_->setObjectName(QStringLiteral("limitedBadge"));
        row->addWidget(badge_);
    }
    menu_ = iconButton(this);
    menu_->setObjectName(QStringLiteral("boardMenuButton"));
    menu_->setIcon(paintedIcon(ToolGlyphPainter{ToolGlyph::threeDots, kNavy}, QSize(22, 22)));
    menu_->setIconSize(QSize(22, 22));
    row->addWidget(menu_);

    QPointer<BoardTopBar> self(this);
    connect(undo_, &QToolButton::clicked, this, [this] { config_.controller->undo(); });
    connect(redo_, &QToolButton::clicked, this, [this] { config_.controller->redo(); });
    connect(boards_, &QToolButton::clicked, this, [this] {
        if (config_.leaveBoard) {
            config_.leaveBoard();
        }
    });
    connect(chip_, &QToolButton::clicked, this, [this] {
        if (config_.togglePagesPanel) {
            config_.togglePagesPanel();
        }
    });
    connect(menu_, &QToolButton::clicked, this, &BoardTopBar::openMenu);
    // Not on pan and zoom, which notify with every step.
    for (Notifier* topic :
         {&config_.controller->contentChanges(), &config_.controller->historyChanges()}) {
        connect(topic, &Notifier::changed, this, [this] {
            refreshHistory();
            refreshChip();
        });
    }
    connect(&config_.session->title, &Notifier::changed, this, &BoardTopBar::refreshTitle);
    connect(&config_.session->saved, &Notifier::changed, this, &BoardTopBar::refreshSaved);
    watchUiLanguage(this, [this] { refreshTexts(); });
}

void BoardTopBar::refreshTexts() {
    undo_->setToolTip(translate(u"تراجع"));
    boards_->setToolTip(translate(u"قائمة اللوحات"));
    redo_->setToolTip(translate(u"إعادة"));
    menu_->setToolTip(translate(u"القائمة"));
    if (badge_) {
        badge_->setText(translate(u"قلم وممحاة فقط"));
    }
    // As wide as its widest text in this language, so the buttons beside it never move
    // while a save comes and goes.
    const QFontMetrics metrics(saved_->font());
    int widest = 0;
    for (SaveState state :
         {SaveState::saved, SaveState::saving, SaveState::notSaved, SaveState::readOnly}) {
        widest = std::max(widest, metrics.horizontalAdvance(translate(saveStateText(state))));
    }
    const QMargins margins = saved_->contentsMargins();
    saved_->setFixedWidth(widest + margins.left() + margins.right() + 2 * saved_->margin() + 1);
    refreshHistory();
    refreshTitle();
    refreshSaved();
    refreshChip();
}

void BoardTopBar::refreshHistory() {
    BoardController& c = *config_.controller;
    const bool canUndo = c.canUndo();
    const bool canRedo = c.canRedo();
    // The controller notifies on every pan and zoom: the arrows are drawn only when they change.
    if (shownCanUndo_ != canUndo) {
        shownCanUndo_ = canUndo;
        undo_->setEnabled(canUndo);
        undo_->setIcon(
            paintedIcon(HistoryArrowPainter{false, canUndo ? kNavy : kDisabled}, QSize(20, 20)));
    }
    if (shownCanRedo_ != canRedo) {
        shownCanRedo_ = canRedo;
        redo_->setEnabled(canRedo);
        redo_->setIcon(
            paintedIcon(HistoryArrowPainter{true, canRedo ? kNavy : kDisabled}, QSize(20, 20)));
    }
}

void BoardTopBar::refreshTitle() {
    const int width = titleMaxWidth(screenWidth_);
    title_->setMaximumWidth(width);
    const QString text = config_.session->title.value();
    title_->setText(QFontMetrics(title_->font()).elidedText(text, Qt::ElideRight, width));
    title_->setToolTip(text);
}

void BoardTopBar::refreshSaved() {
    const SaveState state = saveStateOf(*config_.session);
    saved_->setText(translate(saveStateText(state)));
    const bool problem = state == SaveState::notSaved || state == SaveState::readOnly;
    saved_->setToolTip(problem && config_.whyNotSaved ? config_.whyNotSaved() : QString());
    saved_->setCursor(problem ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (saved_->property("problem").toBool() != problem) {
        saved_->setProperty("problem", problem);
        saved_->style()->unpolish(saved_);
        saved_->style()->polish(saved_);
    }
}

void BoardTopBar::refreshChip() {
    const BoardController& c = *config_.controller;
    const std::optional<QString> text = pageChipText(c.currentPage(), c.pageCount());
    chip_->setVisible(text.has_value());
    if (text) {
        chip_->setText(*text);
    }
}

void BoardTopBar::setScreenWidth(int width) {
    if (width != screenWidth_) {
        screenWidth_ = width;
        refreshTitle();
    }
}

bool BoardTopBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == title_ && event->type() == QEvent::MouseButtonRelease && titleRenamable() &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        detach(promptRenameBoard());
        return true;
    }
    // A touch screen has no hover: a tap on the state says why too.
    if (watched == saved_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        !saved_->toolTip().isEmpty()) {
        showSnackForState(this, saved_->toolTip());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> BoardTopBar::promptRenameBoard() {
    QPointer<BoardTopBar> self(this);
    std::shared_ptr<BoardSession> session = config_.session;
    const QString current = session->title.value();
    // Keys, not texts: the dialog translates them itself, again on a language change.
    const std::optional<QString> text = co_await showTextInputDialog(
        this, QString::fromUtf16(u"أدخل اسم السبورة"), QString::fromUtf16(u"اسم السبورة"), current);
    if (text && self && !session->disposed()) {
        renameBoard(*session, *text);
    }
}

bool BoardTopBar::titleRenamable() const {
    return !config_.limited && !config_.controller->readOnly() && !config_.session->loadFailed();
}

void BoardTopBar::openMenu() {
    if (!config_.menuEntries) {
        return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setLayoutDirection(uiTextDirection());
    // One style for every opening: making its base style anew each time is work for nothing.
    static BoardMenuStyle* const style = new BoardMenuStyle;
    menu->setStyle(style);
    const QColor iconColour = palette().color(QPalette::WindowText);
    for (const BoardMenuEntry& entry : config_.menuEntries()) {
        if (entry.kind == BoardMenuEntry::Kind::divider) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(glyphIcon(entry.icon, iconColour, 20),
                                          buttonText(translate(entry.label)));
        action->setObjectName(entry.id);
        const QString id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] {
            if (config_.menuAction) {
                config_.menuAction(id);
            }
        });
    }
    menu->popup(menu_->mapToGlobal(QPoint(0, menu_->height())));
}

}  // namespace velnor
