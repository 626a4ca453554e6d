// How a press grabs something instead of drawing: a handle of the selected element, a
// table's line, the selection, or the element under the pointer, and how a pointer-layer
// grab follows the pointer.
#include "editor/element_hits.h"
#include "editor/plane.h"
#include "editor/tool_handler.h"
#include "editor/transform_gesture.h"
#include "model/element_copy.h"
#include "render/geometry.h"
#include "render/selection_overlays.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace velnor {

namespace {

bool isPictureOrShape(const BoardElement& element) {
    return element.kind() == ElementKind::image || element.kind() == ElementKind::shape;
}

// Whole turns count as not rotated, so 360 and −720 give false while −90 gives true.
bool rotated(double degrees) {
    return std::fmod(degrees, 360.0) != 0;
}

// `point` turned about the centre of `box` by minus `degrees`.
QPointF intoBoxFrame(const QRectF& box, QPointF point, double degrees) {
    // Turning the point back lets handles be compared with the upright box. Without a rotation the
    // point is returned exactly as it came, free of rounding.
    if (!rotated(degrees)) {
        return point;
    }
    return rotatePointAround(point, box.center(), -degrees * std::numbers::pi / 180);
}

}  // namespace

// Returns the index of the nearest handle within reach: 0 to 3 are the corners clockwise from the
// top left, 4 to 7 the edges from the top, and 8 the move handle. Callers compare the result with
// the named handle constants, so the order of the list must not change.
std::optional<int> TransformGesture::hitHandle(const QRectF& box, QPointF point,
                                               bool pictureOrShape, double rotation,
                                               bool includeRotate) const {
    const double zoom = context_.paintState().zoom;
    // The reach is 24 screen pixels at any zoom, which is 12 board units at zoom 2.
    const double reach = 24 / zoom;
    const QPointF p = intoBoxFrame(box, point, rotation);
    QList<QPointF> candidates{box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
    if (pictureOrShape) {
        if (showsEdgeHandles(box, zoom)) {
            const QPointF c = box.center();
            candidates << QPointF(c.x(), box.top()) << QPointF(box.right(), c.y())
                       << QPointF(c.x(), box.bottom()) << QPointF(box.left(), c.y());
        } else {
            // No edge handles: keep the numbering of the move handle.
            const QPointF nowhere(std::numeric_limits<double>::infinity(), 0);
            // Points at infinity can't come within reach, so these four places are filled but not
            // picked.
            candidates << nowhere << nowhere << nowhere << nowhere;
        }
        candidates << moveHandlePosition(box, zoom);
    }
    std::optional<int> best;
    double bestDistance = reach;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const double d = distance(p, candidates[i]);
        if (d <= bestDistance) {  // a later candidate wins a tie
            best = int(i);
            bestDistance = d;
        }
    }
    if (pictureOrShape || includeRotate) {
        // Tested last against the best distance so far, so the rotate handle wins a tie with any
        // other handle.
        if (distance(p, rotateHandlePosition(box, zoom)) <= bestDistance) {
            best = kRotateHandle;
        }
    }
    return best;
}

// Records the state at the start of the gesture: a copy of the element, its box and the press
// point. This must happen before the element is changed. For a table line, hitTableLine has to
// have stored the line beforehand.
void TransformGesture::beginTransform(const ElementPtr& element, TransformKind mode, QPointF point,
                                      std::optional<int> handle) {
    clearSnapState();
    transformMode = mode;
    transformElement = element;
    transformOriginal = copyElement(*element);
    transformStartBox = elementRect(*element);
    transformStartPoint = point;
    if (mode == TransformKind::resize && handle) {
        transformHandle = *handle;
        if (*handle < kTopEdgeHandle) {
            const QRectF& s = transformStartBox;
            const QPointF corners[4] = {s.topLeft(), s.topRight(), s.bottomRight(), s.bottomLeft()};
            // The corner opposite the grabbed one becomes the anchor: handle 0, the top left,
            // gives index 2, the bottom right, and handle 3 gives (3 + 2) % 4 = 1, the top right.
            // The array must keep the corner order of hitHandle.
            resizeAnchor = corners[(*handle + 2) % 4];
        }
    }
}

void TransformGesture::beginHandleTransform(const ElementPtr& element, int handle, QPointF point) {
    if (handle == kRotateHandle) {
        beginTransform(element, TransformKind::rotate, point);
    } else {
        beginTransform(element, TransformKind::resize, point, handle);
    }
}

