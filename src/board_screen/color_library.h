#pragma once

#include "model/stroke.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace velnor {

namespace detail {

// The 18 primary swatches of the Material Design palette in its standard order (red, pink,
// purple, deep purple, indigo, blue, light blue, cyan, teal, green, light green, lime,
// yellow, amber, orange, deep orange, brown, blue grey) at shades 100, 300, 500, 700, 900.
inline constexpr Argb materialShades[18][5] = {
    {0xFFFFCDD2, 0xFFE57373, 0xFFF44336, 0xFFD32F2F, 0xFFB71C1C},
    {0xFFF8BBD0, 0xFFF06292, 0xFFE91E63, 0xFFC2185B, 0xFF880E4F},
    {0xFFE1BEE7, 0xFFBA68C8, 0xFF9C27B0, 0xFF7B1FA2, 0xFF4A148C},
    {0xFFD1C4E9, 0xFF9575CD, 0xFF673AB7, 0xFF512DA8, 0xFF311B92},
    {0xFFC5CAE9, 0xFF7986CB, 0xFF3F51B5, 0xFF303F9F, 0xFF1A237E},
    {0xFFBBDEFB, 0xFF64B5F6, 0xFF2196F3, 0xFF1976D2, 0xFF0D47A1},
    {0xFFB3E5FC, 0xFF4FC3F7, 0xFF03A9F4, 0xFF0288D1, 0xFF01579B},
    {0xFFB2EBF2, 0xFF4DD0E1, 0xFF00BCD4, 0xFF0097A7, 0xFF006064},
    {0xFFB2DFDB, 0xFF4DB6AC, 0xFF009688, 0xFF00796B, 0xFF004D40},
    {0xFFC8E6C9, 0xFF81C784, 0xFF4CAF50, 0xFF388E3C, 0xFF1B5E20},
    {0xFFDCEDC8, 0xFFAED581, 0xFF8BC34A, 0xFF689F38, 0xFF33691E},
    {0xFFF0F4C3, 0xFFDCE775, 0xFFCDDC39, 0xFFAFB42B, 0xFF827717},
    {0xFFFFF9C4, 0xFFFFF176, 0xFFFFEB3B, 0xFFFBC02D, 0xFFF57F17},
    {0xFFFFECB3, 0xFFFFD54F, 0xFFFFC107, 0xFFFFA000, 0xFFFF6F00},
    {0xFFFFE0B2, 0xFFFFB74D, 0xFFFF9800, 0xFFF57C00, 0xFFE65100},
    {0xFFFFCCBC, 0xFFFF8A65, 0xFFFF5722, 0xFFE64A19, 0xFFBF360C},
    {0xFFD7CCC8, 0xFFA1887F, 0xFF795548, 0xFF5D4037, 0xFF3E2723},
    {0xFFCFD8DC, 0xFF90A4AE, 0xFF607D8B, 0xFF455A64, 0xFF263238},
};

inline constexpr Argb paletteGreys[10] = {0xFF000000, 0xFF212121, 0xFF424242, 0xFF616161,
                                          0xFF757575, 0xFF9E9E9E, 0xFFBDBDBD, 0xFFE0E0E0,
                                          0xFFF5F5F5, 0xFFFFFFFF};

constexpr std::array<Argb, 100> buildLibraryPalette() {
    std::array<Argb, 100> palette{};
    int next = 0;
    for (Argb grey : paletteGreys) {
        palette[next++] = grey;
    }
    for (int shade = 0; shade < 5; ++shade) {
        for (const auto& swatch : materialShades) {
            palette[next++] = swatch[shade];
        }
    }
    return palette;
}

}  // namespace detail

// The colour library's fixed palette: ten greys from black to white, then all 18 Material
// swatches at shade 100, then at 300, 500, 700 and 900.
inline constexpr std::array<Argb, 100> libraryPalette = detail::buildLibraryPalette();

// A colour as the colour library shows and reads it, in capitals: "#RRGGBB" when opaque,
// else "#AARRGGBB", the digits in the order of the ARGB integer.
QString formatHexColor(Argb color);

// "#AARRGGBB" or "#RRGGBB" (opaque), with or without the "#", in either case, surrounding
// spaces allowed; anything else gives nothing.
std::optional<Argb> parseHexColor(QStringView text);

}  // namespace velnor
