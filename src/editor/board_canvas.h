#pragma once

#include "editor/canvas_pointer_router.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

class QTabletEvent;
class QTouchEvent;

namespace velnor {

class BoardController;
class BoardTileCache;

// The widget the board is drawn on and written on. It turns Qt's mouse, tablet, touch,
// wheel and gesture events into the router's platform-neutral events, keeps the board layer
// as a cached raster (redrawn when the controller notifies or the view, size or pixel ratio
// changes) and paints the live stroke over it, in its own transparent buffer so a live
// highlighter looks as it will once committed, on every `liveStrokeRevision` with a
// dirty-rectangle update. The board layer comes from tiles (render/board_tiles.h) painted
// on workers; a frame before they arrive shows the nearest level's, scaled. UI thread.
class BoardCanvas : public QWidget {
    Q_OBJECT

public:
    // Paints the board layer (or the live layer) of `size` logical pixels.
    using LayerPainter = std::function<void(QPainter&, QSizeF size)>;

    // Paints with the board painter; tests and special screens may set other painters.
    BoardCanvas(std::shared_ptr<BoardController> controller, const PenSettings& settings,
                QWidget* parent = nullptr);
    ~BoardCanvas() override;

    void setBoardPainter(LayerPainter painter);
    void setLivePainter(LayerPainter painter);

    CanvasPointerRouter& router() { return router_; }
    // How often the board layer was redrawn into its raster (tests check the cache).
    int boardRasterRedraws() const { return boardRedraws_; }
    // The tiles the board layer is drawn from while no replay shows.
    BoardTileCache& tiles() { return *tiles_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void handleTouch(QTouchEvent* event);
    void storeViewportSize();
    void invalidateBoardLayer();
    void liveStrokeChanged();
    QRect liveStrokeScreenRect() const;
    void applyCursor();
    void startTrackpadGesture();

    std::shared_ptr<BoardController> controller_;
    CanvasPointerRouter router_;
    LayerPainter boardPainter_;
    LayerPainter livePainter_;
    QImage boardLayer_;
    bool boardLayerValid_ = false;
    QImage liveLayer_;
    QRect lastLiveRect_;
    QPointF lastMouse_;
    int boardRedraws_ = 0;
    double trackpadScale_ = 1.0;  // of the touchpad gesture under way
    std::unique_ptr<BoardTileCache> tiles_;
};

}  // namespace velnor
