#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace velnor {

// Where to delete a board or a selection: the dialog titled `title` (user text, shown as
// plain text) with the warning that a cloud delete is final, "Cancel", "From this device
// only" (giving "device") when `onDevice`, and a filled button, "From the device and the
// cloud" when `onDevice` else "From the cloud", which gives `cloudAnswer`. Nothing for
// Cancel or any other close. UI thread.
QCoro::Task<std::optional<QString>> askDeletePlace(QWidget* context, QString title, bool onDevice,
                                                   QString cloudAnswer);

}  // namespace velnor
