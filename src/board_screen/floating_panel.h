#pragma once

#include "base/timer.h"
#include "store/panel_layout_store.h"

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace velnor {

class PanelHandle;

// Movable board-screen chrome. The panel is a child of `area` (the stack over
// the board) whose own geometry is just its content, plus the handle band on top, so the
// rest of the area keeps receiving input; it places itself at its position (panel_geometry.h)
// whenever the area resizes, the content's size changes or the store notifies.
//
// Moving: the mouse drags the handle; a long press anywhere on the content (any pointer)
// picks the panel up and the press moves it. A drop snaps the position to near edges and
// stores it under the panel id. While the store is locked there is no handle, no long-press
// moving and no lift. While dragging, the panel is lifted by a drop shadow (Widgets cannot
// scale children in place). UI thread.
class FloatingPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int handleBand = 14;  // the content sits this much lower with a handle
    static constexpr int handleSize = 18;
    static constexpr int handleIconSize = 13;
    static constexpr double restingHandleOpacity = 0.55;
    static constexpr std::chrono::milliseconds longPressDelay{500};
    // A press that moves farther (Manhattan length, px) before the delay is no long press.
    static constexpr double longPressSlop = 10.0;

    // Takes ownership of `content` and becomes a child of `area` (not null); the store and the
    // timer source must outlive the panel.
    FloatingPanel(QString panelId, QPointF defaultPosition, QWidget* content, bool showHandle,
                  QWidget* area, PanelLayoutStore& store, TimerSource& timers);
    ~FloatingPanel() override;

    const QString& panelId() const { return panelId_; }
    QPointF defaultPosition() const { return defaultPosition_; }
    QWidget* content() const { return content_; }

    bool showHandle() const { return showHandle_; }
    void setShowHandle(bool show);

    // The position used now: the drag position, else the stored spot, else the default
    // (mirrored when the store's "right" is false).
    QPointF position() const;
    std::optional<QPointF> dragPosition() const { return dragPosition_; }
    bool dragging() const { return dragging_; }
    bool hovered() const { return hovered_; }

    // The handle widget (hidden while there is no handle) and the opacity it is fading to.
    QWidget* handle() const;
    bool handleShown() const;
    double handleTargetOpacity() const { return handleOpacityTarget_; }

    // Moves by `delta` screen pixels; ignored before the panel has been laid out in a
    // visible area, and while the store is locked.
    void dragPanelBy(QPointF delta);
    // Ends a drag: a moved panel snaps and its position is stored; a panel picked up and
    // released without moving keeps its former place and nothing is saved.
    void dropPanel();

    // Another panel (the zoom bar) this one keeps clear of: where they would overlap, this one
    // stands below or above it and its content gets the height left there. `other` is asked
    // at each placement, as that panel may be rebuilt.
    void keepClearOf(std::function<QWidget*()> other);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class LongPress { None, Waiting, Moving };

    bool handleActive() const;
    void place();
    QRect keptClear(QRect panel, int minimumHeight);
    void storeChanged();
    void updateAppearance();
    void cancelDrag();
    void watchContent(QObject* object);
    void unwatchContent(QObject* object);
    bool filterHandleEvent(QEvent* event);
    bool filterContentEvent(QObject* watched, QEvent* event);
    void startLongPressDrag();
    void endLongPress();

    QString panelId_;
    QPointF defaultPosition_;
    QPointer<QWidget> content_;
    QWidget* area_;
    PanelLayoutStore* store_;
    bool showHandle_;
    PanelHandle* handle_;
    QVariantAnimation* handleFade_;
    double handleOpacityTarget_ = restingHandleOpacity;

    std::optional<QPointF> dragPosition_;
    bool hovered_ = false;
    bool dragging_ = false;
    // Sizes measured at the last placement in a visible area; nothing before.
    std::optional<QSizeF> areaSize_;
    std::optional<QSizeF> panelSize_;
    std::function<QWidget*()> keepClearOf_;
    QPointer<QWidget> watchedClear_;

    bool handleDragging_ = false;
    QPointF lastHandleGlobal_;

    Timer longPressTimer_;
    LongPress longPress_ = LongPress::None;
    QPointF pressOrigin_;
    QPointF lastLongPressOffset_;
    QPointer<QWidget> pressTarget_;
    bool releasingPressTarget_ = false;
};

}  // namespace velnor
