#pragma once

#include "model/stroke.h"
#include "render/display_list.h"
#include "render/paper.h"

#include <QPainter>
#include <QRectF>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace velnor {

// Painting a page's strokes: ink colour for the paper, compositing layers, highlighters
// grouped in multiply layers, and the recorded drawings that make repaints cheap. The
// recordings hang on the strokes and the StrokeList (their renderCache slots) and are
// replaced when their key (point count, paper colour; list changeCount, hidden layers,
// paper colour) no longer matches. UI thread only.

bool isHighlighterStroke(const Stroke& stroke);

// While one lives on a thread, painting on that thread neither reads nor writes the
// recordings on strokes and lists (their slots are not synchronised) and paints directly
// instead. Painting directly, it knows the device scale, so a stroke under six device
// pixels across is painted as a chord through a few of its points at its drawn width. Tile
// and thumbnail workers hold one for each image they paint.
class SharedRecordingsOff {
public:
    SharedRecordingsOff();
    ~SharedRecordingsOff();
    SharedRecordingsOff(const SharedRecordingsOff&) = delete;
    SharedRecordingsOff& operator=(const SharedRecordingsOff&) = delete;

private:
    bool previous_;
};
// False while a SharedRecordingsOff lives on this thread.
bool sharedRecordingsAllowed();

// Paints the strokes: every highlighter first (grouped), then the others in list order.
void paintStrokes(QPainter& painter, std::span<const StrokePtr> strokes, Paper paper);
// Paints one stroke with its ink colour and layer, from its recording when `useCache`.
void paintStrokeCached(QPainter& painter, const Stroke& stroke, Paper paper, bool useCache = true);
void paintStrokeDirect(QPainter& painter, const Stroke& stroke, Paper paper);

// Called by paintHighlighterGroups for each stroke with the painter it is painted on (its
// group's layer) and the action that paints it, so the caller can change that painter around
// it (translate a dragged stroke).
using PerStrokePaint = std::function<void(QPainter&, const Stroke&, const std::function<void()>&)>;
// Highlighters grouped by alpha key; each group is one multiply layer, its strokes painted
// opaque inside it so they do not darken each other.
void paintHighlighterGroups(QPainter& painter, std::span<const StrokePtr> strokes, Paper paper,
                            const std::optional<QRectF>& layerBounds = std::nullopt,
                            const PerStrokePaint& perStroke = {});
void paintHighlighterStrokeCached(QPainter& painter, const Stroke& stroke, Paper paper);
// The alpha byte of the multiply layer a highlighter is painted in.
int highlighterGroupKey(const Stroke& stroke);

// One recording of a stroke, valid for its point count and paper colour.
struct StrokePicture {
    DisplayList picture;
    qsizetype pointCount = 0;
    Argb paperColour = 0;
};

// The two recordings a stroke may carry: as painted directly (with its layer) and as
// painted opaque inside a highlighter group.
struct StrokePictureSlots {
    std::shared_ptr<const StrokePicture> strokes;
    std::shared_ptr<const StrokePicture> opaque;
};

// The slots of a stroke, or null when it has none yet.
const StrokePictureSlots* strokePictureSlotsOf(const Stroke& stroke);

// The recording of all visible strokes of a page.
struct StrokeLayerPicture {
    std::shared_ptr<const DisplayList> picture;
    std::int64_t listVersion = -2;
    QString hiddenKey;
    Argb paperColour = 0;
};

struct StrokeGridIndex;

// Everything the renderer keeps on a StrokeList, in its one renderCache slot.
struct StrokeListCaches {
    StrokeLayerPicture strokeLayer;
    // Created by strokeGridIndexFor.
    std::shared_ptr<StrokeGridIndex> strokeIndex;
};
StrokeListCaches& strokeListCachesOf(const StrokeList& list);

// The cache attached to `list`, created on first use.
StrokeLayerPicture& strokeLayerCacheFor(const StrokeList& list);
// Hidden layer numbers sorted ascending and joined by ",".
QString hiddenLayersKey(const QSet<int>& hiddenLayers);
// The recording of the list's strokes on visible layers, recorded again when the list, the
// hidden layers or the paper colour changed. Null when it cannot be made; the caller then
// paints the strokes one by one.
std::shared_ptr<const DisplayList> strokeLayerPicture(StrokeLayerPicture& cache,
                                                      const StrokeList& list,
                                                      const QSet<int>& hiddenLayers, Paper paper);

}  // namespace velnor
