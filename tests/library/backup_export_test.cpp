// Export of all boards and the backup reminder, over real encrypted boards in a data folder
// of the test's own, the real keyring and an answering save dialog; the home screen offscreen.
#include "library/backup_export.h"

#include "newer_board.h"
#include "python_zip.h"

#include "base/iso_time.h"
#include "base/translation.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "library/backup_reminder.h"
#include "library/backup_reminder_banner.h"
#include "library/board_package.h"
#include "library/home_screen.h"
#include "library/library_actions.h"
#include "store/access_store.h"
#include "store/app_data_dir.h"
#include "store/board_cipher.h"
#include "store/preferences_store.h"
#include "support/fake_cloud_client.h"
#include "support/held_workers.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

using test::runSync;

// 2026-03-05 12:00 UTC: the same calendar day in every time zone from -11 to +11 hours.
constexpr std::int64_t kNoon = 1'772'712'000'000'000;
// Taken from the reminder itself, so the boundary checks below move with the interval; the banner
// texts still spell out 15 days and would have to be changed by hand.
constexpr std::int64_t kDays15 = BackupReminder::kIntervalMicros;

// The fixture works on a data folder of its own. A test saves boards, sets `answer`, builds a bare
// state or a full screen and runs the export; what the user would have seen is then read from
// `asked`, `snacks` and `busyLabels`, and what was recorded from backup.json. Boards, record and
// clock carry over when a second state or screen is made within one test.
class BackupExportTest : public ::testing::Test {
protected:
    // Runs after the members are built, so LOCALAPPDATA already points into data_ when the cached
    // folder is dropped. Without the reset a folder remembered from an earlier test could be used.
    void SetUp() override {
        resetAppDataDirCache();
        access_.loadAccessState(0);
    }
    // The order matters: loads still running are waited for, then the screen and the state go,
    // then the cipher finishes its work, and the folder cache is dropped last.
    void TearDown() override {
        // A refresh started by a change of provider may still be listing.
        for (HomeScreenState* s : {screen_ ? &screen_->state() : nullptr, state_.get()}) {
            // A test may have built a screen, a bare state, both or neither, so a null pointer
            // counts as done. A wait that runs out fails the test but lets the rest of the
            // teardown go on.
            EXPECT_TRUE(
                !s || QTest::qWaitFor([s] { return s->loadsRunning() == 0; }, test::kHangGuardMs));
        }
        screen_.reset();
        state_.reset();
        // The cipher and the temporary folder are members and are destroyed after this function,
        // so pending cipher work is finished while both still exist.
        runSync(cipher_.idle());
        resetAppDataDirCache();
    }

