// The lasso bar's settings, which belong to the run and apply to every board.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"

namespace velnor {

void BoardController::setSelectMode(SelectMode mode) {
    d_->env.settings.selectMode = mode;
    d_->paint.selectMode = mode;
    notifyIfAlive(toolTopic);
}

void BoardController::setSelectFilter(SelectFilter filter) {
    d_->env.settings.selectFilter = filter;
    notifyIfAlive(toolTopic);
}

void BoardController::setSnappingEnabled(bool on) {
    d_->env.settings.snapping = on;
    if (!on) {
        clearSnapGuides();
    }
    notifyIfAlive(toolTopic);
}

}  // namespace velnor
