/*
 * Maps a horizontal pointer position to a floating-point value and paints the value back as a
 * thumb on a track. trackRect() is the shared geometry: valueAt() and positionOf() are inverse
 * mappings over it, and both mirror through reversed(). User input runs from the mouse handlers
 * through dragTo(), which emits valueChanged, and dragging_ marks the time between press and end.
 * setRange() and setValue() change value_ without emitting.
 */
#include "ui/continuous_slider.h"

#include "ui/app_theme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velnor {

ContinuousSlider::ContinuousSlider(QWidget* parent)
    : QWidget(parent), thumbColor_(currentTheme().primary) {
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A value outside the new range is pulled to the nearer end silently: 0.8 becomes 0.5 under a
// range of 0 to 0.5, and valueChanged is not emitted. A NaN end leaves the old range in place,
// since std::min and std::clamp give no useful order with NaN.
void ContinuousSlider::setRange(double minimum, double maximum) {
    if (std::isnan(minimum) || std::isnan(maximum)) {
        return;
    }
    minimum_ = std::min(minimum, maximum);
    maximum_ = std::max(minimum, maximum);
    value_ = std::clamp(value_, minimum_, maximum_);
    update();
}

void ContinuousSlider::setValue(double value) {
    if (std::isnan(value)) {
        return;
    }
    const double clamped = std::clamp(value, minimum_, maximum_);
    if (clamped != value_) {
        value_ = clamped;
        update();
    }
}

// An empty function brings back the built-in bar.
void ContinuousSlider::setTrackPainter(TrackPainter painter) {
    trackPainter_ = std::move(painter);
    update();
}

void ContinuousSlider::setThumbColor(QColor color) {
    if (color != thumbColor_) {
        thumbColor_ = color;
        update();
    }
}

void ContinuousSlider::setTrackHeight(int height) {
    trackHeight_ = std::max(1, height);
    // The height takes part in both size hints, so the parent layout has to ask again. It matters
    // above 28 pixels, the thumb plus 8, where the track starts to decide the hint.
    updateGeometry();
    update();
}

bool ContinuousSlider::reversed() const {
    return layoutDirection() == Qt::RightToLeft;
}

QRectF ContinuousSlider::trackRect() const {
    // The thumb's centre travels between the ends of the track, so the track is inset by
    // half a thumb on each side.
    const double inset = thumbDiameter / 2.0;
    const double width = std::max(0.0, double(this->width()) - 2 * inset);
    return QRectF(inset, (height() - trackHeight_) / 2.0, width, trackHeight_);
}

double ContinuousSlider::valueAt(double x) const {
    const QRectF track = trackRect();
    // Without this a widget no wider than the thumb would divide by zero.
    if (track.width() <= 0 || maximum_ == minimum_) {
        return minimum_;
    }
    double fraction = std::clamp((x - track.left()) / track.width(), 0.0, 1.0);
    if (reversed()) {
        fraction = 1.0 - fraction;
    }
    return minimum_ + fraction * (maximum_ - minimum_);
}

double ContinuousSlider::positionOf(double value) const {
    const QRectF track = trackRect();
    double fraction = maximum_ == minimum_ ? 0.0
                                           : (std::clamp(value, minimum_, maximum_) - minimum_) /
                                                 (maximum_ - minimum_);
    if (reversed()) {
        fraction = 1.0 - fraction;
    }
    return track.left() + fraction * track.width();
}

QSize ContinuousSlider::sizeHint() const {
    return QSize(160, std::max(thumbDiameter + 8, trackHeight_));
}

QSize ContinuousSlider::minimumSizeHint() const {
    return QSize(thumbDiameter * 2, std::max(thumbDiameter + 8, trackHeight_));
}

// An unchanged value emits nothing, so pulling on past an end of the track reports that end once.
void ContinuousSlider::dragTo(double x) {
    const double next = valueAt(x);
    if (next != value_) {
        value_ = next;
        update();
        Q_EMIT valueChanged(value_);
    }
}

void ContinuousSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    event->accept();
    dragging_ = true;
    dragTo(event->position().x());
}

void ContinuousSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        event->ignore();
        return;
    }
    event->accept();
    dragTo(event->position().x());
}

void ContinuousSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // The last move is applied before the drag ends, so a final valueChanged comes ahead of
    // released.
    dragTo(event->position().x());
    // Cleared before the signal: a handler that disables the slider reaches changeEvent() with no
    // drag running, and released is not emitted twice.
    dragging_ = false;
    Q_EMIT released(value_);
}

void ContinuousSlider::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) {
        update();
    } else if (event->type() == QEvent::EnabledChange && !isEnabled() && dragging_) {
        // A drag cut off by disabling still ends with the value it reached.
        dragging_ = false;
        Q_EMIT released(value_);
    }
    QWidget::changeEvent(event);
}

void ContinuousSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    const double thumbX = positionOf(value_);
    if (trackPainter_) {
        // The painter may change pen, brush or transform; restoring keeps that out of the thumb
        // drawn below.
        painter.save();
        trackPainter_(painter, track);
        painter.restore();
    } else {
        const double radius = track.height() / 2.0;
        QColor rest = thumbColor_;
        rest.setAlphaF(0.24f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(rest);
        painter.drawRoundedRect(track, radius, radius);
        QRectF active = track;
        if (reversed()) {
            // The filled part runs from the minimum's side to the thumb's centre, so right to left
            // it is the left edge that moves.
            active.setLeft(thumbX);
        } else {
            active.setRight(thumbX);
        }
        painter.setBrush(thumbColor_);
        painter.drawRoundedRect(active, radius, radius);
    }
    const QRectF thumb(thumbX - thumbDiameter / 2.0, height() / 2.0 - thumbDiameter / 2.0,
                       thumbDiameter, thumbDiameter);
    painter.setPen(QPen(QColor(255, 255, 255), 2));
    painter.setBrush(thumbColor_);
    // Each outline is inset by half its pen width, 1 for the white ring and 0.5 for the dark
    // hairline, so the strokes stay within the thumb's square.
    painter.drawEllipse(thumb.adjusted(1, 1, -1, -1));
    painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(thumb.adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace velnor
