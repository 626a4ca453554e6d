/*
 * Draws the library's small glyphs as vector shapes in a space of 24 by 24 units, which
 * paintHomeIcon maps onto the caller's box. One round-ended pen is set up before the switch, and a
 * case that needs a fill or another stroke changes pen and brush for itself. The cloud glyphs
 * share cloudOutline and differ in the mark drawn inside it.
 */
#include "library/home_icons.h"

#include "render/painted_icons.h"

#include <QPainterPath>

namespace velnor {

namespace {

QPainterPath cloudOutline() {
    // A cloud resting on a flat base, within 2..22 × 5..19.
    QPainterPath path;
    path.moveTo(6.5, 19);
    path.cubicTo(3.5, 19, 2, 16.8, 2, 14.6);
    path.cubicTo(2, 12.3, 3.8, 10.5, 6, 10.4);
    path.cubicTo(6.8, 7.2, 9.3, 5, 12.4, 5);
    path.cubicTo(15.7, 5, 18.2, 7.4, 18.6, 10.6);
    path.cubicTo(20.6, 10.9, 22, 12.6, 22, 14.7);
    path.cubicTo(22, 17.1, 20.1, 19, 17.7, 19);
    // The last curve ends at (17.7, 19), so closing the path draws the flat base back to (6.5,
    // 19).
    path.closeSubpath();
    return path;
}

}  // namespace

void paintHomeIcon(QPainter& p, HomeIcon icon, const QRectF& box, const QColor& colour) {
    p.save();
    p.translate(box.topLeft());
    // The pen scales along with the shapes: in a box of 48 by 48 the factor is 2 and the 1.8
    // stroke comes out 3.6 wide. A box that is not square stretches the glyph.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
        case HomeIcon::pen:
            ToolGlyphPainter{ToolGlyph::pencil, colour}.paint(p, QSizeF(24, 24));
            break;
        case HomeIcon::cloudDownload:
        case HomeIcon::cloudUpload:
        case HomeIcon::cloudDone: {
            p.drawPath(cloudOutline());
            if (icon == HomeIcon::cloudDone) {
                p.drawPolyline(QPolygonF({{9, 13.2}, {11.2, 15.3}, {15.2, 11}}));
            } else {
                const bool down = icon == HomeIcon::cloudDownload;
                p.drawLine(QPointF(12, 10), QPointF(12, 16.5));
                // The head's arms start 2.5 behind its tip: from 14 down to 16.5, or from 12.5 up
                // to 10.
                const qreal tip = down ? 16.5 : 10, back = down ? 14 : 12.5;
                p.drawPolyline(QPolygonF({{9.6, back}, {12, tip}, {14.4, back}}));
            }
            break;
        }
        case HomeIcon::computer:
            p.drawRoundedRect(QRectF(3, 4.5, 18, 12), 1.6, 1.6);
            p.drawLine(QPointF(8.5, 20), QPointF(15.5, 20));
            p.drawLine(QPointF(12, 16.5), QPointF(12, 20));
            break;
        case HomeIcon::moreVertical:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            for (const qreal y : {5.5, 12.0, 18.5}) {
                p.drawEllipse(QPointF(12, y), 2, 2);
            }
            break;
        case HomeIcon::tick:
            // The painter holds its own copy of the pen, so a new width counts only after another
            // setPen().
            pen.setWidthF(3);
            p.setPen(pen);
            p.drawPolyline(QPolygonF({{5, 12.5}, {10, 17.5}, {19, 7}}));
            break;
        case HomeIcon::warning:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QPointF(12, 12), 11, 11);
            pen.setColor(Qt::white);
            pen.setWidthF(3.2);
            p.setPen(pen);
            p.drawLine(QPointF(12, 6.5), QPointF(12, 13));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(12, 17.6), 1.9, 1.9);
            break;
    }
    p.restore();
}

}  // namespace velnor
