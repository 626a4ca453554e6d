#include "render/display_list.h"

#include <QPaintEngine>
#include <QPixmap>

#include <climits>

namespace velnor {

// The engine behind DisplayListRecorder: every QPainter call made on the recorder ends in
// one of these overrides, which store it with the painter's state at that moment.
class RecordingEngine final : public QPaintEngine {
public:
    explicit RecordingEngine(DisplayListRecorder& recorder)
        : QPaintEngine(AllFeatures), recorder_(recorder) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // State is read from the painter when something is drawn. Clips are not recorded.
    void updateState(const QPaintEngineState& state) override {
        Q_ASSERT_X(!(state.state() & (DirtyClipPath | DirtyClipRegion)), "DisplayListRecorder",
                   "clipping is not recorded");
        Q_UNUSED(state);
    }
    Type type() const override { return kType; }
    DisplayListRecorder& recorder() const { return recorder_; }

    static constexpr Type kType = Type(int(User) + 7);

    void drawPath(const QPainterPath& path) override {
        auto& op = recorder_.addOp(*painter(), DisplayList::Kind::path);
        op.first = std::int32_t(recorder_.list_.paths_.size());
        recorder_.list_.paths_.push_back(path);
    }
    void drawRects(const QRectF* rects, int count) override {
        auto& op = recorder_.addOp(*painter(), DisplayList::Kind::rects);
        op.first = std::int32_t(recorder_.list_.rectList_.size());
        op.count = count;
        recorder_.list_.rectList_.insert(recorder_.list_.rectList_.end(), rects, rects + count);
    }
    void drawEllipse(const QRectF& rect) override {
        QPainterPath path;
        path.addEllipse(rect);
        drawPath(path);
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        auto& op = recorder_.addOp(*painter(), DisplayList::Kind::polygon);
        op.mode = std::uint8_t(mode);
        op.first = recorder_.addPoints({points, std::size_t(count)});
        op.count = count;
    }
    void drawPoints(const QPointF* points, int count) override {
        auto& op = recorder_.addOp(*painter(), DisplayList::Kind::points);
        op.first = recorder_.addPoints({points, std::size_t(count)});
        op.count = count;
    }
    void drawLines(const QLineF* lines, int count) override {
        auto& op = recorder_.addOp(*painter(), DisplayList::Kind::lines);
        op.first = std::int32_t(recorder_.list_.lines_.size());
        op.count = count;
        recorder_.list_.lines_.insert(recorder_.list_.lines_.end(), lines, lines + count);
    }
    void drawImage(const QRectF& target, const QImage& image, const QRectF& source,
                   Qt::ImageConversionFlags flags) override {
        auto& op = recorder_.addOp(*painter(), DisplayList::Kind::image);
        op.first = std::int32_t(recorder_.list_.images_.size());
        recorder_.list_.images_.push_back({target, image, source, flags});
    }
    void drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source) override {
        drawImage(target, pixmap.toImage(), source, Qt::AutoColor);
    }

private:
    DisplayListRecorder& recorder_;
};

// --- recorder -------------------------------------------------------------------------

DisplayListRecorder::DisplayListRecorder() : engine_(std::make_unique<RecordingEngine>(*this)) {}

DisplayListRecorder::~DisplayListRecorder() = default;

QPaintEngine* DisplayListRecorder::paintEngine() const {
    return engine_.get();
}

int DisplayListRecorder::metric(PaintDeviceMetric metric) const {
    // Board units are recorded as they are: no scaling, and a canvas too large to clip.
    constexpr int kExtent = 1 << 24;
    constexpr int kDpi = 96;
    switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return kExtent;
        case PdmWidthMM:
        case PdmHeightMM:
            return int(kExtent * 25.4 / kDpi);
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return kDpi;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
    }
    return QPaintDevice::metric(metric);
}

DisplayListRecorder* DisplayListRecorder::recorderOf(const QPainter& painter) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != RecordingEngine::kType) {
        return nullptr;
    }
    return &static_cast<RecordingEngine*>(engine)->recorder();
}

DisplayList DisplayListRecorder::takeList() {
    DisplayList taken = std::move(list_);
    list_ = DisplayList();
    openGroups_.clear();
    return taken;
}

