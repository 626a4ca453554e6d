// Ink capture: a press, moves and a release of an ink tool become one smoothed stroke,
// committed as one undo step. The other tools' gestures are handed to their hooks.
#include "editor/board_controller.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velnor {

namespace {

using namespace std::chrono_literals;

double length(QPointF v) {
    return std::hypot(v.x(), v.y());
}

constexpr double kRulerReach = 36;
constexpr double kRulerGuidanceAlong = 280;
constexpr double kRulerGuidedAlong = 260;

}  // namespace

bool BoardController::isInkTool(BoardTool tool) const {
    return tool == BoardTool::pen || tool == BoardTool::highlighter || tool == BoardTool::brush;
}

std::int64_t BoardController::sampleClockMs() const {
    return clock().monotonicMillis() - sampleClockStartMs;
}

double BoardController::rulerDistance(QPointF p) const {
    const double c = std::cos(rulerAngle), s = std::sin(rulerAngle);
    const QPointF d = p - rulerCentre;
    const double t = d.x() * c + d.y() * s;
    if (std::abs(t) > kRulerGuidanceAlong) {
        return std::numeric_limits<double>::infinity();
    }
    return std::abs(-d.x() * s + d.y() * c);
}

QPointF BoardController::projectOntoRuler(QPointF p) const {
    const double c = std::cos(rulerAngle), s = std::sin(rulerAngle);
    const QPointF d = p - rulerCentre;
    const double t = std::clamp(d.x() * c + d.y() * s, -kRulerGuidedAlong, kRulerGuidedAlong);
    return rulerCentre + QPointF(c, s) * t;
}

void BoardController::startShapeHoldTimer(QPointF screenPoint) {
    holdAnchor = screenPoint;
    holdTimer.start(650ms, [this] {
        if (!disposed()) {
            onShapeHold();
        }
    });
}

void BoardController::appendStrokePoint(Stroke& stroke, const StrokePoint& point) {
    stroke.points.append(point);
    stroke.cachedBounds.reset();
}

void BoardController::handlePointerDown(QPointF point, double pressure, std::optional<double> tilt,
                                        std::optional<BoardTool> toolOverride) {
    if (readOnly || previewing()) {
        return;
    }
    if (connectorMode) {
        beginConnectorDraft(point);
        return;
    }
    if (temporaryToolActive && toolOverride != BoardTool::lasso) {
        if (!(paint.currentTool == BoardTool::lasso && hasSelection() &&
              pressKeepsTemporaryLasso(point))) {
            endTemporaryTool();
        }
    }
    if (hasSelection() && paint.currentTool != BoardTool::lasso &&
        toolOverride != BoardTool::lasso && !temporaryToolActive) {
        clearSelection();
    }
    if (toolOverride && *toolOverride != paint.currentTool) {
        if (*toolOverride == BoardTool::lasso) {
            if (!returnTool) {
                returnTool = paint.currentTool;
            }
            temporaryToolActive = true;
            paint.currentTool = BoardTool::lasso;
            paint.focusedElementId.reset();
            paint.eraserCursor.reset();
        } else {
            returnTool = paint.currentTool;
            paint.currentTool = *toolOverride;
        }
    }
    if (isInkTool(paint.currentTool) && !canDrawOnLayer(activeLayer)) {
        return;
    }
    pressPoint = point;
    pressMoved = false;
    pressStartedTransform = false;
    pressedTextElement.reset();

    switch (paint.currentTool) {
        case BoardTool::pen:
        case BoardTool::highlighter:
        case BoardTool::brush: {
            const ToolPreset& preset = presets.at(paint.currentTool);
            paint.strokeOnRuler = rulerShown && rulerDistance(point) <= kRulerReach;
            const QPointF first =
                screenToBoard(paint.strokeOnRuler ? projectOntoRuler(point) : point);
            Argb colour = preset.colour;
            if (paint.currentTool == BoardTool::highlighter) {
                const int alpha = std::clamp(int(std::lround(highlighterOpacity * 255)), 20, 254);
                colour = (colour & 0x00FFFFFFu) | (Argb(alpha) << 24);
            }
            auto stroke = std::make_shared<Stroke>();
            stroke->id = QString::number(stamps_.next());
            stroke->color = colour;
            stroke->width = preset.width;
            stroke->style = preset.style;
            stroke->ly = activeLayer;
            stroke->rec = recordingId;
            if (recordingId && recordingClock) {
                stroke->at = recordingClock();
            }
            StrokePoint p{first.x(), first.y(), pressure};
            if (tilt) {
                p.t = *tilt;
            }
            appendStrokePoint(*stroke, p);
            paint.strokeInProgress = stroke;
            previousSample.reset();
            earlierSample.reset();
            paint.predictedTip.reset();
            paint.strokeIsShape = false;
            rawStrokeBeforeShape.reset();
            lastRawPoint.reset();
            lastSmoothedPoint = first;
            lastSmoothedPressure = pressure;
            lastRawPressure = pressure;
            if (!paint.strokeOnRuler) {
                startShapeHoldTimer(point);
            }
            break;
        }
        case BoardTool::eraser:
            beginEraserPass(point);
            break;
        case BoardTool::lasso:
            lassoPress(point);
            break;
        case BoardTool::text:
            textPress(point);
            break;
        case BoardTool::pan:
            break;
    }
    notifyIfAlive();
}

