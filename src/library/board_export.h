#pragma once

#include "library/file_open_dialog.h"
#include "library/program_life.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace velnor {

class AssetStore;
class BoardStore;

// The title as a file name Windows can create: \ / : * ? " < > | and control characters
// become "_", white space is trimmed, trailing dots and spaces go, a reserved device name
// (CON, NUL, COM1, ...) gets "_" after it, and an empty result is "Velnor". No extension.
QString sanitizeFileName(const QString& name);

// Pages rendered so far and pages in all; called on the UI thread after each page.
using ExportProgress = std::function<void(int done, int total)>;

struct BoardExportServices {
    BoardStore& boards;
    AssetStore& assets;
    SaveFileDialog saveFile;
    QWidget* parent = nullptr;
    ExportProgress progress = {};
    // The life of the stores and of what the progress and the dialog reach: once it has
    // ended the export touches them no more and gives "".
    LifeWatch life = programLife();
};

// The stored board as a PDF of its non-empty pages, or one page (the given one, else the
// stored current page) as a PNG, written atomically to the path the save dialog gives. The
// result is the text to show: missing board, empty board, "" when cancelled, or the success
// text once the file is in place. A failed render or write throws (FileError for the
// file), and the file at the path is then left as it was. UI thread.
QCoro::Task<QString> exportBoardAsPdfOrImage(BoardExportServices services, QString boardId,
                                             QString title, bool pdf,
                                             std::optional<int> pageIndex = std::nullopt);

}  // namespace velnor
