#pragma once

#include "base/notifier.h"
#include "model/enums.h"
#include "store/json_settings_file.h"

#include <functional>

namespace velnor {

// The app-wide palm and pen-button settings that every board canvas reads on each pointer
// event, with their file "pen.json". Each load reads the file only on its first call in a
// run; saves replace only their own key. UI thread.
PenSettings& appPenSettings();
// Notifies after a load or save changed appPenSettings(); the sheet that shows them listens.
Notifier& penSettingsChanges();

// The file the loads and saves use; tests point it elsewhere and reset the once-per-run flags.
void setPenSettingsFileForTesting(std::function<JsonSettingsFile()> file);

void loadPalmMode();
void loadPenButtonAction();
void savePalmMode(PalmMode mode);
void savePenButtonAction(PenButtonAction action);

}  // namespace velnor