void BoardController::handlePointerMove(QPointF point, double pressure,
                                        std::optional<double> tilt) {
    if (connectorMode) {
        updateConnectorDraft(point);
        return;
    }
    const double tolerance = paint.currentTool == BoardTool::text ? 14 : 6;
    if (length(point - pressPoint) > tolerance) {
        pressMoved = true;
    }
    const std::shared_ptr<Stroke>& stroke = paint.strokeInProgress;
    if (!stroke) {
        if (paint.currentTool == BoardTool::eraser) {
            continueEraserPass(point, pressure);
        } else if (paint.currentTool == BoardTool::lasso) {
            lassoMove(point);
        } else if (pressMoved && transformMode != TransformKind::none) {
            continueTransform(point);
        }
        notifyIfAlive();
        return;
    }
    if (!paint.strokeIsShape) {
        if (paint.strokeOnRuler) {
            const QPointF b = screenToBoard(projectOntoRuler(point));
            appendStrokePoint(*stroke, StrokePoint{b.x(), b.y(), pressure});
        } else {
            addStrokePoint(screenToBoard(point), tilt, pressure);
            if (length(point - holdAnchor) > 6) {
                startShapeHoldTimer(point);
            }
        }
    }
    if (!disposed()) {
        liveStrokeRevision.setValue(liveStrokeRevision.value() + 1);
    }
}

void BoardController::addStrokePoint(QPointF b, std::optional<double> tilt, double x) {
    const std::shared_ptr<Stroke>& stroke = paint.strokeInProgress;
    if (!stroke) {
        return;
    }
    predictStrokeTip(b);
    lastRawPoint = b;
    lastRawPressure = x;
    lastRawTilt = tilt;
    QPointF stored = b;
    double storedPressure = x;
    if (!lastSmoothedPoint) {
        lastSmoothedPoint = b;
        lastSmoothedPressure = x;
    } else {
        const double d = length(b - *lastSmoothedPoint) * paint.zoom;
        if (d < 0.6) {
            return;  // too close to the last stored point
        }
        const double k = std::clamp(0.35 + 0.08 * d, 0.35, 0.85);
        stored = *lastSmoothedPoint + (b - *lastSmoothedPoint) * k;
        storedPressure = lastSmoothedPressure + (x - lastSmoothedPressure) * k;
        lastSmoothedPoint = stored;
        lastSmoothedPressure = storedPressure;
    }
    StrokePoint p{stored.x(), stored.y(), storedPressure};
    if (tilt) {
        p.t = *tilt;
    }
    appendStrokePoint(*stroke, p);
}