DisplayList::Op& DisplayListRecorder::addOp(const QPainter& p, DisplayList::Kind kind,
                                            bool identityTransform) {
    DisplayList::State state{p.pen(),
                             p.brush(),
                             p.brushOrigin(),
                             identityTransform ? QTransform() : p.deviceTransform(),
                             p.renderHints(),
                             p.opacity(),
                             p.compositionMode()};
    auto& states = list_.states_;
    if (states.empty() || !(states.back() == state)) {
        states.push_back(std::move(state));
    }
    DisplayList::Op op{kind};
    op.state = std::int32_t(states.size() - 1);
    list_.ops_.push_back(op);
    return list_.ops_.back();
}

std::int32_t DisplayListRecorder::addPoints(std::span<const QPointF> points) {
    const auto first = std::int32_t(list_.points_.size());
    list_.points_.insert(list_.points_.end(), points.begin(), points.end());
    return first;
}

void DisplayListRecorder::beginLayer(const QPainter& p, const QRectF& bounds, LayerPaint paint) {
    // Groups are kept in recording coordinates, so a replay can map them to its device.
    const QRectF mapped = p.deviceTransform().mapRect(bounds);
    auto& op = addOp(p, DisplayList::Kind::layer, true);
    op.first = std::int32_t(list_.rects_.size());
    op.value = paint.opacity;
    op.mode = std::uint8_t(paint.blend);
    list_.rects_.push_back(mapped);
    openGroups_.push_back(list_.ops_.size() - 1);
}

void DisplayListRecorder::beginBlur(const QPainter& p, const QRectF& bounds, double sigma) {
    const QRectF mapped = p.deviceTransform().mapRect(bounds);
    const double scale = deviceScale(p);
    auto& op = addOp(p, DisplayList::Kind::blur, true);
    op.first = std::int32_t(list_.rects_.size());
    op.value = sigma * scale;
    list_.rects_.push_back(mapped);
    openGroups_.push_back(list_.ops_.size() - 1);
}

void DisplayListRecorder::endGroup() {
    if (openGroups_.empty()) {
        return;
    }
    list_.ops_[openGroups_.back()].end = std::int32_t(list_.ops_.size());
    openGroups_.pop_back();
}

void DisplayListRecorder::addRoundSegments(const QPainter& p, std::span<const QPointF> points,
                                           std::span<const double> widths, Argb color) {
    auto& op = addOp(p, DisplayList::Kind::roundSegments);
    op.first = addPoints(points);
    op.count = std::int32_t(points.size());
    op.numbersFirst = std::int32_t(list_.numbers_.size());
    op.numbersCount = std::int32_t(widths.size());
    op.color = color;
    list_.numbers_.insert(list_.numbers_.end(), widths.begin(), widths.end());
}

void DisplayListRecorder::addSmoothRoundPath(const QPainter& p, std::span<const QPointF> points,
                                             double width, Argb color) {
    auto& op = addOp(p, DisplayList::Kind::smoothRoundPath);
    op.first = addPoints(points);
    op.count = std::int32_t(points.size());
    op.value = width;
    op.color = color;
}

void DisplayListRecorder::addRoundDots(const QPainter& p, std::span<const QPointF> centres,
                                       double size, Argb color) {
    auto& op = addOp(p, DisplayList::Kind::roundDots);
    op.first = addPoints(centres);
    op.count = std::int32_t(centres.size());
    op.value = size;
    op.color = color;
}

void DisplayListRecorder::addNibRibbon(const QPainter& p, std::span<const QPointF> centres,
                                       std::span<const double> scales, QPointF nib, Argb color) {
    auto& op = addOp(p, DisplayList::Kind::nibRibbon);
    op.first = addPoints(centres);
    op.count = std::int32_t(centres.size());
    op.numbersFirst = std::int32_t(list_.numbers_.size());
    op.numbersCount = std::int32_t(scales.size());
    op.nib = nib;
    op.color = color;
    list_.numbers_.insert(list_.numbers_.end(), scales.begin(), scales.end());
}

DisplayList recordDisplayList(const PaintBody& body) {
    DisplayListRecorder recorder;
    {
        QPainter painter(&recorder);
        body(painter);
    }
    return recorder.takeList();
}

// --- replay ---------------------------------------------------------------------------

