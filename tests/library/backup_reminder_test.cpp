// The backup reminder's dates in a real "backup.json", on a clock that moves only when told.
#include "library/backup_reminder.h"

#include "base/iso_time.h"
#include "store/json_settings_file.h"
#include "support/manual_time.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velnor {
namespace {

// In microseconds, as the clock counts: 86,400 seconds of 1,000,000 each.
constexpr std::int64_t kDay = 86'400'000'000;

// Tests the dates alone, without a screen or boards. The folder is declared before the file whose
// callback asks for its path, and file and clock before the reminder that works on them.
class ReminderTest : public ::testing::Test {
protected:
    QTemporaryDir folder_;
    JsonSettingsFile file_{QStringLiteral("Velnor"), QStringLiteral("backup.json"),
                           [this] { return folder_.path(); }};
    test::ManualClock clock_;
    BackupReminder reminder_{file_, clock_};

    // Asks as if there were a board on the device. The call can also write: the first one for a
    // signed-out user sets the baseline.
    bool refresh(bool signedIn = false) { return reminder_.shouldShow(signedIn, true); }
};

TEST_F(ReminderTest, ShowsFifteenDaysAfterTheBaselineAndAfterASnooze) {
    // A foreign key, which has to survive each later write of the reminder.
    file_.write({{QStringLiteral("other"), 7}});
    EXPECT_FALSE(refresh());
    const QJsonObject first = file_.read();
    EXPECT_EQ(first.value(u"baseline").toString(), formatIsoUtc(clock_.nowMicros()));
    EXPECT_TRUE(first.value(u"baseline").toString().endsWith(u'Z'));
    EXPECT_EQ(first.value(u"other").toInt(), 7);

    clock_.advanceMicros(BackupReminder::kIntervalMicros - 1);
    EXPECT_FALSE(refresh());
    clock_.advanceMicros(1);
    EXPECT_TRUE(refresh());
    EXPECT_EQ(file_.read().value(u"baseline"), first.value(u"baseline"));  // written once

    // Stores a time 15 days ahead, which hides the reminder although the baseline is long past.
    reminder_.snooze();
    EXPECT_FALSE(refresh());
    clock_.advanceMicros(BackupReminder::kIntervalMicros);
    EXPECT_FALSE(refresh());  // only later than the snooze
    clock_.advanceMicros(1);
    EXPECT_TRUE(refresh());
    EXPECT_EQ(file_.read().value(u"other").toInt(), 7);
}

// Traced in days: due at 20, backed up at 20, hidden at 34 and due again at 35.
TEST_F(ReminderTest, ABackupRestartsTheFifteenDays) {
    EXPECT_FALSE(refresh());
    clock_.advanceMicros(20 * kDay);
    EXPECT_TRUE(refresh());
    reminder_.recordBackupTime();
    EXPECT_FALSE(refresh());
    clock_.advanceMicros(14 * kDay);
    EXPECT_FALSE(refresh());
    clock_.advanceMicros(kDay);
    EXPECT_TRUE(refresh());
}

TEST_F(ReminderTest, SignedInOrWithoutBoardsItNeverShowsNorWrites) {
    EXPECT_FALSE(refresh(true));
    EXPECT_FALSE(reminder_.shouldShow(false, false));
    // Neither call may start the count, otherwise the 15 days would run before there is anything
    // to back up.
    EXPECT_TRUE(file_.read().isEmpty());

    EXPECT_FALSE(refresh());
    clock_.advanceMicros(16 * kDay);
    EXPECT_TRUE(refresh());
    EXPECT_FALSE(refresh(true));  // signing in hides it
    EXPECT_TRUE(refresh());       // signing out brings it back
}

TEST_F(ReminderTest, InvalidDatesCountAsAbsent) {
    // Sixteen days old, so the reminder is due unless one of the invalid values is taken for a
    // date.
    const std::int64_t baseline = clock_.nowMicros() - 16 * kDay;
    // The last value has the shape of a date but names month 13 and day 40, so checking the shape
    // alone would not be enough.
    const QList<QJsonValue> invalid = {QStringLiteral("yesterday"), 12, QJsonValue::Null,
                                       QStringLiteral("2026-13-40T00:00:00Z")};
    for (const QJsonValue& value : invalid) {
        file_.write({{QStringLiteral("baseline"), formatIsoUtc(baseline)},
                     {QStringLiteral("last"), value},
                     {QStringLiteral("snooze"), value}});
        EXPECT_TRUE(refresh()) << value.toVariant().toString().toStdString();
    }
    // An invalid baseline is written anew, so the 15 days start now.
    file_.write({{QStringLiteral("baseline"), QStringLiteral("nonsense")}});
    EXPECT_FALSE(refresh());
    EXPECT_EQ(file_.read().value(u"baseline").toString(), formatIsoUtc(clock_.nowMicros()));
}

}  // namespace
}  // namespace velnor
