#pragma once

#include "base/timer.h"
#include "model/enums.h"
#include "model/stroke.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace velnor {

class BoardController;
class Clock;
class PreferencesStore;
class ToolBar;

// Where the inkwell's parts lie in its box, for the panel position `spot` (0..1 each way).
// Closed it is the 64-unit button alone. Open, the box is 296 units square with the button
// in the corner nearest the screen corner, and the arcs fan out away from it: the styles
// (and the ruler switch last) at radius 124, the colours (and the eyedropper and the
// library button last) at 186, or at 124 when there is no style arc.
struct InkwellGeometry {
    static constexpr int closedSide = 64;
    static constexpr int openSide = 296;
    static constexpr int styleRadius = 124;
    static constexpr int colourRadius = 186;
    static constexpr int styleItemSize = 30;
    static constexpr int swatchSize = 26;
    static constexpr int roundButtonSize = 28;

    QSize size;
    QRect buttonBox;
    QList<QRectF> styleItems;   // one per style, then the ruler switch; empty without the arc
    QList<QRectF> colourItems;  // one per swatch, then the eyedropper, then the library
};
// `styleCount` 0 means no style arc (the text tool).
InkwellGeometry inkwellGeometry(bool open, QPointF spot, int styleCount, int swatchCount);

// The 30 s countdown of the open arcs: the value runs from 1 to 0 on `clock` and the end
// fires on `timers`, so nothing here waits on real time. UI thread.
class InkwellCountdown {
public:
    static constexpr std::chrono::milliseconds duration{30'000};

    InkwellCountdown(const Clock& clock, TimerSource& timers, std::function<void()> ended);

    void restart();
    void stop();
    bool running() const { return timer_.isActive(); }
    // 1 at the start, 0 at the end and while stopped.
    double value() const;

private:
    const Clock& clock_;
    Timer timer_;
    std::function<void()> ended_;
    std::int64_t startedMillis_ = 0;
};

// A round button of the inkwell. A pen's tap clicks it too: it takes the tablet events
// itself instead of waiting for the mouse events Qt may make of them.
class InkwellTapButton : public QAbstractButton {
    Q_OBJECT

public:
    using QAbstractButton::QAbstractButton;

protected:
    bool event(QEvent* event) override;
};

// The inkwell's round navy button with the colour dot (or the eyedropper while armed), and
// behind it, while the arcs are open, the countdown ring.
class InkwellButton : public InkwellTapButton {
    Q_OBJECT

public:
    explicit InkwellButton(QWidget* parent = nullptr);
    void setLook(Argb colour, bool eyedropperArmed, std::optional<double> countdown);
    Argb colour() const { return colour_; }
    bool showsEyedropper() const { return armed_; }
    std::optional<double> countdown() const { return countdown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Argb colour_ = 0xFF000000;
    bool armed_ = false;
    std::optional<double> countdown_;
};

// One item of an arc: a small round button drawn by its kind.
class InkwellItem : public InkwellTapButton {
    Q_OBJECT

public:
    enum class Kind { style, ruler, swatch, eyedropper, library };

    InkwellItem(Kind kind, int side, QWidget* parent = nullptr);
    Kind kind() const { return kind_; }
    // A style's sample in `colour`, a swatch's colour; `on` is selected, shown or armed.
    void setLook(bool on, Argb colour, StrokeStyle style = StrokeStyle::fountain);
    bool on() const { return on_; }
    Argb colour() const { return colour_; }
    StrokeStyle style() const { return style_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    bool on_ = false;
    Argb colour_ = 0xFF000000;
    StrokeStyle style_ = StrokeStyle::fountain;
};

// The content of the tool bar's "ink" panel: the inkwell button and, while the tool bar's
// inkwell is open, its two arcs. Only the button and the items take input: the panel gets
// a mask of them, so a press in the empty part of the open box reaches the board. Every
// arc action restarts the countdown first; at its end the arcs close. UI thread.
class Inkwell : public QWidget {
    Q_OBJECT

public:
    Inkwell(std::shared_ptr<BoardController> controller, ToolBar& toolBar,
            PreferencesStore& preferences, TimerSource& timers);

    // Brings the view in line with the tool bar and the controller.
    void refresh();

    InkwellButton* button() const { return button_; }
    const QList<InkwellItem*>& styleItems() const { return styleItems_; }  // the ruler last
    const QList<InkwellItem*>& colourItems() const { return colourItems_; }
    InkwellItem* rulerToggle() const;
    InkwellItem* eyedropperButton() const;
    InkwellItem* libraryButton() const;
    const InkwellCountdown& countdown() const { return countdown_; }

    // ---- the arc actions ----
    void pickStrokeStyle(StrokeStyle style);
    void toggleRuler();
    void applyToolbarColour(Argb colour);
    void toggleEyedropper();
    QCoro::Task<> pickColourFromLibrary();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Restarts the countdown, then acts on the controller.
    void arcAction(const std::function<void(BoardController&)>& action);
    void rebuildItems(int styleCount, const QList<Argb>& swatches);
    void placeItems();
    void updateLooks();
    void updateMask();
    QPointF spot() const;
    void closeByCountdown();

    std::shared_ptr<BoardController> controller_;
    QPointer<ToolBar> toolBar_;
    PreferencesStore& preferences_;
    TimerSource& timers_;
    InkwellCountdown countdown_;
    QTimer ringTicks_;  // only repaints the ring

    InkwellButton* button_;
    QList<InkwellItem*> styleItems_;
    QList<InkwellItem*> colourItems_;
    QList<StrokeStyle> shownStyles_;
    QList<Argb> shownSwatches_;
    bool shownOpen_ = false;
    bool builtOnce_ = false;
    int shownTimerKey_ = -1;
};

}  // namespace velnor
