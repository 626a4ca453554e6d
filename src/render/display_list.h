#pragma once

#include "model/stroke.h"
#include "render/ink_primitives.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velnor {

class RecordingEngine;

// A recorded drawing: the QPainter calls and toolkit calls (layers, blurs, ink outlines,
// dots) made on a DisplayListRecorder, in board units. Replaying it at any transform gives
// the same pixels as painting directly at that transform: geometry is kept as vectors and
// layers and blurs are rasterised at replay, at the target's resolution. Clipping is not
// recorded; the painters that record never clip. UI thread only.
class DisplayList {
public:
    // Replays onto `painter` at its current transform, opacity and composition mode; the
    // painter's state is unchanged afterwards.
    void replay(QPainter& painter) const;

    bool isEmpty() const { return ops_.empty(); }
    std::size_t opCount() const { return ops_.size(); }
    // The memory the recording holds, roughly, in bytes.
    std::size_t byteSize() const;

private:
    friend class DisplayListRecorder;
    friend class RecordingEngine;

    enum class Kind : std::uint8_t {
        path,
        polygon,
        rects,
        points,
        lines,
        image,
        roundSegments,
        smoothRoundPath,
        roundDots,
        nibRibbon,
        layer,
        blur
    };

    struct Op {
        Kind kind;
        std::uint8_t mode = 0;  // polygon draw mode, or blend mode of a layer
        std::int32_t state = 0;
        std::int32_t first = 0;  // into the pool of the kind
        std::int32_t count = 0;
        std::int32_t numbersFirst = 0;  // widths of roundSegments, scales of nibRibbon
        std::int32_t numbersCount = 0;
        std::int32_t end = 0;  // layer and blur: one past the last op of the group
        double value = 0;      // width, dot size, layer opacity or blur sigma
        QPointF nib = {};
        Argb color = 0;
    };

    struct State {
        QPen pen;
        QBrush brush;
        QPointF brushOrigin;
        QTransform transform;
        QPainter::RenderHints hints;
        double opacity = 1;
        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;

        bool operator==(const State&) const = default;
    };

    struct ImageDraw {
        QRectF target;
        QImage image;
        QRectF source;
        Qt::ImageConversionFlags flags;
    };

    void replayRange(QPainter& painter, std::size_t begin, std::size_t end) const;
    void applyState(QPainter& painter, const State& state, const QTransform& base,
                    double baseOpacity) const;

    std::vector<Op> ops_;
    std::vector<State> states_;
    std::vector<QPointF> points_;
    std::vector<double> numbers_;
    std::vector<QLineF> lines_;
    std::vector<QRectF> rectList_;
    std::vector<QPainterPath> paths_;
    std::vector<QRectF> rects_;
    std::vector<ImageDraw> images_;
};

// A paint device that records instead of painting:
//     DisplayListRecorder recorder;
//     { QPainter p(&recorder); paintSomething(p); }
//     DisplayList list = recorder.takeList();
// Its canvas is unbounded: nothing recorded is culled or clipped.
class DisplayListRecorder final : public QPaintDevice {
public:
    DisplayListRecorder();
    ~DisplayListRecorder() override;
    DisplayListRecorder(const DisplayListRecorder&) = delete;
    DisplayListRecorder& operator=(const DisplayListRecorder&) = delete;

    QPaintEngine* paintEngine() const override;

    // The recording so far, leaving the recorder empty. Call after the painter has ended.
    DisplayList takeList();

    // The recorder `painter` paints on, or null when it paints anywhere else.
    static DisplayListRecorder* recorderOf(const QPainter& painter);

    // Used by the toolkit (ink_primitives.h) to record its own calls with the painter's state.
    void beginLayer(const QPainter& painter, const QRectF& bounds, LayerPaint paint);
    void beginBlur(const QPainter& painter, const QRectF& bounds, double sigma);
    void endGroup();
    void addRoundSegments(const QPainter& painter, std::span<const QPointF> points,
                          std::span<const double> widths, Argb color);
    void addSmoothRoundPath(const QPainter& painter, std::span<const QPointF> points, double width,
                            Argb color);
    void addRoundDots(const QPainter& painter, std::span<const QPointF> centres, double size,
                      Argb color);
    void addNibRibbon(const QPainter& painter, std::span<const QPointF> centres,
                      std::span<const double> scales, QPointF nib, Argb color);

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    friend class RecordingEngine;

    DisplayList::Op& addOp(const QPainter& painter, DisplayList::Kind kind,
                           bool identityTransform = false);
    std::int32_t addPoints(std::span<const QPointF> points);

    std::unique_ptr<RecordingEngine> engine_;
    DisplayList list_;
    std::vector<std::size_t> openGroups_;
};

// Records what `body` paints.
DisplayList recordDisplayList(const PaintBody& body);

}  // namespace velnor