    HomeScreenServices services() { return {sync_, cloud_, preferences_, access_}; }
    // Adds the backup hooks alone, with the answering dialog and the manual clock. An export
    // started from the menu or the banner therefore meets the same dialog and the same time as a
    // direct call to exportAllBoards.
    HomeScreenHooks hooks() {
        HomeScreenHooks h;
        addBackupHooks(h, saveDialog(), clock_);
        return h;
    }
    // Answers in the dialog's place with `answer` and notes what it was asked.
    SaveFileDialog saveDialog() {
        // The lambda holds `this`, not the answer: `answer` is read when the dialog is asked. A
        // test can therefore choose the path long after the hooks were built, as the banner test
        // does.
        return
            [this](QWidget*, QString title, QString name) -> QCoro::Task<std::optional<QString>> {
                // Title and suggested name are joined into one string, so a single comparison
                // checks both, and the length of the list tells how often the dialog was asked.
                asked << title + u'|' + name;
                // A copy: g++ 12 moves from a member named in co_return.
                std::optional<QString> given = answer;
                co_return given;
            };
    }
    // Builds the state without a window. A second call replaces the earlier state, so references
    // to that one must not be used any more; the tests that loop over cases take a new reference
    // each time.
    HomeScreenState& makeState() {
        state_ = std::make_unique<HomeScreenState>(services(), hooks());
        state_->showSnack = [this](QString text) { snacks << text; };
        // Notes the label at each change notified while the state is busy. The same label can
        // appear several times, so a test should look at the entry it needs and not at the count.
        QObject::connect(state_.get(), &Notifier::changed, [this] {
            if (state_->busy) {
                busyLabels << state_->busyLabel;
            }
        });
        return *state_;
    }
    // Builds and shows the real screen and returns when its first load is over. With a board saved
    // beforehand that load has already written the reminder's baseline at the clock's time. A
    // second call destroys the earlier screen.
    HomeScreen& makeScreen() {
        screen_ = std::make_unique<HomeScreen>(services(), hooks(), qtTimerSource());
        screen_->state().showSnack = [this](QString text) { snacks << text; };
        screen_->resize(1100, 760);
        screen_->show();
        // Waiting keeps the event loop running, which the load needs to finish.
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return !screen_->state().loading; }, test::kHangGuardMs));
        return *screen_;
    }

    // Saves an empty board through the real encrypted store. All boards made here share one
    // modification time, so the tests can't count on an order among them. Saving an id again
    // replaces its board.
    void saveBoard(const QString& id, const QString& title) {
        BoardDocument d;
        d.id = id;
        d.title = title;
        d.modifiedAt = kNoon;
        runSync(local_.boards().saveBoard(d));
    }
    QString dataFile(const QString& name) const {
        return QDir(QDir(data_.path()).filePath(QStringLiteral("Velnor"))).filePath(name);
    }
    // Text that doesn't parse gives an empty object, and a key looked up in it reads as an empty
    // string, so a missing record shows up as a failed comparison.
    QJsonObject backupJson() const {
        return QJsonDocument::fromJson(test::readFile(dataFile(QStringLiteral("backup.json"))))
            .object();
    }
    // The client is registered before the provider becomes active, because the change of provider
    // can start a refresh at once and that refresh should find its client.
    void signIn() {
        cloud_.clients.insert(QStringLiteral("google"), std::make_shared<test::FakeCloudClient>());
        cloud_.activeProvider.setValue(QStringLiteral("google"));
    }

    // Declaration order counts from here on: the folder comes before the variable that names it,
    // the variable before the stores, and the services before the state and the screen that use
    // them. Destruction runs the other way round.
    QTemporaryDir data_;
    QTemporaryDir elsewhere_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", data_.path()};
    // The suffix keeps the keyring entries of these tests apart from those of other suites that
    // use the same test service name.
    SecureStorage secrets_{test::testSecureStorageService() + QStringLiteral("-backup-export")};
    BoardCipher cipher_{secrets_, qtTimerSource(), BoardCipher::Options{}};
    CloudService cloud_{secrets_};
    LocalLibrary local_{cipher_};
    CloudSyncService sync_{cloud_, local_};
    PreferencesStore preferences_;
    AccessStore access_;
    test::ManualClock clock_{kNoon};
    std::unique_ptr<HomeScreenState> state_;
    std::unique_ptr<HomeScreen> screen_;

    // What the save dialog returns; an empty optional stands for a cancelled dialog and is the
    // default.
    std::optional<QString> answer;
    QStringList asked;
    QStringList snacks;
    QStringList busyLabels;
};

