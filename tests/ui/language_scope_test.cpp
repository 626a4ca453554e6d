#include "ui/language_scope.h"

#include "base/translation.h"

#include <QDialog>
#include <QLabel>
#include <QMainWindow>

#include <gtest/gtest.h>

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
    watchUiLanguage(label, [label] { label->setText(translate(u"إلغاء")); });
    window.setCentralWidget(label);
    window.show();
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
    int calls = 0;
    {
        QLabel label;
        watchUiLanguage(&label, [&calls] { ++calls; });
        EXPECT_EQ(calls, 1);
        uiLanguage().setValue(QStringLiteral("en"));
        EXPECT_EQ(calls, 2);
    }
    uiLanguage().setValue(QStringLiteral("ar"));
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace velnor
