#pragma once

#include "base/clock.h"
#include "base/timer.h"
#include "model/undo_commands.h"
#include "render/board_paint_state.h"

#include <QPointF>

#include <cstdint>
#include <optional>

namespace velnor {

enum class CanvasCursor { precise, none, grab, text, basic };

// What a change touched, so listeners that show only part of the board rebuild only for
// that part. changed() fires for every change whatever it touched.
enum BoardTopic : unsigned {
    contentTopic = 1u << 0,  // the page shown, its strokes and elements, the selection
    viewTopic = 1u << 1,     // pan and zoom
    toolTopic = 1u << 2,     // the tool, its settings, the eraser ring, the eyedropper
    historyTopic = 1u << 3,  // the undo and redo stacks, the snapshots and their preview
    allTopics = contentTopic | viewTopic | toolTopic | historyTopic,
};

// One sample of a press or move: the screen point, pressure 0..1 and tilt 0..1 when known.
struct ToolPress {
    QPointF point;
    double pressure = 1.0;
    std::optional<double> tilt;
};

// What a move did, so the controller knows what to repaint and what else may take it.
enum class MoveResult {
    notHandled,  // the tool has no gesture under way; a transform under way may take it
    handled,     // the board changed: notify
    liveOnly,    // only the stroke in progress grew: repaint the live layer alone
};

// What a tool or gesture sees of the open board: the current page, the undo stack, the
// paint state, the view and time. Never a widget, never the whole controller.
class ToolContext {
public:
    virtual PageContent& pageContent() = 0;
    // Records an edit already applied to the page as one undo step (see pushUndo).
    virtual void pushUndo(UndoCommandPtr command) = 0;
    virtual BoardPaintState& paintState() = 0;
    virtual QPointF screenToBoard(QPointF point) const = 0;
    virtual const Clock& clock() const = 0;
    virtual TimerSource& timers() = 0;
    // A microsecond stamp for a new id; strictly increasing.
    virtual std::int64_t nextIdStamp() = 0;
    // What the change touched (BoardTopic bits), on the current page.
    virtual void notifyChanged(unsigned topics) = 0;
    virtual void notifyLiveStroke() = 0;
    virtual bool disposed() const = 0;

protected:
    ~ToolContext() = default;
};

// One tool's or gesture's handling of a press, its moves and its release, with its own
// state. The controller does what every press shares (read-only, history preview,
// temporary tools) and hands the rest to the handler of the current tool. UI thread.
class ToolHandler {
public:
    virtual ~ToolHandler() = default;

    virtual void press(const ToolPress& press) = 0;
    virtual MoveResult move(const ToolPress& sample) = 0;
    // Ends the gesture and commits what it made.
    virtual void release() = 0;
    // Drops the gesture under way without a command (a long press took over).
    virtual void cancel() { reset(); }
    // A pointer over the board with nothing pressed.
    virtual void hover(QPointF) {}
    // Forgets every interaction state, as when the page changes.
    virtual void reset() = 0;
    virtual CanvasCursor cursor() const { return CanvasCursor::basic; }
    // True while a press of this tool is under way.
    virtual bool gestureUnderway() const { return false; }
};

}  // namespace velnor
