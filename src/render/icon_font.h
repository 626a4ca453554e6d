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
inline constexpr char16_t kIconShare = 0xE80D;
inline constexpr char16_t kIconSlideshow = 0xE41B;
inline constexpr char16_t kIconViewCarousel = 0xE8EB;
inline constexpr char16_t kIconHistory = 0xE889;
inline constexpr char16_t kIconGridOn = 0xE3EC;
inline constexpr char16_t kIconHelpOutline = 0xE8FD;
inline constexpr char16_t kIconSettings = 0xE8B8;
inline constexpr char16_t kIconEdit = 0xE3C9;
inline constexpr char16_t kIconCheck = 0xE5CA;
inline constexpr char16_t kIconRefresh = 0xE5D5;
inline constexpr char16_t kIconClose = 0xE5CD;

// The family name, loading the font on first use; empty when it could not be loaded.
QString iconFontFamily();
// The icon font at `pixelSize`, never replaced by another font for a missing glyph.
QFont iconFont(int pixelSize);
// One glyph of the icon font in `colour`, `side` units square, sharp on displays of up to
// twice the density.
QIcon glyphIcon(char16_t glyph, QColor colour, int side);

}  // namespace velnor
