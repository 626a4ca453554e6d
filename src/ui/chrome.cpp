#include "ui/chrome.h"

#include <QToolButton>

namespace velnor::chrome {

QFont fontOfPixels(QFont font, double pixels, int weight) {
    font.setPointSizeF(pixels * 72.0 / 96.0);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QToolButton* iconButton(QWidget* parent, int side) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(side, side);
    return button;
}

void paintCard(QPainter& p, const QRectF& card, qreal radius, int margin) {
    // Rings that add up to the shadow's colour.
    p.setPen(Qt::NoPen);
    QColor ring = QColor::fromRgba(shadow);
    ring.setAlphaF(ring.alphaF() / margin);
    p.setBrush(ring);
    for (int d = margin; d >= 1; --d) {
        p.drawRoundedRect(card.adjusted(-d, -d + 2, d, d + 2), radius + d, radius + d);
    }
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor::fromRgba(border), 1));
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

}  // namespace velnor::chrome
