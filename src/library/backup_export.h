#pragma once

#include "base/clock.h"
#include "library/board_export.h"
#include "library/home_screen_state.h"

#include <QCoroTask>
#include <QString>

namespace velnor {

// "Velnor_backup_" and the local date of `micros` as eight digits, ".zip".
QString suggestedBackupName(std::int64_t micros);

// The more menu's and the reminder banner's "export all": every board of the device as one
// archive under the busy label, saved where the save dialog says. The file is written
// atomically, and only then is the backup recorded and the banner hidden. Boards too large
// to package are left out and named in the snack bar, and then no backup is recorded. No
// board, a cancelled dialog or a failure record nothing; every outcome but the cancel is
// told in the snack bar. `clock` stamps the entries and the record. UI thread.
QCoro::Task<> exportAllBoards(HomeScreenState& state, SaveFileDialog saveFile, const Clock& clock);

// Whether the banner shows, from "backup.json" and the library just loaded; the first
// refresh that finds a board on this device without an account records the baseline.
QCoro::Task<> checkBackupReminder(HomeScreenState& state, const Clock& clock);
// The banner's "later": hidden now, back 15 days from now.
void snoozeBackupReminder(HomeScreenState& state, const Clock& clock);
// A backup was saved now.
void recordBackupTime(HomeScreenState& state, const Clock& clock);

// Fills the home screen's export-all, reminder-check and snooze hooks. `clock` must outlive
// the hooks.
void addBackupHooks(HomeScreenHooks& hooks, SaveFileDialog saveFile, const Clock& clock);

}  // namespace velnor
