#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <functional>

class QWidget;

namespace velnor {

// The small buttons of the bars over the board: the selection tool bar's entries and the
// chips of its connector row (the lasso options bar uses the chips too).

inline constexpr QRgb kToolbarNavy = 0xFF14213D;
inline constexpr QRgb kToolbarGreyed = 0xFFB0B4BC;
inline constexpr QRgb kChipIdleFill = 0xFFEEF0F4;
inline constexpr int kToolbarEntryMinWidth = 60;

// An entry: `icon` (a glyph of the material icon font) above `label`, which wraps onto at
// most two lines; at least 60 pixels wide. Navy with an action; greyed and disabled without
// one, so a tap does nothing. text() is the label.
QAbstractButton* toolbarEntryButton(char16_t icon, const QString& label,
                                    std::function<void()> action, QWidget* parent);

// A rounded chip: navy with white text when `highlighted`, light grey with navy text
// otherwise, text 12.5 pixels. isChecked() tells whether it is highlighted; a tap runs
// `action` and leaves that as it is. text() is the label.
QAbstractButton* hintChip(const QString& label, bool highlighted, std::function<void()> action,
                          QWidget* parent);

}  // namespace velnor
