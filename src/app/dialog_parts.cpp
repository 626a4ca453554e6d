#include "app/dialog_parts.h"

#include <QFont>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace velnor {

void setFontPixels(QWidget* widget, double pixels, int weight) {
    QFont font = widget->font();
    font.setPointSizeF(pixels * 72.0 / 96.0);
    if (weight > 0) {
        font.setWeight(QFont::Weight(weight));
    }
    widget->setFont(font);
}

QScrollArea* scrollingColumn(QWidget* parent, QVBoxLayout*& column) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    scroll->setWidget(content);
    return scroll;
}

}  // namespace velnor