// The noon times keep the expected date the same in nearly every time zone, since the name uses
// the local date. The first case has a zero in both the month and the day, 03 and 05.
TEST(BackupName, IsTheLocalDateInEightDigits) {
    EXPECT_EQ(suggestedBackupName(kNoon), QStringLiteral("Velnor_backup_20260305.zip"));
    // 2026-11-09: month and day below 10 keep their zero.
    EXPECT_EQ(suggestedBackupName(1'794'225'600'000'000),
              QStringLiteral("Velnor_backup_20261109.zip"));
}

// Checks a full success: the older file gives way to a readable archive, the time of the backup is
// recorded beside the earlier entries, and titles that differ only in case get separate names.
TEST_F(BackupExportTest, AnOlderBackupAtTheChosenPathIsReplacedAndOnlyThenRecorded) {
    saveBoard(QStringLiteral("b1"), QStringLiteral("ملاحظات"));
    saveBoard(QStringLiteral("b2"), QStringLiteral("Notes"));
    saveBoard(QStringLiteral("b3"), QStringLiteral("notes"));
    const QString path = elsewhere_.filePath(QStringLiteral("backup.zip"));
    test::writeFile(path, "an older archive");
    // Both dates are there to survive: recording the backup has to add "last" and keep the other
    // keys as they were.
    test::writeFile(
        dataFile(QStringLiteral("backup.json")),
        R"({"baseline":"2026-01-01T00:00:00.000Z","snooze":"2026-01-02T00:00:00.000Z"})");
    answer = path;
    HomeScreenState& s = makeState();
    // Set by hand, since no refresh has run here; otherwise the check that the export hides the
    // reminder would pass without proving anything.
    s.backupReminderVisible = true;

    runSync(exportAllBoards(s, saveDialog(), clock_));

    // value(0) gives an empty string when nothing was noted, so an export that never became busy
    // fails the comparison instead of reading past the list.
    EXPECT_EQ(busyLabels.value(0), QStringLiteral("جارٍ التصدير"));
    EXPECT_EQ(asked, QStringList{QStringLiteral("تصدير كل السبورات|Velnor_backup_20260305.zip")});
    EXPECT_EQ(snacks, QStringList{QStringLiteral("تم تصدير كل السبورات")});
    EXPECT_FALSE(s.backupReminderVisible);
    const QJsonObject record = backupJson();
    // The clock stands still during the export, so the recorded time can be compared exactly.
    EXPECT_EQ(record.value(u"last").toString(), formatIsoUtc(kNoon));
    EXPECT_EQ(record.value(u"baseline").toString(), QStringLiteral("2026-01-01T00:00:00.000Z"));
    EXPECT_EQ(record.value(u"snooze").toString(), QStringLiteral("2026-01-02T00:00:00.000Z"));

    // The archive is read by Python, independently of the program's own ZIP code, so a mistake
    // shared by its writer and reader would still show.
    const test::PythonReading reading = test::readWithPython(test::readFile(path));
    ASSERT_TRUE(reading.opened);
    EXPECT_TRUE(reading.testzipClean);
    QMap<QString, QString> titleOf;  // entry name -> id|title read back
    for (const QJsonValue& value : reading.entries) {
        const QJsonObject entry = value.toObject();
        const QByteArray bytes = QByteArray::fromBase64(entry.value(u"data").toString().toLatin1());
        // Each entry must also open as a package, not merely be present in the archive under the
        // right name.
        const BoardDocument board = runSync(readBoardPackage(local_.assets(), bytes));
        titleOf.insert(entry.value(u"name").toString(), board.id + u'|' + board.title);
    }
    // "notes" and "Notes" would be one file where names ignore case.
    const QStringList names = titleOf.keys();
    // The map keeps one value for a name, so a count of three also proves that the three entry
    // names differ.
    EXPECT_EQ(names.size(), 3);
    EXPECT_EQ(titleOf.value(QStringLiteral("ملاحظات.velnor")), QStringLiteral("b1|ملاحظات"));
    // Which of the two boards gets the plain name depends on the order of the listing, and their
    // equal times leave that open. Either spelling is accepted, as long as the other one carries
    // the (2).
    EXPECT_TRUE(names.contains(QStringLiteral("Notes.velnor")) ||
                names.contains(QStringLiteral("notes.velnor")));
    EXPECT_TRUE(names.contains(QStringLiteral("Notes (2).velnor")) ||
                names.contains(QStringLiteral("notes (2).velnor")));
}

// Three ways to end without a backup. Each must leave the record, an existing file and the visible
// reminder exactly as they were, and must leave the state no longer busy.
TEST_F(BackupExportTest, NoBoardsCancelAndFailedWritesRecordNothing) {
    const QByteArray record = R"({"baseline":"2026-01-01T00:00:00.000Z"})";
    struct Case {
        const char* name;
        bool boards;
        std::optional<QString> answer;
        QStringList asked;
        QStringList snacks;
    };
    // The parent folder does not exist, which makes the write fail without any need for file
    // permissions.
    const QString unwritable = elsewhere_.filePath(QStringLiteral("no such folder/backup.zip"));
    const QString existing = elsewhere_.filePath(QStringLiteral("kept.zip"));
    const QString dialog = QStringLiteral("تصدير كل السبورات|Velnor_backup_20260305.zip");
    // The case without boards has to stay first, because a board saved by a later case remains in
    // the data folder. It still gets a usable path, so an export that wrongly went on would
    // overwrite "kept.zip" and be noticed.
    const Case cases[] = {
        {"no boards: only the snack",
         false,
         existing,
         {},
         {QStringLiteral("لا توجد سبورات للتصدير")}},
        {"cancelled: nothing said", true, std::nullopt, {dialog}, {}},
        {"the write fails", true, unwritable, {dialog}, {QStringLiteral("تعذر حفظ الملف")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.boards) {
            saveBoard(QStringLiteral("b1"), QStringLiteral("Notes"));
        }
        // Written anew for each case, so a change made by one case cannot hide in the next one's
        // comparison.
        test::writeFile(dataFile(QStringLiteral("backup.json")), record);
        test::writeFile(existing, "kept");
        answer = c.answer;
        asked.clear();
        snacks.clear();
        HomeScreenState& s = makeState();
        s.backupReminderVisible = true;

        runSync(exportAllBoards(s, saveDialog(), clock_));

        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(snacks, c.snacks);
        // Compared as bytes: even rewriting the same dates in another layout would count as a
        // change.
        EXPECT_EQ(test::readFile(dataFile(QStringLiteral("backup.json"))), record);
        EXPECT_EQ(test::readFile(existing), "kept");
        EXPECT_FALSE(QFileInfo::exists(unwritable));
        EXPECT_TRUE(s.backupReminderVisible);
        EXPECT_FALSE(s.busy);
    }
}

// The board list and the board files are read at different moments. This test removes a file
// between the two and expects no partial backup, no dialog and no record.
TEST_F(BackupExportTest, ABoardDeletedAfterTheListingFailsTheWholeExport) {
    saveBoard(QStringLiteral("b1"), QStringLiteral("One"));
    saveBoard(QStringLiteral("b2"), QStringLiteral("Two"));
    answer = elsewhere_.filePath(QStringLiteral("b.zip"));
    HomeScreenState& s = makeState();
    // Declared outside the block, because the export has to outlive the held workers and is
    // completed after them.
    QCoro::Task<> exporting;
    QSemaphore deleted;
    {
        // The listing waits in the pool's queue; the deletion is queued right behind it and
        // done before this thread takes the listing's result.
        test::HeldWorkers workers;
        // A QCoro task starts running when it is called, so the listing is already in the pool's
        // queue when this line returns.
        exporting = exportAllBoards(s, saveDialog(), clock_);
        QThreadPool::globalInstance()->start([&deleted, file = dataFile("b2.whiteboard.json")] {
            QFile::remove(file);
            deleted.release();
        });
        // One worker is let go, so it takes the listing first and the deletion second. With two of
        // them the file could vanish before the listing had seen it.
        workers.release(1);
        // Blocks without running the event loop, so the export can't continue on this thread until
        // the file is gone.
        deleted.acquire();
    }
    runSync(std::move(exporting));
    EXPECT_EQ(snacks, QStringList{QStringLiteral("السبورة غير موجودة على الجهاز")});
    // The boards are packaged before the dialog is opened, so a missing board ends the export
    // before the user has chosen a path.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(*answer));
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("backup.json"))));
}

