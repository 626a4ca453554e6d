#include "render/icon_font.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>
#include <QStringList>

namespace velnor {

QString iconFontFamily() {
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral(":/velnor/fonts/MaterialIcons-Regular.ttf"));
        return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
    }();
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
