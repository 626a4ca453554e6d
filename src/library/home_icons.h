#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace velnor {

// The library's small glyphs, drawn on a 24-unit grid scaled into the box. The warning is a
// disc of the colour with a white "!".
enum class HomeIcon {
    pen,
    cloudDownload,
    cloudUpload,
    cloudDone,
    computer,
    moreVertical,
    tick,
    warning
};

void paintHomeIcon(QPainter& painter, HomeIcon icon, const QRectF& box, const QColor& colour);

}  // namespace velnor
