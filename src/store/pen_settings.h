#pragma once

#include "base/notifier.h"
#include "model/enums.h"
#include "store/json_settings_file.h"

#include <QJsonObject>

#include <functional>
#include <optional>

namespace velnor {

// The app-wide palm and pen-button settings that every board canvas reads on each pointer
// event, with their file "pen.json". Each load reads the file only on its first call in a
// run; saves replace only their own key. UI thread.
PenSettings& appPenSettings();
// Notifies after a load or save changed appPenSettings(); the sheet that shows them listens.
Notifier& penSettingsChanges();

// The file the loads and saves use; tests point it elsewhere and reset the once-per-run flags.
void setPenSettingsFileForTesting(std::function<JsonSettingsFile()> file);

// What "pen.json" holds for each setting: the palm mode only by one of its exact names, the
// pen button's eraser only as "eraser"; nothing leaves the setting as it is.
std::optional<PalmMode> storedPalmMode(const QJsonObject& stored);
std::optional<PenButtonAction> storedPenButtonAction(const QJsonObject& stored);

void loadPalmMode();
void loadPenButtonAction();
void savePalmMode(PalmMode mode);
void savePenButtonAction(PenButtonAction action);

}  // namespace velnor
