#pragma once

namespace velnor {

// Gives the whole application its look: the Fusion style, the palette of appTheme() and a
// UI font with Arabic glyphs (Latin letters fall back to a Latin face). The light scheme
// is used also when the system is set to dark: there is no dark scheme. Call once, after
// the QApplication exists and before the first window is shown.
void installAppTheme();

}  // namespace velnor
