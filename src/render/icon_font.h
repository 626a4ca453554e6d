#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

namespace velnor {

// The bundled material icon font (family "Material Icons") and the glyphs the board uses.
inline constexpr char16_t kIconOpenWith = 0xE89F;     // four arrows: the move handle
inline constexpr char16_t kIconRotateRight = 0xE41A;  // the rotate handle
inline constexpr char16_t kIconLock = 0xE897;
inline constexpr char16_t kIconBookmarkAdd = 0xE598;

// The family name, loading the font on first use; empty when it could not be loaded.
QString iconFontFamily();
// The icon font at `pixelSize`, never replaced by another font for a missing glyph.
QFont iconFont(int pixelSize);
// One glyph of the icon font in `colour`, `side` units square, sharp on displays of up to
// twice the density.
QIcon glyphIcon(char16_t glyph, QColor colour, int side);

}  // namespace velnor
