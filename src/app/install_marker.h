#pragma once

#include "platform/secure_storage.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace velnor {

// What to do when a new installation is detected, given the opened secure storage.
using NewMarkerAction = std::function<QCoro::Task<>(const SecretStore&)>;

// Detects a reinstallation: compares "install_marker.txt" in `executableDir` (trimmed UTF-8
// text) with the marker last seen in secure storage. On a new marker, awaits `onNewMarker`
// and then stores the marker, so it is acted on once. Never fails: any error (no file,
// unreadable text, secure storage unavailable) ends the check and start-up goes on.
QCoro::Task<> runInstallMarkerCheck(QString executableDir, const SecretStore& storage,
                                    NewMarkerAction onNewMarker);

// Signs out of the cloud on a reinstallation: deletes both stored token records.
QCoro::Task<> resetCloudTokens(const SecretStore& storage);

}  // namespace velnor
