/*
 * Runs PanelLayoutStore against a real layout.json in a temporary folder reached through
 * LOCALAPPDATA. Tests put JSON on disk, load it into a fresh store and check the getters, or call
 * setters and parse what landed in the file. Loading takes effect once per store, so a test that
 * needs the file read again builds another store. Setters change memory first, then notify, then
 * save, and a save leaves keys the store does not own as they were.
 */
#include "store/panel_layout_store.h"
#include "store/app_data_dir.h"

#include "support/test_env.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace velnor {
namespace {

using test::readFile;
using test::writeFile;

using Spots = QMap<QString, QPointF>;

class PanelLayoutStoreTest : public ::testing::Test {
protected:
    void SetUp() override { resetAppDataDirCache(); }
    void TearDown() override { resetAppDataDirCache(); }

    // Spells out the file that layoutFile() reaches through the data folder lookup. The two must
    // name the same file, or the tests would write one and load another.
    QString path() const { return tmp_.path() + QStringLiteral("/Velnor/layout.json"); }
    // Text that does not parse to an object gives an empty object here, so a broken save shows up
    // as a failed comparison.
    QJsonObject stored() const { return QJsonDocument::fromJson(readFile(path())).object(); }
    static QJsonObject json(const char* text) {
        return QJsonDocument::fromJson(QByteArray(text)).object();
    }
    static JsonSettingsFile layoutFile() {
        return JsonSettingsFile(QString::fromUtf16(productFolderName),
                                QStringLiteral("layout.json"));
    }

    // Must come before localAppData_, which takes its path while the members are being built. Both
    // exist before SetUp clears the cached folder, so the next lookup sees the override.
    QTemporaryDir tmp_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", tmp_.path()};
};

TEST_F(PanelLayoutStoreTest, AMissingOrDamagedFileGivesTheDefaults) {
    // No file, an empty one, an object cut off after its first pair, and two valid documents that
    // are not objects. The cut-off text holds "right":false, yet right() must stay true: nothing
    // is taken from a partial parse.
    const std::optional<QByteArray> files[] = {std::nullopt, QByteArray(""),
                                               QByteArray(R"({"right":false,)"),
                                               QByteArray("[false]"), QByteArray("\"text\"")};
    for (const auto& file : files) {
        SCOPED_TRACE(file ? file->constData() : "no file");
        QFile::remove(path());
        if (file) {
            writeFile(path(), *file);
        }
        PanelLayoutStore store(layoutFile());
        int notifications = 0;
        QObject::connect(&store, &Notifier::changed, [&] { ++notifications; });
        store.loadPanelLayout();
        EXPECT_TRUE(store.loaded());
        // Listeners are told once even when the file gave nothing, so they can react to the load
        // having finished.
        EXPECT_EQ(notifications, 1);
        EXPECT_TRUE(store.right());
        EXPECT_FALSE(store.locked());
        EXPECT_EQ(store.quick(), QStringList({"pan", "pen", "brush"}));
        EXPECT_EQ(store.timeline(), std::nullopt);
        EXPECT_TRUE(store.spots().isEmpty());
    }
}

TEST_F(PanelLayoutStoreTest, EachKeyIsReadByItsOwnRule) {
    // The member defaults are the store's own defaults, so a case names just the values its file
    // should change; one that gives only a name and a file expects the input to be ignored.
    struct Case {
        const char* name;
        const char* file;
        bool right = true;
        bool locked = false;
        QStringList quick = PanelLayoutStore::defaultQuickTools();
        std::optional<bool> timeline = std::nullopt;
        Spots spots = {};
    };
    // Booleans must be real JSON booleans: "false", 0 and null leave right at true. The quick list
    // needs exactly three entries, each turned into text, so [7,true,1.5] becomes "7", "true",
    // "1.5", while two or four entries keep the default. Spots are judged one by one:
    // "top":[0.3,0.4] is kept, but a text coordinate, one or three numbers, an object or null
    // drops that entry alone.
    const Case cases[] = {
        {.name = "right false", .file = R"({"right":false})", .right = false},
        {.name = "right as text stays true", .file = R"({"right":"false"})"},
        {.name = "right zero stays true", .file = R"({"right":0})"},
        {.name = "right null stays true", .file = R"({"right":null})"},
        {.name = "locked true", .file = R"({"locked":true})", .locked = true},
        {.name = "locked as text stays false", .file = R"({"locked":"true"})"},
        {.name = "locked one stays false", .file = R"({"locked":1})"},
        {.name = "three quick tools",
         .file = R"({"quick":["eraser","pen","lasso"]})",
         .quick = {"eraser", "pen", "lasso"}},
        {.name = "quick elements taken as text",
         .file = R"({"quick":[7,true,1.5]})",
         .quick = {"7", "true", "1.5"}},
        {.name = "quick null and object as text",
         .file = R"({"quick":[null,{"a":1},[2]]})",
         .quick = {"null", R"({"a":1})", "[2]"}},
        {.name = "two quick tools keep the default", .file = R"({"quick":["a","b"]})"},
        {.name = "four quick tools keep the default", .file = R"({"quick":["a","b","c","d"]})"},
        {.name = "quick as text keeps the default", .file = R"({"quick":"a,b,c"})"},
        {.name = "timeline true", .file = R"({"timeline":true})", .timeline = true},
        {.name = "timeline false", .file = R"({"timeline":false})", .timeline = false},
        {.name = "timeline as text ignored", .file = R"({"timeline":"true"})"},
        {.name = "timeline as number ignored", .file = R"({"timeline":1})"},
        {.name = "invalid spots skipped, valid ones kept",
         .file = R"({"spots":{"top":[0.3,0.4],"ink":[1,0],"pill":["0.3",0.4],
                    "zoom":[0.3],"add":{"x":0.1,"y":0.2},"layers":[0.1,0.2,0.3],
                    "timeline":null}})",
         .spots = {{"top", {0.3, 0.4}}, {"ink", {1.0, 0.0}}}},
        {.name = "spots not an object", .file = R"({"spots":[[0.3,0.4]]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path(), c.file);
        // A new store for each case, since one that has already loaded would not read the next
        // file.
        PanelLayoutStore store(layoutFile());
        store.loadPanelLayout();
        EXPECT_EQ(store.right(), c.right);
        EXPECT_EQ(store.locked(), c.locked);
        EXPECT_EQ(store.quick(), c.quick);
        EXPECT_EQ(store.timeline(), c.timeline);
        EXPECT_EQ(store.spots(), c.spots);
    }
}

