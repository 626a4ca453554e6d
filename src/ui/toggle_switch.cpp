#include "ui/toggle_switch.h"

#include "ui/chrome.h"

#include <QPainter>

namespace velnor {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(isChecked() ? chrome::amber : kTrackOff));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double d = height() - 2;
    const bool atRight = isChecked() != (layoutDirection() == Qt::RightToLeft);
    const QRectF knob(atRight ? width() - d - 1 : 1, 1, d, d);
    p.setBrush(QColor::fromRgba(chrome::navy));
    p.drawEllipse(knob);
}

}  // namespace velnor