// The action goes through the menu's own path. Once the guest has used up the allowed boards, the
// same action must do nothing.
TEST_F(BackupExportTest, TheMoreMenuRunsTheExportExceptForAViewOnlyGuest) {
    saveBoard(QStringLiteral("b1"), QStringLiteral("Notes"));
    answer = elsewhere_.filePath(QStringLiteral("b.zip"));
    HomeScreenState& s = makeState();
    ASSERT_TRUE(s.moreActionBuilt(QStringLiteral("exportAll")));
    runSync(s.onHomeMoreMenuAction(QStringLiteral("exportAll")));
    EXPECT_EQ(snacks, QStringList{QStringLiteral("تم تصدير كل السبورات")});
    // An archive without entries is just its 22-byte end record, so a larger file holds at least
    // something.
    EXPECT_GT(test::readFile(*answer).size(), 22);

    // Nobody is signed in here, so reaching the limit of guest boards turns the state to view
    // only.
    while (access_.guestBoardsUsed() < HomeScreenState::guestBoardLimit) {
        access_.recordGuestBoard();
    }
    ASSERT_TRUE(s.isGuestViewOnly());
    runSync(s.onHomeMoreMenuAction(QStringLiteral("exportAll")));
    // The one question is from the first export; the second call returned without opening the
    // dialog.
    EXPECT_EQ(asked.size(), 1);
}

