// The pen settings against a real "pen.json" in this process's data folder.
#include "store/pen_settings.h"

#include "store/app_data_dir.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace velnor {
namespace {

// The settings object, its change notifier and the file are shared by the whole process, so SetUp
// installs the test file, restores default settings and empties what an earlier test or run left
// on disk.
class PenSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setPenSettingsFileForTesting([] { return file(); });
        appPenSettings() = PenSettings{};
        file().write({});
    }
    void TearDown() override { appPenSettings() = PenSettings{}; }

    static JsonSettingsFile file() {
        return JsonSettingsFile(QString::fromUtf16(productFolderName),
                                QStringLiteral("pen_test.json"));
    }
    static void store(const char* json) { file().write(QJsonDocument::fromJson(json).object()); }
};

TEST_F(PenSettingsTest, OnlyTheExactNamesChangeTheSettings) {
    struct Case {
        const char* json;
        PalmMode palm;
        PenButtonAction button;
    };
    // Names are matched by exact case and type: "PenOnly" and the number 2 both leave palm at
    // autoMode. A missing key keeps its default too, as button does in the second case.
    const Case cases[] = {
        {R"({"palm":"penOnly","button":"eraser"})", PalmMode::penOnly, PenButtonAction::eraser},
        {R"({"palm":"off"})", PalmMode::off, PenButtonAction::select},
        {R"({"palm":"PenOnly","button":"Eraser"})", PalmMode::autoMode, PenButtonAction::select},
        {R"({"palm":2,"button":true})", PalmMode::autoMode, PenButtonAction::select},
        {R"({"button":"select"})", PalmMode::autoMode, PenButtonAction::select},
    };
    for (const Case& c : cases) {
        // Loading happens once per run, so the file hook and the settings are set up afresh here
        // to let each case read its own JSON.
        setPenSettingsFileForTesting([] { return file(); });
        appPenSettings() = PenSettings{};
        store(c.json);
        loadPalmMode();
        loadPenButtonAction();
        EXPECT_EQ(appPenSettings().palmModeSetting, c.palm) << c.json;
        EXPECT_EQ(appPenSettings().penButtonSetting, c.button) << c.json;
    }
}

TEST_F(PenSettingsTest, TheFileIsReadOncePerRunAndSavesKeepTheOtherKeys) {
    store(R"({"button":"eraser","other":1})");
    loadPalmMode();
    loadPenButtonAction();
    EXPECT_EQ(appPenSettings().penButtonSetting, PenButtonAction::eraser);

    // The first file had no "palm", yet that load still counts as the one read: the "off" written
    // here must not be picked up.
    store(R"({"palm":"off","button":"select","other":1})");
    loadPalmMode();
    loadPenButtonAction();
    EXPECT_EQ(appPenSettings().palmModeSetting, PalmMode::autoMode) << "read only once";
    EXPECT_EQ(appPenSettings().penButtonSetting, PenButtonAction::eraser);

    savePalmMode(PalmMode::penOnly);
    const QJsonObject written = file().read();
    EXPECT_EQ(written.value(QStringLiteral("palm")).toString(), QStringLiteral("penOnly"));
    // Memory holds eraser at this point, but the file says select. Saving the palm mode therefore
    // writes its own key into the current file content and does not push the other setting out
    // with it.
    EXPECT_EQ(written.value(QStringLiteral("button")).toString(), QStringLiteral("select"));
    EXPECT_EQ(written.value(QStringLiteral("other")).toInt(), 1);
    savePenButtonAction(PenButtonAction::eraser);
    EXPECT_EQ(file().read().value(QStringLiteral("button")).toString(), QStringLiteral("eraser"));
    EXPECT_EQ(file().read().value(QStringLiteral("palm")).toString(), QStringLiteral("penOnly"));
}

TEST_F(PenSettingsTest, ListenersHearOnlyRealChanges) {
    int heard = 0;
    const QMetaObject::Connection connection =
        QObject::connect(&penSettingsChanges(), &Notifier::changed, [&heard] { ++heard; });
    store(R"({"palm":"penOnly"})");
    loadPalmMode();
    EXPECT_EQ(heard, 1);
    // Saving the value already in force is silent, and so is saving select, the default button
    // action; the count moves from 1 to 2 only with the switch to eraser.
    savePalmMode(PalmMode::penOnly);
    savePenButtonAction(PenButtonAction::select);
    EXPECT_EQ(heard, 1);
    savePenButtonAction(PenButtonAction::eraser);
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(file().read().value(u"palm").toString(), u"penOnly");
    // The notifier outlives this test and the lambda refers to the local counter, so the
    // connection has to end before the counter does.
    QObject::disconnect(connection);
}

}  // namespace
}  // namespace velnor
