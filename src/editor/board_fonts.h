#pragma once

#include <QCoroTask>
#include <QString>

namespace velnor {

class BoardController;

// Loads `family` through webFontLoader() unless it is "Default" or already loaded during
// this run. True only when this call loaded it; a failure answers false and leaves the
// family to be tried again by a later call.
QCoro::Task<bool> ensureFontLoaded(const QString& family);

// True once ensureFontLoaded() loaded `family` in this process (the set only grows).
bool isBoardFontLoaded(const QString& family);

// Loads the fonts the current page uses (the text tool's family and those of its text boxes
// and sticky notes), one after another. When any arrived, the text caches are emptied, the
// page's text boxes and notes are fitted to the real glyphs (not an undo step) and the
// controller notifies. The controller may be disposed or destroyed meanwhile, or its
// services' owner may end: it is watched through its lifeWatch(), and a board whose life has
// ended is neither re-fitted nor notified. Callers detach() it.
QCoro::Task<> loadBoardFonts(BoardController& controller);

}  // namespace velnor
