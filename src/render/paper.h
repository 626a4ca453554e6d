#pragma once

#include "model/stroke.h"

#include <optional>

namespace velnor {

// Relative sRGB luminance, 0..1 (alpha ignored).
double relativeLuminance(Argb color);
// Luminance below 0.4.
bool isDarkColor(Argb color);

// The paper of the page being painted. Every painter whose colours depend on the paper is
// given it with each call and keeps nothing of it, so pages on different papers can be
// painted in any order. A type of its own so that it is never mistaken for an ink colour.
struct Paper {
    Argb colour = 0xFFFFFFFF;

    bool isDark() const { return isDarkColor(colour); }
};

// Dark ink (luminance below 0.12) becomes white, keeping its alpha, on dark paper.
Argb inkColorForPaper(Argb color, Paper paper);

// An element's colour as drawn on `paper`: its default colour follows the ink rule, so default
// dark text and lines stay readable on dark paper; a colour the user chose is drawn as chosen.
Argb elementColorForPaper(Argb color, Argb defaultColor, Paper paper);

// What lies under an element's inside: its fill over the paper, or the paper when unfilled.
Paper paperUnder(std::optional<Argb> fill, Paper paper);

}  // namespace velnor
