/*
 * Converts a crop between its two forms, fractions of the picture's box and a rectangle in overlay
 * pixels, and works out what a press grabs and where a drag leaves the rectangle. A press goes
 * through elementScreenRect, cropScreenRect and cropDragAt; a move then goes through
 * draggedCropRect and back through cropFractions. The functions keep no state, so the caller has
 * to hold the rectangle and the drag from the press.
 */
#include "board_screen/image_crop_geometry.h"

#include "editor/board_controller.h"
#include "editor/board_picture_edits.h"

#include <algorithm>
#include <cmath>

namespace velnor {

QRectF elementScreenRect(const BoardController& controller) {
    const ImageElement* target = controller.pictureEdits().cropTargetElement();
    if (!target) {
        return QRectF(0, 0, 0, 0);
    }
    const double zoom = controller.paint().zoom;
    const QPointF pan = controller.paint().panOffset;
    return QRectF(target->x * zoom + pan.x(), target->y * zoom + pan.y(), target->width * zoom,
                  target->height * zoom);
}

// An element from x 100, 200 wide, with crop fractions 0.25 to 0.75 gives a rectangle from 150 to
// 250.
QRectF cropScreenRect(const QRectF& element, const QRectF& crop) {
    return QRectF(QPointF(element.left() + crop.left() * element.width(),
                          element.top() + crop.top() * element.height()),
                  QPointF(element.left() + crop.right() * element.width(),
                          element.top() + crop.bottom() * element.height()));
}

QRectF cropFractions(const QRectF& element, const QRectF& rect) {
    return QRectF(QPointF((rect.left() - element.left()) / element.width(),
                          (rect.top() - element.top()) / element.height()),
                  QPointF((rect.right() - element.left()) / element.width(),
                          (rect.bottom() - element.top()) / element.height()));
}

std::array<CropHandle, 8> cropHandles(const QRectF& r) {
    const double midX = (r.left() + r.right()) / 2, midY = (r.top() + r.bottom()) / 2;
    return {{
        {r.topLeft(), {true, true, false, false, false}},
        {r.topRight(), {false, true, true, false, false}},
        {r.bottomRight(), {false, false, true, true, false}},
        {r.bottomLeft(), {true, false, false, true, false}},
        {QPointF(midX, r.top()), {false, true, false, false, false}},
        {QPointF(r.right(), midY), {false, false, true, false, false}},
        {QPointF(midX, r.bottom()), {false, false, false, true, false}},
        {QPointF(r.left(), midY), {true, false, false, false, false}},
    }};
}

std::optional<CropDrag> cropDragAt(const QRectF& rect, QPointF point) {
    std::optional<CropDrag> best;
    double bestDistance = 0;
    for (const CropHandle& handle : cropHandles(rect)) {
        const double distance =
            std::hypot(point.x() - handle.centre.x(), point.y() - handle.centre.y());
        // Equal distances go to the later handle, so on a rectangle shrunk to a point the last
        // one, the left side, wins.
        if (distance <= kCropHandleReach && (!best || distance <= bestDistance)) {
            best = handle.moves;
            bestDistance = distance;
        }
    }
    if (best) {
        return best;
    }
    // Reached only when no handle is near enough. The centre of a 60 by 60 rectangle is 30 from
    // the side middles, within the reach of 34, so a press there takes a side and not the whole.
    if (point.x() >= rect.left() && point.x() <= rect.right() && point.y() >= rect.top() &&
        point.y() <= rect.bottom()) {
        CropDrag all;
        all.moveAll = true;
        return all;
    }
    return std::nullopt;
}

double clampLowerFirst(double value, double lo, double hi) {
    return std::max(lo, std::min(value, hi));
}

QRectF draggedCropRect(const QRectF& e, const QRectF& start, const CropDrag& drag, QPointF delta) {
    double l = start.left(), t = start.top(), r = start.right(), b = start.bottom();
    const double dx = delta.x(), dy = delta.y();
    if (drag.moveAll) {
        // The bounds are the room left on either side: a rectangle from 50 to 150 in an element
        // from 0 to 300 may move by -50 to 150, so a dx of 400 ends at 200 to 300.
        const double mx = clampLowerFirst(dx, e.left() - l, e.right() - r);
        const double my = clampLowerFirst(dy, e.top() - t, e.bottom() - b);
        return QRectF(QPointF(l + mx, t + my), QPointF(r + mx, b + my));
    }
    // A picture 300 wide keeps at least 36, one 90 wide keeps 30.
    const double minW = std::min(e.width() / 3, 36.0);
    const double minH = std::min(e.height() / 3, 36.0);
    if (drag.left) {
        l = clampLowerFirst(l + dx, e.left(), r - minW);
    }
    if (drag.right) {
        r = clampLowerFirst(r + dx, l + minW, e.right());
    }
    if (drag.top) {
        t = clampLowerFirst(t + dy, e.top(), b - minH);
    }
    if (drag.bottom) {
        b = clampLowerFirst(b + dy, t + minH, e.bottom());
    }
    return QRectF(QPointF(l, t), QPointF(r, b));
}

// With an overlay 800 high, a crop ending at 600 puts the bar at 612. One ending at 760 would give
// 772, past 730, so the bar goes 62 above the crop's top; if that top is 40, the result is -22 and
// the bar falls back to 730.
double cropBarTop(const QRectF& rect, double overlayHeight) {
    double top = rect.bottom() + 12;
    if (top > overlayHeight - 70) {
        top = rect.top() - 62;
    }
    if (top < 8) {
        top = overlayHeight - 70;
    }
    return top;
}

}  // namespace velnor
