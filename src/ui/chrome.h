#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

class QToolButton;
class QWidget;

namespace velnor::chrome {

// The one palette of the screens' chrome (the board screen's bars and panels, the library).
inline constexpr QRgb navy = 0xFF14213D;     // glyphs and labels
inline constexpr QRgb amber = 0xFFF2A900;    // what is selected or active
inline constexpr QRgb border = 0xFFD2D9E6;   // outlines
inline constexpr QRgb grey = 0xFF8793A8;     // secondary glyphs
inline constexpr QRgb divider = 0xFFE3E8F0;  // thin separating lines
inline constexpr QRgb slate = 0xFF5B6678;    // small print
inline constexpr QRgb shadow = 0x2E14213D;

// A square icon button of the chrome: flat until hovered, and never taking the keyboard
// focus, so the board keeps its shortcuts.
QToolButton* iconButton(QWidget* parent, int side);

// A white card with the border over a soft shadow a little below it; the shadow needs
// `margin` free pixels around `card`.
void paintCard(QPainter& painter, const QRectF& card, qreal radius, int margin);

}  // namespace velnor::chrome
