#include "ui/circular_progress_indicator.h"

#include "ui/spinner_painter.h"

#include <QPainter>

namespace velnor {

namespace {

constexpr std::chrono::milliseconds kFrame{16};

}  // namespace

CircularProgressIndicator::CircularProgressIndicator(QWidget* parent, TimerSource& timers)
    : QWidget(parent), frames_(timers) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CircularProgressIndicator::setStrokeWidth(double width) {
    strokeWidth_ = width;
    update();
}

QSize CircularProgressIndicator::sizeHint() const {
    return {36, 36};
}

void CircularProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSpinner(painter, rect(), spinnerArcAt(elapsedMs_), palette().color(QPalette::Highlight),
                 strokeWidth_);
}

void CircularProgressIndicator::showEvent(QShowEvent*) {
    frames_.startPeriodic(kFrame, [this] {
        elapsedMs_ += kFrame.count();
        update();
    });
}

void CircularProgressIndicator::hideEvent(QHideEvent*) {
    frames_.cancel();
}

}  // namespace velnor
