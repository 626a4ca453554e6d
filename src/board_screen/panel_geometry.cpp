/*
 * Turns panel positions between fractions of the free room and pixels. panelPosition picks which
 * fraction counts, panelTopLeft makes a corner of it, dragPanelBy adds a pixel movement to it, and
 * the snap functions pull it onto a near edge. Nothing is kept between calls, so the caller
 * carries the position along.
 */
#include "board_screen/panel_geometry.h"

#include <algorithm>

namespace velnor {

namespace {

constexpr double kSnapLow = 0.12;
constexpr double kSnapHigh = 0.88;

double clamp01(double value) {
    return std::clamp(value, 0.0, 1.0);
}

}  // namespace

std::optional<QPointF> defaultPanelPosition(QStringView panelId) {
    for (const PanelDefault& entry : panelDefaults) {
        if (panelId == QStringView(entry.id)) {
            return entry.position;
        }
    }
    return std::nullopt;
}

QPointF panelPosition(std::optional<QPointF> dragPosition, std::optional<QPointF> storedSpot,
                      QPointF defaultPosition, bool right) {
    if (dragPosition) {
        return *dragPosition;
    }
    if (storedSpot) {
        return *storedSpot;
    }
    if (!right) {
        return {1.0 - defaultPosition.x(), defaultPosition.y()};
    }
    return defaultPosition;
}

QPointF panelTopLeft(QSizeF area, QSizeF panel, QPointF position) {
    // In an area 1000 wide, a 200-wide panel at x 0.25 has its left edge at 0.25 * 800 = 200.
    return {clamp01(position.x()) * (area.width() - panel.width()),
            clamp01(position.y()) * (area.height() - panel.height())};
}

std::optional<QPointF> dragPanelBy(QPointF from, std::optional<QSizeF> area,
                                   std::optional<QSizeF> panel, QPointF delta) {
    if (!area || !panel) {
        return std::nullopt;
    }
    const double roomX = area->width() - panel->width();
    const double roomY = area->height() - panel->height();
    double x = from.x();
    double y = from.y();
    // With 800 px of room, a 40 px move adds 0.05. Without the check, zero room would divide by
    // zero.
    if (roomX > 1.0) {
        x += delta.x() / roomX;
    }
    if (roomY > 1.0) {
        y += delta.y() / roomY;
    }
    return QPointF(clamp01(x), clamp01(y));
}

double snapPanelCoordinate(double value) {
    if (value < kSnapLow) {
        return 0.0;
    }
    if (value > kSnapHigh) {
        return 1.0;
    }
    return value;
}

QPointF snapPanelPosition(QPointF position) {
    return {snapPanelCoordinate(position.x()), snapPanelCoordinate(position.y())};
}

}  // namespace velnor
