/*
 * Loads, changes and reloads two settings stores against real JSON files, and checks how colour
 * lists are parsed. The fixture points LOCALAPPDATA at a temporary folder; a test typically writes
 * a file there, loads a store, acts on it and reads the JSON back from disk. The data folder
 * lookup is cached and the guest choice is a flag outside the stores, so both are reset between
 * tests, or one test would see another's state.
 */
#include "store/access_store.h"
#include "store/app_data_dir.h"
#include "store/preferences_store.h"

#include "support/test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::readFile;
using test::writeFile;

class SettingsStoresTest : public ::testing::Test {
protected:
    // The members are built before SetUp runs, so the variable already names this test's folder
    // when the cache is dropped.
    void SetUp() override { resetAppDataDirCache(); }
    void TearDown() override {
        resetAppDataDirCache();
        setGuestChosenThisRun(false);
    }
    // Built by hand rather than through appDataDir(), so that asking for a path does not start the
    // lookup.
    QString file(const char* name) const {
        return tmp_.path() + QStringLiteral("/Velnor/") + QLatin1String(name);
    }
    QJsonObject json(const char* name) const {
        return QJsonDocument::fromJson(readFile(file(name))).object();
    }

    // Must stay above localAppData_, whose initialiser reads its path.
    QTemporaryDir tmp_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", tmp_.path()};
};

TEST_F(SettingsStoresTest, AFirstLoadCountsTheBoardsOnDiskAsGuestBoards) {
    AccessStore access;
    int notifications = 0;
    QObject::connect(&access, &Notifier::changed, [&] { ++notifications; });
    // With no file, the 3 becomes the guest count and is written at once, under both the old key
    // and the empty owner name.
    access.loadAccessState(3);
    EXPECT_TRUE(access.loaded());
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(access.acceptedVersion(), 0);
    EXPECT_EQ(access.guestBoardsUsed(), 3);
    EXPECT_EQ(
        json("access.json"),
        QJsonDocument::fromJson(R"({"acceptedVersion":0,"guestBoards":3,"guestByOwner":{"":3}})")
            .object());
}

TEST_F(SettingsStoresTest, StoredValuesAreReadAsTheFileHasThem) {
    struct Case {
        const char* name;
        QByteArray file;
        int accepted;
        int guests;
        bool rewritten;
    };
    // The load below passes 9, so a 9 here means the file gave no usable count. Those rows, and
    // the one with just the old key, are rewritten; a bad version alone reads as 0 and leaves the
    // file as it was.
    const Case cases[] = {
        {"owner count wins over the old key", R"({"guestByOwner":{"":4},"guestBoards":1})", 0, 4,
         false},
        {"old key only", R"({"guestBoards":2})", 0, 2, true},
        {"fraction cut toward zero", R"({"acceptedVersion":7.9,"guestByOwner":{"":1}})", 7, 1,
         false},
        {"version as text", R"({"acceptedVersion":"7","guestByOwner":{"":1}})", 0, 1, false},
        {"version out of range", R"({"acceptedVersion":1e300,"guestByOwner":{"":1}})", 0, 1, false},
        {"wrong types fall back", R"({"guestByOwner":[1],"guestBoards":"x"})", 0, 9, true},
        {"damaged file", R"({"acceptedVersion":)", 0, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file("access.json"), c.file);
        AccessStore access;
        access.loadAccessState(9);
        EXPECT_EQ(access.acceptedVersion(), c.accepted);
        EXPECT_EQ(access.guestBoardsUsed(), c.guests);
        EXPECT_EQ(readFile(file("access.json")) != c.file, c.rewritten);
    }
}

TEST_F(SettingsStoresTest, SavesKeepOtherKeysAndOtherOwners) {
    writeFile(file("access.json"), R"({"guestByOwner":{"":1,"someone":2},"future":true})");
    AccessStore access;
    access.loadAccessState(0);
    access.recordGuestBoard();
    access.acceptPolicy();
    const QJsonObject stored = json("access.json");
    EXPECT_EQ(stored.value(u"future"_qs), true);
    EXPECT_EQ(stored.value(u"acceptedVersion"_qs), 7);
    // The empty owner's 1 plus the new board; the 2 boards of "someone" are not added in.
    EXPECT_EQ(stored.value(u"guestBoards"_qs), 2);
    EXPECT_EQ(stored.value(u"guestByOwner"_qs).toObject(),
              QJsonDocument::fromJson(R"({"":2,"someone":2})").object());
}

