#include "store/json_settings_file.h"

#include "base/file_io.h"
#include "store/app_data_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace velnor {

JsonSettingsFile::JsonSettingsFile(QString appName, QString fileName)
    : appName_(std::move(appName)), fileName_(std::move(fileName)) {}

std::optional<QString> JsonSettingsFile::settingsFileOf() const {
    if (!file_) {
        try {
            file_ = QDir(appDataDir()).filePath(fileName_);
        } catch (const DataFolderError&) {
            return std::nullopt;
        }
    }
    return file_;
}

QJsonObject JsonSettingsFile::read() const {
    const std::optional<QString> path = settingsFileOf();
    if (!path || !QFileInfo::exists(*path)) {
        return {};
    }
    try {
        const QString text = readTextFile(*path);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            return {};
        }
        return document.object();
    } catch (const FileError&) {
        return {};
    }
}

void JsonSettingsFile::write(const QJsonObject& values) const {
    const std::optional<QString> path = settingsFileOf();
    if (!path) {
        return;
    }
    try {
        writeFileAtomic(*path, QJsonDocument(values).toJson(QJsonDocument::Compact));
    } catch (const FileError&) {
        // Settings are optional: the old file stays and defaults apply.
    }
}

}  // namespace velnor
