#pragma once

#include "ui/app_theme.h"
#include "ui/language_scope.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace velnor::test {

// The program's style, palette and font and its language-driven direction while it lives;
// what the application had before comes back after. For tests of what the user sees.
class ProgramLook {
public:
    ProgramLook() {
        installAppTheme();
        installLanguageScope();
    }
    ~ProgramLook() {
        QApplication::setStyle(QStyleFactory::create(style_));
        QApplication::setPalette(palette_);
        QApplication::setFont(font_);
    }
    ProgramLook(const ProgramLook&) = delete;
    ProgramLook& operator=(const ProgramLook&) = delete;

private:
    const QString style_ = QApplication::style()->name();
    const QPalette palette_ = QApplication::palette();
    const QFont font_ = QApplication::font();
};

}  // namespace velnor::test
