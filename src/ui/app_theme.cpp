#include "ui/app_theme.h"

#include "ui/theme.h"

#include <QApplication>
#include <QFont>
#include <QStringList>
#include <QStyleFactory>

namespace velnor {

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

}  // namespace velnor