// Walks one screen through the reminder's dates on a clock that is set by hand. Each step builds
// on the record the earlier steps left in backup.json, so the order of the steps can't be changed
// freely.
TEST_F(BackupExportTest, TheBannerFollowsTheFifteenDaysTheSnoozeAndTheExports) {
    saveBoard(QStringLiteral("b1"), QStringLiteral("Notes"));
    HomeScreen& home = makeScreen();
    HomeScreenState& s = home.state();
    BackupReminderBanner* banner = home.backupBanner();
    ASSERT_TRUE(banner);
    // Sets the clock, runs a whole refresh and returns what the widget shows. isVisible() also
    // depends on the parent windows being shown, which makeScreen has done.
    const auto refreshAt = [&](std::int64_t micros) {
        clock_.setMicros(micros);
        runSync(s.refreshBoardLibrary());
        return banner->isVisible();
    };

    // The first refresh (the screen's own) set the baseline and shows nothing.
    EXPECT_EQ(backupJson().value(u"baseline").toString(), formatIsoUtc(kNoon));
    EXPECT_FALSE(banner->isVisible());
    // The lower edge is inclusive: one microsecond before 15 full days the banner stays hidden,
    // and at exactly 15 days it appears.
    EXPECT_FALSE(refreshAt(kNoon + kDays15 - 1));
    EXPECT_TRUE(refreshAt(kNoon + kDays15));
    // No provider in this build: no cloud account to link.
    EXPECT_EQ(banner->text()->text(),
              QStringLiteral("لم تحفظ نسخة احتياطية من سبوراتك منذ أكثر من 15 يوماً. صدّر كل "
                             "سبوراتك في ملف واحد."));
    EXPECT_EQ(banner->exportButton()->text(), QStringLiteral("تصدير الكل"));

    // "Later": hidden at once, back only after another 15 days.
    const std::int64_t pressed = kNoon + kDays15 + 5;
    clock_.setMicros(pressed);
    EXPECT_EQ(banner->laterButton()->text(), QStringLiteral("لاحقاً"));
    QTest::mouseClick(banner->laterButton(), Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());
    // The record holds the end of the snooze, not the moment of the click.
    EXPECT_EQ(backupJson().value(u"snooze").toString(), formatIsoUtc(pressed + kDays15));
    // Unlike the first 15 days, this edge is exclusive: at the recorded time the banner is still
    // hidden, one microsecond later it is back.
    EXPECT_FALSE(refreshAt(pressed + kDays15));
    EXPECT_TRUE(refreshAt(pressed + kDays15 + 1));

    // "Export all" saves, hides the banner and starts the 15 days again.
    const std::int64_t exported = pressed + kDays15 + 10;
    clock_.setMicros(exported);
    answer = elsewhere_.filePath(QStringLiteral("b.zip"));
    QTest::mouseClick(banner->exportButton(), Qt::LeftButton);
    // The click only starts the export, so its closing message serves as the sign that it has
    // finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snacks.isEmpty(); }, test::kHangGuardMs));
    EXPECT_EQ(snacks, QStringList{QStringLiteral("تم تصدير كل السبورات")});
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(backupJson().value(u"last").toString(), formatIsoUtc(exported));
    // The count now runs from "last". The snooze ended before this export, so it plays no part in
    // these two checks.
    EXPECT_FALSE(refreshAt(exported + kDays15 - 1));
    EXPECT_TRUE(refreshAt(exported + kDays15));

    // Signed in it never shows; signed out it comes back when the dates call for it.
    signIn();
    EXPECT_FALSE(refreshAt(exported + kDays15 + 1));
    // Signing out first and removing the client afterwards means there is no moment with an active
    // provider that has no client.
    cloud_.activeProvider.setValue(std::nullopt);
    cloud_.clients.clear();
    EXPECT_TRUE(refreshAt(exported + kDays15 + 2));

    // A view-only guest has no export, so no banner either.
    while (access_.guestBoardsUsed() < HomeScreenState::guestBoardLimit) {
        access_.recordGuestBoard();
    }
    EXPECT_FALSE(refreshAt(exported + kDays15 + 3));
    // The state still holds that a reminder is due; the banner combines this with the guest's
    // rights before it shows itself.
    EXPECT_TRUE(s.backupReminderVisible);
}

