/*
 * Keeps two colour lists in memory and mirrors them to a JSON file. Each change edits its list,
 * notifies and then saves both lists into a freshly read object. loadPreferences() has to run
 * before the first change, because a save replaces both stored lists with those in memory.
 */
#include "store/preferences_store.h"

#include "store/app_data_dir.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace velnor {

QList<Argb> parseColorList(const QJsonValue& value) {
    QList<Argb> colors;
    if (!value.isArray()) {
        return colors;
    }
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isDouble()) {
            continue;
        }
        // Negative values are colours written as signed 32-bit numbers.
        const double truncated = std::trunc(entry.toDouble());
        // The range is checked before the cast because converting a double that does not fit is
        // undefined. The step through 64 bits lets a negative value wrap: -16777216 becomes
        // 4278190080.
        if (truncated >= -2147483648.0 && truncated <= 4294967295.0) {
            colors.append(Argb(std::uint32_t(std::int64_t(truncated))));
        }
    }
    return colors;
}

QJsonArray colorListToJson(const QList<Argb>& colors) {
    QJsonArray array;
    for (Argb color : colors) {
        // qint64 holds the whole unsigned 32-bit range, so 4278190080 is written as that number
        // and not as a negative one.
        array.append(qint64(color));
    }
    return array;
}

PreferencesStore::PreferencesStore(QObject* parent)
    : Notifier(parent),
      file_(QString::fromUtf16(productFolderName), QStringLiteral("preferences.json")) {}

void PreferencesStore::loadPreferences() {
    const QJsonObject stored = file_.read();
    recentColors_ = parseColorList(stored.value(QStringLiteral("recentColors")));
    savedColors_ = parseColorList(stored.value(QStringLiteral("savedColors")));
    notify();
}

void PreferencesStore::savePreferences() {
    QJsonObject stored = file_.read();
    stored.insert(QStringLiteral("recentColors"), colorListToJson(recentColors_));
    stored.insert(QStringLiteral("savedColors"), colorListToJson(savedColors_));
    file_.write(stored);
}

void PreferencesStore::pushRecentColor(Argb color) {
    // Removing first moves a repeated colour to the front instead of listing it twice: pushing C
    // onto A, B, C gives C, A, B.
    recentColors_.removeAll(color);
    recentColors_.prepend(color);
    // A loop, since a list loaded from the file is not capped and may be several entries too long.
    while (recentColors_.size() > maxRecentColors) {
        recentColors_.removeLast();
    }
    notify();
    savePreferences();
}

void PreferencesStore::saveColorToLibrary(Argb color) {
    if (!savedColors_.contains(color)) {
        savedColors_.append(color);
    }
    notify();
    savePreferences();
}

void PreferencesStore::removeSavedColor(Argb color) {
    savedColors_.removeOne(color);
    notify();
    savePreferences();
}

}  // namespace velnor
