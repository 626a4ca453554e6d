#pragma once

#include <cstdint>

namespace velnor {

class Clock;
class JsonSettingsFile;

// When to remind a user without a cloud account to back up: 15 days after the first time
// boards were found on this device, or after the last backup, unless put off. The state is
// "backup.json": "baseline", "last" and "snooze" as UTC ISO texts; an invalid one counts as
// absent, and each write keeps the other keys. UI thread.
class BackupReminder {
public:
    static constexpr std::int64_t kIntervalMicros = 1'296'000'000'000;  // 15 days

    BackupReminder(const JsonSettingsFile& file, const Clock& clock);

    // Whether the banner shows. Signed in, or with no board on this device, it never does and
    // nothing is written; otherwise the first call records the baseline.
    bool shouldShow(bool signedIn, bool boardsOnDevice) const;
    // Puts the banner off for 15 days.
    void snooze() const;
    // A backup was written now: the 15 days start again.
    void recordBackupTime() const;

private:
    void writeNow(const char* key, std::int64_t micros) const;

    const JsonSettingsFile& file_;
    const Clock& clock_;
};

}  // namespace velnor
