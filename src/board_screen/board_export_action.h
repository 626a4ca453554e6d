#pragma once

#include "library/board_export.h"

#include <QCoroTask>

namespace velnor {

class BoardScreen;

// The board menu's export of the open board: its pending save completes first, and when
// that save fails nothing is exported (the stored board would lack the latest changes);
// then the stored board goes out as a PDF, or its shown page as a PNG, under the title the
// screen shows. A PDF of more than one page shows its progress card meanwhile. The result
// and any failure go to the snack bar. UI thread.
QCoro::Task<> exportCurrentBoard(BoardScreen& state, bool pdf,
                                 SaveFileDialog saveFile = platformSaveFileDialog());

}  // namespace velnor
