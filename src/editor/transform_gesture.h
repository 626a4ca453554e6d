#pragma once

#include "model/elements.h"
#include "model/enums.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace velnor {

class ToolContext;

// Grabbing an element, a handle or the selection, and moving, resizing or rotating it,
// with the snapping guides. Any tool's press may start one; while one is under way it
// takes the moves its tool leaves. The grabs arrive with their own work; until then
// nothing is grabbed. UI thread.
class TransformGesture {
public:
    explicit TransformGesture(ToolContext& context);

    bool beginMoveAt(QPointF, bool /*selectionOnly*/ = false) { return false; }
    void dragElementTo(QPointF) {}
    void finishGrab() {}
    void cancelGrab() {}
    void continueTransform(QPointF) {}
    void revertTransform() {}
    bool canGrabOnLongPress(QPointF) const { return false; }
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
    bool elementDragActive = false;
    bool elementDragIsTransform = false;
    bool elementDragMoved = false;
    QPointF elementDragPressPoint{0, 0};
    std::optional<QString> elementDragTapId;
    std::optional<QList<QRectF>> snapCandidates;
    std::optional<QRectF> snapSourceBox;

private:
    ToolContext& context_;
};

}  // namespace velnor
