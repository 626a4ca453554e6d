#pragma once

// A board screen under the program's own theme and fonts, in either language with the
// application's direction, for tests of what is drawn. The application's look is put back
// afterwards, so later tests see the look they began with.
#include "base/translation.h"
#include "board_screen/board_screen_fixture.h"
#include "board_screen/dialog_finders.h"
#include "ui/app_theme.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>

namespace velnor {

struct Language {
    const char* code;
    Qt::LayoutDirection direction;
};
inline constexpr Language kLanguages[] = {{"ar", Qt::RightToLeft}, {"en", Qt::LeftToRight}};

class ThemedBoardScreenTest : public BoardScreenTest {
protected:
    void SetUp() override {
        font_ = QApplication::font();
        palette_ = QApplication::palette();
        installAppTheme();
        BoardScreenTest::SetUp();
    }
    void TearDown() override {
        if (screen_) {
            closeBoard();
        }
        test::settleDialogs();
        BoardScreenTest::TearDown();
        uiLanguage().setValue(QStringLiteral("ar"));
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        QApplication::setFont(font_);
        QApplication::setPalette(palette_);
    }
    // The language, and the application's direction with it, as the running program has.
    static void speak(const Language& language) {
        uiLanguage().setValue(QString::fromLatin1(language.code));
        QGuiApplication::setLayoutDirection(language.direction);
    }
    // `name` for one language: a board's id, a picture's file name.
    static QString named(const char* name, const Language& language) {
        return QString::fromLatin1(name) + u'_' + QString::fromLatin1(language.code);
    }

private:
    QFont font_;
    QPalette palette_;
};

}  // namespace velnor
