#include "ui/app_theme.h"

#include <QApplication>
#include <QFont>
#include <QStringList>
#include <QStyleFactory>

#include <algorithm>

namespace velnor {

namespace {

struct ScopeStack {
    std::vector<const ThemeColors*> schemes;
    QPalette before;  // the application's palette when the first scope began
};

ScopeStack& scopes() {
    static ScopeStack stack;
    return stack;
}

}  // namespace

void installAppTheme() {
    // Fusion draws everything from the palette, so the light scheme holds on every platform
    // and whatever the system's colour setting.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(paletteFor(appTheme()));

    // The Arabic face comes first so that line metrics fit Arabic script; it has digits
    // but no Latin letters, which the next families supply. Families that are not
    // installed are skipped: Windows without the Noto fonts ends at Segoe UI, which has both
    // scripts.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Naskh Arabic"),
                      QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Segoe UI")});
    QApplication::setFont(font);
}

const ThemeColors& currentTheme() {
    const ScopeStack& stack = scopes();
    return stack.schemes.empty() ? appTheme() : *stack.schemes.back();
}

ThemeScope::ThemeScope(const ThemeColors& colors) : colors_(colors) {
    ScopeStack& stack = scopes();
    if (stack.schemes.empty()) {
        stack.before = QApplication::palette();
    }
    stack.schemes.push_back(&colors_);
    QApplication::setPalette(paletteFor(colors_));
}

ThemeScope::~ThemeScope() {
    ScopeStack& stack = scopes();
    const bool newest = !stack.schemes.empty() && stack.schemes.back() == &colors_;
    stack.schemes.erase(std::remove(stack.schemes.begin(), stack.schemes.end(), &colors_),
                        stack.schemes.end());
    if (stack.schemes.empty()) {
        QApplication::setPalette(stack.before);
    } else if (newest) {
        QApplication::setPalette(paletteFor(*stack.schemes.back()));
    }
}

}  // namespace velnor
