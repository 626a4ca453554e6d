#pragma once

#include "editor/tool_handler.h"
#include "model/enums.h"
#include "model/stroke.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace velnor {

// The ink settings of one ink tool; the tool bar and the ink panel change them through
// the controller's setPreset.
struct ToolPreset {
    StrokeStyle style = StrokeStyle::fountain;
    double width = 3.0;  // board units, before the style's width factor
    Argb colour = 0xFF000000;
};

// What a new stroke takes from the board besides the press: the tool's preset, the
// highlighter's opacity, the layer it goes on and the recording it belongs to. The
// controller owns these; the ink tool reads them at each press.
struct InkInputs {
    const std::map<BoardTool, ToolPreset>& presets;
    const double& highlighterOpacity;
    const int& activeLayer;
    const std::optional<QString>& recordingId;
    const std::function<std::optional<std::int64_t>()>& recordingClock;
    int& shapeCount;                              // shapes recognised since the board opened
    const std::function<void()>& hapticFeedback;  // a short pulse, when the platform has one
};

// The ruler's line, which strokes begun near it follow (screen pixels).
struct RulerGuide {
    bool shown = false;
    QPointF centre{240, 320};
    double angle = 0.0;   // radians
    int strokeCount = 0;  // strokes drawn along it this session
};

// Pen, highlighter and brush: a press, its moves and the release become one smoothed
// stroke, committed as one undo step (two for a recognised shape). Moves raise only the
// live-stroke revision. Holds the capture state, the shape-hold timer, the tip prediction
// and the ruler guidance. UI thread; lives no longer than its context.
class InkTool final : public ToolHandler {
public:
    InkTool(ToolContext& context, InkInputs inputs);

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
    InkInputs inputs_;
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
