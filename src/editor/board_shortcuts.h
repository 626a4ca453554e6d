#pragma once

#include <Qt>

#include <optional>

namespace velnor {

class BoardController;

// The board's keyboard shortcuts; each matches only its exact modifiers (Control alone for
// the letters, none for the others). The keypad and layout-group flags are not modifiers
// held down and are ignored. Key repeat is not filtered: holding Ctrl+Z undoes repeatedly.
enum class BoardShortcut {
    undo,
    redo,
    deleteKey,
    copy,
    paste,
    cut,
    nextPage,
    previousPage,
    escape
};

std::optional<BoardShortcut> boardShortcutFor(int key, Qt::KeyboardModifiers modifiers);

// Runs the shortcut's controller action; the page keys go through selectPage, so they do
// nothing at either end. For Escape this is escapeAction only: showing the presentation
// controls is left to the board view.
void runBoardShortcut(BoardController& controller, BoardShortcut shortcut);

// Escape: disarms the eyedropper and leaves a history preview.
void escapeAction(BoardController& controller);

}  // namespace velnor