std::size_t DisplayList::byteSize() const {
    std::size_t bytes = sizeof(*this) + ops_.size() * sizeof(Op) + states_.size() * sizeof(State) +
                        points_.size() * sizeof(QPointF) + numbers_.size() * sizeof(double) +
                        lines_.size() * sizeof(QLineF) + rects_.size() * sizeof(QRectF) +
                        rectList_.size() * sizeof(QRectF);
    for (const QPainterPath& path : paths_) {
        bytes += sizeof(QPainterPath) + std::size_t(path.elementCount()) * 24;
    }
    for (const ImageDraw& draw : images_) {
        bytes += sizeof(ImageDraw) + std::size_t(draw.image.sizeInBytes());
    }
    return bytes;
}

void DisplayList::replay(QPainter& painter) const {
    if (ops_.empty()) {
        return;
    }
    painter.save();
    replayRange(painter, 0, ops_.size());
    painter.restore();
}

void DisplayList::applyState(QPainter& p, const State& s, const QTransform& base,
                             double baseOpacity) const {
    p.setPen(s.pen);
    p.setBrush(s.brush);
    p.setBrushOrigin(s.brushOrigin);
    p.setWorldTransform(s.transform * base);
    p.setRenderHints(~s.hints, false);
    p.setRenderHints(s.hints, true);
    p.setOpacity(baseOpacity * s.opacity);
    p.setCompositionMode(s.mode);
}

void DisplayList::replayRange(QPainter& p, std::size_t begin, std::size_t end) const {
    // Recorded transforms and opacities are relative to where the replay starts.
    const QTransform base = p.worldTransform();
    const double baseOpacity = p.opacity();
    std::int32_t applied = -1;
    std::size_t i = begin;
    while (i < end) {
        const Op& op = ops_[i];
        if (op.state != applied) {
            applyState(p, states_[std::size_t(op.state)], base, baseOpacity);
            applied = op.state;
        }
        const std::span<const QPointF> points(points_.data() + op.first, std::size_t(op.count));
        switch (op.kind) {
            case Kind::path:
                p.drawPath(paths_[std::size_t(op.first)]);
                break;
            case Kind::polygon:
                switch (QPaintEngine::PolygonDrawMode(op.mode)) {
                    case QPaintEngine::PolylineMode:
                        p.drawPolyline(points.data(), op.count);
                        break;
                    case QPaintEngine::ConvexMode:
                        p.drawConvexPolygon(points.data(), op.count);
                        break;
                    case QPaintEngine::OddEvenMode:
                        p.drawPolygon(points.data(), op.count, Qt::OddEvenFill);
                        break;
                    case QPaintEngine::WindingMode:
                        p.drawPolygon(points.data(), op.count, Qt::WindingFill);
                        break;
                }
                break;
            case Kind::rects:
                p.drawRects(rectList_.data() + op.first, op.count);
                break;
            case Kind::points:
                p.drawPoints(points.data(), op.count);
                break;
            case Kind::lines:
                p.drawLines(lines_.data() + op.first, op.count);
                break;
            case Kind::image: {
                const ImageDraw& draw = images_[std::size_t(op.first)];
                p.drawImage(draw.target, draw.image, draw.source, draw.flags);
                break;
            }
            case Kind::roundSegments:
                fillRoundSegments(p, points,
                                  {numbers_.data() + op.numbersFirst, std::size_t(op.numbersCount)},
                                  op.color);
                break;
            case Kind::smoothRoundPath:
                fillSmoothRoundPath(p, points, op.value, op.color);
                break;
            case Kind::roundDots:
                drawRoundDots(p, points, op.value, op.color);
                break;
            case Kind::nibRibbon:
                fillNibRibbon(p, points,
                              {numbers_.data() + op.numbersFirst, std::size_t(op.numbersCount)},
                              op.nib, op.color);
                break;
            case Kind::layer:
            case Kind::blur: {
                const QRectF& bounds = rects_[std::size_t(op.first)];
                const std::size_t groupEnd = std::size_t(op.end);
                const auto body = [&](QPainter& inner) { replayRange(inner, i + 1, groupEnd); };
                if (op.kind == Kind::layer) {
                    paintLayer(p, bounds, {op.value, BlendMode(op.mode)}, body);
                } else {
                    paintBlurred(p, bounds, op.value, body);
                }
                // The group's ops ran on the group's own painter.
                i = std::max(groupEnd, i + 1);
                applied = -1;
                continue;
            }
        }
        ++i;
    }
}

}  // namespace velnor
