#pragma once

#include <QString>

#include <optional>

namespace velnor {

class BoardController;

// What the tool hint banner tells the user a mode expects of them.
enum class ToolHint {
    eyedropper,      // armed: the next tap takes a colour; the banner can cancel it
    historyPreview,  // an earlier version of the page is shown
    textTool,        // the next tap places or edits a text
};

// The hint that shows now, the first that holds in the order of ToolHint; none otherwise.
std::optional<ToolHint> toolHintFor(const BoardController& controller);

// The hint's text, translated.
QString toolHintText(ToolHint hint);

// Only the eyedropper's banner has a cancel button, and only it takes the pointer events
// that fall on it; the others let every event through to the board.
inline bool toolHintCancellable(ToolHint hint) {
    return hint == ToolHint::eyedropper;
}

}  // namespace velnor
