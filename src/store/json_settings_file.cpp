/*
 * Turns a small settings file into a JSON object and back, with an empty result standing in for a
 * file that cannot be found, read or parsed. Reads and writes first get the path from
 * settingsFileOf; read() then parses the bytes through settingsObjectOf, while readBytes() hands
 * them over as they are. write() serialises its object and leaves the disk work to writeBytes().
 */
#include "store/json_settings_file.h"

#include "base/encodings.h"
#include "base/file_io.h"
#include "store/app_data_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace velnor {

JsonSettingsFile::JsonSettingsFile(QString appName, QString fileName,
                                   std::function<QString()> dataDir)
    : appName_(std::move(appName)),
      fileName_(std::move(fileName)),
      dataDir_(dataDir ? std::move(dataDir) : std::function<QString()>(appDataDir)) {}

std::optional<QString> JsonSettingsFile::settingsFileOf() const {
    // Only a success is kept: after a throw file_ stays empty, so the next call asks dataDir_
    // again.
    if (!file_) {
        try {
            file_ = QDir(dataDir_()).filePath(fileName_);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return file_;
}

std::optional<QByteArray> JsonSettingsFile::readBytes() const {
    const std::optional<QString> path = settingsFileOf();
    if (!path || !QFileInfo::exists(*path)) {
        return std::nullopt;
    }
    try {
        return readFileBytes(*path);
    } catch (const FileError&) {
        // Still needed after the exists() check, as the file can vanish or be unreadable by now.
        return std::nullopt;
    }
}

QJsonObject settingsObjectOf(QByteArrayView bytes) {
    const std::optional<QString> text = decodeUtf8Strict(bytes);
    if (!text) {
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    // Valid JSON is not enough: [1] parses without error but is an array, so it gives {}.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return {};
    }
    return document.object();
}

QJsonObject JsonSettingsFile::read() const {
    const std::optional<QString> path = settingsFileOf();
    if (!path || !QFileInfo::exists(*path)) {
        return {};
    }
    try {
        return settingsObjectOf(readFileBytes(*path));
    } catch (const FileError&) {
        return {};
    }
}

void JsonSettingsFile::write(const QJsonObject& values) const {
    // QJsonObject holds its keys sorted, so their earlier order in the file is lost here.
    writeBytes(QJsonDocument(values).toJson(QJsonDocument::Compact));
}

void JsonSettingsFile::writeBytes(QByteArrayView json) const {
    const std::optional<QString> path = settingsFileOf();
    if (!path) {
        return;
    }
    try {
        writeFileAtomic(*path, json);
    } catch (const FileError&) {
        // Settings are optional: the old file stays and defaults apply.
    }
}

}  // namespace velnor
