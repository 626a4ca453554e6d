/*
 * Looks up two per-user folders afresh on each call, neither checked to exist on disk.
 */
#include "platform/known_folders.h"

#include <QDir>
#include <QStandardPaths>

namespace velnor {

std::optional<QString> documentsFolder() {
    // FOLDERID_Documents on Windows, $XDG_DOCUMENTS_DIR or ~/Documents elsewhere.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

std::optional<QString> localAppDataFolder() {
    const QString value = qEnvironmentVariable("LOCALAPPDATA");
    // An unset variable also reads as an empty string, so one test covers both.
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return QDir::cleanPath(QDir::fromNativeSeparators(value));
}

}  // namespace velnor
