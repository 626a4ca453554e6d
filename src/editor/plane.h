#pragma once

// Plane helpers that the editor's gestures and shape fits share.

#include <QPointF>

#include <cmath>
#include <numbers>

namespace velnor {

inline double distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The length of a vector.
inline double norm(QPointF v) {
    return std::hypot(v.x(), v.y());
}

// The z of the cross product of two vectors.
inline double cross(QPointF a, QPointF b) {
    return a.x() * b.y() - a.y() * b.x();
}

inline double radians(double degrees) {
    return degrees * std::numbers::pi / 180;
}

}  // namespace velnor
