#pragma once

#include "base/notifier.h"
#include "model/stroke.h"
#include "store/json_settings_file.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>

namespace velnor {

// Colours from a settings value: the number elements of a JSON array, in order, cut toward
// zero (negative ones are signed 32-bit colours); elements that are not numbers or not
// 32-bit values are skipped, so one damaged entry never costs the others. Anything but an array
// gives an empty list.
QList<Argb> parseColorList(const QJsonValue& value);
// The colours as a settings value: unsigned 32-bit numbers, in order.
QJsonArray colorListToJson(const QList<Argb>& colors);

// The recently used colours (newest first, at most 16) and the colours saved to the
// library, kept in "preferences.json". Other keys of the file survive every save. UI thread.
class PreferencesStore : public Notifier {
    Q_OBJECT

public:
    static constexpr int maxRecentColors = 16;

    explicit PreferencesStore(QObject* parent = nullptr);

    const QList<Argb>& recentColors() const { return recentColors_; }
    const QList<Argb>& savedColors() const { return savedColors_; }

    void loadPreferences();
    void savePreferences();
    void pushRecentColor(Argb color);
    void saveColorToLibrary(Argb color);
    void removeSavedColor(Argb color);
    void disposePreferencesStore() { dispose(); }

private:
    JsonSettingsFile file_;
    QList<Argb> recentColors_;
    QList<Argb> savedColors_;
};

}  // namespace velnor
