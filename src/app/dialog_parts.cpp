#include "app/dialog_parts.h"

#include <QEvent>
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

namespace {

class ColumnScrollArea : public QScrollArea {
public:
    ColumnScrollArea(int width, QWidget* parent) : QScrollArea(parent), width_(width) {}

    QSize sizeHint() const override {
        QSize hint = QScrollArea::sizeHint();
        if (width_ > 0) {
            // The column's height at its own width, not at the width a wrapping label guesses.
            const int frame = 2 * frameWidth();
            hint.setWidth(width_ + frame);
            if (widget() && widget()->hasHeightForWidth()) {
                hint.setHeight(widget()->heightForWidth(width_) + frame);
            }
        }
        return hint;
    }

protected:
    bool event(QEvent* event) override {
        const bool handled = QScrollArea::event(event);
        // A change in the column reaches the area, not the dialog around it, which would
        // keep the room the column asked for before.
        if (event->type() == QEvent::LayoutRequest && width_ > 0) {
            updateGeometry();
        }
        return handled;
    }

private:
    int width_;
};

}  // namespace

QScrollArea* scrollingColumn(QWidget* parent, QVBoxLayout*& column, int width) {
    auto* scroll = new ColumnScrollArea(width, parent);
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
