#include "render/bundled_fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace velnor {

QString loadBundledFont(const char* file) {
    const int id =
        QFontDatabase::addApplicationFont(QStringLiteral(":/velnor/fonts/") + QLatin1String(file));
    return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
}

QString monospaceFontFamily() {
    static const QString family = loadBundledFont("DejaVuSansMono.ttf");
    return family;
}

QFont monospaceFont(const QFont& base) {
    QFont font(base);
    const QString family = monospaceFontFamily();
    if (family.isEmpty()) {
        // Never a proportional font where a fixed one can still be found.
        font.setFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    } else {
        font.setFamilies({family});
    }
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

}  // namespace velnor
