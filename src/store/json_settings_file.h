#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace velnor {

// The object a settings file's bytes hold: {} for anything but strict UTF-8 text of one
// JSON object.
QJsonObject settingsObjectOf(QByteArrayView bytes);

// One small JSON object file in the data folder, one per concern ("lang.json",
// "access.json", ...). Holds no content: every read goes to the disk, and several
// instances for one file may exist at once. Reading never fails (a missing or damaged
// file reads as {}); writing replaces the whole file atomically and never fails (a failed
// write is dropped and the old file stays). Callers change a file by read-modify-write,
// so keys written by others survive. UI thread.
class JsonSettingsFile {
public:
    // `dataDir` gives the data folder (appDataDir by default); when it throws, reads give {}
    // and writes are dropped.
    JsonSettingsFile(QString appName, QString fileName, std::function<QString()> dataDir = nullptr);

    const QString& appName() const { return appName_; }
    const QString& fileName() const { return fileName_; }

    // The file's path, resolved on first use and kept; nothing when the data folder is
    // unavailable.
    std::optional<QString> settingsFileOf() const;

    QJsonObject read() const;
    void write(const QJsonObject& values) const;
    // The file's bytes, unchecked, or nothing when it is missing or cannot be read; for
    // readers that need the keys in their written order.
    std::optional<QByteArray> readBytes() const;
    // Writes a JSON text made elsewhere (key order kept) as write() writes an object.
    void writeBytes(QByteArrayView json) const;

private:
    QString appName_;
    QString fileName_;
    std::function<QString()> dataDir_;
    mutable std::optional<QString> file_;
};

}  // namespace velnor
