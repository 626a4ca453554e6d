#include "render/icon_font.h"

#include "render/bundled_fonts.h"

#include <QPainter>
#include <QPixmap>

namespace velnor {

QString iconFontFamily() {
    static const QString family = loadBundledFont("MaterialIcons-Regular.ttf");
    return family;
}

QFont iconFont(int pixelSize) {
    QFont font(iconFontFamily());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QIcon glyphIcon(char16_t glyph, QColor colour, int side) {
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(iconFont(side));
    painter.setPen(colour);
    painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QString(QChar(glyph)));
    return QIcon(pixmap);
}

}  // namespace velnor
