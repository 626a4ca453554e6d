#pragma once

#include "ui/theme.h"

#include <QPalette>

#include <vector>

namespace velnor {

// Gives the whole application its look: the Fusion style with the program's flat buttons,
// thin scroll bars without arrows, underlined tabs and accent check boxes, the palette of
// appTheme() and a UI font with Arabic glyphs (Latin letters fall back to a Latin face). The light
// scheme is used also when the system is set to dark: there is no dark scheme. Call once, after the
// QApplication exists and before the first window is shown.
void installAppTheme();

// The scheme in force: the one of the newest live ThemeScope, else appTheme(). Widgets
// built with it take the accent of the screen that is showing.
const ThemeColors& currentTheme();

// Puts a screen's own scheme in place of the application's, the application palette
// included, for the life of the object. Scopes may end in any order; when the last one
// ends, the palette the application had before the first is back. UI thread.
class ThemeScope {
public:
    explicit ThemeScope(const ThemeColors& colors);
    ~ThemeScope();
    ThemeScope(const ThemeScope&) = delete;
    ThemeScope& operator=(const ThemeScope&) = delete;

private:
    ThemeColors colors_;
};

}  // namespace velnor
