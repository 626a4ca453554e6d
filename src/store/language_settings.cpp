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

void loadLanguage() {
    const QJsonValue stored = langFile().read().value(QStringLiteral("lang"));
    if (stored.isString() && (stored.toString() == u"ar" || stored.toString() == u"en")) {
        uiLanguage().setValue(stored.toString());
    }
}

void saveLanguage(const QString& code) {
    uiLanguage().setValue(code);
    const JsonSettingsFile file = langFile();
    QJsonObject values = file.read();
    values.insert(QStringLiteral("lang"), code);
    file.write(values);
}

}  // namespace velnor
