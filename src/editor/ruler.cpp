// The ruler's place and angle on the canvas. Strokes follow it through the ink tool.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

// The multiples of this step are the angles that rotateRulerByHandle snaps to.
constexpr double kSnapStep = 0.2617993877991494;  // 15°
// In radians, about 2° on either side of a snap angle.
constexpr double kSnapReach = 0.035;

QPointF handleOf(const RulerGuide& ruler) {
    return ruler.centre + QPointF(std::cos(ruler.angle), std::sin(ruler.angle)) *
                              BoardController::rulerHandleReach;
}

}  // namespace

void BoardController::setRulerShown(bool shown) {
    RulerGuide& ruler = d_->ink->ruler;
    ruler.shown = shown;
    // Before the viewport has a width, the ruler keeps the centre it had.
    if (shown && d_->paint.viewportSize.width() > 0) {
        ruler.centre = QPointF(d_->paint.viewportSize.width() / 2,
                               std::max(0.0, d_->paint.viewportSize.height()) / 2);
    }
    d_->rulerTurnStart.reset();
    notifyIfAlive(toolTopic);
}

void BoardController::moveRuler(QPointF delta) {
    RulerGuide& ruler = d_->ink->ruler;
    const QPointF moved = ruler.centre + delta;
    // The inner std::max keeps each upper bound at 0 or more, because std::clamp needs ordered
    // bounds.
    ruler.centre =
        QPointF(std::clamp(moved.x(), 0.0, std::max(0.0, d_->paint.viewportSize.width())),
                std::clamp(moved.y(), 0.0, std::max(0.0, d_->paint.viewportSize.height())));
    d_->rulerTurnStart.reset();  // the handle moved with the centre
    notifyIfAlive(toolTopic);
}

void BoardController::beginRulerTurn() {
    d_->rulerTurnStart = handleOf(d_->ink->ruler);
}

void BoardController::rotateRulerByHandle(QPointF delta) {
    RulerGuide& ruler = d_->ink->ruler;
    // delta is the whole movement since beginRulerTurn, not one step. Adding it to the stored
    // start lets a slow drag leave a snap angle, since small moves are not swallowed one by one.
    // Without a stored start, the handle's present place is used.
    const QPointF handle = d_->rulerTurnStart.value_or(handleOf(ruler)) + delta;
    const QPointF d = handle - ruler.centre;
    if (d.isNull()) {
        return;  // no direction
    }
    const double theta = std::atan2(d.y(), d.x());
    const double snapped = std::round(theta / kSnapStep) * kSnapStep;
    // 0.28 rad lies 0.018 from 15° and snaps; 0.30 rad lies 0.038 away and stays as it is.
    ruler.angle = std::abs(theta - snapped) < kSnapReach ? snapped : theta;
    notifyIfAlive(toolTopic);
}

}  // namespace velnor
