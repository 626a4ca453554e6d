#pragma once

#include "model/elements.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace velnor {

class BoardController;

// The glyphs of the selection tool bar in the bundled material icon font.
namespace toolbar_icons {
inline constexpr char16_t crop = 0xE3BE;
inline constexpr char16_t rotateRight = 0xE41A;
inline constexpr char16_t screenRotation = 0xE1C1;
inline constexpr char16_t restartAlt = 0xF053;
inline constexpr char16_t tableRows = 0xF101;
inline constexpr char16_t viewColumn = 0xE8EC;
inline constexpr char16_t removeCircle = 0xE15C;
inline constexpr char16_t title = 0xE264;
inline constexpr char16_t copyAll = 0xE2EC;
inline constexpr char16_t contentCopy = 0xE14D;
inline constexpr char16_t contentPaste = 0xE14F;
inline constexpr char16_t layers = 0xE53B;
inline constexpr char16_t functions = 0xE24A;
inline constexpr char16_t lock = 0xE897;
inline constexpr char16_t lockOpen = 0xE898;
inline constexpr char16_t deleteIcon = 0xE872;
inline constexpr char16_t close = 0xE5CD;
}  // namespace toolbar_icons

// A chip or a plain label of the connector style row; a label has no action.
struct ToolbarChip {
    QString label;  // translated
    bool highlighted = false;
    std::function<void()> action;
};

// A choice of the arrange menu. One without an action would change nothing that is drawn:
// it is shown disabled, with `whyNot` as its tooltip.
struct ArrangeChoice {
    QString label;  // translated
    std::function<void()> action;
    QString whyNot;  // translated; empty while there is an action
};

// One entry of the selection tool bar. Plain entries have an icon, a label and an action
// (none: greyed). The arrange entry (13) opens `menu`; the connector style row (12) is
// `chips` and has neither icon nor label.
struct SelectionToolbarEntry {
    int number = 0;  // 1..21, the order of the bar
    char16_t icon = 0;
    QString label;  // translated
    std::function<void()> action;
    QList<ToolbarChip> chips;
    QList<ArrangeChoice> menu;
};

// What the board screen does for the bar: the crop of entry 1 (which first bakes a
// rotation into the picture) and the equation editor of entry 18. An entry whose
// callback is missing has no action.
struct SelectionToolbarCallbacks {
    std::function<void()> crop;
    std::function<void(ImageElement*)> editEquation;
};

// The bar shows: the lasso bar would (no crop, the lasso or a selection), something selected
// is on the page, and no lasso, selection drag or transform is under way.
bool selectionToolbarVisible(const BoardController& controller);
// The bar keeps clear of the move and rotate handles standing above the box: the single
// selected unlocked element is a picture or a shape.
bool selectionToolbarLargeGap(const BoardController& controller);

// The entries for the controller's selection, read-only flag and clipboard, in the bar's
// order, labels translated for the current UI language. The actions call `controller`,
// which must outlive them.
QList<SelectionToolbarEntry> selectionToolbarEntries(BoardController& controller,
                                                     const SelectionToolbarCallbacks& callbacks);

}  // namespace velnor
