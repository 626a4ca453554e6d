// View changes: pan, zoom about a point and zoom to fit, and the settle notification that
// tells the painters a pan or zoom has come to rest.
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"
#include "editor/item_copies.h"
#include "render/geometry.h"

#include <algorithm>
#include <cmath>

namespace velnor {

void BoardController::scheduleSettledRedraw() {
    d_->paint.lastViewChangeMs = clock().monotonicMillis();  // never goes back
    d_->zoomSettleTimer.start(settleDelay, [this] { notifyIfAlive(viewTopic); });
}

void BoardController::panView(QPointF delta) {
    scheduleSettledRedraw();
    d_->paint.panOffset += delta;
    notifyIfAlive(viewTopic);
}

void BoardController::zoomAbout(QPointF focus, double factor) {
    scheduleSettledRedraw();
    const double oldZoom = d_->paint.zoom;
    const double newZoom = std::clamp(oldZoom * factor, minZoom, maxZoom);
    if (!(newZoom > 0)) {
        return;  // a NaN factor
    }
    // The board point under the focus stays under it.
    d_->paint.panOffset = focus - (focus - d_->paint.panOffset) * (newZoom / oldZoom);
    d_->paint.zoom = newZoom;
    notifyIfAlive(viewTopic);
}

void BoardController::zoomAboutViewCentre(double factor) {
    const QSizeF view = d_->paint.viewportSize;
    // Before the first layout the view has no size; zoom as an 800 x 600 view would.
    const QPointF centre = view.width() > 0 && view.height() > 0
                               ? QPointF(view.width() / 2, view.height() / 2)
                               : QPointF(400, 300);
    zoomAbout(centre, factor);
}

void BoardController::zoomToFit() {
    const QSizeF view = d_->paint.viewportSize;
    if (!(view.width() > 0) || !(view.height() > 0)) {
        return;
    }
    const std::optional<QRectF> found =
        contentBox(currentPageStrokes().items(), currentPageElements());
    if (!found) {
        d_->paint.zoom = 1.0;
        d_->paint.panOffset = QPointF(0, 0);
    } else {
        const QRectF bounds = *found;
        const double w = std::max(bounds.width(), 1.0);
        const double h = std::max(bounds.height(), 1.0);
        double zoom = std::min(view.width() * 0.9 / w, view.height() * 0.9 / h);
        zoom = std::isfinite(zoom) ? std::clamp(zoom, minZoom, 4.0) : 1.0;
        d_->paint.zoom = zoom;
        d_->paint.panOffset = QPointF(view.width() / 2 - bounds.center().x() * zoom,
                                      view.height() / 2 - bounds.center().y() * zoom);
    }
    notifyIfAlive(viewTopic);
}

void BoardController::setView(QPointF panOffset, double zoom) {
    if (!(zoom > 0)) {
        return;  // no zoom, or NaN
    }
    d_->paint.panOffset = panOffset;
    d_->paint.zoom = std::clamp(zoom, minZoom, maxZoom);
    notifyIfAlive(viewTopic);
}

}  // namespace velnor
