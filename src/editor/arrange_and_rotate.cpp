// Turning the selected element, starting a picture's crop, and the paint order of the
// page's elements.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"

#include "model/element_copy.h"
#include "render/geometry.h"

#include <algorithm>
#include <cmath>

namespace velnor {

bool BoardController::setSelectedElementRotation(double degrees) {
    const ElementPtr element = singleSelectedUnlockedElement();
    if (!element || d_->readOnly || previewing() || d_->busy.value() || !std::isfinite(degrees)) {
        return false;
    }
    double angle = std::fmod(degrees, 360.0);
    if (angle < 0) {
        angle += 360.0;
    }
    if (angle >= 360.0) {
        angle = 0;  // a tiny negative value rounds up to 360
    }
    if (std::abs(angle - element->rotation) < 1e-9) {
        return true;
    }
    const ElementPtr before = copyElement(*element);
    const ElementPtr after = copyElement(*element);
    after->rotation = angle;
    auto command = std::make_unique<ChangeElementCommand>(*before, *after);
    command->apply(currentPageContent());
    pushUndo(std::move(command));
    notifyIfAlive(contentTopic | historyTopic);
    return true;
}

bool BoardController::rotateSelectedElementBy(double degrees) {
    const ElementPtr element = singleSelectedUnlockedElement();
    return element && setSelectedElementRotation(element->rotation + degrees);
}

void BoardController::resetSelectedElementRotation() {
    setSelectedElementRotation(0);
}

namespace {

bool isMover(const BoardElement& element, const QSet<QString>& selected) {
    return selected.contains(element.id) && !element.locked;
}

}  // namespace

QList<ElementPtr> BoardController::orderWithSelectionAtEdge(bool front) const {
    const QList<ElementPtr>& order = currentPageElements();
    if (d_->readOnly || d_->paint.selectedElementIds.isEmpty()) {
        return order;
    }
    QList<ElementPtr> movers, rest;
    for (const ElementPtr& element : order) {
        (isMover(*element, d_->paint.selectedElementIds) ? movers : rest).append(element);
    }
    if (movers.isEmpty()) {
        return order;
    }
    return front ? rest + movers : movers + rest;
}

QList<ElementPtr> BoardController::orderWithSelectionOneStep(bool forward) const {
    QList<ElementPtr> order = currentPageElements();
    if (d_->readOnly || d_->paint.selectedElementIds.isEmpty()) {
        return order;
    }
    const qsizetype n = order.size();
    const auto mover = [this, &order](qsizetype i) {
        return isMover(*order[i], d_->paint.selectedElementIds);
    };
    // Scanning against the direction of travel moves a block of movers as a whole.
    if (forward) {
        for (qsizetype j = n - 2; j >= 0; --j) {
            if (mover(j) && !mover(j + 1)) {
                order.swapItemsAt(j, j + 1);
            }
        }
    } else {
        for (qsizetype j = 1; j < n; ++j) {
            if (mover(j) && !mover(j - 1)) {
                order.swapItemsAt(j, j - 1);
            }
        }
    }
    return order;
}

void BoardController::moveSelectionToEdge(bool front) {
    applyElementOrder(orderWithSelectionAtEdge(front));
}

void BoardController::moveSelectionOneStep(bool forward) {
    applyElementOrder(orderWithSelectionOneStep(forward));
}

void BoardController::applyElementOrder(const QList<ElementPtr>& order) {
    if (order == currentPageElements().items()) {
        return;  // the same objects in the same places
    }
    auto command = std::make_unique<ReplaceElementsCommand>(
        copyElements(currentPageElements().items()), copyElements(order));
    currentPageElements() = order;
    pushUndo(std::move(command));
    notifyIfAlive(contentTopic | historyTopic);
}

}  // namespace velnor
