// Ink capture: a press, moves and a release of an ink tool become one smoothed stroke,
// committed as one undo step.
#include "editor/ink_tool.h"

#include "editor/plane.h"
#include "editor/shape_recognition.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velnor {

namespace {

using namespace std::chrono_literals;

constexpr double kRulerReach = 36;
constexpr double kRulerGuidanceAlong = 280;
constexpr double kRulerGuidedAlong = 260;

}  // namespace

InkTool::InkTool(ToolContext& context, InkHost& host)
    : context_(context),
      host_(host),
      holdTimer_(context.timers()),
      predictionTimer_(context.timers()),
      sampleClockStartMs_(context.clock().monotonicMillis()) {}

bool InkTool::isInkTool(BoardTool tool) {
    return tool == BoardTool::pen || tool == BoardTool::highlighter || tool == BoardTool::brush;
}

bool InkTool::gestureUnderway() const {
    return context_.paintState().strokeInProgress != nullptr;
}

std::int64_t InkTool::sampleClockMs() const {
    return context_.clock().monotonicMillis() - sampleClockStartMs_;
}

double InkTool::rulerDistance(QPointF p) const {
    const double c = std::cos(ruler.angle), s = std::sin(ruler.angle);
    const QPointF d = p - ruler.centre;
    const double t = d.x() * c + d.y() * s;
    if (std::abs(t) > kRulerGuidanceAlong) {
        return std::numeric_limits<double>::infinity();
    }
    return std::abs(-d.x() * s + d.y() * c);
}

QPointF InkTool::projectOntoRuler(QPointF p) const {
    const double c = std::cos(ruler.angle), s = std::sin(ruler.angle);
    const QPointF d = p - ruler.centre;
    const double t = std::clamp(d.x() * c + d.y() * s, -kRulerGuidedAlong, kRulerGuidedAlong);
    return ruler.centre + QPointF(c, s) * t;
}

void InkTool::startShapeHoldTimer(QPointF screenPoint) {
    holdAnchor_ = screenPoint;
    holdTimer_.start(650ms, [this] {
        if (!context_.disposed()) {
            onShapeHold();
        }
    });
}

void InkTool::cancelHoldTimer() {
    holdTimer_.cancel();
}

void InkTool::onShapeHold() {
    const BoardPaintState& paint = context_.paintState();
    const std::shared_ptr<Stroke> raw = paint.strokeInProgress;
    if (!raw || paint.strokeIsShape || paint.strokeOnRuler) {
        return;
    }
    std::optional<QList<StrokePoint>> points = recognizeShape(raw->points, paint.zoom);
    if (!points) {
        return;
    }
    auto shape = std::make_shared<Stroke>();
    shape->id = raw->id + u's';
    shape->color = raw->color;
    shape->width = raw->width;
    shape->style = raw->style;
    shape->rec = raw->rec;
    shape->at = raw->at;
    shape->ly = raw->ly;
    shape->points = std::move(*points);
    showRecognisedShape(std::move(shape));
    host_.countRecognisedShape();
    // The live layer shows the figure; listeners (the tours count shapes) hear of it.
    context_.notifyLiveStroke();
    context_.notifyChanged(0);
}

void InkTool::showRecognisedShape(std::shared_ptr<Stroke> shape) {
    BoardPaintState& paint = context_.paintState();
    if (!paint.strokeInProgress || !shape) {
        return;
    }
    if (!rawStrokeBeforeShape_) {
        rawStrokeBeforeShape_ = paint.strokeInProgress;
    }
    paint.strokeInProgress = std::move(shape);
    paint.strokeIsShape = true;
}

void InkTool::appendStrokePoint(Stroke& stroke, const StrokePoint& point) {
    stroke.points.append(point);
    stroke.cachedBounds.reset();
}

void InkTool::press(const ToolPress& press) {
    BoardPaintState& paint = context_.paintState();
    const InkSnapshot settings = host_.inkSnapshot(paint.currentTool);
    const ToolPreset& preset = settings.preset;
    paint.strokeOnRuler = ruler.shown && rulerDistance(press.point) <= kRulerReach;
    const QPointF first =
        context_.screenToBoard(paint.strokeOnRuler ? projectOntoRuler(press.point) : press.point);
    Argb colour = preset.colour;
    if (paint.currentTool == BoardTool::highlighter) {
        const int alpha = std::clamp(int(std::lround(settings.highlighterOpacity * 255)), 20, 254);
        colour = (colour & 0x00FFFFFFu) | (Argb(alpha) << 24);
    }
    auto stroke = std::make_shared<Stroke>();
    stroke->id = QString::number(context_.nextIdStamp());
    stroke->color = colour;
    stroke->width = preset.width;
    stroke->style = preset.style;
    stroke->ly = settings.activeLayer;
    stroke->rec = settings.recordingId;
    stroke->at = settings.recordingTime;
    StrokePoint p{first.x(), first.y(), press.pressure};
    if (press.tilt) {
        p.t = *press.tilt;
    }
    appendStrokePoint(*stroke, p);
    paint.strokeInProgress = stroke;
    previousSample_.reset();
    earlierSample_.reset();
    paint.predictedTip.reset();
    paint.strokeIsShape = false;
    rawStrokeBeforeShape_.reset();
    lastRawPoint_.reset();
    lastSmoothedPoint_ = first;
    lastSmoothedPressure_ = press.pressure;
    lastRawPressure_ = press.pressure;
    if (!paint.strokeOnRuler) {
        startShapeHoldTimer(press.point);
    }
}

