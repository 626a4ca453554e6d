#include "editor/floating_popup_layout.h"

#include <algorithm>

namespace velnor {

QPointF floatingPopupPosition(QSizeF view, QSizeF popup, QRectF anchor, bool largeGap) {
    constexpr double margin = 8;
    constexpr double belowGap = 10;
    // Kept clear of the bottom edge when possible, where the tool bar sits.
    constexpr double bottomClearance = 100;
    const double width = std::min(popup.width(), std::max(view.width() - 2 * margin, 0.0));
    const double height = std::clamp(popup.height(), 0.0, std::max(view.height(), 0.0));

    const double x = std::clamp(anchor.center().x() - width / 2, margin,
                                std::max(view.width() - width - margin, margin));
    // Pictures and shapes have handles above the selection, which the large gap clears.
    double y = anchor.top() - height - (largeGap ? 100 : 10);
    if (y < margin) {
        y = std::min(anchor.bottom() + belowGap,
                     std::max(view.height() - height - bottomClearance, margin));
    }
    return {x, y};
}

}  // namespace velnor
