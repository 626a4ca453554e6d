/*
 * Exercises loading and saving the interface language against a real lang.json in a temporary
 * folder. LOCALAPPDATA points at that folder, and each test writes the file, calls the load or
 * save function, then looks at the process-wide uiLanguage() value. Because that value and the
 * cached data folder outlive a test, both are reset before and after each one.
 */
#include "store/language_settings.h"

#include "base/translation.h"
#include "store/app_data_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::readFile;
using test::writeFile;

class LanguageSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppDataDirCache();
        uiLanguage().setValue(QStringLiteral("ar"));
    }
    void TearDown() override {
        resetAppDataDirCache();
        uiLanguage().setValue(QStringLiteral("ar"));
    }
    QString langFile() const { return tmp_.path() + QStringLiteral("/Velnor/lang.json"); }

    // Declared before localAppData_, whose initializer needs tmp_.path(); the reverse destruction
    // order ends the override before the folder is deleted.
    QTemporaryDir tmp_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", tmp_.path()};
};

TEST_F(LanguageSettingsTest, OnlyArAndEnAreTakenFromTheFile) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"no file", std::nullopt, u"ar"},
        {"english", "{\"lang\":\"en\"}", u"en"},
        {"arabic", "{\"lang\":\"ar\"}", u"ar"},
        {"another language", "{\"lang\":\"fr\"}", u"ar"},
        {"upper case", "{\"lang\":\"EN\"}", u"ar"},
        {"a number", "{\"lang\":5}", u"ar"},
        {"no key", "{\"other\":\"en\"}", u"ar"},
        {"damaged file", "{\"lang\":\"en\"", u"ar"},
        {"not an object", "[\"en\"]", u"ar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(langFile());
        if (c.file) {
            writeFile(langFile(), *c.file);
        }
        // The language is process-wide, so without this the "en" loaded by the second case would
        // still be set when the later cases expect "ar".
        uiLanguage().setValue(QStringLiteral("ar"));
        loadLanguage();
        EXPECT_EQ(uiLanguage().value(), QString::fromUtf16(c.expected));
    }
}

TEST_F(LanguageSettingsTest, SaveSwitchesAtOnceAndKeepsOtherKeys) {
    writeFile(langFile(), "{\"lang\":\"ar\",\"keep\":[1,\"x\"]}");
    int notifications = 0;
    QObject guard;  // ends the connection with the test's locals
    QObject::connect(&uiLanguage(), &Notifier::changed, &guard, [&] { ++notifications; });

    saveLanguage(QStringLiteral("en"));
    EXPECT_EQ(uiLanguage().value(), QStringLiteral("en"));
    EXPECT_EQ(notifications, 1);
    // Parsed documents are compared, so key order and spacing in the saved file do not matter.
    EXPECT_EQ(QJsonDocument::fromJson(readFile(langFile())),
              QJsonDocument::fromJson("{\"lang\":\"en\",\"keep\":[1,\"x\"]}"));
}

TEST_F(LanguageSettingsTest, AFailedSaveKeepsTheLanguageForTheRun) {
    // A folder where the file should be makes the write fail.
    writeFile(langFile() + QStringLiteral("/blocker"), "x");
    saveLanguage(QStringLiteral("en"));
    EXPECT_EQ(uiLanguage().value(), QStringLiteral("en"));
    // The path is still a folder, so this load finds no language to read and must leave "en" in
    // place.
    loadLanguage();
    EXPECT_EQ(uiLanguage().value(), QStringLiteral("en"));
}

}  // namespace
}  // namespace velnor
