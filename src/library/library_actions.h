#pragma once

#include "base/clock.h"
#include "library/board_export.h"
#include "library/home_screen_state.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace velnor {

// The home screen's actions on boards, notebooks and sections. Each runs on the UI thread
// as one sequence: its dialogs are modal over the state's pageHost, its work runs under the
// busy overlay, a failure there is a snack and what was written before it stays, and it
// ends with a refresh unless said otherwise. Boards are rewritten one after the other, in
// list order.

// Fills the board, selection, notebook and section hooks. `saveFile` asks where the export
// of a file, a picture or a PDF goes.
void addLibraryActions(HomeScreenHooks& hooks, SaveFileDialog saveFile = platformSaveFileDialog());

// Shared steps.

// "Continue" gives true; "Cancel", dismissing it, or no screen to show it on give false.
QCoro::Task<bool> confirmAction(HomeScreenState& state, QString message);
// The same for deleting boards: the confirm button is "حذف" in the danger colour.
QCoro::Task<bool> confirmDeletion(HomeScreenState& state, QString message);
// Saves the board with the notebook, the section only with a notebook, modified now (UTC) by
// `clock`. A board that is not there is skipped, and nothing is saved once `services` (the
// life of the store and the clock) has ended while it was read.
QCoro::Task<> setBoardPlacement(BoardStore& boards, const Clock& clock, QString boardId,
                                QString notebook, QString section, LifeWatch services);
// Saves the board with the title, modified now (UTC) by `clock`; skipped as above.
QCoro::Task<> renameBoardRecord(BoardStore& boards, const Clock& clock, QString boardId,
                                QString title, LifeWatch services);
// Deletes the board file and the thumbnail when they exist, then the board's cloud index
// entry. Throws FileError when a file stays.
QCoro::Task<> deleteLocalBoard(CloudSyncService& sync, QString boardId);
bool allOnDevice(const QList<BoardLibraryEntry>& entries);
// The library's entries of the notebook (and section), in library order.
QList<BoardLibraryEntry> boardsInNotebook(const HomeScreenState& state, const QString& notebook);
QList<BoardLibraryEntry> boardsInSection(const HomeScreenState& state, const QString& notebook,
                                         const QString& section);

// Actions.

// Downloads a board that is only in the cloud first; opens it when that worked.
QCoro::Task<> openBoardFromLibrary(HomeScreenState& state, BoardLibraryEntry entry);
QCoro::Task<> promptRenameBoard(HomeScreenState& state, BoardLibraryEntry entry);
// Only the entries on this device move; the others are counted in a snack. Leaves
// selection mode.
QCoro::Task<> moveBoardsToNotebook(HomeScreenState& state, QList<BoardLibraryEntry> entries);
QCoro::Task<> uploadBoardFromLibrary(HomeScreenState& state, BoardLibraryEntry entry);
// Asks first when it would replace the copy on this device.
QCoro::Task<> downloadBoardToDevice(HomeScreenState& state, BoardLibraryEntry entry);
// The board package, written atomically where the save dialog says; success is told once
// the file is in place. No busy overlay, no refresh.
QCoro::Task<> exportBoardFile(HomeScreenState& state, BoardLibraryEntry entry,
                              SaveFileDialog saveFile);
// A picture of the current page or a PDF of all pages, with the page progress in the busy
// overlay. No refresh.
QCoro::Task<> exportBoardImageOrPdf(HomeScreenState& state, BoardLibraryEntry entry, bool pdf,
                                    SaveFileDialog saveFile);
// On this device, in the cloud, or both, as the place dialog (or the confirmation) says.
QCoro::Task<> deleteBoard(HomeScreenState& state, BoardLibraryEntry entry);
QCoro::Task<> deleteSelectedBoards(HomeScreenState& state, QList<BoardLibraryEntry> entries);

// Notebooks and sections: the ones of the current filter.
QCoro::Task<> createNotebook(HomeScreenState& state);
QCoro::Task<> renameNotebook(HomeScreenState& state);
QCoro::Task<> deleteNotebook(HomeScreenState& state);
QCoro::Task<> createSection(HomeScreenState& state);
QCoro::Task<> renameSection(HomeScreenState& state);
QCoro::Task<> deleteSection(HomeScreenState& state);

}  // namespace velnor
