#include "ui/choice_chip.h"

#include <QPainter>

namespace velnor {

namespace {

constexpr int kPadX = 8;
constexpr int kPadY = 6;
constexpr int kSelectedBorder = 3;
constexpr qreal kRadius = 8;

}  // namespace

ChoiceChip::ChoiceChip(const QString& label, QColor background, QColor textColour, QWidget* parent)
    : QAbstractButton(parent), background_(background), textColour_(textColour) {
    setText(label);
    QFont chipFont = font();
    chipFont.setPointSizeF(13);
    chipFont.setWeight(QFont::DemiBold);
    setFont(chipFont);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChoiceChip::setSelected(bool selected) {
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    update();
}

QSize ChoiceChip::sizeHint() const {
    const QFontMetrics metrics(font());
    // Room for the wide border, so selecting never moves the label.
    const int border = kSelectedBorder;
    return QSize(metrics.horizontalAdvance(text()) + 2 * (kPadX + border),
                 metrics.height() + 2 * (kPadY + border));
}

void ChoiceChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = selected_ ? kSelectedBorder : 1;
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setPen(QPen(QColor::fromRgba(selected_ ? selectedBorder : idleBorder), width));
    painter.setBrush(background_);
    painter.drawRoundedRect(box, kRadius, kRadius);
    painter.setPen(textColour_);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace velnor
