#pragma once

#include "model/elements.h"

#include <QtGlobal>

namespace velnor {

class BoardController;

// Replaces the element at `index` of the current page with `replacement`, appended on top,
// as two undo steps: the removal, then the addition, so one undo shows the page without
// either and a second brings the old element back. False, and nothing recorded, when
// `index` is outside the page's elements or `replacement` is null. The caller checks that
// the board may be edited and notifies.
bool swapElement(BoardController& controller, qsizetype index, ElementPtr replacement);

}  // namespace velnor
