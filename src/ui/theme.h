#pragma once

#include <QColor>
#include <QPalette>

namespace velnor {

// The one colour scheme of the application: a light scheme in the manner of Material 3,
// made from a seed colour through tonal palettes (one hue and chroma, many tones).
//
// Material 3 builds its palettes in HCT (CAM16 hue and chroma, CIE L* as tone). This is an
// approximation in CIE LCh(ab): the tone is L* exactly as in HCT, so contrast between tones
// behaves the same; hue and chroma are CIELAB's, which differ a little from CAM16's. Chroma
// that does not fit sRGB at a tone is reduced until it does, keeping hue and tone.
// Role-to-tone mapping and palette chromas follow Material 3's light "tonal spot" scheme.

inline constexpr QRgb appSeedColor = 0xFF1976D2;

struct Lch {
    double lightness = 0;  // L*, 0 (black) to 100 (white)
    double chroma = 0;
    double hue = 0;  // degrees, 0 to 360
};

Lch lchOf(const QColor& color);

// The colour of a tonal palette with `hue` and `chroma` at `tone` (L*), fitted into sRGB.
QColor tonalColor(double hue, double chroma, double tone);

struct ThemeColors {
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor inverseSurface;
    QColor inverseOnSurface;
    QColor inversePrimary;
    QColor shadow;
    QColor scrim;
};

ThemeColors lightThemeFromSeed(QRgb seed);

// The application's scheme, from appSeedColor. There is no dark scheme.
const ThemeColors& appTheme();

// `top` at `alpha` over an opaque `bottom`, as an opaque colour.
QColor blendColor(const QColor& top, const QColor& bottom, double alpha);

// What a disabled control shows, opaque over surface: its text and icons in onSurface at
// 38 %, a filled control's fill and an outlined one's outline in onSurface at 12 %.
QColor disabledContentColor(const ThemeColors& colors);
QColor disabledContainerColor(const ThemeColors& colors);

// The scheme as a widget palette: surface behind, onSurface for text, primary for
// highlights and links, and the disabled colours above for disabled text and buttons.
QPalette paletteFor(const ThemeColors& colors);

}  // namespace velnor
