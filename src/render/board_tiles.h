#pragma once

#include "model/page_content.h"
#include "render/board_image_cache.h"
#include "render/board_paint_state.h"
#include "render/board_painter.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velnor {

// Where the tile cache's jobs run and how what they finish reaches the UI thread. The cache owns
// its executor; its destructor clears it and then waits for it.
class TileExecutor {
public:
    virtual ~TileExecutor() = default;
    // Runs `job` once, later, on any thread (a pool's worker, a test's own); queued jobs of a
    // higher `priority` start first. UI thread.
    virtual void start(std::function<void()> job, int priority) = 0;
    // Has `f` run on the UI thread later, unless `guard` is gone by then. Any thread.
    virtual void post(QObject* guard, std::function<void()> f) = 0;
    // Drops the jobs not yet started. UI thread.
    virtual void clear() = 0;
    // Returns once every job started so far has run, queued ones included. UI thread.
    virtual void waitForDone() = 0;
};

// A private pool of `workers` threads; what they finish comes back through the event loop.
std::unique_ptr<TileExecutor> poolTileExecutor(int workers);

// The board layer as a cache of fixed-size device-pixel tiles. A tile belongs to a page, a
// level (zoom, device pixel ratio and where the board origin falls inside a device pixel,
// so the frame draws it at whole device pixels) and a position. A frame draws the tiles of
// its own level, and where one is missing those of the nearest other levels, scaled. It
// asks for its own level's tiles, and for a ring around the view once the level has been
// shown two frames running; the workers of its executor paint them from a value snapshot
// (the strokes under the tile as shared const pointers, copies of the elements, the paint
// state and the picture caches by value). Finished tiles come back to the UI thread through
// the executor and are dropped when their tile changed in the meantime. Tiles
// no level can stand in for are painted by the workers together while the frame waits,
// so nothing shows blank.
//
// Far out the workers paint small strokes as chords (see SharedRecordingsOff), so tiles
// there match the direct painting within a few levels, not exactly.
//
// Changes are found by comparing the page with what the cache saw last: appended strokes,
// removed or replaced ones and, once the element list counted a change, the elements that
// hold something else invalidate only the tiles under their bounds, and so does a picture
// cache entry arriving or going (the tiles under pictures); paper, template or hidden layers
// invalidate the page. Replacements the stroke list logs (the eraser's cuts) are followed
// from the log, without comparing the page. A pen stroke appended with nothing painted above
// it is drawn straight onto the current level's tiles, so a commit costs what the stroke
// costs.
//
// A selection shows on the tiles: its items are painted with their glows, and the tiles under
// them are repainted when it changes. While it is dragged the tiles hold what stays (the
// resting part) and a frame paints what moves over them; where a moving item comes under a
// resting one painted after it, that spot is painted again from the paper up, so the frame
// keeps the page's order. Tiles a selection change made out of date are painted for the frame
// that shows them, never shown old.
//
// Workers paint without the recordings on strokes and lists (SharedRecordingsOff) and never
// touch the process-wide text layout caches or the font resolver: a tile under a text box,
// a sticky note, a table or a shape with text is painted on the UI thread instead.
//
// UI thread only, except what the workers run inside. The destructor drops queued tiles and
// waits for running ones; results still posted for a destroyed cache are discarded.
class BoardTileCache : public QObject {
    Q_OBJECT

public:
    static constexpr int kTilePixels = 256;
    static constexpr std::int64_t kDefaultMemoryCap = 256ll * 1024 * 1024;

    explicit BoardTileCache(int workers = 3, QObject* parent = nullptr);
    // `executor`: not null.
    explicit BoardTileCache(std::unique_ptr<TileExecutor> executor, QObject* parent = nullptr);
    ~BoardTileCache() override;

    // Tiles beyond the cap are evicted least recently drawn first; the tiles of the last
    // frame never are.
    void setMemoryCap(std::int64_t bytes);
    std::int64_t memoryBytes() const;
    int tileCount() const;

    // Called on the UI thread after finished tiles were taken in; the owner repaints.
    std::function<void()> onTilesArrived;

    // The states tiles can show: all but the dimming of a replay.
    static bool canShow(const BoardPaintState& state);

    // The board layer of a canvas of `size` logical pixels, as paintBoardLayer paints it
    // (paper, content, eraser ring). `pageKey` names the page for as long as it lives.
    // Precondition: canShow(state).
    BoardLayerResult paint(QPainter& painter, QSizeF size, int pageKey, const PageContent& page,
                           const BoardPaintState& state, const BoardImageCache& images);

    // Forgets a page (closed or deleted).
    void dropPage(int pageKey);

    // Takes in the tiles the workers finished.
    void applyFinished();
    // Waits for every queued and running tile, then takes them in. Tests and benchmarks.
    void waitForTiles();

    struct FrameStats {
        int exact = 0;        // tiles drawn from the frame's own level
        int fallback = 0;     // tiles drawn from other levels
        int missing = 0;      // tiles with nothing to draw
        int paintedNow = 0;   // tiles no level had, painted for this frame
        int requested = 0;    // tiles asked for
        int paintedHere = 0;  // of those, painted on the UI thread
        int patched = 0;      // tiles an appended stroke was drawn onto
        int invalidated = 0;  // tiles marked out of date
        int lifted = 0;       // strokes moving with the selection painted over the tiles
        int repaired = 0;     // strokes painted again where moving ones came under others
    };
    const FrameStats& lastFrame() const { return stats_; }

