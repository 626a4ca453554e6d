#pragma once

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <utility>

namespace velnor {

// A fixed-size widget drawn by one of the painters of render/painted_icons.h. A new
// painter repaints it only when it draws something else. It never takes pointer input, so
// the button or panel under it does.
template <typename Painter>
class PaintedIcon : public QWidget {
public:
    PaintedIcon(Painter painter, QSize size, QWidget* parent = nullptr)
        : QWidget(parent), painter_(std::move(painter)) {
        setFixedSize(size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    const Painter& painter() const { return painter_; }
    void setPainter(Painter painter) {
        const bool changed = painter.shouldRepaint(painter_);
        painter_ = std::move(painter);
        if (changed) {
            ++repaintRequests_;
            update();
        }
    }
    // How often a new painter asked for a repaint (tests check the repaint rule).
    int repaintRequests() const { return repaintRequests_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        painter_.paint(p, QSizeF(size()));
    }

private:
    Painter painter_;
    int repaintRequests_ = 0;
};

// The painter's picture as an icon for a button, sharp at `devicePixelRatio`.
template <typename Painter>
QIcon paintedIcon(const Painter& painter, QSize size, qreal devicePixelRatio = 2.0) {
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        painter.paint(p, QSizeF(size));
    }
    return QIcon(pixmap);
}

}  // namespace velnor
