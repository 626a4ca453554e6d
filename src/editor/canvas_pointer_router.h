#pragma once

#include "base/timer.h"
#include "editor/tool_handler.h"
#include "model/enums.h"

#include <QHash>
#include <QPointF>

#include <cstdint>
#include <functional>
#include <optional>

namespace velnor {

class BoardController;

enum class PointerDevice { mouse, touch, pen, penEraser, trackpad };

// Buttons as the platform reports them; the pen's barrel buttons are their own bits.
enum PointerButton : unsigned {
    primaryButton = 1u << 0,    // mouse left, or the finger or pen touching
    secondaryButton = 1u << 1,  // mouse right
    middleButton = 1u << 2,
    primaryStylusButton = 1u << 3,
    secondaryStylusButton = 1u << 4,
};

// A platform-neutral pointer event over the canvas, in logical canvas pixels.
struct CanvasPointerEvent {
    PointerDevice device = PointerDevice::mouse;
    int id = 0;
    QPointF position;
    QPointF delta;  // movement since the previous event of this pointer
    unsigned buttons = primaryButton;
    double pressure = 1.0;
    double pressureMin = 0.0;
    double pressureMax = 1.0;
    std::optional<double> tilt;  // radians from the perpendicular
    bool cancelled = false;      // a cancel instead of a release
};

// The input layer over the board canvas: decides per device what each pointer event means
// (draw, pan, pinch, grab, tap, sample a colour, zoom) and calls the controller. Holds the
// palm and pen-button rules. Platform-neutral, so the widget only translates events.
// UI thread; lives no longer than its controller.
class CanvasPointerRouter {
public:
    CanvasPointerRouter(BoardController& controller, const PenSettings& settings);
    ~CanvasPointerRouter();

    void onCanvasPointerDown(const CanvasPointerEvent& e);
    void onCanvasPointerMove(const CanvasPointerEvent& e);
    void onCanvasPointerUp(const CanvasPointerEvent& e);
    void onCanvasHover(const CanvasPointerEvent& e);
    void onScroll(QPointF pointer, double dy, bool controlPressed);
    void onTrackpadPanZoomStart();
    void onTrackpadPanZoomUpdate(QPointF pointer, QPointF panDelta, double scale);

    CanvasCursor canvasCursor() const;
    // Told when the cursor may have changed (the device kind switched).
    std::function<void()> onCursorChanged;

    // For tests and the widget.
    std::optional<int> drawingPointer() const { return drawingPointer_; }
    std::optional<int> dragPointer() const { return dragPointer_; }
    std::optional<int> touchPanPointer() const { return touchPanPointer_; }
    bool longPressPending() const { return longPressPointer_.has_value(); }

private:
    void noteStylusEvent(const CanvasPointerEvent& e);
    double pointerPressure(const CanvasPointerEvent& e);
    std::optional<double> stylusTilt(const CanvasPointerEvent& e) const;
    std::optional<BoardTool> deviceToolOverride(const CanvasPointerEvent& e) const;
    bool isPalmTouch() const;
    bool touchPans() const;
    bool elementsSelectedForDrag() const;
    // Ends the drawing pointer's gesture as a release would, so its stroke is committed.
    void commitDrawing();
    void startLongPress(const CanvasPointerEvent& e);
    void cancelLongPress();
    void onLongPressFired();

    BoardController& controller_;
    const PenSettings& settings_;
    QHash<int, QPointF> touchPositions_;
    std::optional<int> drawingPointer_;
    std::optional<int> touchPanPointer_;
    std::optional<int> dragPointer_;
    Timer longPressTimer_;
    std::optional<int> longPressPointer_;
    QPointF longPressStart_;
    QPointF longPressLatest_;
    bool mousePanning_ = false;
    bool stylusSeen_ = false;
    std::int64_t lastStylusTimeUs_ = 0;
    double lastTrackpadScale_ = 1.0;
    std::optional<int> tapPointer_;
    std::optional<QPointF> tapStart_;
    bool touchLikePointer_ = false;
};

}  // namespace velnor
