#pragma once

#include <QString>

#include <optional>

namespace velnor {

// The table cell, or the row or column line, picked for editing. The table operations
// arrive with their own work.
struct TableSelection {
    std::optional<QString> selectedTableId;
    int selectedTableRow = -1;
    int selectedTableColumn = -1;
    int tableLineKind = 0;
    int tableLineIndex = 0;
};

}  // namespace velnor