// The wording depends on whether a provider exists, not on a login: a client is registered here
// while nobody is signed in.
TEST_F(BackupExportTest, TheBannerSuggestsACloudAccountOnlyWhereOneCanBeLinked) {
    saveBoard(QStringLiteral("b1"), QStringLiteral("Notes"));
    cloud_.clients.insert(QStringLiteral("google"), std::make_shared<test::FakeCloudClient>());
    HomeScreen& home = makeScreen();
    clock_.setMicros(kNoon + kDays15);
    runSync(home.state().refreshBoardLibrary());
    ASSERT_TRUE(home.backupBanner()->isVisible());
    EXPECT_EQ(home.backupBanner()->text()->text(),
              QStringLiteral("لم تحفظ نسخة احتياطية من سبوراتك منذ أكثر من 15 يوماً. صدّر كل "
                             "سبوراتك في ملف واحد، أو اربط حساباً سحابياً."));
    // No refresh follows the change of language, so the banner has to replace its text by itself.
    uiLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(home.backupBanner()->text()->text(),
              QStringLiteral("You have not backed up your boards for more than 15 days. Export all "
                             "your boards into one file, or link a cloud account."));
    cloud_.clients.clear();
    // This destroys the first screen, so `home` must not be used below. The new screen finds the
    // old baseline and a clock already 15 days on, so its reminder is due from the start.
    HomeScreen& deviceOnly = makeScreen();
    runSync(deviceOnly.state().refreshBoardLibrary());
    ASSERT_TRUE(deviceOnly.backupBanner()->isVisible());
    EXPECT_EQ(deviceOnly.backupBanner()->text()->text(),
              QStringLiteral("You have not backed up your boards for more than 15 days. Export all "
                             "your boards into one file."));
    // The language is shared by the whole process, and the other tests compare Arabic texts.
    uiLanguage().setValue(QStringLiteral("ar"));
}

