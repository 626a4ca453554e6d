/*
 * Connects the current UI language with one key of a small JSON file. Loading passes the stored
 * value through a check before applying it; saving applies the code first and then merges it into
 * the file.
 */
#include "store/language_settings.h"

#include "base/translation.h"
#include "store/app_data_dir.h"
#include "store/json_settings_file.h"

namespace velnor {

namespace {

JsonSettingsFile langFile() {
    return JsonSettingsFile(QString::fromUtf16(productFolderName), QStringLiteral("lang.json"));
}

}  // namespace

std::optional<QString> storedLanguage(const QJsonObject& stored) {
    const QJsonValue lang = stored.value(QStringLiteral("lang"));
    if (lang.isString() && (lang.toString() == u"ar" || lang.toString() == u"en")) {
        return lang.toString();
    }
    return std::nullopt;
}

void loadLanguage() {
    if (const std::optional<QString> code = storedLanguage(langFile().read())) {
        uiLanguage().setValue(*code);
    }
}

void saveLanguage(const QString& code) {
    uiLanguage().setValue(code);
    const JsonSettingsFile file = langFile();
    // The object given to write() starts from the file's present content, which is how its other
    // keys survive.
    QJsonObject values = file.read();
    values.insert(QStringLiteral("lang"), code);
    file.write(values);
}

}  // namespace velnor
