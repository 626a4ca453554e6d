#pragma once

#include <QObject>
#include <QRect>
#include <QVariant>

#include <optional>

namespace velnor {

// What a guided tour's card must leave visible when it points at a widget, in the widget's
// own coordinates. Unset, that is the widget itself; a handle of something drawn around it
// (the ruler) names the whole drawn thing. UI thread.
inline void setTourArea(QObject& widget, const QRect& area) {
    widget.setProperty("velnorTourArea", area);
}

inline std::optional<QRect> tourArea(const QObject& widget) {
    const QVariant area = widget.property("velnorTourArea");
    if (!area.isValid() || area.toRect().isEmpty()) {
        return std::nullopt;
    }
    return area.toRect();
}

}  // namespace velnor