TEST_F(PanelLayoutStoreTest, ASecondLoadDoesNotReadTheFileAgain) {
    writeFile(path(), R"({"right":false,"spots":{"ink":[0.2,0.3]}})");
    PanelLayoutStore store(layoutFile());
    int notifications = 0;
    QObject::connect(&store, &Notifier::changed, [&] { ++notifications; });
    store.loadPanelLayout();
    // Differs from the first file in right, locked and spots, so a second read would show in at
    // least one of the checks below.
    writeFile(path(), R"({"right":true,"locked":true,"spots":{}})");
    store.loadPanelLayout();
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(store.right());
    EXPECT_FALSE(store.locked());
    EXPECT_EQ(store.panelSpot("ink"), QPointF(0.2, 0.3));
}

TEST_F(PanelLayoutStoreTest, ASaveReplacesOnlyItsOwnKeys) {
    writeFile(path(),
              R"({"theme":{"dark":true},"version":3,"timeline":true,"right":"x","quick":[1]})");
    PanelLayoutStore store(layoutFile());
    store.loadPanelLayout();
    // Makes sure the key was really loaded, so that its absence after the next save comes from the
    // setter.
    ASSERT_EQ(store.timeline(), true);

    // Unset in memory: the key leaves the file; foreign keys stay as they were.
    store.setTimelineLayout(std::nullopt);
    // The unusable "right":"x" and "quick":[1] were replaced by defaults on load, and the save
    // writes those defaults back, along with locked and spots, which the file did not have.
    EXPECT_EQ(stored(), json(R"({"theme":{"dark":true},"version":3,"right":true,
        "locked":false,"quick":["pan","pen","brush"],"spots":{}})"));

    store.setPanelSpot("ink", {0.25, 1.0});
    store.setTimelineLayout(false);
    // JSON has one number type, so the saved 1.0 equals the 1 written here.
    EXPECT_EQ(stored(), json(R"({"theme":{"dark":true},"version":3,"right":true,
        "locked":false,"quick":["pan","pen","brush"],"timeline":false,
        "spots":{"ink":[0.25,1]}})"));

    // What was saved reads back the same.
    PanelLayoutStore reread(layoutFile());
    reread.loadPanelLayout();
    EXPECT_EQ(reread.spots(), store.spots());
    EXPECT_EQ(reread.timeline(), false);
    EXPECT_EQ(reread.quick(), store.quick());
}