// One board with a PDF past what a package carries (67,500,001 bytes are 90,000,004 base64
// characters) costs only itself: the others are saved, it is named, and no backup of
// everything is recorded.
TEST_F(BackupExportTest, ABoardTooLargeToPackageIsLeftOutNamedAndNotCountedAsBackedUp) {
    saveBoard(QStringLiteral("b1"), QStringLiteral("Notes"));
    saveBoard(QStringLiteral("b3"), QStringLiteral("Physics"));
    // The file is written once, and the boards "b2" and "b4" both refer to it.
    runSync(local_.assets().writeAsset(QStringLiteral("pdf_1.pdf"), QByteArray(67'500'001, 'x')));
    BoardDocument big;
    big.id = QStringLiteral("b2");
    big.title = QStringLiteral("Atlas");
    big.modifiedAt = kNoon;
    // The reference to pdf_1.pdf is what makes this board too large. The picture page_1.png is not
    // written anywhere in the test.
    big.elements = {std::make_shared<ImageElement>(
        QStringLiteral("p1"), 0, 0, 300, 400, QStringLiteral("page_1.png"), QStringLiteral("a"), 30,
        40, false, 0, QStringLiteral("pdf_1.pdf"), 0, std::nullopt)};
    runSync(local_.boards().saveBoard(big));
    const QByteArray record = R"({"baseline":"2026-01-01T00:00:00.000Z"})";
    test::writeFile(dataFile(QStringLiteral("backup.json")), record);
    const QString path = elsewhere_.filePath(QStringLiteral("backup.zip"));
    answer = path;
    HomeScreenState& s = makeState();
    s.backupReminderVisible = true;

    runSync(exportAllBoards(s, saveDialog(), clock_));
    EXPECT_EQ(asked, QStringList{QStringLiteral("تصدير كل السبورات|Velnor_backup_20260305.zip")});
    // The message counts the boards saved against all boards, here 2 of 3, and quotes the title of
    // the one left out.
    EXPECT_EQ(snacks, QStringList{QStringLiteral("تم تصدير 2 من 3 سبورات. لم تُضمَّن لأنها أكبر "
                                                 "من أن تُجهَّز في ملف واحد: «Atlas»")});
    const test::PythonReading reading = test::readWithPython(test::readFile(path));
    ASSERT_TRUE(reading.opened);
    EXPECT_TRUE(reading.testzipClean);
    QStringList names;
    for (const QJsonValue& value : reading.entries) {
        names << value.toObject().value(u"name").toString();
    }
    // Sorted because the order of the entries in the archive is not part of what is checked.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Notes.velnor", "Physics.velnor"}));
    EXPECT_EQ(test::readFile(dataFile(QStringLiteral("backup.json"))), record);
    EXPECT_TRUE(s.backupReminderVisible);

    // The English text, and the two names of two boards left out.
    big.id = QStringLiteral("b4");
    big.title = QStringLiteral("Atlas 2");
    runSync(local_.boards().saveBoard(big));
    snacks.clear();
    uiLanguage().setValue(QStringLiteral("en"));
    runSync(exportAllBoards(s, saveDialog(), clock_));
    // Set back before the checks, so a failed ASSERT below can't leave English behind for later
    // tests.
    uiLanguage().setValue(QStringLiteral("ar"));
    const QString twoLeftOut = QStringLiteral(
        "Exported 2 of 4 boards. Left out as too large to package in one file: «Atlas», "
        "«Atlas 2»");
    // Both large boards have the same modification time, so either may be named first.
    const QString twoLeftOutSwapped = QStringLiteral(
        "Exported 2 of 4 boards. Left out as too large to package in one file: «Atlas 2», "
        "«Atlas»");
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_TRUE(snacks[0] == twoLeftOut || snacks[0] == twoLeftOutSwapped)
        << snacks[0].toStdString();
    EXPECT_EQ(test::readFile(dataFile(QStringLiteral("backup.json"))), record);

    // Exported alone, the board says it is too large, with its name, and nothing is asked.
    asked.clear();
    snacks.clear();
    // The entry is filled in by hand with the id, the title and the device flag, without a
    // listing.
    BoardLibraryEntry entry;
    entry.id = QStringLiteral("b2");
    entry.title = QStringLiteral("Atlas");
    entry.onDevice = true;
    runSync(exportBoardFile(s, entry, saveDialog()));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(snacks, QStringList{QStringLiteral("السبورة «Atlas» أكبر من أن تُجهَّز في ملف واحد")});

    // When no board can be packaged nothing is offered.
    for (const char* id : {"b1", "b3", "b4"}) {
        ASSERT_TRUE(QFile::remove(dataFile(QString::fromLatin1(id) + ".whiteboard.json")));
    }
    asked.clear();
    snacks.clear();
    runSync(exportAllBoards(s, saveDialog(), clock_));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(snacks, QStringList{QStringLiteral("لم تُصدَّر أي سبورة، فكلها أكبر من أن تُجهَّز في "
                                                 "ملف واحد: «Atlas»")});
    EXPECT_EQ(test::readFile(dataFile(QStringLiteral("backup.json"))), record);
}

