/*
 * Turns ARGB colours into hex text and back, with six digits standing for full opacity both ways,
 * and checks the palette's order at compile time.
 */
#include "board_screen/color_library.h"

namespace velnor {

static_assert(libraryPalette[10] == 0xFFFFCDD2 && libraryPalette[99] == 0xFF263238,
              "the palette runs greys, then every swatch at one shade before the next");

QString formatHexColor(Argb color) {
    // An opaque colour as people write it, "#1976D2"; the alpha only when it says something.
    if (color >> 24 == 0xFF) {
        // The mask drops the FF alpha; 6 is only a minimum width, so without the mask all eight
        // digits would show.
        return QStringLiteral("#%1").arg(color & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
    }
    return QStringLiteral("#%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

std::optional<Argb> parseHexColor(QStringView text) {
    QStringView digits = text.trimmed();
    if (digits.startsWith(u'#')) {
        digits = digits.mid(1);
    }
    if (digits.size() != 6 && digits.size() != 8) {
        return std::nullopt;
    }
    Argb value = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9') {
            digit = u - u'0';
        } else if (u >= u'a' && u <= u'f') {
            digit = u - u'a' + 10;
        } else if (u >= u'A' && u <= u'F') {
            digit = u - u'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        // Each digit shifts in four bits, so "1F" gives 1, then 0x1F; the length check above keeps
        // eight digits within 32 bits.
        value = (value << 4) | Argb(digit);
    }
    return digits.size() == 6 ? (value | 0xFF000000u) : value;
}

}  // namespace velnor