// On a hit the line's kind and index are stored for the transform that follows; on a miss both
// stay as they were. Rotated tables are refused because the test compares x and y directly with
// the upright box.
bool TransformGesture::hitTableLine(const TableElement& table, QPointF point) {
    if (table.locked || rotated(table.rotation)) {
        return false;
    }
    const double t = 8 / context_.paintState().zoom;
    const QRectF box = elementRect(table);
    // The nearest boundary within t, a later one on a tie.
    const auto nearest = [t](const QList<double>& sizes, double start, double at) {
        std::optional<int> found;
        double best = t;
        double edge = start;
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            // The size is added before the comparison, so the table's left or top border is not a
            // line to grab while its right or bottom one is. With a left edge at 100 and widths 50
            // and 30, the boundaries are 150 and 180, and a press at 178 finds index 1 when t is
            // 8.
            edge += sizes[i];
            const double d = std::abs(at - edge);
            if (d <= best) {
                found = int(i);
                best = d;
            }
        }
        return found;
    };
    // Columns are tried first, so a press where a column line meets a row line grabs the column.
    if (point.y() >= box.top() - t && point.y() <= box.bottom() + t) {
        if (const auto column = nearest(table.colWidths, box.left(), point.x())) {
            tableLineKind = 1;
            tableLineIndex = *column;
            return true;
        }
    }
    if (point.x() >= box.left() - t && point.x() <= box.right() + t) {
        if (const auto row = nearest(table.rowHeights, box.top(), point.y())) {
            tableLineKind = 2;
            tableLineIndex = *row;
            return true;
        }
    }
    return false;
}

bool TransformGesture::pointOnSelection(QPointF point) const {
    const BoardPaintState& paint = context_.paintState();
    const PageContent& page = context_.pageContent();
    for (const StrokePtr& stroke : page.strokes.items()) {
        if (!paint.selectedStrokeIds.contains(stroke->id)) {
            continue;
        }
        // The tolerance is half the drawn width plus 16 screen pixels. The grown bounds are
        // checked first to spare most strokes the test against their points.
        const double t = drawnWidth(stroke->width, stroke->style) / 2 + 16 / paint.zoom;
        const QRectF bounds = strokeBounds(*stroke).adjusted(-t, -t, t, t);
        const bool inBounds = point.x() >= bounds.left() && point.x() < bounds.right() &&
                              point.y() >= bounds.top() && point.y() < bounds.bottom();
        if (inBounds && strokeNearPoint(*stroke, point, t)) {
            return true;
        }
    }
    for (const ElementPtr& element : page.elements) {
        if (paint.selectedElementIds.contains(element->id) &&
            pointInElement(*element, point, 16 / paint.zoom)) {
            return true;
        }
    }
    return false;
}

// Stores the start in board units and leaves strokes and elements as they are. While dragging,
// dragElementTo writes the distance from this point into the selection offset.
void TransformGesture::startSelectionMove(QPointF point) {
    movingSelection = true;
    moveStart = point;
    context_.paintState().selectionOffset = QPointF(0, 0);
    clearSnapState();
}

// Tries the most specific target first: a handle of the single selected element, then a line of a
// table, then the body of the selection. With the body first, a press on a handle would move the
// selection instead. The point is in board units.
bool TransformGesture::lassoGrab(QPointF point) {
    const BoardPaintState& paint = context_.paintState();
    const ElementPtr element = singleSelectedUnlockedElement(paint, context_.pageContent());
    if (element && element->kind() != ElementKind::connector) {
        const std::optional<int> handle =
            hitHandle(elementRect(*element), point, isPictureOrShape(*element), element->rotation);
        // The move handle shifts the selection through its offset, so the press is not marked as
        // having begun a transform.
        if (handle == kMoveHandle) {
            startSelectionMove(point);
            return true;
        }
        if (handle) {
            host_.markPressBeganTransform(true);
            beginHandleTransform(element, *handle, point);
            return true;
        }
        if (element->kind() == ElementKind::table &&
            hitTableLine(static_cast<const TableElement&>(*element), point)) {
            host_.markPressBeganTransform(true);
            beginTransform(element, TransformKind::tableLine, point);
            return true;
        }
    }
    const bool selected = !paint.selectedStrokeIds.isEmpty() || !paint.selectedElementIds.isEmpty();
    if (selected && pointOnSelection(point)) {
        startSelectionMove(point);
        return true;
    }
    return false;
}

// Passing false for pictureOrShape leaves out the edge and move handles, so a press elsewhere on
// the box returns false and changes nothing.
bool TransformGesture::textGrab(const ElementPtr& focused, QPointF point) {
    const std::optional<int> handle =
        hitHandle(elementRect(*focused), point, false, focused->rotation);
    if (!handle) {
        return false;
    }
    host_.markPressBeganTransform(true);
    beginHandleTransform(focused, *handle, point);
    return true;
}

