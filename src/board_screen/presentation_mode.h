#pragma once

#include "base/clock.h"
#include "base/timer.h"
#include "board_screen/presentation_overlay.h"
#include "board_screen/presentation_pointer_trail.h"

#include <QHash>
#include <QPointF>
#include <QSet>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QEvent;
class QKeyEvent;
class QWidget;

namespace velnor {

class BoardController;

// One pointer's event over the board in presentation mode, in the screen's pixels. Mouse,
// pen and each finger have ids of their own.
struct PresentationPointerEvent {
    int pointer = 0;
    QPointF position;
    bool down = false;    // a press, not a move
    bool cancel = false;  // a cancel, not a release
};

// What presentation mode puts over a board screen and follows while it is on: the pointer
// trail, the overlay's controls and page counter with their timers, and the pointers that
// are down. The screen decides when it starts and ends; the rest of its chrome is the
// screen's. The screen, clock and timers outlive it. UI thread.
class PresentationMode {
public:
    static constexpr std::chrono::milliseconds controlsShownFor{3000};
    static constexpr std::chrono::milliseconds pageCounterShownFor{1800};

    PresentationMode(QWidget& screen, std::shared_ptr<BoardController> controller,
                     const Clock& clock, TimerSource& timers);

    // Puts the trail and the overlay over the screen, shows the controls and flashes the
    // page counter.
    void enter(PresentationOverlayActions actions);
    // Takes them away at once; a control of the overlay may be what asked to leave.
    void leave();
    bool active() const { return active_; }

    void showControlsFor3s();
    void flashPageCounter();
    void stepPage(int step);
    // True when the key was taken. Only presses and repeats while active are.
    bool handleKey(QKeyEvent* event);
    void onPointerDownOrMove(const PresentationPointerEvent& event);
    void onPointerUpOrCancel(const PresentationPointerEvent& event);
    // The mouse moved over the board with no button held.
    void onMouseHover(QPointF position);
    // One of the canvas's own events, seen on its way to the canvas.
    void watchCanvasEvent(const QWidget& canvas, QEvent* event);
    // Follows the screen's new size.
    void screenResized();
    void cancelTimers();
    // Stops the trail for good.
    void dispose();

    bool controlsShown() const { return controlsShown_; }
    bool pageCounterShown() const { return pageCounterShown_; }
    bool controlsTimerActive() const { return controlsTimer_.isActive(); }
    bool pageCounterTimerActive() const { return pageCounterTimer_.isActive(); }
    const QSet<int>& pointers() const { return pointers_; }
    PresentationPointerTrail& trail() { return trail_; }
    PointerTrailView* trailView() const { return trailView_; }
    PresentationOverlay* overlay() const { return overlay_; }

private:
    void setControlsShown(bool shown);
    void setPageCounterShown(bool shown);

    QWidget& screen_;
    std::shared_ptr<BoardController> controller_;
    const Clock& clock_;
    bool active_ = false;
    bool controlsShown_ = false;
    bool pageCounterShown_ = false;
    Timer controlsTimer_;
    Timer pageCounterTimer_;
    QSet<int> pointers_;
    std::optional<QPointF> hoverAt_;
    QHash<int, QPointF> downPositions_;
    QHash<int, std::int64_t> downTimes_;
    PresentationPointerTrail trail_;
    PointerTrailView* trailView_ = nullptr;
    PresentationOverlay* overlay_ = nullptr;
};

}  // namespace velnor