    struct Level {
        double zoom = 1;
        double dpr = 1;
        double phaseX = 0;  // device pixels, 0..1
        double phaseY = 0;
        bool operator==(const Level&) const = default;
        double scale() const { return zoom * dpr; }
    };

private:
    struct Tile;
    struct LevelTiles;
    struct PageTiles;
    struct Finished;
    struct Shared;
    struct Snapshot;
    struct Lifted;
    struct FrameView;
    struct DrawnTiles;

    PageTiles& pageTiles(int pageKey);
    // Brings the page's tiles up to `content` and the selection `state` shows.
    void syncPage(PageTiles& page, const PageContent& content, const BoardPaintState& state,
                  const BoardImageCache& images);
    void syncContent(PageTiles& page, const PageContent& content, const BoardPaintState& state,
                     const BoardImageCache& images);
    // Follows the stroke list.
    void syncStrokes(PageTiles& page, const PageContent& content, const BoardPaintState& state);
    // Finds what changed by comparing the list with what was seen, for changes it did not log.
    void diffStrokes(PageTiles& page, const StrokeList& list);
    // Follows the element list: when it counted a change, only the elements added, removed,
    // moved in the order or holding something else than when seen are repainted.
    void syncElements(PageTiles& page, const ElementList& elements);
    // `screenMargin`: how far past `board` the paint may reach, in screen pixels.
    void invalidateRect(PageTiles& page, const QRectF& board, double screenMargin = 0);
    // Follows the selection the tiles show; true when it changed.
    bool syncSelection(PageTiles& page, const PageContent& content, const BoardPaintState& state);
    // Paints what moves with the dragged selection over the frame's tiles.
    void paintLifted(QPainter& painter, PageTiles& page, const Level& level, QPointF whole,
                     QSizeF deviceSize, const QRectF& visible, const PageContent& content,
                     const BoardPaintState& state, const BoardImageCache& images);
    // Follows the replacements the list logged since the page was seen; false when it cannot.
    bool followEdits(PageTiles& page, const StrokeList& list);
    bool patchAppended(PageTiles& page, const StrokePtr& stroke, const PageContent& content,
                       const BoardPaintState& state);
    void request(PageTiles& page, LevelTiles& level, int tx, int ty, const PageContent& content,
                 const BoardPaintState& state, const BoardImageCache& images);
    Snapshot snapshotOf(PageTiles& page, const Level& level, int tx, int ty,
                        const PageContent& content, const BoardPaintState& state,
                        const BoardImageCache& images);
    void paintNow(PageTiles& page, LevelTiles& level,
                  const std::vector<std::pair<int, int>>& wanted, const PageContent& content,
                  const BoardPaintState& state, const BoardImageCache& images);
    void evict();
    Tile& tileAt(LevelTiles& level, int tx, int ty);

    // The steps of a frame, in the order paint takes them.
    FrameView chooseLevel(PageTiles& page, const BoardPaintState& state, QSizeF size);
    // Other levels by nearness of scale, for tiles the frame's level lacks.
    std::vector<LevelTiles*> rankFallbacks(PageTiles& page, const FrameView& view) const;
    DrawnTiles drawTiles(QPainter& painter, const FrameView& view,
                         const std::vector<LevelTiles*>& fallbacks);
    // False when no level has anything to stand in for tile (tx, ty).
    bool drawFallback(QPainter& painter, const FrameView& view,
                      const std::vector<LevelTiles*>& fallbacks, int tx, int ty);
    void paintMissingTiles(QPainter& painter, PageTiles& page, const FrameView& view,
                           const DrawnTiles& drawn, const PageContent& content,
                           const BoardPaintState& state, const BoardImageCache& images);
    void overlayAppended(QPainter& painter, PageTiles& page, const FrameView& view,
                         const DrawnTiles& drawn, const BoardPaintState& state);
    void requestViewAndRing(PageTiles& page, const FrameView& view, const PageContent& content,
                            const BoardPaintState& state, const BoardImageCache& images);
    void cancelOtherLevels(PageTiles& page, const LevelTiles& shown);

    std::unique_ptr<TileExecutor> executor_;
    std::shared_ptr<Shared> shared_;
    std::vector<std::unique_ptr<PageTiles>> pages_;
    std::int64_t cap_ = kDefaultMemoryCap;
    std::uint64_t frame_ = 0;
    std::uint64_t serials_ = 0;
    std::uint64_t versions_ = 0;
    // Set while a sync follows a selection change or an element edit: what it invalidates is
    // painted for the next frame rather than shown old.
    bool urgent_ = false;
    FrameStats stats_;
};

// The device-pixel rectangle of level tile (tx, ty) in board units.
QRectF boardRectOfTile(const BoardTileCache::Level& level, int tx, int ty);

// Paints tile (tx, ty) of `level`: paper, then the page as paintBoard paints it, into a
// square image of kTilePixels plus a hidden border on every side. Reads only its arguments and
// paints without the shared recordings; callable from any thread when `page` is its own and holds
// no text.
QImage paintBoardTile(const BoardTileCache::Level& level, int tx, int ty, const PageContent& page,
                      const BoardPaintState& state, const BoardImageCache& images);

}  // namespace velnor
