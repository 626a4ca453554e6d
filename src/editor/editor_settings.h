#pragma once

#include "model/elements.h"
#include "model/enums.h"
#include "model/stroke.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace velnor {

// A copied picture's cache entries from the board it was copied in, so that a board it is
// pasted into shows it at once and can write its file when that board's store lacks it.
struct ClipboardPicture {
    std::optional<QByteArray> bytes;
    std::optional<QImage> preview;
    std::optional<int> sourceWidth;
};

// What was copied or cut, shared by every board opened during the run.
struct BoardClipboard {
    QList<StrokePtr> strokes;
    QList<ElementPtr> elements;                 // copies
    int pasteCount = 0;                         // pastes since the last copy
    QHash<QString, ClipboardPicture> pictures;  // by asset name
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
