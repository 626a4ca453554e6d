/*
 * Checks that a change of the shared uiLanguage value takes effect at once in open windows, in
 * watched widgets and in Qt's own texts. The tests switch between Arabic and English by setting
 * that value, then read directions and texts straight away without running the event loop. As the
 * value outlives a single test, the fixture sets Arabic before and after each one.
 */
#include "ui/language_scope.h"

#include "base/translation.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>

namespace velnor {
namespace {

class LanguageScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        installLanguageScope();
    }
    void TearDown() override { uiLanguage().setValue(QStringLiteral("ar")); }
};

TEST_F(LanguageScopeTest, OpenWindowsAndDialogsFlipDirectionAndRetranslateAtOnce) {
    QMainWindow window;
    auto* label = new QLabel(&window);
    // The callback also runs once on registration, which is how the label has its Arabic text
    // before any change of language.
    watchUiLanguage(label, [label] { label->setText(translate(u"إلغاء")); });
    window.setCentralWidget(label);
    window.show();
    // A dialog is a window of its own, and Qt does not by default pass a parent's layout direction
    // on to child windows, so its direction is checked separately.
    QDialog dialog(&window);
    dialog.show();

    EXPECT_EQ(window.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(dialog.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(label->text(), QStringLiteral("إلغاء"));

    uiLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(window.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(dialog.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(label->text(), QStringLiteral("Cancel"));

    uiLanguage().setValue(QStringLiteral("ar"));
    EXPECT_EQ(window.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(label->text(), QStringLiteral("إلغاء"));
}

TEST_F(LanguageScopeTest, AWatcherStopsWithItsWidget) {
    // Declared outside the block because the callback holds a reference to it, and because it is
    // read after the label is gone.
    int calls = 0;
    {
        QLabel label;
        watchUiLanguage(&label, [&calls] { ++calls; });
        // The first call comes from registering, the second from the change to English.
        EXPECT_EQ(calls, 1);
        uiLanguage().setValue(QStringLiteral("en"));
        EXPECT_EQ(calls, 2);
    }
    // The label was destroyed at the end of the block. This change must not reach its callback, so
    // the count stays at 2.
    uiLanguage().setValue(QStringLiteral("ar"));
    EXPECT_EQ(calls, 2);
}

// One character of the Arabic script is enough. Latin letters and digits do not count, and an
// empty text gives false.
bool hasArabicLetter(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.script() == QChar::Script_Arabic; });
}

TEST_F(LanguageScopeTest, QtsOwnTextsFollowTheUiLanguage) {
    const QString catalogue =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ar.qm");
    if (!QFile::exists(catalogue)) {
        GTEST_SKIP() << "Qt's Arabic catalogue is not installed (qt6-translations-l10n, which "
                        "scripts/setup installs): "
                     << catalogue.toStdString();
    }
    // The file dialog's buttons and the size of a small file, as Qt's own dialog shows them.
    const struct {
        // Qt finds a translation by context and exact source text together, so the ampersand of a
        // shortcut is part of the key.
        const char* context;
        const char* text;
    } texts[] = {{"QFileDialog", "&Open"},
                 {"QFileDialog", "&Save"},
                 {"QPlatformTheme", "Cancel"},
                 {"QFileDialog", "Look in:"}};
    const struct {
        const char* context;
        const char* text;
    } errors[] = {{"QIODevice", "No such file or directory"},
                  {"QNativeSocketEngine", "Connection refused"}};
    // Loaded but never installed, so it does not affect what the program shows. It only tells what
    // the catalogue holds.
    QTranslator whole;
    ASSERT_TRUE(whole.load(catalogue));
    // The second round shows that Arabic comes back after English has replaced it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        uiLanguage().setValue(QStringLiteral("ar"));
        for (const auto& text : texts) {
            const QString shown = QCoreApplication::translate(text.context, text.text);
            EXPECT_TRUE(hasArabicLetter(shown)) << text.text << " -> " << shown.toStdString();
        }
        // Errors of files and connections, which the catalogue has in Arabic too, stay as the
        // error log and reports read them.
        for (const auto& error : errors) {
            // Proves that an Arabic text exists, so the English one below is a choice and not a
            // gap in the catalogue.
            EXPECT_TRUE(hasArabicLetter(whole.translate(error.context, error.text))) << error.text;
            EXPECT_EQ(QCoreApplication::translate(error.context, error.text),
                      QString::fromLatin1(error.text));
        }
        uiLanguage().setValue(QStringLiteral("en"));
        for (const auto& text : texts) {
            // Without a translation, Qt returns the source text itself, ampersand included.
            EXPECT_EQ(QCoreApplication::translate(text.context, text.text),
                      QString::fromLatin1(text.text));
        }
    }
}

}  // namespace
}  // namespace velnor
