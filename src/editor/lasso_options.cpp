// The lasso bar's settings, which belong to the run and apply to every board.
#include "editor/board_controller.h"

namespace velnor {

void BoardController::setSelectMode(SelectMode mode) {
    env_.settings.selectMode = mode;
    paint_.selectMode = mode;
    notifyIfAlive();
}

void BoardController::setSelectFilter(SelectFilter filter) {
    env_.settings.selectFilter = filter;
    notifyIfAlive();
}

void BoardController::setSnappingEnabled(bool on) {
    env_.settings.snapping = on;
    if (!on) {
        clearSnapGuides();
    }
    notifyIfAlive();
}

}  // namespace velnor
