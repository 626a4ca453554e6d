#include "library/backup_reminder.h"

#include "base/clock.h"
#include "base/iso_time.h"
#include "store/json_settings_file.h"

#include <QJsonObject>

#include <optional>

namespace velnor {

namespace {

std::optional<std::int64_t> timeOf(const QJsonObject& values, const char* key) {
    const QJsonValue value = values.value(QLatin1StringView(key));
    if (!value.isString())
        return std::nullopt;
    return parseIsoTime(value.toString());
}

}  // namespace

BackupReminder::BackupReminder(const JsonSettingsFile& file, const Clock& clock)
    : file_(file), clock_(clock) {}

bool BackupReminder::shouldShow(bool signedIn, bool boardsOnDevice) const {
    if (signedIn || !boardsOnDevice)
        return false;
    QJsonObject values = file_.read();
    const std::int64_t now = clock_.nowMicros();
    std::optional<std::int64_t> baseline = timeOf(values, "baseline");
    if (!baseline) {
        values.insert(QStringLiteral("baseline"), formatIsoUtc(now));
        file_.write(values);
        baseline = now;
    }
    const std::int64_t since = timeOf(values, "last").value_or(*baseline);
    const std::optional<std::int64_t> snooze = timeOf(values, "snooze");
    return now - since >= kIntervalMicros && (!snooze || now > *snooze);
}

void BackupReminder::snooze() const {
    writeNow("snooze", clock_.nowMicros() + kIntervalMicros);
}

void BackupReminder::recordBackupTime() const {
    writeNow("last", clock_.nowMicros());
}

void BackupReminder::writeNow(const char* key, std::int64_t micros) const {
    QJsonObject values = file_.read();
    values.insert(QLatin1StringView(key), formatIsoUtc(micros));
    file_.write(values);
}

}  // namespace velnor