MoveResult InkTool::move(const ToolPress& sample) {
    const BoardPaintState& paint = context_.paintState();
    const std::shared_ptr<Stroke>& stroke = paint.strokeInProgress;
    if (!stroke) {
        return MoveResult::notHandled;
    }
    if (!paint.strokeIsShape) {
        if (paint.strokeOnRuler) {
            const QPointF b = context_.screenToBoard(projectOntoRuler(sample.point));
            appendStrokePoint(*stroke, StrokePoint{b.x(), b.y(), sample.pressure});
        } else {
            addStrokePoint(context_.screenToBoard(sample.point), sample.tilt, sample.pressure);
            if (norm(sample.point - holdAnchor_) > 6) {
                startShapeHoldTimer(sample.point);
            }
        }
    }
    return MoveResult::liveOnly;
}

void InkTool::addStrokePoint(QPointF b, std::optional<double> tilt, double x) {
    const std::shared_ptr<Stroke>& stroke = context_.paintState().strokeInProgress;
    if (!stroke) {
        return;
    }
    predictStrokeTip(b);
    lastRawPoint_ = b;
    lastRawPressure_ = x;
    lastRawTilt_ = tilt;
    QPointF stored = b;
    double storedPressure = x;
    if (!lastSmoothedPoint_) {
        lastSmoothedPoint_ = b;
        lastSmoothedPressure_ = x;
    } else {
        const double d = norm(b - *lastSmoothedPoint_) * context_.paintState().zoom;
        if (d < 0.6) {
            return;  // too close to the last stored point
        }
        const double k = std::clamp(0.35 + 0.08 * d, 0.35, 0.85);
        stored = *lastSmoothedPoint_ + (b - *lastSmoothedPoint_) * k;
        storedPressure = lastSmoothedPressure_ + (x - lastSmoothedPressure_) * k;
        lastSmoothedPoint_ = stored;
        lastSmoothedPressure_ = storedPressure;
    }
    StrokePoint p{stored.x(), stored.y(), storedPressure};
    if (tilt) {
        p.t = *tilt;
    }
    appendStrokePoint(*stroke, p);
}

void InkTool::predictStrokeTip(QPointF b) {
    BoardPaintState& paint = context_.paintState();
    const std::int64_t now = sampleClockMs();
    const std::optional<QPointF> previous = previousSample_;
    const std::int64_t previousMs = previousSampleMs_;
    // The sample before `previous`, for the acceleration.
    const std::optional<QPointF> beforePrevious = earlierSample_;
    const std::int64_t beforePreviousMs = earlierSampleMs_;
    earlierSample_ = previousSample_;
    earlierSampleMs_ = previousSampleMs_;
    previousSample_ = b;
    previousSampleMs_ = now;
    paint.predictedTip.reset();
    if (!previous) {
        return;
    }
    const double dt = double(now - previousMs);
    if (!(dt > 0 && dt <= 60)) {
        return;
    }
    const QPointF step = (b - *previous) * paint.zoom;
    const double stepLength = norm(step);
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
    const double leadLength = norm(lead);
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
    predictionTimer_.start(40ms, [this] {
        context_.paintState().predictedTip.reset();
        context_.notifyLiveStroke();
    });
}

void InkTool::clearPredictedTip() {
    predictionTimer_.cancel();
    previousSample_.reset();
    earlierSample_.reset();
    context_.paintState().predictedTip.reset();
}

void InkTool::finishStrokeTail() {
    const BoardPaintState& paint = context_.paintState();
    const std::shared_ptr<Stroke>& stroke = paint.strokeInProgress;
    if (stroke && lastRawPoint_ && !paint.strokeIsShape && !paint.strokeOnRuler &&
        !stroke->points.isEmpty()) {
        const StrokePoint& last = stroke->points.last();
        if (norm(*lastRawPoint_ - QPointF(last.x, last.y)) > 0.01) {
            StrokePoint p{lastRawPoint_->x(), lastRawPoint_->y(), lastRawPressure_};
            if (lastRawTilt_) {
                p.t = *lastRawTilt_;
            }
            appendStrokePoint(*stroke, p);
        }
    }
    lastRawPoint_.reset();
    lastSmoothedPoint_.reset();
    clearPredictedTip();
}

void InkTool::release() {
    cancelHoldTimer();
    finishStrokeTail();
    BoardPaintState& paint = context_.paintState();
    const std::shared_ptr<Stroke> stroke = paint.strokeInProgress;
    if (stroke && !stroke->points.isEmpty()) {
        StrokeList& strokes = context_.pageContent().strokes;
        if (!paint.strokeIsShape || !rawStrokeBeforeShape_) {
            strokeListAdd(strokes, stroke);
            context_.pushUndo(std::make_unique<AddStrokeCommand>(stroke));
        } else {
            // The hand-drawn stroke first, then the shape in its place: one undo brings
            // back the drawing, a second removes it.
            strokeListAdd(strokes, rawStrokeBeforeShape_);
            context_.pushUndo(std::make_unique<AddStrokeCommand>(rawStrokeBeforeShape_));
            const QList<StrokePtr> before = strokes.items();
            strokeListSet(strokes, strokes.size() - 1, stroke);
            context_.pushUndo(std::make_unique<ReplaceStrokesCommand>(before, strokes.items()));
        }
        if (paint.strokeOnRuler && stroke->points.size() >= 2) {
            ++ruler.strokeCount;
        }
    }
    paint.strokeInProgress.reset();
    paint.strokeIsShape = false;
    rawStrokeBeforeShape_.reset();
}

void InkTool::cancel() {
    // A long press grabbed an element: the stroke goes without a command.
    cancelHoldTimer();
    lastRawPoint_.reset();
    lastSmoothedPoint_.reset();
    BoardPaintState& paint = context_.paintState();
    paint.strokeIsShape = false;
    rawStrokeBeforeShape_.reset();
    paint.strokeInProgress.reset();
}

void InkTool::reset() {
    cancel();
    clearPredictedTip();
}

}  // namespace velnor
