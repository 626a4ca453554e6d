/*
 * Runs presentation mode over a board screen: it lays the pointer trail and the overlay on top,
 * hides the controls and page counter again after a while, and answers keys and pointers. Between
 * enter and leave, watchCanvasEvent sorts mouse, pen and touch events into pointer ids and hands
 * them to the press-or-move, hover and release handlers. Those handlers share the set of held
 * pointers and each one's press position and time, from which a release is judged a tap or not.
 * Most of what they decide ends in showControlsFor3s, which restarts the hiding timer.
 */
#include "board_screen/presentation_mode.h"

#include "base/translation.h"
#include "editor/board_controller.h"
#include "ui/remove_later.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWidget>

#include <cmath>

namespace velnor {

namespace {

// Pointer ids of presentation mode: the mouse 1, the pen 2, fingers from here on.
constexpr int kFirstFinger = 100;

}  // namespace

PresentationMode::PresentationMode(QWidget& screen, std::shared_ptr<BoardController> controller,
                                   const Clock& clock, TimerSource& timers)
    : screen_(screen),
      controller_(std::move(controller)),
      clock_(clock),
      controlsTimer_(timers),
      pageCounterTimer_(timers),
      trail_(clock, timers) {}

// Expects the mode to be off, because `trailView_` and `overlay_` are overwritten without removing
// earlier ones.
void PresentationMode::enter(PresentationOverlayActions actions) {
    active_ = true;
    trailView_ = new PointerTrailView(trail_, &screen_);
    trailView_->setGeometry(screen_.rect());
    // A child added to a widget already on screen stays hidden until it is shown explicitly.
    trailView_->show();
    trailView_->raise();
    overlay_ = new PresentationOverlay(&screen_, controller_, std::move(actions));
    showControlsFor3s();
    flashPageCounter();
}

// Valid only after enter, since `overlay_` is used without a null check. Clearing `active_` first
// makes the handlers ignore events that arrive from here on.
void PresentationMode::leave() {
    active_ = false;
    controlsTimer_.cancel();
    pageCounterTimer_.cancel();
    controlsShown_ = false;
    pageCounterShown_ = false;
    overlay_->hideAll();
    // The caller may be running inside one of the overlay's own controls, so the object is hidden
    // now and destroyed only back in the event loop.
    overlay_->deleteLater();
    overlay_ = nullptr;
    removeWidgetLater(trailView_);
    trailView_ = nullptr;
    // Forgotten so that the next session starts clean: a pointer held now would otherwise count
    // towards its three-pointer rule, and a late release could pass for a tap.
    pointers_.clear();
    hoverAt_.reset();
    downPositions_.clear();
    downTimes_.clear();
}

void PresentationMode::setControlsShown(bool shown) {
    controlsShown_ = shown;
    if (overlay_) {
        overlay_->setControlsShown(shown);
    }
}

void PresentationMode::setPageCounterShown(bool shown) {
    pageCounterShown_ = shown;
    if (overlay_) {
        overlay_->setPageCounterShown(shown);
    }
}

// The timers are this object's own, so neither fires once the screen is gone.
void PresentationMode::showControlsFor3s() {
    // Restarting gives the full time from the latest call: calls at 0 s and 2 s hide the controls
    // at 5 s, not at 3 s.
    controlsTimer_.cancel();
    if (!controlsShown_) {
        setControlsShown(true);
    }
    controlsTimer_.start(controlsShownFor, [this] { setControlsShown(false); });
}

void PresentationMode::flashPageCounter() {
    // With a single page there is nothing to count, so the counter stays as it is.
    if (controller_->pageCount() < 2) {
        return;
    }
    pageCounterTimer_.cancel();
    if (!pageCounterShown_) {
        setPageCounterShown(true);
    }
    pageCounterTimer_.start(pageCounterShownFor, [this] { setPageCounterShown(false); });
}

void PresentationMode::stepPage(int step) {
    controller_->selectPage(controller_->currentPage() + step);
}

bool PresentationMode::handleKey(QKeyEvent* event) {
    if (!active_ || event->type() != QEvent::KeyPress) {
        return false;
    }
    const std::optional<PresentationKeyAction> action =
        presentationKeyAction(event->key(), event->modifiers(), uiTextDirection());
    // False leaves the key to the caller.
    if (!action) {
        return false;
    }
    switch (*action) {
        case PresentationKeyAction::nextPage:
            stepPage(1);
            break;
        case PresentationKeyAction::previousPage:
            stepPage(-1);
            break;
        case PresentationKeyAction::showControls:
            showControlsFor3s();
            break;
    }
    return true;
}

void PresentationMode::screenResized() {
    if (trailView_) {
        trailView_->setGeometry(screen_.rect());
    }
}

void PresentationMode::onPointerDownOrMove(const PresentationPointerEvent& event) {
    if (!active_) {
        return;
    }
    // Only a press is recorded; a move just extends the trail.
    if (event.down) {
        pointers_.insert(event.pointer);
        downPositions_.insert(event.pointer, event.position);
        downTimes_.insert(event.pointer, clock_.monotonicMillis());
        // The pointer was inserted above, so the third one to go down already counts itself and
        // brings up the controls wherever it lands.
        if (event.position.y() < presentationTopBand || pointers_.size() >= 3) {
            showControlsFor3s();
        }
    }
    trail_.addTrailPoint(event.position);
}

// A mouse on its way to a control brings the controls up before it gets there, so the
// click lands on a control already shown. A move event at the same spot (one Qt sends
// when a widget appears under a resting mouse) is not a move.
void PresentationMode::onMouseHover(QPointF position) {
    // The first hover of a session has nothing to compare with, so it only records the spot.
    const bool moved = hoverAt_ && *hoverAt_ != position;
    hoverAt_ = position;
    if (active_ && moved) {
        showControlsFor3s();
    }
}

void PresentationMode::onPointerUpOrCancel(const PresentationPointerEvent& event) {
    // Checked before the takes below, which remove the entries and return a zero position and time
    // for an unknown pointer. Those zeros must not be measured as a press.
    const bool wasDown =
        downPositions_.contains(event.pointer) && downTimes_.contains(event.pointer);
    const QPointF downAt = downPositions_.take(event.pointer);
    const std::int64_t downTime = downTimes_.take(event.pointer);
    if (active_ && !event.cancel && wasDown) {
        // Distance is the straight line from press to release, not the path between: an offset of
        // (3, 4) counts as 5 px.
        const QPointF moved = event.position - downAt;
        if (isPresentationTap(clock_.monotonicMillis() - downTime,
                              std::hypot(moved.x(), moved.y()))) {
            showControlsFor3s();
        }
    }
    // Done for cancels and outside the mode as well, so that no ended pointer stays counted as
    // held.
    pointers_.remove(event.pointer);
    trail_.endTrailStroke();
}

// Watched and passed on: the canvas still pans and zooms.
void PresentationMode::watchCanvasEvent(const QWidget& canvas, QEvent* event) {
    if (!active_) {
        return;
    }
    // Events carry positions in the canvas's coordinates, while the top band and the trail use the
    // screen's. mapTo requires the screen to be an ancestor of the canvas.
    const auto at = [this, &canvas](QPointF position) { return canvas.mapTo(&screen_, position); };
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->source() != Qt::MouseEventNotSynthesized) {
                return;  // touch and pen are seen on their own paths
            }
            const PresentationPointerEvent p{1, at(e->position()),
                                             event->type() == QEvent::MouseButtonPress};
            if (event->type() == QEvent::MouseButtonRelease) {
                onPointerUpOrCancel(p);
            } else if (p.down || e->buttons() != Qt::NoButton) {
                onPointerDownOrMove(p);
            } else {
                onMouseHover(p.position);
            }
            return;
        }
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease: {
            auto* e = static_cast<QTabletEvent*>(event);
            const PresentationPointerEvent p{2, at(e->position()),
                                             event->type() == QEvent::TabletPress};
            if (event->type() == QEvent::TabletRelease) {
                onPointerUpOrCancel(p);
            } else if (p.down || e->buttons() != Qt::NoButton || e->pressure() > 0) {
                onPointerDownOrMove(p);
            }
            return;
        }
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel: {
            auto* e = static_cast<QTouchEvent*>(event);
            // A touchpad's fingers lie on the pad, not on the board; the cursor it moves is
            // followed through mouse events.
            if (e->device() && e->device()->type() == QInputDevice::DeviceType::TouchPad) {
                return;
            }
            if (event->type() == QEvent::TouchCancel) {
                // Every finger ends, whether or not the cancel lists it.
                for (const int pointer : QSet<int>(pointers_)) {
                    // The loop runs over a copy because each call removes its pointer from
                    // `pointers_`. A held mouse or pen has an id below the first finger's and
                    // stays down. The empty position is never measured, as a cancel skips the tap
                    // check.
                    if (pointer >= kFirstFinger) {
                        onPointerUpOrCancel({pointer, QPointF(), false, true});
                    }
                }
                return;
            }
            for (const QEventPoint& point : e->points()) {
                // The offset keeps fingers apart from the mouse and pen: touch point 0 becomes
                // pointer 100, point 1 becomes 101.
                const PresentationPointerEvent p{kFirstFinger + point.id(), at(point.position()),
                                                 point.state() == QEventPoint::Pressed};
                if (point.state() == QEventPoint::Released) {
                    onPointerUpOrCancel(p);
                } else if (point.state() != QEventPoint::Stationary) {
                    onPointerDownOrMove(p);
                }
            }
            return;
        }
        default:
            return;
    }
}

// Leaves the shown flags alone, so controls visible now stay up until something else hides them.
void PresentationMode::cancelTimers() {
    controlsTimer_.cancel();
    pageCounterTimer_.cancel();
}

void PresentationMode::dispose() {
    trail_.disposePresentationPointerTrail();
}

}  // namespace velnor
