#pragma once

#include "editor/tool_handler.h"
#include "model/stroke.h"

#include <QList>
#include <QPointF>

#include <QSet>

#include <cstdint>
#include <functional>
#include <optional>

namespace velnor {

// What a pass reads of the board besides its context; the controller owns these.
struct EraserInputs {
    const QSet<int>& lockedLayers;
    const bool& pointerHasPressure;
};

// A damaged or received stroke may hold points far apart; resampling makes at most this
// many points per segment and per stroke, far above what drawn strokes need.
inline constexpr int kMaxDensifyPointsPerSegment = 4096;
inline constexpr int kMaxDensifyPoints = 200000;

// The stroke's points resampled along its drawn curve (quadratics through the midpoints),
// with widths from its style's width model; points that are not finite are left out.
QList<StrokePoint> densifyStroke(const Stroke& stroke);

// The pieces of `stroke` left by an eraser segment from a to b with reach D (board units):
// none when the stroke is untouched, else the pieces (maybe none). `cutTime` gives the
// microsecond stamp of the pieces' ids, asked for only when a piece is kept.
std::optional<QList<StrokePtr>> splitStrokeByEraser(const Stroke& stroke, QPointF a, QPointF b,
                                                    double reach,
                                                    const std::function<std::int64_t()>& cutTime);

// The eraser: a pass from press to release removes what it touches, committed as one undo
// step; a long press during a pass puts the strokes back. Holds the pass state and the
// eraser's size settings. The page's list is changed in place during the pass, so the
// painters show it; the undo command is built at the release. UI thread.
class EraserTool final : public ToolHandler {
public:
    EraserTool(ToolContext& context, EraserInputs inputs);

    void press(const ToolPress& press) override { beginEraserPass(press.point, press.pressure); }
    MoveResult move(const ToolPress& sample) override {
        continueEraserPass(sample.point, sample.pressure);
        return MoveResult::handled;
    }
    void release() override { commitEraserPass(); }
    // A long press took over: the strokes erased during the pass come back.
    void cancel() override;
    void hover(QPointF point) override;
    void reset() override;
    CanvasCursor cursor() const override { return CanvasCursor::none; }  // the ring shows
    bool gestureUnderway() const override { return erasing; }

    void beginEraserPass(QPointF screenPoint, double pressure);
    void continueEraserPass(QPointF screenPoint, double pressure);
    // Ends the pass; what it erased becomes one undo step. True when a pass was running.
    bool commitEraserPass();
    // The new radius in screen pixels for a sample at `screenPoint`.
    double eraserRadius(QPointF screenPoint, double pressure, bool reset);
    // Erases along one segment of the path (board units).
    void eraseAlongPath(QPointF from, QPointF to);
    // The ring's radius in screen pixels for the size settings.
    double ringRadius() const;

    double eraserSize = 18.0;
    bool eraserDynamicSize = true;
    bool eraseWholeStrokes = false;
    std::optional<QPointF> lastEraserBoardPoint;
    std::optional<QPointF> lastEraserScreenPoint;
    double eraserSpeed = 0.0;
    std::int64_t lastEraserTimeUs = 0;
    bool erasing = false;
    bool erasedSomething = false;
    // A shared copy of the page's list at the press; the rewrites detach from it.
    std::optional<QList<StrokePtr>> strokesBeforeErase;
    int erasePassCount = 0;

private:
    ToolContext& context_;
    EraserInputs inputs_;
};

}  // namespace velnor