// Asks the same handle and selection questions as lassoGrab but starts nothing, so it can be
// called before deciding what a press does.
bool TransformGesture::pressKeepsSelection(QPointF point) const {
    const ElementPtr element =
        singleSelectedUnlockedElement(context_.paintState(), context_.pageContent());
    if (element && element->kind() != ElementKind::connector &&
        hitHandle(elementRect(*element), point, isPictureOrShape(*element), element->rotation)) {
        return true;
    }
    return pointOnSelection(point);
}

bool TransformGesture::canGrabOnLongPress(QPointF point) const {
    if (host_.grabsRefused()) {
        return false;
    }
    // The first hit alone decides: if it is locked, the answer is no even when an unlocked element
    // is also under the point.
    const QList<ElementPtr> hits = hitTestElements(
        context_.pageContent().elements, screenToBoard(point), context_.paintState().zoom);
    return !hits.isEmpty() && !hits.first()->locked;
}

// Takes a screen point, unlike lassoGrab. Handles of a selected picture, shape or table come
// first, then the selection or the element under the pointer. When it returns false, neither the
// selection nor the drag state has been changed.
bool TransformGesture::beginMoveAt(QPointF point, bool selectionOnly) {
    if (host_.grabsRefused() || elementDragActive || active()) {
        return false;
    }
    BoardPaintState& paint = context_.paintState();
    const PageContent& page = context_.pageContent();
    const QPointF p = screenToBoard(point);
    // Read before the selection can change below, so the tap id names the element that was
    // selected alone before this press, if there was one.
    const std::optional<QString> s = singleSelectedElementId(paint);
    const ElementPtr e = singleSelectedUnlockedElement(paint, page);
    const auto startDrag = [&](bool transform) {
        elementDragActive = true;
        elementDragIsTransform = transform;
        elementDragMoved = false;
        // Kept in screen coordinates because dragElementTo measures its threshold in pixels.
        elementDragPressPoint = point;
        elementDragTapId = s;
    };

    if (e && isPictureOrShape(*e)) {
        if (const std::optional<int> handle = hitHandle(elementRect(*e), p, true, e->rotation)) {
            startDrag(*handle != kMoveHandle);
            if (*handle == kMoveHandle) {
                startSelectionMove(p);
            } else {
                beginHandleTransform(e, *handle, p);
            }
            context_.notifyChanged(contentTopic);
            return true;
        }
    }
    if (e && e->kind() == ElementKind::table) {
        const std::optional<int> handle = hitHandle(elementRect(*e), p, false, e->rotation);
        if (handle || hitTableLine(static_cast<const TableElement&>(*e), p)) {
            startDrag(true);
            if (handle) {
                beginHandleTransform(e, *handle, p);
            } else {
                beginTransform(e, TransformKind::tableLine, p);
            }
            context_.notifyChanged(contentTopic);
            return true;
        }
    }

    if (selectionOnly) {
        const bool selected =
            !paint.selectedStrokeIds.isEmpty() || !paint.selectedElementIds.isEmpty();
        if (!selected || !pointOnSelection(p)) {
            return false;
        }
    } else {
        ElementPtr target = topmostElementAt(page.elements, p, paint.zoom);
        if (target && coversOtherElements(*target)) {
            // Of what lies over the rest only a table is grabbed; a note or a text box
            // takes the press as it would beside anything else.
            if (target->kind() != ElementKind::table) {
                target.reset();
            }
        } else if (e && isPictureOrShape(*e) && pointInElement(*e, p, 6 / paint.zoom)) {
            target = e;
        }
        if (!target || target->locked) {
            return false;
        }
        // An element that is already selected keeps the whole selection, so everything moves
        // together; any other becomes the sole selection first.
        if (!paint.selectedElementIds.contains(target->id)) {
            paint.selectedStrokeIds.clear();
            paint.selectedElementIds.clear();
            paint.selectedElementIds.insert(target->id);
        }
    }
    startDrag(false);
    startSelectionMove(p);
    context_.notifyChanged(contentTopic);
    return true;
}

void TransformGesture::dragElementTo(QPointF point) {
    if (!elementDragActive) {
        return;
    }
    if (!elementDragMoved) {
        // Up to and including 6 screen pixels the press can still be a tap. Once that is exceeded
        // the flag stays set, so moving back near the start keeps dragging.
        if (distance(point, elementDragPressPoint) <= 6) {
            return;
        }
        elementDragMoved = true;
    }
    const QPointF p = screenToBoard(point);
    // The offset is taken from the start of the move, not from the previous sample, so snapping
    // one sample doesn't add up over the drag.
    if (movingSelection) {
        context_.paintState().selectionOffset = snapSelectionOffset(p - moveStart);
    } else if (active()) {
        dragElement(p);
    }
    context_.notifyChanged(contentTopic);
}

QPointF TransformGesture::screenToBoard(QPointF point) const {
    return context_.screenToBoard(point);
}

}  // namespace velnor
