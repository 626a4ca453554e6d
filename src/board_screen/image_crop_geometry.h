#pragma once

#include <QPointF>
#include <QRectF>

#include <array>
#include <optional>

namespace velnor {

class BoardController;

// The crop overlay's geometry, in the overlay's screen pixels. A crop is four fractions of
// the picture's box: QRectF(QPointF(left, top), QPointF(right, bottom)).

// How near a press must come to a handle (screen pixels), and the handles' look.
inline constexpr double kCropHandleReach = 34;
inline constexpr double kCropHandleRadius = 9;

// The edges a drag moves; none with moveAll: the whole rectangle moves.
struct CropDrag {
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;
    bool moveAll = false;
};

struct CropHandle {
    QPointF centre;
    CropDrag moves;
};

// The picture under cropping on screen (E): its box at the controller's zoom and pan; the
// empty rectangle at (0, 0) without one.
QRectF elementScreenRect(const BoardController& controller);
// The crop fractions mapped into E (C).
QRectF cropScreenRect(const QRectF& element, const QRectF& crop);
// C mapped back into fractions of E; E must have a width and a height.
QRectF cropFractions(const QRectF& element, const QRectF& rect);

// The eight handles in their order: the corners top-left, top-right, bottom-right,
// bottom-left, then the middles of the top, right, bottom and left sides.
std::array<CropHandle, 8> cropHandles(const QRectF& rect);
// What a press at `point` drags: the nearest handle within reach (of equal distances the
// later one), else the whole rectangle when it contains the point, else nothing.
std::optional<CropDrag> cropDragAt(const QRectF& rect, QPointF point);
// The rectangle `start` (C at the press) after a drag by `delta` inside E: moved edges stop
// at E's sides and min(E's size / 3, 36) short of the opposite edge; a moved rectangle
// keeps its size and stays inside E.
QRectF draggedCropRect(const QRectF& element, const QRectF& start, const CropDrag& drag,
                       QPointF delta);
// std::clamp whose result is defined for lo > hi too: the lower bound wins then.
double clampLowerFirst(double value, double lo, double hi);

// The top of the action bar: under C, else above it, else near the overlay's bottom.
double cropBarTop(const QRectF& rect, double overlayHeight);

}  // namespace velnor
