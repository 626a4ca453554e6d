#pragma once

#include "library/file_open_dialog.h"
#include "library/home_screen_state.h"

#include <QCoroTask>

namespace velnor {

class FileScanner;

// The home screen's import of a board package file (or a board file on its own): signed in,
// with full access, the file picked in the open dialog is refused by its length when it is
// larger than a package may be, copied privately, scanned, and its copy's bytes stored as a
// new board under the busy label; the library is refreshed afterwards. Every outcome is
// told in the snack bar. A backup of all boards (a ".zip" of board packages) is restored
// instead: the archive is checked as a whole, then each of its packages is scanned and stored
// as a new board, and one text tells how many were restored and which entries were not.
// `scanner` must outlive the call. UI thread.
QCoro::Task<> importBoardFile(HomeScreenState& state, FileScanner& scanner,
                              OpenFileDialog openFile);

// The more menu's "import" hook over importBoardFile. `scanner` must outlive the hook.
HomeAction importBoardFileAction(FileScanner& scanner,
                                 OpenFileDialog openFile = platformOpenFileDialog());

}  // namespace velnor
