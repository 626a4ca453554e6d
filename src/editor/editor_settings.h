#pragma once

#include "model/elements.h"
#include "model/enums.h"
#include "model/stroke.h"

#include <QList>

namespace velnor {

// What was copied or cut, shared by every board opened during the run.
struct BoardClipboard {
    QList<StrokePtr> strokes;
    QList<ElementPtr> elements;  // copies
};

inline bool clipboardHasContent(const BoardClipboard& clipboard) {
    return !clipboard.strokes.isEmpty() || !clipboard.elements.isEmpty();
}

// The editor settings that belong to the run, not to one board: the clipboard, the lasso's
// shape and filter and the snapping switch. Never saved. One object lives as long as the
// application and is handed to every controller; tests make their own.
struct EditorSettings {
    BoardClipboard clipboard;
    SelectMode selectMode = SelectMode::free;
    SelectFilter selectFilter = SelectFilter::all;
    bool snapping = true;
};

}  // namespace velnor
