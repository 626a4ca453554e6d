// The layers the pages panel chooses, hides and locks.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"

namespace velnor {

void BoardController::setActiveLayer(int layer) {
    if (layer < 0 || layer >= kLayerCount || layer == d_->activeLayer) {
        return;
    }
    d_->activeLayer = layer;
    notifyIfAlive(toolTopic);
}

void BoardController::toggleLayerHidden(int layer) {
    if (!d_->paint.hiddenLayers.remove(layer)) {
        d_->paint.hiddenLayers.insert(layer);
    }
    // Selected items on a hidden layer could still be moved or deleted unseen.
    clearSelection();
    notifyIfAlive(contentTopic | toolTopic);
}

void BoardController::toggleLayerLocked(int layer) {
    if (!d_->lockedLayers.remove(layer)) {
        d_->lockedLayers.insert(layer);
    }
    clearSelection();
    notifyIfAlive(contentTopic | toolTopic);
}

}  // namespace velnor
