#pragma once

#include "base/timer.h"

#include <QWidget>

#include <cstdint>

namespace velnor {

// An indeterminate circular progress indicator: an arc in the palette's highlight colour
// (the theme's primary) that grows, shrinks and turns. It animates only while shown; the
// frames come from `timers`, which must outlive it. Square in the middle of its rectangle;
// 36 × 36 by default.
class CircularProgressIndicator : public QWidget {
    Q_OBJECT

public:
    CircularProgressIndicator(QWidget* parent, TimerSource& timers);

    double strokeWidth() const { return strokeWidth_; }
    void setStrokeWidth(double width);
    bool isAnimating() const { return frames_.isActive(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Timer frames_;
    std::int64_t elapsedMs_ = 0;
    double strokeWidth_ = 4;
};

}  // namespace velnor
