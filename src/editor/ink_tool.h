#pragma once

#include "editor/ink_presets.h"
#include "editor/tool_handler.h"
#include "model/enums.h"
#include "model/stroke.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <optional>

namespace velnor {

// What a new stroke takes from the board besides the press, read once when it starts: the
// tool's preset, the highlighter's opacity, the layer it goes on and the recording it
// belongs to. Changes on the board meanwhile leave the stroke under way as it began.
struct InkSnapshot {
    ToolPreset preset;
    double highlighterOpacity = 0.4;
    int activeLayer = 0;
    std::optional<QString> recordingId;
    std::optional<std::int64_t> recordingTime;  // the recording's elapsed ms, while recording
};

// What the ink tool asks of the board besides its context; the controller answers.
class InkHost {
public:
    // The settings a stroke of ink tool `tool` starts with now.
    virtual InkSnapshot inkSnapshot(BoardTool tool) const = 0;
    // A held stroke became a recognised shape: counts it (the tours read the count) and
    // gives a haptic pulse when the platform has one.
    virtual void countRecognisedShape() = 0;

protected:
    ~InkHost() = default;
};

// Pen, highlighter and brush: a press, its moves and the release become one smoothed
// stroke, committed as one undo step (two for a recognised shape). Moves raise only the
// live-stroke revision. Holds the capture state, the shape-hold timer, the tip prediction
// and the ruler guidance. UI thread; lives no longer than its context.
class InkTool final : public ToolHandler {
public:
    InkTool(ToolContext& context, InkHost& host);

    void press(const ToolPress& press) override;
    MoveResult move(const ToolPress& sample) override;
    void release() override;
    void cancel() override;
    void reset() override;
    bool gestureUnderway() const override;

    static bool isInkTool(BoardTool tool);

    // Point intake and the tip prediction (board points).
    void addStrokePoint(QPointF boardPoint, std::optional<double> tilt, double pressure);
    void predictStrokeTip(QPointF boardPoint);
    void clearPredictedTip();
    void finishStrokeTail();
    static void appendStrokePoint(Stroke& stroke, const StrokePoint& point);
    std::int64_t sampleClockMs() const;

    // The ruler's guidance, in screen pixels.
    double rulerDistance(QPointF point) const;
    QPointF projectOntoRuler(QPointF point) const;
    RulerGuide ruler;

    // The hold-still shape recognition: started at the press and restarted by moves.
    void startShapeHoldTimer(QPointF screenPoint);
    void cancelHoldTimer();
    // The hold expired: the stroke in progress becomes the recognised figure, unless it is
    // one already, follows the ruler or fits none.
    void onShapeHold();
    // A shape recognised during the hold takes the stroke's place; the hand-drawn stroke
    // is kept for the undo step, and further moves add no points.
    void showRecognisedShape(std::shared_ptr<Stroke> shape);

    std::optional<QPointF> lastRawPoint() const { return lastRawPoint_; }
    std::optional<QPointF> lastSmoothedPoint() const { return lastSmoothedPoint_; }
    const StrokePtr& rawStrokeBeforeShape() const { return rawStrokeBeforeShape_; }
    QPointF holdAnchor() const { return holdAnchor_; }

private:
    ToolContext& context_;
    InkHost& host_;
    Timer holdTimer_;
    Timer predictionTimer_;
    QPointF holdAnchor_{0, 0};
    std::optional<QPointF> lastRawPoint_;
    double lastRawPressure_ = 1.0;
    std::optional<double> lastRawTilt_;
    std::optional<QPointF> lastSmoothedPoint_;
    double lastSmoothedPressure_ = 1.0;
    StrokePtr rawStrokeBeforeShape_;
    std::int64_t sampleClockStartMs_ = 0;  // the tip prediction's time base
    std::optional<QPointF> previousSample_;
    std::int64_t previousSampleMs_ = 0;
    std::optional<QPointF> earlierSample_;
    std::int64_t earlierSampleMs_ = 0;
};

}  // namespace velnor
