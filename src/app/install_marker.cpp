/*
 * Compares a marker file beside the executable with a remembered copy to detect a new
 * installation, and supplies the clean-up that Startup::run passes in as the action for that case.
 */
#include "app/install_marker.h"

#include "base/file_io.h"

#include <QDir>
#include <QFileInfo>

namespace velnor {

QCoro::Task<> runInstallMarkerCheck(QString executableDir, const SecretStore& storage,
                                    NewMarkerAction onNewMarker) {
    try {
        const QString path = QDir(executableDir).filePath(QStringLiteral("install_marker.txt"));
        if (!QFileInfo(path).isFile()) {
            co_return;
        }
        const QString marker = readTextFile(path).trimmed();
        if (marker.isEmpty()) {
            co_return;
        }
        const QString entry = QString::fromUtf16(secure_entries::installMarkerSeen);
        const std::optional<QString> seen = co_await storage.read(entry);
        if (seen && *seen == marker) {
            co_return;
        }
        co_await onNewMarker(storage);
        // Stored only after the action has finished: if the action throws, the old marker stays
        // and the next start runs the action again.
        co_await storage.write(entry, marker);
    } catch (...) {
        // Before the error hooks exist: neither logged nor reported, by design.
    }
}

QCoro::Task<> resetCloudTokens(const SecretStore& storage) {
    co_await storage.remove(QString::fromUtf16(secure_entries::tokensGoogle));
    co_await storage.remove(QString::fromUtf16(secure_entries::tokensMicrosoft));
}

}  // namespace velnor
