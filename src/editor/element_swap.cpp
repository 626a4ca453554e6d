/*
 * Replaces an element of the current page by removing it and appending the replacement at the end
 * of the list, recorded as two undo steps, the removal first.
 */
#include "editor/element_swap.h"

#include "editor/board_controller.h"
#include "model/undo_commands.h"

#include <memory>
#include <utility>

namespace velnor {

bool swapElement(BoardController& controller, qsizetype index, ElementPtr replacement) {
    QList<ElementPtr>& elements = controller.currentPageElements().edit();
    // Checked before the removal, so on false no element has changed and no undo step exists.
    if (!replacement || index < 0 || index >= elements.size()) {
        return false;
    }
    QList<std::pair<int, ElementPtr>> removed{{int(index), elements.at(index)}};
    auto removal = std::make_unique<RemoveElementsCommand>(std::move(removed));
    removal->apply(controller.currentPageContent());
    controller.pushUndo(std::move(removal));
    controller.currentPageElements().append(replacement);
    controller.pushUndo(std::make_unique<AddElementsCommand>(QList<ElementPtr>{replacement}));
    return true;
}

}  // namespace velnor