// A later version's board is backed up and exported whole, as its file holds it, so the
// export that says it worked did keep everything.
TEST_F(BackupExportTest, ABoardOfANewerVersionIsExportedAsItsStoredText) {
    saveBoard(QStringLiteral("b1"), QStringLiteral("Notes"));
    const test::StoredNewerBoard stored =
        test::storeNewerBoard(local_, cipher_, QStringLiteral("b2"), QStringLiteral("أحدث"));
    answer = elsewhere_.filePath(QStringLiteral("backup.zip"));
    HomeScreenState& s = makeState();

    runSync(exportAllBoards(s, saveDialog(), clock_));
    EXPECT_EQ(snacks, QStringList{QStringLiteral("تم تصدير كل السبورات")});
    EXPECT_TRUE(backupJson().contains(u"last"));
    const test::PythonReading reading = test::readWithPython(test::readFile(*answer));
    ASSERT_TRUE(reading.testzipClean);
    QMap<QString, QByteArray> entries;
    for (const QJsonValue& value : reading.entries) {
        const QJsonObject entry = value.toObject();
        entries.insert(entry.value(u"name").toString(),
                       QByteArray::fromBase64(entry.value(u"data").toString().toLatin1()));
    }
    // The map's keys come sorted by character code, which puts the Latin name before the Arabic
    // one.
    EXPECT_EQ(entries.keys(), (QStringList{"Notes.velnor", "أحدث.velnor"}));
    test::expectCarriesStoredText(entries.value(QStringLiteral("أحدث.velnor")), stored.text);

    snacks.clear();
    answer = elsewhere_.filePath(QStringLiteral("board.velnor"));
    BoardLibraryEntry entry;
    entry.id = QStringLiteral("b2");
    entry.title = QStringLiteral("أحدث");
    entry.onDevice = true;
    runSync(exportBoardFile(s, entry, saveDialog()));
    EXPECT_EQ(snacks, QStringList{QStringLiteral("تم تصدير السبورة")});
    test::expectCarriesStoredText(test::readFile(*answer), stored.text);
    // Exporting only reads: the encrypted file still holds the same bytes, so the board was not
    // saved again in the form this version knows.
    EXPECT_EQ(test::readFile(local_.boards().boardFile(QStringLiteral("b2"))), stored.sealed);
}

// Damaged dates must neither hide a reminder that is due nor stop the refresh. The board saved
// first stays for all cases, since the reminder needs one.
TEST_F(BackupExportTest, AnInvalidRecordedTimeCountsAsAbsent) {
    saveBoard(QStringLiteral("b1"), QStringLiteral("Notes"));
    struct Case {
        const char* name;
        const char* file;
        bool shown;
    };
    // The clock stands at 5 March, noon. A baseline of 1 February is 32.5 days old and calls for
    // the banner; a valid "last" of 1 March is 4.5 days old and keeps it hidden. In the damaged
    // file no baseline can be read, so the count starts now.
    const Case cases[] = {
        {"invalid last: the baseline counts",
         R"({"baseline":"2026-02-01T00:00:00.000Z","last":"yesterday"})", true},
        {"last not a text", R"({"baseline":"2026-02-01T00:00:00.000Z","last":5})", true},
        {"valid last within the days",
         R"({"baseline":"2026-02-01T00:00:00.000Z","last":"2026-03-01T00:00:00.000Z"})", false},
        {"invalid snooze", R"({"baseline":"2026-02-01T00:00:00.000Z","snooze":"soon"})", true},
        {"damaged file: a new baseline", "{", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(dataFile(QStringLiteral("backup.json")), c.file);
        HomeScreenState& s = makeState();
        runSync(s.refreshBoardLibrary());
        EXPECT_EQ(s.backupReminderVisible, c.shown);
    }
    // A library without a board on this device writes nothing.
    QFile::remove(dataFile(QStringLiteral("backup.json")));
    for (const QString& name : QDir(QFileInfo(dataFile(QStringLiteral("x"))).path())
                                   .entryList({QStringLiteral("*.whiteboard.json")})) {
        QFile::remove(dataFile(name));
    }
    // A new state over the emptied folder, so nothing is left over from the listings of the cases
    // above.
    HomeScreenState& s = makeState();
    runSync(s.refreshBoardLibrary());
    EXPECT_FALSE(s.backupReminderVisible);
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("backup.json"))));
}

}  // namespace
}  // namespace velnor
