#pragma once

#include <QPointF>
#include <QSizeF>
#include <QStringView>

#include <array>
#include <optional>

namespace velnor {

// The floating panels of the board screen. A position is (x, y) in 0..1 of the free room
// of the area (area size minus panel size): 0 the left (top) edge, 1 the right (bottom)
// edge. Positions are absolute: the text direction never mirrors them.
namespace panel_ids {
inline constexpr char16_t top[] = u"top";
inline constexpr char16_t layers[] = u"layers";
inline constexpr char16_t pill[] = u"pill";
inline constexpr char16_t add[] = u"add";
inline constexpr char16_t ink[] = u"ink";
inline constexpr char16_t zoom[] = u"zoom";
inline constexpr char16_t timeline[] = u"timeline";
}  // namespace panel_ids

struct PanelDefault {
    const char16_t* id;
    QPointF position;
};

// Every panel's default position, for the preferred side "right".
inline constexpr std::array<PanelDefault, 7> panelDefaults{{
    {panel_ids::top, {0.0, 0.0}},
    {panel_ids::layers, {1.0, 0.25}},
    {panel_ids::pill, {0.0, 1.0}},
    {panel_ids::add, {0.0, 0.55}},
    {panel_ids::ink, {1.0, 1.0}},
    {panel_ids::zoom, {1.0, 0.0}},
    {panel_ids::timeline, {0.5, 1.0}},
}};

// The default position of a known panel id, as listed in panelDefaults.
std::optional<QPointF> defaultPanelPosition(QStringView panelId);

// Where a panel is: the drag position while a drag is under way, else its stored spot,
// else its default with x mirrored to 1 - x when `right` is false (stored spots are never
// mirrored).
QPointF panelPosition(std::optional<QPointF> dragPosition, std::optional<QPointF> storedSpot,
                      QPointF defaultPosition, bool right);

// The panel's top-left corner in an area: left = x * (W - w), top = y * (H - h), with the
// position clamped to 0..1 so a damaged spot never puts a panel out of reach.
QPointF panelTopLeft(QSizeF area, QSizeF panel, QPointF position);

// The position after moving by `delta` screen pixels from `from`, or nothing while either
// size is unknown. A coordinate moves only when the free room along it exceeds 1 px; both
// are clamped to 0..1.
std::optional<QPointF> dragPanelBy(QPointF from, std::optional<QSizeF> area,
                                   std::optional<QSizeF> panel, QPointF delta);

// Drop snapping, per coordinate: below 0.12 becomes 0, above 0.88 becomes 1.
double snapPanelCoordinate(double value);
QPointF snapPanelPosition(QPointF position);

}  // namespace velnor
