#pragma once

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace velnor {

class BoardController;

// The badge's text: the axis direction in degrees modulo 180, one decimal, a whole value
// without one, then "°"; a value that rounds to 180.0 reads 0.
QString rulerBadgeText(double angleRadians);

// A 44-px round handle of the ruler, taking mouse, touch and tablet drags. `pressed` runs
// at the press; `dragged` gets each move's step and the whole movement since the press
// (both in screen pixels).
class RulerHandle : public QWidget {
    Q_OBJECT

public:
    RulerHandle(char16_t glyph, QWidget* parent);

    std::function<void()> pressed;
    std::function<void(QPointF step, QPointF total)> dragged;

    static constexpr int kSize = 44;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void press(QPointF global);
    void drag(QPointF global);

    char16_t glyph_;
    bool dragging_ = false;
    QPointF start_;
    QPointF last_;
};

// The ruler over the canvas, as a child of `parent` (whose coordinates are the canvas's):
// it paints the ruler and its angle badge over the whole canvas and lets every pointer
// event through, so strokes are drawn across it; its move and rotate handles are widgets
// of their own beside it, kept above it. A zero-size box while the ruler is hidden.
// Follows every notification of the controller. UI thread.
class RulerOverlay : public QWidget {
    Q_OBJECT

public:
    RulerOverlay(std::shared_ptr<BoardController> controller, QWidget* parent);
    ~RulerOverlay() override;

    RulerHandle* moveHandle() const { return moveHandle_; }
    RulerHandle* rotateHandle() const { return rotateHandle_; }
    // The badge's rectangle in the canvas's coordinates.
    QRectF badgeRect() const;

    static constexpr double kBadgeOffset = 40;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    std::shared_ptr<BoardController> controller_;
    QPointer<RulerHandle> moveHandle_;
    QPointer<RulerHandle> rotateHandle_;
};

}  // namespace velnor
