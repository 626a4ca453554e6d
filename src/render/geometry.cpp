#include "render/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velnor {

QRectF elementRect(const BoardElement& e) {
    return QRectF(e.x, e.y, e.width, e.height);
}

QPointF rotatePointAround(QPointF p, QPointF c, double radians) {
    if (radians == 0) {
        return p;
    }
    const double cs = std::cos(radians);
    const double sn = std::sin(radians);
    const double dx = p.x() - c.x();
    const double dy = p.y() - c.y();
    return QPointF(c.x() + dx * cs - dy * sn, c.y() + dx * sn + dy * cs);
}

QPointF toBoardFromElement(const BoardElement& e, QPointF point) {
    return rotatePointAround(point, elementRect(e).center(), e.rotation * std::numbers::pi / 180);
}

QPointF toElementFrame(const BoardElement& e, QPointF point) {
    return rotatePointAround(point, elementRect(e).center(), -e.rotation * std::numbers::pi / 180);
}

QRectF rotatedBounds(const QRectF& rect, double degrees) {
    if (std::fmod(degrees, 360.0) == 0) {
        return rect;
    }
    const double radians = degrees * std::numbers::pi / 180;
    const double c = std::abs(std::cos(radians));
    const double s = std::abs(std::sin(radians));
    const double w = rect.width() * c + rect.height() * s;
    const double h = rect.width() * s + rect.height() * c;
    const QPointF centre = rect.center();
    return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

QRectF elementRotatedBounds(const BoardElement& e) {
    return rotatedBounds(elementRect(e), e.rotation);
}

QRectF strokeBounds(const Stroke& stroke) {
    if (stroke.cachedBounds) {
        return *stroke.cachedBounds;
    }
    QRectF bounds(0, 0, 0, 0);
    bool any = false;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (const StrokePoint& p : stroke.points) {
        // A NaN coordinate cannot be held by any rectangle; it is left out.
        if (std::isnan(p.x) || std::isnan(p.y)) {
            continue;
        }
        if (!any) {
            left = right = p.x;
            top = bottom = p.y;
            any = true;
            continue;
        }
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    if (any) {
        bounds = QRectF(QPointF(left, top), QPointF(right, bottom));
    }
    stroke.cachedBounds = bounds;
    return bounds;
}

}  // namespace velnor
