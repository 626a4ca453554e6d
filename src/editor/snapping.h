#pragma once

#include "model/elements.h"
#include "model/enums.h"
#include "model/page_content.h"
#include "render/board_paint_state.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <utility>

namespace velnor {

// Snapping of a dragged box or resize handle onto the edges and centres of nearby items,
// onto equal gaps between neighbours and onto the page's grid, with the guides that show
// why. Pure functions of what they are given, in board units; tolerances are screen pixels
// divided by the zoom. They never change the page.

// How far a value may be pulled, and how far guides reach beyond the boxes they join.
inline constexpr double kSnapTolerancePx = 8;
inline constexpr double kSnapGuideReachPx = 12;
// At most this many boxes take part in one drag.
inline constexpr int kMaxSnapCandidates = 400;

// The adjusted offset (a move) or point (a resize handle), and the guides to show.
struct SnapResult {
    QPointF value;
    QList<SnapGuide> guides;
};

// One equal-spacing solution along an axis: the signed correction and the gaps to mark,
// as [from, to] along that axis.
struct SnapCandidate {
    double distance = 0;
    QList<std::pair<double, double>> spans;
};

// Box `box` moved by `offset`, snapped against `candidates`: alignment of left, centre and
// right (top, centre, bottom) first; on an axis without alignment, equal spacing with the
// neighbours; without that, the grid when `gridSpacing` is positive.
SnapResult snapToGuides(const QRectF& box, QPointF offset, const QList<QRectF>& candidates,
                        double zoom, double gridSpacing);

// A resize handle at `point` of an element whose rectangle was `start`, snapped on the axes
// allowed; alignment, else the grid, never equal spacing.
SnapResult snapResizePoint(QPointF point, const QRectF& start, const QList<QRectF>& candidates,
                           bool snapX, bool snapY, double zoom, double gridSpacing);

// The equal-spacing solution for `box` along x (or y), within `tolerance`; none without one.
std::optional<SnapCandidate> equalSpacingSnap(const QRectF& box, const QList<QRectF>& candidates,
                                              bool alongX, double tolerance);

// The spacing the grid or dot template is drawn at for `zoom`; 0 for every other template.
double snapGridSpacing(BoardBackground pageTemplate, double zoom);

// The boxes a drag snaps to: the unselected strokes (grown by half their drawn width) and
// the unselected elements other than `transformed` (rotated bounds), inside the view grown
// by 200 screen pixels, in page order, strokes first; of more than 400, the 400 whose centres
// are nearest to `sourceBox`'s (or the grown view's). Strokes come from the grid index.
QList<QRectF> snapCandidateBoxes(const PageContent& page, const BoardPaintState& paint,
                                 const BoardElement* transformed,
                                 const std::optional<QRectF>& sourceBox);

}  // namespace velnor
