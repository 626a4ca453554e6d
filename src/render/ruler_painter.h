#pragma once

#include <QPainter>
#include <QPointF>
#include <QSizeF>

#include <optional>

namespace velnor {

// The on-screen ruler: a 520 x 44 straight edge at `centre` (screen units) turned by
// `angle` (radians), with a scale in board units at `zoom`.
struct RulerPainter {
    QPointF centre;
    double angle = 0;
    double zoom = 1;

    static constexpr double halfLength = 260;
    static constexpr double halfHeight = 22;

    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const RulerPainter& old) const {
        return centre != old.centre || angle != old.angle || zoom != old.zoom;
    }
};

// The tick step in board units at `zoom`; nothing when the ruler is not drawn at all.
std::optional<double> rulerTickStep(double zoom);

}  // namespace velnor
