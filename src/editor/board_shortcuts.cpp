#include "editor/board_shortcuts.h"

#include "editor/board_controller.h"

namespace velnor {

std::optional<BoardShortcut> boardShortcutFor(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad flag marks where a key sits (Delete and the page keys exist on the keypad
    // too) and the group flag the keyboard layout in use; neither is a key held down.
    modifiers &= ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (modifiers == Qt::ControlModifier) {
        switch (key) {
            case Qt::Key_Z:
                return BoardShortcut::undo;
            case Qt::Key_Y:
                return BoardShortcut::redo;
            case Qt::Key_C:
                return BoardShortcut::copy;
            case Qt::Key_V:
                return BoardShortcut::paste;
            case Qt::Key_X:
                return BoardShortcut::cut;
            default:
                return std::nullopt;
        }
    }
    if (modifiers == Qt::NoModifier) {
        switch (key) {
            case Qt::Key_Delete:
                return BoardShortcut::deleteKey;
            case Qt::Key_PageDown:
                return BoardShortcut::nextPage;
            case Qt::Key_PageUp:
                return BoardShortcut::previousPage;
            case Qt::Key_Escape:
                return BoardShortcut::escape;
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

void runBoardShortcut(BoardController& controller, BoardShortcut shortcut) {
    switch (shortcut) {
        case BoardShortcut::undo:
            controller.undo();
            break;
        case BoardShortcut::redo:
            controller.redo();
            break;
        case BoardShortcut::deleteKey:
            controller.deleteKeyAction();
            break;
        case BoardShortcut::copy:
            controller.copySelection();
            break;
        case BoardShortcut::paste:
            controller.pasteClipboard();
            break;
        case BoardShortcut::cut:
            controller.cutSelection();
            break;
        case BoardShortcut::nextPage:
            // selectPage ignores an index outside the pages.
            controller.selectPage(controller.currentPage() + 1);
            break;
        case BoardShortcut::previousPage:
            controller.selectPage(controller.currentPage() - 1);
            break;
        case BoardShortcut::escape:
            escapeAction(controller);
            break;
    }
}

void escapeAction(BoardController& controller) {
    controller.setEyedropperArmed(false);
    controller.previewHistory(std::nullopt);  // leaves a preview; nothing when none is shown
}

}  // namespace velnor