void BoardController::predictStrokeTip(QPointF b) {
    const std::int64_t now = sampleClockMs();
    const std::optional<QPointF> previous = previousSample;
    const std::int64_t previousMs = previousSampleMs;
    // The sample before `previous`, for the acceleration.
    const std::optional<QPointF> beforePrevious = earlierSample;
    const std::int64_t beforePreviousMs = earlierSampleMs;
    earlierSample = previousSample;
    earlierSampleMs = previousSampleMs;
    previousSample = b;
    previousSampleMs = now;
    paint.predictedTip.reset();
    if (!previous) {
        return;
    }
    const double dt = double(now - previousMs);
    if (!(dt > 0 && dt <= 60)) {
        return;
    }
    const QPointF step = (b - *previous) * paint.zoom;
    const double stepLength = length(step);
    if (stepLength / dt < 0.05) {
        return;
    }
    QPointF v = step / dt;
    if (beforePrevious) {
        const double dt0 = double(previousMs - beforePreviousMs);
        if (dt0 > 0 && dt0 <= 60) {
            const QPointF u = ((*previous - *beforePrevious) * paint.zoom) / dt0;
            const QPointF a = (v - u) / (double(now - beforePreviousMs) / 2);
            v += a * (dt * 0.5) * 0.5;
        }
    }
    QPointF lead = v * 12;
    const double cap = std::min(1.5 * stepLength, 14.0);
    const double leadLength = length(lead);
    if (leadLength < 0.01) {
        return;
    }
    if (leadLength > cap) {
        lead *= cap / leadLength;
    }
    if (QPointF::dotProduct(lead, step) <= 0) {
        return;
    }
    paint.predictedTip = b + lead / paint.zoom;
    predictionTimer.start(40ms, [this] {
        paint.predictedTip.reset();
        if (!disposed()) {
            liveStrokeRevision.setValue(liveStrokeRevision.value() + 1);
        }
    });
}

void BoardController::clearPredictedTip() {
    predictionTimer.cancel();
    previousSample.reset();
    earlierSample.reset();
    paint.predictedTip.reset();
}

void BoardController::finishStrokeTail() {
    const std::shared_ptr<Stroke>& stroke = paint.strokeInProgress;
    if (stroke && lastRawPoint && !paint.strokeIsShape && !paint.strokeOnRuler &&
        !stroke->points.isEmpty()) {
        const StrokePoint& last = stroke->points.last();
        if (length(*lastRawPoint - QPointF(last.x, last.y)) > 0.01) {
            StrokePoint p{lastRawPoint->x(), lastRawPoint->y(), lastRawPressure};
            if (lastRawTilt) {
                p.t = *lastRawTilt;
            }
            appendStrokePoint(*stroke, p);
        }
    }
    lastRawPoint.reset();
    lastSmoothedPoint.reset();
    clearPredictedTip();
}

void BoardController::handlePointerUp() {
    if (connectorMode) {
        finishConnectorDraft(connectorPointer.value_or(pressPoint));
        return;
    }
    cancelHoldTimer();
    finishStrokeTail();
    const std::shared_ptr<Stroke> stroke = paint.strokeInProgress;
    if (!stroke) {
        if (!commitEraserPass()) {
            if (paint.currentTool == BoardTool::lasso) {
                finishLasso();
            } else if (paint.currentTool == BoardTool::text) {
                finishTextPress();
            }
        }
    } else if (!stroke->points.isEmpty()) {
        if (!paint.strokeIsShape || !rawStrokeBeforeShape) {
            strokeListAdd(currentPageStrokes(), stroke);
            pushUndo(std::make_unique<AddStrokeCommand>(stroke));
        } else {
            // The hand-drawn stroke first, then the shape in its place: one undo brings
            // back the drawing, a second removes it.
            strokeListAdd(currentPageStrokes(), rawStrokeBeforeShape);
            pushUndo(std::make_unique<AddStrokeCommand>(rawStrokeBeforeShape));
            const QList<StrokePtr> before = currentPageStrokes().items();
            strokeListSet(currentPageStrokes(), currentPageStrokes().size() - 1, stroke);
            pushUndo(std::make_unique<ReplaceStrokesCommand>(before, currentPageStrokes().items()));
        }
        if (paint.strokeOnRuler && stroke->points.size() >= 2) {
            ++rulerStrokeCount;
        }
    }
    paint.strokeInProgress.reset();
    paint.strokeIsShape = false;
    rawStrokeBeforeShape.reset();
    finishToolChange();
    notifyIfAlive();
}

void BoardController::finishToolChange() {
    if (!temporaryToolActive) {
        if (returnTool) {
            paint.currentTool = *returnTool;
            returnTool.reset();
            paint.eraserCursor.reset();
        }
        return;
    }
    const bool gestureUnderway =
        !paint.lassoPath.isEmpty() || movingSelection || transformMode != TransformKind::none;
    if (paint.currentTool != BoardTool::lasso || !(hasSelection() || gestureUnderway)) {
        endTemporaryTool();
    }
}

void BoardController::endTemporaryTool() {
    temporaryToolActive = false;
    clearSelection();
    paint.currentTool = returnTool.value_or(BoardTool::pen);
    returnTool.reset();
    paint.eraserCursor.reset();
}

}  // namespace velnor
