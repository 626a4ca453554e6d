/*
 * Lays two rounded hint banners over the board view and keeps them in step with the controller's
 * mode. The shared base makes the label and watches the view, while each banner adds its own row
 * layout, cancel control and colours. A controller notification or a language change runs a
 * banner's refresh, which either hides it or sets its content, calls place() and shows it. Resizes
 * of the view lead straight to place(), which needs the row layout the derived constructor
 * installs. The cancel controls change only the controller; the banner itself goes when a later
 * refresh finds no hint to show.
 */
#include "board_screen/hint_banners.h"

#include "base/translation.h"
#include "editor/board_controller.h"
#include "editor/toolbar_buttons.h"
#include "render/icon_font.h"
#include "ui/chrome.h"
#include "ui/language_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

namespace velnor {

namespace {

constexpr int kTextPx = 13;
constexpr double kRadius = 12;

// The half-pixel inset keeps a 1 px border inside the widget: at a width of 200 the path runs from
// 0.5 to 199.5, so the pen, centred on it, covers 0 to 200 and is not clipped.
void paintBanner(QWidget& banner, QColor fill, std::optional<QColor> border) {
    QPainter p(&banner);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(banner.rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(path, fill);
    if (border) {
        p.setPen(QPen(*border, 1));
        p.drawPath(path);
    }
}

QLabel* bannerLabel(QWidget* banner, QColor colour) {
    auto* label = new QLabel(banner);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(kTextPx);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

}  // namespace

// The label is not in any layout yet: the derived constructor must create the row and add it, and
// until then place() returns without effect.
BoardHintBanner::BoardHintBanner(std::shared_ptr<BoardController> controller, QWidget* view,
                                 QColor textColour)
    : QWidget(view), controller_(std::move(controller)) {
    label_ = bannerLabel(this, textColour);
    view->installEventFilter(this);
    hide();
}

// A hidden banner is skipped because refresh places it again before showing it. The view already
// has its new size when the resize event arrives, and passing the event on lets the view handle it
// too.
bool BoardHintBanner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void BoardHintBanner::place() {
    const QWidget* view = parentWidget();
    QLayout* row = layout();
    if (!view || !row) {
        return;
    }
    // The text keeps to one line while the view has room for it, and wraps when not.
    const int room = std::max(0, view->width() - 2 * kSideRoom);
    // Lift the fixed width left by the previous call before measuring. The row's hint obeys that
    // limit but the label's own hint does not, so besideText would come out wrong: with 100 fixed
    // and a natural 200, it would be 100 too small.
    label_->setMinimumWidth(0);
    label_->setMaximumWidth(QWIDGETSIZE_MAX);
    const int textWidth = label_->fontMetrics().horizontalAdvance(label_->text()) + 2;
    const int besideText = row->totalSizeHint().width() - label_->sizeHint().width();
    // With a 400 px view, room is 368. If the margins, spacing and button take 62, a 300 px text
    // keeps its line and the banner is 362 wide at x = 19; a 500 px text is cut to 306, wraps, and
    // the banner is 368 wide at x = 16.
    label_->setFixedWidth(std::max(0, std::min(textWidth, room - besideText)));
    row->activate();
    const int width = std::min(row->totalSizeHint().width(), std::max(room, 0));
    // A wrapping label makes the row's height depend on its width, so the width has to be settled
    // first.
    const int height =
        row->hasHeightForWidth() ? row->totalHeightForWidth(width) : row->totalSizeHint().height();
    setGeometry((view->width() - width) / 2, kTop, width, height);
}

ToolHintBanner::ToolHintBanner(std::shared_ptr<BoardController> controller, QWidget* view)
    : BoardHintBanner(std::move(controller), view, Qt::white) {
    setObjectName(QStringLiteral("toolHintBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 10, 10);
    row->setSpacing(8);
    row->addWidget(label_);
    auto* cancel = new QToolButton(this);
    // A click on the button leaves the keyboard focus where it was.
    cancel->setFocusPolicy(Qt::NoFocus);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setAutoRaise(true);
    cancel->setFont(iconFont(18));
    cancel->setText(QString(QChar(kIconClose)));
    cancel->setFixedSize(28, 28);
    cancel->setStyleSheet(
        QStringLiteral("QToolButton { color: white; border: none; border-radius: 14px; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 40); }"));
    cancel_ = cancel;
    row->addWidget(cancel_);
    connect(cancel_, &QAbstractButton::clicked, this,
            [this] { controller_->setEyedropperArmed(false); });
    connect(controller_.get(), &Notifier::changed, this, &ToolHintBanner::refresh);
    watchUiLanguage(this, [this] { refresh(); });
}

// The disposed check comes first, so no hint is asked of a disposed controller. Text, direction
// and button visibility must be set before place(), which measures them.
void ToolHintBanner::refresh() {
    shown_ = controller_->disposed() ? std::nullopt : toolHintFor(*controller_);
    if (!shown_) {
        hide();
        return;
    }
    const bool cancellable = toolHintCancellable(*shown_);
    // Without its close button the banner is only a sign: the board under it keeps the
    // input, for mouse, touch and pen alike (hit-testing skips such widgets).
    setAttribute(Qt::WA_TransparentForMouseEvents, !cancellable);
    // The layout leaves out a hidden button and its spacing, so the room taken beside the text
    // drops from 62 to 26 px (the two margins).
    cancel_->setVisible(cancellable);
    cancel_->setToolTip(translate(u"إلغاء"));
    const QString text = toolHintText(*shown_);
    if (label_->text() != text) {
        label_->setText(text);
    }
    // The side follows the direction of the text itself. AlignAbsolute stops Qt from swapping left
    // and right in a right-to-left layout.
    label_->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute |
                         (text.isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
    setLayoutDirection(uiTextDirection());
    place();
    show();
}

void ToolHintBanner::paintEvent(QPaintEvent*) {
    QColor fill = kNavy;
    fill.setAlphaF(0.9);
    paintBanner(*this, fill, std::nullopt);
}

ConnectorHintBanner::ConnectorHintBanner(std::shared_ptr<BoardController> controller, QWidget* view)
    : BoardHintBanner(std::move(controller), view, kNavy) {
    setObjectName(QStringLiteral("connectorHintBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(10);
    row->addWidget(label_);
    // The chip starts without words; refresh supplies them in the current language before it
    // measures and shows the banner.
    cancel_ = hintChip(
        QString(), false, [this] { controller_->cancelConnectorMode(); }, this);
    row->addWidget(cancel_, 0, Qt::AlignVCenter);
    connect(controller_.get(), &Notifier::changed, this, &ConnectorHintBanner::refresh);
    watchUiLanguage(this, [this] { refresh(); });
}

// Works as the tool hint's refresh does, but the chip stays visible whenever the banner is, so the
// banner keeps taking pointer events.
void ConnectorHintBanner::refresh() {
    if (controller_->disposed() || !controller_->connectorMode()) {
        hide();
        return;
    }
    label_->setText(translate(u"اسحب من عنصر إلى آخر لرسم موصّل"));
    cancel_->setText(buttonText(translate(u"إلغاء")));
    setLayoutDirection(uiTextDirection());
    place();
    show();
}

void ConnectorHintBanner::paintEvent(QPaintEvent*) {
    paintBanner(*this, Qt::white, QColor(0xE3, 0xE8, 0xF0));
}

}  // namespace velnor
