/*
 * Runs JsonSettingsFile against real files in a temporary folder reached through LOCALAPPDATA. Bad
 * input and failed writes come back as an empty object or a dropped write, not as an exception, so
 * the tests check the bytes on disk as well as what read() returns. The data folder's location is
 * cached process-wide, so the cache has to be reset whenever the variable changes.
 */
#include "store/json_settings_file.h"

#include "store/app_data_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::readFile;
using test::ScopedEnv;
using test::writeFile;

class SettingsFileTest : public ::testing::Test {
protected:
    // Without the reset, a folder remembered from an earlier test could be used in place of this
    // test's own.
    void SetUp() override { resetAppDataDirCache(); }
    void TearDown() override { resetAppDataDirCache(); }

    QString dataFile(const QString& name) const {
        return QDir(tmp_.path() + QStringLiteral("/Velnor")).filePath(name);
    }

    // Declaration order matters: localAppData_ takes its value from tmp_.path(), so tmp_ must be
    // built first, and it is destroyed last.
    QTemporaryDir tmp_;
    ScopedEnv localAppData_{"LOCALAPPDATA", tmp_.path()};
    JsonSettingsFile lang_{QStringLiteral("Velnor"), QStringLiteral("lang.json")};
};

TEST_F(SettingsFileTest, MissingFileReadsEmptyAndTheFirstWriteCreatesItCompactly) {
    EXPECT_EQ(lang_.settingsFileOf(), dataFile(QStringLiteral("lang.json")));
    EXPECT_TRUE(lang_.read().isEmpty());

    lang_.write(QJsonObject{{QStringLiteral("lang"), QStringLiteral("en")},
                            {QStringLiteral("note"), QStringLiteral("عربي")}});
    EXPECT_EQ(readFile(dataFile(QStringLiteral("lang.json"))),
              QByteArray("{\"lang\":\"en\",\"note\":\"عربي\"}"));
    EXPECT_EQ(lang_.read().value(QStringLiteral("lang")).toString(), QStringLiteral("en"));
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("lang.json.tmp"))));
}

TEST_F(SettingsFileTest, DamagedContentReadsEmptyAndIsReplacedByTheNextWrite) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The first four are valid JSON but not objects, and the rest do not parse. In the UTF-8 case
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte.
    const Case cases[] = {
        {"array", "[1,2,3]"},
        {"number", "42"},
        {"string", "\"lang\""},
        {"null", "null"},
        {"invalid JSON", "{\"lang\": "},
        {"empty file", ""},
        {"invalid UTF-8 inside a string", QByteArray("{\"lang\":\"\xC3\x28\"}")},
        {"trailing garbage", "{\"lang\":\"en\"} x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dataFile(QStringLiteral("lang.json")), c.bytes);
        EXPECT_TRUE(lang_.read().isEmpty());
        lang_.write(QJsonObject{{QStringLiteral("lang"), QStringLiteral("ar")}});
        EXPECT_EQ(readFile(dataFile(QStringLiteral("lang.json"))), "{\"lang\":\"ar\"}");
    }
}

TEST_F(SettingsFileTest, ReadModifyWriteKeepsOtherKeysAndOtherInstancesSeeIt) {
    writeFile(dataFile(QStringLiteral("lang.json")),
              "{\"lang\":\"ar\",\"future\":{\"x\":[1,2]},\"n\":1e300}");
    // A write replaces the whole file, so a caller changing one key must start from everything
    // read, or future and n would be lost.
    QJsonObject values = lang_.read();
    values.insert(QStringLiteral("lang"), QStringLiteral("en"));
    lang_.write(values);

    // A second instance has to take the values from disk, not from anything lang_ might hold.
    const JsonSettingsFile other(QStringLiteral("Velnor"), QStringLiteral("lang.json"));
    const QJsonObject reread = other.read();
    EXPECT_EQ(reread.value(QStringLiteral("lang")).toString(), QStringLiteral("en"));
    EXPECT_EQ(reread.value(QStringLiteral("future")).toObject().value(QStringLiteral("x")),
              (QJsonArray{1, 2}));
    EXPECT_EQ(reread.value(QStringLiteral("n")).toDouble(), 1e300);
}

TEST_F(SettingsFileTest, AWriteWhoseRenameFailsLeavesTheOldContent) {
    // A folder where the file should be: the rename cannot replace it.
    const QString target = dataFile(QStringLiteral("lang.json"));
    // Makes lang.json a folder with something in it, so that it is not even an empty one that a
    // rename might replace.
    writeFile(QDir(target).filePath(QStringLiteral("keep.txt")), "kept");
    EXPECT_NO_THROW(lang_.write(QJsonObject{{QStringLiteral("lang"), QStringLiteral("en")}}));
    EXPECT_TRUE(lang_.read().isEmpty());
    EXPECT_EQ(readFile(QDir(target).filePath(QStringLiteral("keep.txt"))), "kept");

    // With the obstacle gone, the same object must write normally, and no temporary file may
    // remain from either attempt.
    ASSERT_TRUE(QDir(target).removeRecursively());
    lang_.write(QJsonObject{{QStringLiteral("lang"), QStringLiteral("en")}});
    EXPECT_EQ(readFile(target), "{\"lang\":\"en\"}");
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".tmp")));
}

TEST_F(SettingsFileTest, AnUnavailableDataFolderReadsEmptyAndDropsWrites) {
    // LOCALAPPDATA is a file, so the data folder cannot be created.
    const QString blocker = tmp_.filePath(QStringLiteral("blocker"));
    writeFile(blocker, "file");
    ScopedEnv broken("LOCALAPPDATA", blocker);
    // Forgets any folder found under the earlier value, so the calls below meet the blocker.
    resetAppDataDirCache();

    EXPECT_EQ(lang_.settingsFileOf(), std::nullopt);
    EXPECT_TRUE(lang_.read().isEmpty());
    EXPECT_NO_THROW(lang_.write(QJsonObject{{QStringLiteral("lang"), QStringLiteral("en")}}));
    EXPECT_EQ(readFile(blocker), "file");
}

}  // namespace
}  // namespace velnor
