#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace velnor {

// Where a popup of `popup` size goes next to `anchor` (screen coordinates) in a view of
// `view` size: centred above it (100 px above with the large gap, 10 px otherwise), kept
// 8 px inside the sides; below the anchor when there is no room above. The popup's size
// is first limited to the view (width minus 16).
QPointF floatingPopupPosition(QSizeF view, QSizeF popup, QRectF anchor, bool largeGap);

}  // namespace velnor
