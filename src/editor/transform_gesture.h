#pragma once

#include "model/elements.h"
#include "model/enums.h"
#include "model/stroke.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace velnor {

class ToolContext;

// What a grab asks of the controller beyond the page: whether grabs are allowed now, the
// tap rules of the selection, the press flag and the picture caches. Board points.
class GrabHost {
public:
    // Read-only, a history snapshot previewed, a picture being cropped or long work running.
    virtual bool grabsRefused() const = 0;
    virtual void selectCyclingAt(QPointF point, const std::optional<QString>& referenceId) = 0;
    virtual void tapTableAt(TableElement& table, QPointF point) = 0;
    virtual void tapTextAt(TextElement& text, QPointF point) = 0;
    virtual void markPressBeganTransform(bool on) = 0;
    // Drops the sharp page raster of a PDF-page picture so it is made again at its new size.
    virtual void dropPdfRaster(const QString& elementId) = 0;
    // The run's snapping switch.
    virtual bool snappingOn() const = 0;

protected:
    ~GrabHost() = default;
};

// Handle numbers of an element's unrotated box.
enum : int {
    kTopLeftHandle = 0,  // corners 0..3 clockwise from the top left
    kTopEdgeHandle = 4,  // edge midpoints 4..7: top, right, bottom, left
    kMoveHandle = 8,
    kRotateHandle = 9,
};

// A copy of `stroke` with the same id and fields, its points shifted by `offset`, and
// the lock flag replaced when one is given.
StrokePtr copyStrokeWith(const Stroke& stroke, QPointF offset = {0, 0},
                         std::optional<bool> locked = std::nullopt);

// Grabbing an element, a handle or the selection, and moving, resizing or rotating it,
// with the snapping guides. Any tool's press may start one; while one is under way it
// takes the moves its tool leaves. A transform changes the page's own element live and
// keeps a copy of it as it was; a selection drag only holds an offset until it ends.
// UI thread.
class TransformGesture {
public:
    TransformGesture(ToolContext& context, GrabHost& host);

    // ---- presses (grabs.cpp) ----
    // The handle of `box` under board point `point`, or none; the edge and move handles only
    // with `pictureOrShape`, the rotate handle with it or with `includeRotate`.
    std::optional<int> hitHandle(const QRectF& box, QPointF point, bool pictureOrShape,
                                 double rotation, bool includeRotate = true) const;
    void beginTransform(const ElementPtr& element, TransformKind mode, QPointF point,
                        std::optional<int> handle = std::nullopt);
    // A rotate transform for the rotate handle, else a resize by `handle`.
    void beginHandleTransform(const ElementPtr& element, int handle, QPointF point);
    // A column or row line of an unlocked, unrotated table near `point`; sets the line.
    bool hitTableLine(const TableElement& table, QPointF point);
    // `point` lies on a selected stroke or in the box of a selected element.
    bool pointOnSelection(QPointF point) const;
    // A pointer-layer grab at screen point `point`; true when something was grabbed.
    bool beginMoveAt(QPointF point, bool selectionOnly = false);
    // The grab follows screen point `point` once it left its 6-pixel slop.
    void dragElementTo(QPointF point);
    // A long press at screen point `point` would grab the element there.
    bool canGrabOnLongPress(QPointF point) const;
    // A press at board point `point` keeps a temporary lasso: it is on the selection or on a
    // handle of the single selected unlocked element that is not a connector.
    bool pressKeepsSelection(QPointF point) const;
    void startSelectionMove(QPointF point);
    // The handle press of the lasso at board point `point`: true when it began a transform
    // or a selection move.
    bool lassoGrab(QPointF point);
    // The handle press of the text tool on the focused element `focused`.
    bool textGrab(const ElementPtr& focused, QPointF point);

    // ---- the drag and its end (transform_gesture.cpp) ----
    // One step of the transform under way, to board point `point`.
    void dragElement(QPointF point);
    // A move of the drawing pointer at screen point `point` while a transform is under way.
    void continueTransform(QPointF point) { dragElement(screenToBoard(point)); }
    void commitTransform();
    // Applies a selection drag of `offset` to the page as one undo step.
    void commitSelectionMove(QPointF offset);
    // Ends a selection drag; commits it when the pointer moved and it went anywhere. True
    // when the press was a tap on the selection instead.
    bool endSelectionMove(bool moved);
    void revertTransform();
    // The press no longer counts as one on a handle.
    void forgetHandlePress() { host_.markPressBeganTransform(false); }
    // A press on the selection that did not move, at board point `point`: a selected
    // picture or shape cycles the elements there, a selected table, text box or sticky
    // note takes the tap (a second one opens its editor).
    void tapOnSelection(QPointF point);
    // Reverts the transform under way and forgets it: nothing is recorded.
    void abandonTransform();
    void finishGrab();
    void cancelGrab();
    // Snapping of a moving box and of a resize handle: the offset or point to use; the
    // guides they leave replace the current ones.
    QPointF snapSelectionOffset(QPointF offset,
                                const std::optional<QRectF>& movingBox = std::nullopt);
    QPointF snapResizePoint(QPointF point, int handle);
    // The other items' boxes, taken at the first request of a drag and kept until
    // clearSnapState.
    const QList<QRectF>& snapCandidateBoxes();

    bool active() const { return transformMode != TransformKind::none; }
    void clearSnapState();
    void reset();

    TransformKind transformMode = TransformKind::none;
    ElementPtr transformElement;
    ElementPtr transformOriginal;
    QRectF transformStartBox;
    QPointF transformStartPoint{0, 0};
    QPointF resizeAnchor{0, 0};
    ElementPtr textBeforeSizeChange;
    int transformHandle = -1;
    int tableLineKind = 0;  // 1 a column line, 2 a row line
    int tableLineIndex = 0;
    bool movingSelection = false;
    QPointF moveStart{0, 0};
    bool elementDragActive = false;
    bool elementDragIsTransform = false;
    bool elementDragMoved = false;
    QPointF elementDragPressPoint{0, 0};
    std::optional<QString> elementDragTapId;
    std::optional<QList<QRectF>> snapCandidates;
    std::optional<QRectF> snapSourceBox;

private:
    QPointF screenToBoard(QPointF point) const;
    void endTransform();
    void resizeTo(QPointF point);
    void dragTableLine(QPointF point);
    // The tap on the selection that a grab without movement is.
    void tapAfterGrab();

    ToolContext& context_;
    GrabHost& host_;
};

}  // namespace velnor
