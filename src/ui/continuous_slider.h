#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace velnor {

// A horizontal slider over a continuous range (QSlider only knows integers). A press on
// the track jumps the value there and a drag follows the pointer; each step the user makes
// emits valueChanged, and letting go emits released with the final value. setValue never
// emits. The minimum sits at the start of the layout direction (the right in Arabic)
// unless the slider is set to left to right. It never takes the keyboard focus, so the
// board's shortcuts keep working while it sits in the chrome. UI thread.
class ContinuousSlider : public QWidget {
    Q_OBJECT

public:
    // Paints the track into `track` (the full width, thumb travel included); without one the
    // slider draws a rounded bar, in the accent colour up to the value.
    using TrackPainter = std::function<void(QPainter& painter, const QRectF& track)>;

    explicit ContinuousSlider(QWidget* parent = nullptr);

    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    // A range whose ends come in the wrong order is put right; the value is clamped into it.
    void setRange(double minimum, double maximum);
    double value() const { return value_; }
    // Clamped into the range; NaN is ignored.
    void setValue(double value);

    void setTrackPainter(TrackPainter painter);
    // The thumb's fill; the accent colour unless set.
    void setThumbColor(QColor color);
    QColor thumbColor() const { return thumbColor_; }
    void setTrackHeight(int height);

    // The value at a position along the widget, and the reverse (widget coordinates).
    double valueAt(double x) const;
    double positionOf(double value) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void valueChanged(double value);
    void released(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static constexpr int thumbDiameter = 20;

    bool reversed() const;
    QRectF trackRect() const;
    void dragTo(double x);

    double minimum_ = 0.0;
    double maximum_ = 1.0;
    double value_ = 0.0;
    bool dragging_ = false;
    int trackHeight_ = 4;
    QColor thumbColor_;
    TrackPainter trackPainter_;
};

}  // namespace velnor