TEST_F(PanelLayoutStoreTest, EverySetterChangesNotifiesThenSaves) {
    struct Case {
        const char* name;
        std::function<void(PanelLayoutStore&)> set;
        // Asked from inside the notification, to prove that a listener already sees the new value.
        std::function<bool(const PanelLayoutStore&)> changed;
        const char* key;
        QJsonValue saved;
    };
    const Case cases[] = {
        {"spot",
         [](auto& s) {
             s.setPanelSpot("zoom", {0.5, 0.0});
         },
         [](const auto& s) { return s.panelSpot("zoom") == QPointF(0.5, 0.0); }, "spots",
         json(R"({"zoom":[0.5,0]})")},
        {"quick tools",
         [](auto& s) {
             s.setQuickTools({"pen", "text", "shape"});
         },
         [](const auto& s) {
             return s.quick() == QStringList{"pen", "text", "shape"};
         },
         "quick", QJsonArray{"pen", "text", "shape"}},
        {"timeline", [](auto& s) { s.setTimelineLayout(true); },
         [](const auto& s) { return s.timeline() == true; }, "timeline", true},
        {"right", [](auto& s) { s.setPanelsRight(false); },
         [](const auto& s) { return !s.right(); }, "right", false},
        {"locked", [](auto& s) { s.setPanelsLocked(true); },
         [](const auto& s) { return s.locked(); }, "locked", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file; otherwise the existence check in the listener would
        // find it and report a save that had not happened yet.
        QFile::remove(path());
        PanelLayoutStore store(layoutFile());
        // Both flags start at the value that fails, so a setter that never notifies fails both
        // checks instead of passing unnoticed.
        bool changedWhenNotified = false;
        bool savedWhenNotified = true;
        QObject::connect(&store, &Notifier::changed, [&] {
            changedWhenNotified = c.changed(store);
            savedWhenNotified = QFile::exists(path());
        });
        c.set(store);
        EXPECT_TRUE(changedWhenNotified);
        EXPECT_FALSE(savedWhenNotified);
        EXPECT_EQ(stored().value(c.key), c.saved);
    }
}

TEST_F(PanelLayoutStoreTest, ChangingTheSideClearsSpotsAndResetKeepsTheChoices) {
    PanelLayoutStore store(layoutFile());
    store.setPanelSpot("ink", {0.3, 0.4});
    store.setPanelSpot("top", {0.5, 0.0});
    store.setPanelsRight(false);
    EXPECT_TRUE(store.spots().isEmpty());
    EXPECT_EQ(store.panelSpot("ink"), std::nullopt);
    // An empty object, not a missing key: value() on an absent key gives undefined, which would
    // not equal it.
    EXPECT_EQ(stored().value("spots"), QJsonObject());

    // Fills every setting with a non-default value (right is already false from above), so the
    // reset shows which ones it touches: spots and quick tools go back, while right, locked and
    // timeline stay.
    store.setPanelSpot("ink", {0.3, 0.4});
    store.setQuickTools({"a", "b", "c"});
    store.setPanelsLocked(true);
    store.setTimelineLayout(false);
    store.resetPanelLayout();
    EXPECT_TRUE(store.spots().isEmpty());
    EXPECT_EQ(store.quick(), PanelLayoutStore::defaultQuickTools());
    EXPECT_FALSE(store.right());
    EXPECT_TRUE(store.locked());
    EXPECT_EQ(store.timeline(), false);
    EXPECT_EQ(stored(), json(R"({"right":false,"locked":true,"quick":["pan","pen","brush"],
        "timeline":false,"spots":{}})"));
}

}  // namespace
}  // namespace velnor
