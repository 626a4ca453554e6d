#pragma once

#include <QFont>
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

}  // namespace velnor
