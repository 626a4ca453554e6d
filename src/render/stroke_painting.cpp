#include "render/stroke_painting.h"

#include "render/geometry.h"
#include "render/ink_primitives.h"
#include "render/pen_styles.h"
#include "render/pen_toolkit.h"
#include "render/stroke_grid_index.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

namespace velnor {

namespace {

thread_local bool recordingsOff = false;

// Where a stroke's paint may reach, as the board painter culls with it.
QRectF paintReach(const Stroke& s) {
    const double m = strokePaintMargin(s);
    return strokeBounds(s).adjusted(-m, -m, m, m);
}

int alphaByte(const Stroke& stroke) {
    return int(stroke.color >> 24);
}

Argb opaqueInk(const Stroke& stroke, Paper paper) {
    return inkColorForPaper(stroke.color | 0xFF000000u, paper);
}

struct LayerRule {
    bool layer = false;
    LayerPaint paint;
};

LayerRule layerRuleOf(const Stroke& stroke) {
    const int a = alphaByte(stroke);
    const double alpha = a / 255.0;
    switch (stroke.style) {
        case StrokeStyle::softBrush:
            return {true, {0.7 * alpha, BlendMode::sourceOver}};
        case StrokeStyle::marker:
        case StrokeStyle::chisel:
            return {true, {a < 255 ? alpha : 0.45, BlendMode::multiply}};
        default:
            return {a < 255, {alpha, BlendMode::sourceOver}};
    }
}

// A layer with no bounds of its own: the toolkit clips it to what the device shows.
const QRectF kUnbounded(-1e12, -1e12, 2e12, 2e12);

StrokePictureSlots& slotsOf(const Stroke& stroke) {
    auto& value = stroke.renderCache.value;
    if (!value)
        value = std::make_shared<StrokePictureSlots>();
    return *static_cast<StrokePictureSlots*>(value.get());
}

bool isValid(const std::shared_ptr<const StrokePicture>& entry, const Stroke& stroke, Paper paper) {
    return entry && entry->pointCount == stroke.points.size() && entry->paperColour == paper.colour;
}

// Below this many device pixels across, a stroke's shape no longer shows: a chord through
// a few of its points at its drawn width looks the same within a few levels.
constexpr double kDetailPixels = 6;

bool paintChordIfTiny(QPainter& painter, const Stroke& stroke, Argb colour) {
    const QTransform& t = painter.deviceTransform();
    const double scale = std::sqrt(std::abs(t.determinant()));
    const QRectF bounds = strokeBounds(stroke);
    const double width = drawnWidth(stroke.width, stroke.style);
    const double across = (std::max(bounds.width(), bounds.height()) + width) * scale;
    if (!(across <= kDetailPixels) || stroke.points.size() < 2) {
        return false;
    }
    constexpr int kChordPoints = 6;
    const qsizetype n = stroke.points.size();
    QPolygonF chord;
    for (int i = 0; i < kChordPoints; ++i) {
        const StrokePoint& p = stroke.points[qsizetype(double(n - 1) * i / (kChordPoints - 1))];
        chord << QPointF(p.x, p.y);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgba(colour), width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(chord);
    painter.restore();
    return true;
}

void paintFromSlot(QPainter& painter, const Stroke& stroke, Paper paper,
                   std::shared_ptr<const StrokePicture> StrokePictureSlots::*slot,
                   const PaintBody& body) {
    if (recordingsOff) {
        // Only unrecorded paints know their device scale when they choose.
        const Argb ink = opaqueInk(stroke, paper);
        const LayerRule rule = layerRuleOf(stroke);
        const Argb colour = slot == &StrokePictureSlots::strokes && rule.layer
                                ? colorWithOpacity(ink, rule.paint.opacity)
                                : ink;
        if (!paintChordIfTiny(painter, stroke, colour)) {
            body(painter);
        }
        return;
    }
    auto& entry = slotsOf(stroke).*slot;
    if (!isValid(entry, stroke, paper)) {
        auto fresh = std::make_shared<StrokePicture>();
        fresh->picture = recordDisplayList(body);
        fresh->pointCount = stroke.points.size();
        fresh->paperColour = paper.colour;
        entry = std::move(fresh);
    }
    // Keeps the entry alive while it replays, whatever the replay does to the slot.
    const auto held = entry;
    held->picture.replay(painter);
}

std::vector<StrokePtr> onlyHighlighters(std::span<const StrokePtr> strokes, bool wanted) {
    std::vector<StrokePtr> out;
    for (const auto& s : strokes)
        if (s && isHighlighterStroke(*s) == wanted)
            out.push_back(s);
    return out;
}

}  // namespace

SharedRecordingsOff::SharedRecordingsOff() : previous_(recordingsOff) {
    recordingsOff = true;
}

SharedRecordingsOff::~SharedRecordingsOff() {
    recordingsOff = previous_;
}

bool sharedRecordingsAllowed() {
    return !recordingsOff;
}

bool isHighlighterStroke(const Stroke& stroke) {
    return strokeStyleInfo(stroke.style).category == StrokeCategory::highlighter;
}

int highlighterGroupKey(const Stroke& stroke) {
    const int a = alphaByte(stroke);
    return int(std::lround(255.0 * (a < 255 ? a / 255.0 : 0.45)));
}

void paintStrokeDirect(QPainter& painter, const Stroke& stroke, Paper paper) {
    const Argb ink = opaqueInk(stroke, paper);
    const LayerRule rule = layerRuleOf(stroke);
    if (!rule.layer) {
        paintStroke(painter, stroke, ink);
        return;
    }
    const double grow = 4 * drawnWidth(stroke.width, stroke.style) + 8;
    const QRectF bounds = strokeBounds(stroke).adjusted(-grow, -grow, grow, grow);
    paintLayer(painter, bounds, rule.paint, [&](QPainter& p) { paintStroke(p, stroke, ink); });
}

void paintStrokeCached(QPainter& painter, const Stroke& stroke, Paper paper, bool useCache) {
    if (stroke.points.isEmpty())
        return;
    if (!useCache) {
        paintStrokeDirect(painter, stroke, paper);
        return;
    }
    paintFromSlot(painter, stroke, paper, &StrokePictureSlots::strokes,
                  [&](QPainter& p) { paintStrokeDirect(p, stroke, paper); });
}

void paintHighlighterStrokeCached(QPainter& painter, const Stroke& stroke, Paper paper) {
    if (stroke.points.isEmpty())
        return;
    const Argb ink = opaqueInk(stroke, paper);
    paintFromSlot(painter, stroke, paper, &StrokePictureSlots::opaque,
                  [&](QPainter& p) { paintStroke(p, stroke, ink); });
}

void paintHighlighterGroups(QPainter& painter, std::span<const StrokePtr> strokes, Paper paper,
                            const std::optional<QRectF>& layerBounds,
                            const PerStrokePaint& perStroke) {
    std::vector<std::pair<int, std::vector<const Stroke*>>> groups;
    for (const auto& s : strokes) {
        if (!s || s->points.isEmpty())
            continue;
        const int key = highlighterGroupKey(*s);
        auto it = std::find_if(groups.begin(), groups.end(),
                               [key](const auto& g) { return g.first == key; });
        if (it == groups.end())
            it = groups.insert(groups.end(), {key, {}});
        it->second.push_back(s.get());
    }
    for (const auto& group : groups) {
        // Named, not a structured binding: clang 14 cannot capture those in the lambdas below.
        const auto& members = group.second;
        const LayerPaint paint{group.first / 255.0, BlendMode::multiply};
        if (!perStroke) {
            // A page's highlighters lie scattered over it: their layer is made in bands.
            std::vector<QRectF> bounds;
            bounds.reserve(members.size());
            for (const Stroke* s : members) {
                bounds.push_back(paintReach(*s));
            }
            paintLayerInBands(painter, layerBounds.value_or(kUnbounded), paint, bounds,
                              [&](QPainter& p, std::size_t i) {
                                  paintHighlighterStrokeCached(p, *members[i], paper);
                              });
            continue;
        }
        paintLayer(painter, layerBounds.value_or(kUnbounded), paint, [&](QPainter& p) {
            for (const Stroke* s : members) {
                perStroke(p, *s, [&] { paintHighlighterStrokeCached(p, *s, paper); });
            }
        });
    }
}

void paintStrokes(QPainter& painter, std::span<const StrokePtr> strokes, Paper paper) {
    paintHighlighterGroups(painter, onlyHighlighters(strokes, true), paper);
    // A stroke that reaches nothing visible (a band of an export, a tile) is passed over
    // before any of its work; a recording keeps them all.
    std::optional<QRectF> visible;
    bool invertible = false;
    const QTransform fromDevice = painter.deviceTransform().inverted(&invertible);
    if (invertible && !DisplayListRecorder::recorderOf(painter))
        visible = fromDevice.mapRect(visibleDeviceRect(painter));
    auto reaches = [&](const Stroke& s) {
        if (!visible)
            return true;
        const QRectF r = paintReach(s);
        return !(r.right() < visible->left() || r.left() > visible->right() ||
                 r.bottom() < visible->top() || r.top() > visible->bottom());
    };
    for (const auto& s : strokes)
        if (s && !isHighlighterStroke(*s) && reaches(*s))
            paintStrokeCached(painter, *s, paper, true);
}

const StrokePictureSlots* strokePictureSlotsOf(const Stroke& stroke) {
    return static_cast<const StrokePictureSlots*>(stroke.renderCache.value.get());
}

StrokeListCaches& strokeListCachesOf(const StrokeList& list) {
    auto& value = list.renderCache.value;
    if (!value)
        value = std::make_shared<StrokeListCaches>();
    return *static_cast<StrokeListCaches*>(value.get());
}

StrokeLayerPicture& strokeLayerCacheFor(const StrokeList& list) {
    return strokeListCachesOf(list).strokeLayer;
}

QString hiddenLayersKey(const QSet<int>& hiddenLayers) {
    QList<int> sorted(hiddenLayers.begin(), hiddenLayers.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (int n : sorted)
        parts << QString::number(n);
    return parts.join(u',');
}

std::shared_ptr<const DisplayList> strokeLayerPicture(StrokeLayerPicture& cache,
                                                      const StrokeList& list,
                                                      const QSet<int>& hiddenLayers, Paper paper) {
    if (recordingsOff)
        return nullptr;
    const auto version = list.changeCount();
    if (version > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return nullptr;
    const QString key = hiddenLayersKey(hiddenLayers);
    if (cache.picture && cache.listVersion == std::int64_t(version) && cache.hiddenKey == key &&
        cache.paperColour == paper.colour)
        return cache.picture;

    try {
        std::vector<StrokePtr> visible;
        QRectF bounds;
        for (const auto& s : list.items()) {
            if (!s || hiddenLayers.contains(s->ly))
                continue;
            visible.push_back(s);
            if (s->points.isEmpty())
                continue;
            bounds = bounds.united(paintReach(*s));
        }
        auto picture = std::make_shared<DisplayList>(recordDisplayList([&](QPainter& p) {
            paintHighlighterGroups(p, onlyHighlighters(visible, true), paper, bounds);
            for (const auto& s : visible)
                if (!isHighlighterStroke(*s))
                    paintStrokeCached(p, *s, paper, true);
        }));
        cache.picture = std::move(picture);
        cache.listVersion = std::int64_t(version);
        cache.hiddenKey = key;
        cache.paperColour = paper.colour;
        return cache.picture;
    } catch (const std::exception&) {
        // Out of memory on a huge page: the caller paints the strokes one by one.
        return nullptr;
    }
}

}  // namespace velnor
