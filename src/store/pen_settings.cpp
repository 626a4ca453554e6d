/*
 * Holds two app-wide settings and their notifier as function statics and moves them to and from a
 * JSON file. Both loads parse one snapshot of the file, while each save changes memory first and
 * then merges its single key into the file's present content. Loads and saves alike go through
 * setPalm() and setButton(), which notify only when the value really changes.
 */
#include "store/pen_settings.h"

#include "store/app_data_dir.h"

#include <optional>
#include <utility>

namespace velnor {

namespace {

struct PenSettingsFile {
    // A function rather than a fixed object: it is called for each access, so a replacement takes
    // effect from the next read or write.
    std::function<JsonSettingsFile()> file = [] {
        return JsonSettingsFile(QString::fromUtf16(productFolderName), QStringLiteral("pen.json"));
    };
    bool palmLoaded = false;
    bool buttonLoaded = false;
    // The file as the first load of the run found it; both loads read it from here.
    std::optional<QJsonObject> stored;
};

PenSettingsFile& penFile() {
    static PenSettingsFile state;
    return state;
}

const QJsonObject& storedAtStart() {
    PenSettingsFile& state = penFile();
    // The optional tells "not read yet" from "read and empty", so an empty result is kept too and
    // not read for again.
    if (!state.stored) {
        state.stored = state.file().read();
    }
    return *state.stored;
}

void writeKey(const QString& key, const QString& value) {
    const JsonSettingsFile file = penFile().file();
    // Reads the file itself and not the snapshot of storedAtStart(): that one may predate a save,
    // and writing it back would undo the other setting's newer value.
    QJsonObject values = file.read();
    values.insert(key, value);
    file.write(values);
}

void setPalm(PalmMode mode) {
    // std::exchange stores the new value and returns the old one, so the setting is already in
    // place when listeners are told.
    if (std::exchange(appPenSettings().palmModeSetting, mode) != mode) {
        penSettingsChanges().notify();
    }
}

void setButton(PenButtonAction action) {
    if (std::exchange(appPenSettings().penButtonSetting, action) != action) {
        penSettingsChanges().notify();
    }
}

}  // namespace

PenSettings& appPenSettings() {
    static PenSettings settings;
    return settings;
}

Notifier& penSettingsChanges() {
    static Notifier changes;
    return changes;
}

void setPenSettingsFileForTesting(std::function<JsonSettingsFile()> file) {
    penFile().file = std::move(file);
    penFile().palmLoaded = false;
    penFile().buttonLoaded = false;
    // Has to go together with the flags; otherwise the loads would run again but parse the
    // previous file's content.
    penFile().stored.reset();
}

std::optional<PalmMode> storedPalmMode(const QJsonObject& stored) {
    // Only the three exact names count; anything else keeps the value in memory.
    const QJsonValue palm = stored.value(QStringLiteral("palm"));
    if (!palm.isString()) {
        return std::nullopt;
    }
    return enumByName<PalmMode>(palm.toString());
}

// The "select" that savePenButtonAction() writes gives nothing here, just like a missing key, so a
// load then leaves the value in memory alone.
std::optional<PenButtonAction> storedPenButtonAction(const QJsonObject& stored) {
    const QJsonValue button = stored.value(QStringLiteral("button"));
    if (button.isString() && button.toString() == u"eraser") {
        return PenButtonAction::eraser;
    }
    return std::nullopt;
}

void loadPalmMode() {
    if (std::exchange(penFile().palmLoaded, true)) {
        return;
    }
    if (const std::optional<PalmMode> mode = storedPalmMode(storedAtStart())) {
        setPalm(*mode);
    }
}

void loadPenButtonAction() {
    if (std::exchange(penFile().buttonLoaded, true)) {
        return;
    }
    if (const std::optional<PenButtonAction> action = storedPenButtonAction(storedAtStart())) {
        setButton(*action);
    }
}

void savePalmMode(PalmMode mode) {
    setPalm(mode);
    writeKey(QStringLiteral("palm"), enumName(mode));
}

void savePenButtonAction(PenButtonAction action) {
    setButton(action);
    writeKey(QStringLiteral("button"), action == PenButtonAction::eraser
                                           ? QStringLiteral("eraser")
                                           : QStringLiteral("select"));
}

}  // namespace velnor
