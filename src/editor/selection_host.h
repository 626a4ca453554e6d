#pragma once

#include "model/elements.h"
#include "model/enums.h"

#include <QList>
#include <QPointF>
#include <QRectF>

namespace velnor {

// What the lasso and the text tool ask of the selection and of the press under way, which
// the controller keeps. Points are board points unless named screen points.
class SelectionHost {
public:
    virtual void selectAtBoardPoint(QPointF point) = 0;
    virtual void selectInsideLasso(const QList<QPointF>& path) = 0;
    virtual void selectInsideRect(const QRectF& rect) = 0;
    virtual void reanchorBoundConnectors() = 0;
    // The run's lasso shape.
    virtual SelectMode lassoShape() const = 0;
    // The press went beyond its slop (6 screen pixels, 14 with the text tool).
    virtual bool pressWentBeyondSlop() const = 0;
    virtual bool pressBeganTransform() const = 0;
    virtual QPointF pressScreenPoint() const = 0;
    // Opens the text editor for `element`, or for a new text box at `point` when null.
    virtual void openTextEditor(TextElement* element, QPointF point) = 0;

protected:
    ~SelectionHost() = default;
};

}  // namespace velnor
