/*
 * A fixed-size square widget that paints the picture from its resource, or a drawn pen when that
 * picture could not be loaded.
 */
#include "ui/app_logo.h"

#include <QPainter>
#include <QPainterPath>

namespace velnor {

AppLogo::AppLogo(int side, const QString& resource, QWidget* parent)
    : QWidget(parent), side_(side), picture_(resource) {
    setFixedSize(side_, side_);
}

void AppLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (!picture_.isNull()) {
        // Fits the picture inside the box and centres it: with a side of 32 the box is 30 by 30,
        // so a 200 by 100 picture becomes 30 by 15 with its corner at (1, 8.5).
        const QSizeF size = QSizeF(picture_.size()).scaled(box.size(), Qt::KeepAspectRatio);
        p.drawPixmap(QRectF(box.center() - QPointF(size.width(), size.height()) / 2, size),
                     picture_, picture_.rect());
        return;
    }
    // An outlined pen, drawn on a 24-unit grid and scaled to the widget.
    p.translate(box.topLeft());
    // The outline's width scales too: with a side of 50 one unit is 2 pixels and the 1.6 line
    // becomes 3.2.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPainterPath pen;
    pen.moveTo(3, 21);
    pen.lineTo(3.75, 17.25);
    pen.lineTo(15.5, 5.5);
    pen.lineTo(18.5, 8.5);
    pen.lineTo(6.75, 20.25);
    pen.closeSubpath();
    pen.moveTo(15.5, 5.5);
    pen.lineTo(17.3, 3.7);
    pen.quadTo(18, 3, 18.7, 3.7);
    pen.lineTo(20.3, 5.3);
    pen.quadTo(21, 6, 20.3, 6.7);
    pen.lineTo(18.5, 8.5);
    QPen outline(palette().color(QPalette::Highlight), 1.6, Qt::SolidLine, Qt::RoundCap,
                 Qt::RoundJoin);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    p.drawPath(pen);
}

}  // namespace velnor
