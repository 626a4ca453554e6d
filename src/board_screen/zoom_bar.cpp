#include "board_screen/zoom_bar.h"

#include "base/translation.h"
#include "editor/board_controller.h"
#include "render/icon_font.h"
#include "ui/language_scope.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <cmath>

namespace velnor {

namespace {

constexpr char16_t kRemoveGlyph = 0xE15B;
constexpr char16_t kAddGlyph = 0xE145;

QToolButton* barButton(QWidget* parent, QSize size) {
    auto* button = new QToolButton(parent);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setFixedSize(size);
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: #14213D; border: none; border-radius: 8px; }"
                       "QToolButton:hover { background: #F2F4F7; }"
                       "QToolButton:pressed { background: #E3E6EC; }"));
    return button;
}

QToolButton* barGlyphButton(QWidget* parent, char16_t glyph) {
    QToolButton* button = barButton(parent, QSize(32, 32));
    button->setFont(iconFont(20));
    button->setText(QString(QChar(glyph)));
    return button;
}

}  // namespace

QString zoomPercentText(double zoom) {
    return QString::number(std::llround(zoom * 100)) + u'%';
}

ZoomBar::ZoomBar(std::shared_ptr<BoardController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
    setObjectName(QStringLiteral("zoomBar"));
    setLayoutDirection(Qt::LeftToRight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(0);
    zoomOut_ = barGlyphButton(this, kRemoveGlyph);
    QToolButton* percent = barButton(this, QSize(44, 32));
    QFont font = percent->font();
    font.setPixelSize(12);
    percent->setFont(font);
    percent_ = percent;
    zoomIn_ = barGlyphButton(this, kAddGlyph);
    row->addWidget(zoomOut_);
    row->addWidget(percent_);
    row->addWidget(zoomIn_);

    BoardController* c = controller_.get();
    connect(zoomOut_, &QAbstractButton::clicked, this,
            [c] { c->zoomAboutViewCentre(zoomOutFactor); });
    connect(percent_, &QAbstractButton::clicked, this, [c] { c->zoomToFit(); });
    connect(zoomIn_, &QAbstractButton::clicked, this,
            [c] { c->zoomAboutViewCentre(zoomInFactor); });
    connect(c, &Notifier::changed, this, &ZoomBar::refresh);
    watchUiLanguage(this, [this] {
        zoomOut_->setToolTip(translate(u"تصغير"));
        percent_->setToolTip(translate(u"ملاءمة"));
        zoomIn_->setToolTip(translate(u"تكبير"));
    });
    refresh();
}

void ZoomBar::refresh() {
    // Every pan step lands here; the label is laid out again only when its text changes.
    const QString text = zoomPercentText(controller_->paint().zoom);
    if (percent_->text() != text) {
        percent_->setText(text);
    }
}

void ZoomBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    path.addRoundedRect(box, 10, 10);
    p.fillPath(path, Qt::white);
    p.setPen(QPen(QColor(0xDD, 0xE1, 0xE8), 1));
    p.drawPath(path);
}

}  // namespace velnor
