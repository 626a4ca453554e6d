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

}  // namespace velnor
