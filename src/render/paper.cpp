/*
 * Decides how colours react to the paper they are painted on: dark ink turns white on dark paper,
 * and a translucent fill is blended into the paper so that whatever is drawn on it sees one opaque
 * colour.
 */
#include "render/paper.h"

#include <cmath>

namespace velnor {

namespace {

double linearised(int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double relativeLuminance(Argb color) {
    return 0.2126 * linearised(int((color >> 16) & 0xFF)) +
           0.7152 * linearised(int((color >> 8) & 0xFF)) + 0.0722 * linearised(int(color & 0xFF));
}

bool isDarkColor(Argb color) {
    return relativeLuminance(color) < 0.4;
}

Argb inkColorForPaper(Argb color, Paper paper) {
    if (paper.isDark() && relativeLuminance(color) < 0.12)
        return color | 0x00FFFFFFu;
    return color;
}

Argb elementColorForPaper(Argb color, Argb defaultColor, Paper paper) {
    return color == defaultColor ? inkColorForPaper(color, paper) : color;
}

Paper paperUnder(std::optional<Argb> fill, Paper paper) {
    if (!fill) {
        return paper;
    }
    const auto channel = [](Argb c, int shift) { return int((c >> shift) & 0xFF); };
    const int a = channel(*fill, 24);
    Argb under = 0xFF000000u;
    for (const int shift : {16, 8, 0}) {
        // Adding 127 before the division rounds to the nearest value: a black fill with alpha 128
        // over white gives (0 + 255 * 127 + 127) / 255 = 127.
        const int mixed =
            (channel(*fill, shift) * a + channel(paper.colour, shift) * (255 - a) + 127) / 255;
        under |= Argb(mixed) << shift;
    }
    return Paper{under};
}

}  // namespace velnor
