// The layers the pages panel chooses, hides and locks.
#include "editor/board_controller.h"

namespace velnor {

void BoardController::setActiveLayer(int layer) {
    if (layer < 0 || layer >= kLayerCount || layer == activeLayer_) {
        return;
    }
    activeLayer_ = layer;
    notifyIfAlive(toolTopic);
}

void BoardController::toggleLayerHidden(int layer) {
    if (!paint_.hiddenLayers.remove(layer)) {
        paint_.hiddenLayers.insert(layer);
    }
    // Selected items on a hidden layer could still be moved or deleted unseen.
    clearSelection();
    notifyIfAlive();
}

void BoardController::toggleLayerLocked(int layer) {
    if (!lockedLayers_.remove(layer)) {
        lockedLayers_.insert(layer);
    }
    clearSelection();
    notifyIfAlive();
}

}  // namespace velnor
