#pragma once

#include <QColor>
#include <QFont>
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
inline constexpr QRgb danger = 0xFFC62828;   // destructive actions and errors
inline constexpr QRgb caution = 0xFF8A5A00;  // texts of what waits for the user's attention

// `font` at a size in pixels of a 96-dpi screen, where fractional sizes need point sizes.
QFont fontOfPixels(QFont font, double pixels, int weight = QFont::Normal);

// A square icon button of the chrome: flat until hovered, and never taking the keyboard
// focus, so the board keeps its shortcuts.
QToolButton* iconButton(QWidget* parent, int side);

// A 48-pixel button at visual density -2.
inline constexpr int denseButtonSize = 40;

// The free pixels a card leaves around it for its shadow.
inline constexpr int shadowRoom = 10;

// A white card with the border over a soft shadow a little below it; the shadow needs
// `margin` free pixels around `card`.
void paintCard(QPainter& painter, const QRectF& card, qreal radius, int margin);

}  // namespace velnor::chrome

namespace velnor {

// The chrome's colours that painters and palettes use as QColor.
inline const QColor kNavy = QColor::fromRgba(chrome::navy);
inline const QColor kAmber = QColor::fromRgba(chrome::amber);
inline const QColor kBorder = QColor::fromRgba(chrome::border);
inline const QColor kGreyBlue = QColor::fromRgba(chrome::grey);
inline const QColor kDivider = QColor::fromRgba(chrome::divider);
inline const QColor kSlate = QColor::fromRgba(chrome::slate);
inline const QColor kDanger = QColor::fromRgba(chrome::danger);

}  // namespace velnor