TEST_F(SettingsStoresTest, GuestLimitsAndTheRunOnlyGuestChoice) {
    writeFile(file("access.json"), R"({"guestByOwner":{"":5}})");
    AccessStore access;
    access.loadAccessState(0);
    EXPECT_EQ(access.guestBoardsLeft(), 0);
    EXPECT_FALSE(access.hasFullAccess(false));
    EXPECT_TRUE(access.isGuestLimited(false));
    EXPECT_TRUE(access.hasFullAccess(true));
    EXPECT_FALSE(access.isGuestLimited(true));

    // Connected after the load, so the load's own signal is not counted.
    int notifications = 0;
    QObject::connect(&access, &Notifier::changed, [&] { ++notifications; });
    access.continueAsGuest();
    EXPECT_TRUE(guestChosenThisRun());
    EXPECT_EQ(notifications, 1);
    // After disposal a notification no longer reaches listeners, so the count stays at 1.
    access.disposeAccessStore();
    access.notifyAccessStore();
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(json("access.json").contains(u"guestChosen"_qs));  // never stored
}

TEST(ParseColorList, CutsTowardZeroAndSkipsWhatIsNoColour) {
    const QJsonArray mixed{1,
                           2.9,
                           -3.7,
                           QStringLiteral("x"),
                           QJsonValue(),
                           4294967295.0,
                           4294967296.0,
                           qint64(0xFF1976D2)};
    // 2.9 becomes 2, and -3.7 becomes -3, which wraps to 0xFFFFFFFD in 32 bits. 4294967295 is the
    // largest value kept; one more is dropped along with the text and the null, not wrapped to 0.
    EXPECT_EQ(parseColorList(mixed), (QList<Argb>{1, 2, 0xFFFFFFFD, 4294967295u, 0xFF1976D2}));
    EXPECT_TRUE(parseColorList(QJsonValue(QStringLiteral("[1]"))).isEmpty());
    EXPECT_TRUE(parseColorList(QJsonValue(5)).isEmpty());
    EXPECT_TRUE(parseColorList(QJsonValue(QJsonObject())).isEmpty());
    EXPECT_TRUE(parseColorList(QJsonValue()).isEmpty());
}

TEST_F(SettingsStoresTest, RecentColoursStayUniqueNewestFirstAndAtMostSixteen) {
    writeFile(file("preferences.json"),
              R"({"recentColors":[10,20,30],"savedColors":[5,"bad",6],"other":1})");
    PreferencesStore preferences;
    preferences.loadPreferences();
    EXPECT_EQ(preferences.savedColors(), (QList<Argb>{5, 6}));

    // 30 is already listed, so it moves to the front instead of appearing twice.
    preferences.pushRecentColor(30);
    EXPECT_EQ(preferences.recentColors(), (QList<Argb>{30, 10, 20}));
    // Twenty new colours overflow the limit of 16, leaving 119 down to 104.
    for (Argb c = 100; c < 120; ++c) {
        preferences.pushRecentColor(c);
    }
    EXPECT_EQ(preferences.recentColors().size(), 16);
    EXPECT_EQ(preferences.recentColors().first(), 119u);

    // 6 is already saved and keeps its place, 7 goes to the end, and removing 5 leaves 6, 7.
    preferences.saveColorToLibrary(6);
    preferences.saveColorToLibrary(7);
    preferences.removeSavedColor(5);
    EXPECT_EQ(preferences.savedColors(), (QList<Argb>{6, 7}));

    // A second store sees what reached the disk, so this shows that the changes above were saved
    // without a separate call.
    PreferencesStore reloaded;
    reloaded.loadPreferences();
    EXPECT_EQ(reloaded.recentColors(), preferences.recentColors());
    EXPECT_EQ(reloaded.savedColors(), (QList<Argb>{6, 7}));
    EXPECT_EQ(json("preferences.json").value(u"other"_qs), 1);
}

TEST_F(SettingsStoresTest, TheSeventeenthDistinctRecentColourDropsTheOldest) {
    PreferencesStore preferences;
    preferences.loadPreferences();
    for (Argb c = 1; c <= 16; ++c) {
        preferences.pushRecentColor(c);
    }
    ASSERT_EQ(preferences.recentColors().size(), 16);
    EXPECT_EQ(preferences.recentColors().last(), 1u);
    preferences.pushRecentColor(17);
    QList<Argb> expected;
    for (Argb c = 17; c >= 2; --c) {
        expected.append(c);
    }
    EXPECT_EQ(preferences.recentColors(), expected) << "1, the oldest, is gone";
    EXPECT_EQ(parseColorList(json("preferences.json").value(u"recentColors"_qs)), expected);
}

}  // namespace
}  // namespace velnor
