#pragma once

#include "model/history_snapshot.h"
#include "model/undo_commands.h"

#include <QList>

#include <memory>
#include <vector>

namespace velnor {

// A page of the open board: its live content, its own undo and redo stacks (newest last)
// and up to 60 history snapshots (oldest first). Nothing of it but the content is saved.
struct EditorPage {
    int id = 0;  // running id, unique among the open board's pages, never reused
    PageContent content;
    std::vector<UndoCommandPtr> undoStack;
    std::vector<UndoCommandPtr> redoStack;
    QList<HistorySnapshot> history;
};

}  // namespace velnor
