/*
 * Keeps a movable panel placed inside an area widget, with its content below an optional handle,
 * and turns handle drags and long presses into moves. Events of the area, the content's widget
 * tree, the handle and the widget to keep clear of come in through one event filter. Both gestures
 * feed dragPanelBy, which sets a temporary drag position; dropPanel snaps it and hands it to the
 * layout store. The panel's geometry is set in place, which runs again on size changes, store
 * changes and drag steps. Locking the store ends a gesture without saving.
 */
#include "board_screen/floating_panel.h"

#include "board_screen/panel_geometry.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace velnor {

// The round grip of a panel: paints itself at the opacity the panel fades it to. Input is
// handled by the panel through an event filter.
class PanelHandle : public QWidget {
public:
    explicit PanelHandle(QWidget* parent) : QWidget(parent) {
        setCursor(Qt::SizeAllCursor);
        setFixedSize(FloatingPanel::handleSize, FloatingPanel::handleSize);
    }

    double opacity() const { return opacity_; }
    void setOpacity(double opacity) {
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity_);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(0xE6FFFFFF));
        painter.drawEllipse(QRectF(rect()));

        // The drag-indicator icon: six dots of radius 2 on its 24-unit grid.
        constexpr double scale = FloatingPanel::handleIconSize / 24.0;
        // The dots' columns 9 and 15 and rows 6 to 18 lie evenly about 12, the grid's middle, so
        // centring the icon square centres the dots too.
        const QPointF iconOrigin =
            QRectF(rect()).center() -
            QPointF(FloatingPanel::handleIconSize / 2.0, FloatingPanel::handleIconSize / 2.0);
        painter.setBrush(QColor::fromRgba(0xFF8793A8));
        for (const double column : {9.0, 15.0}) {
            for (const double row : {6.0, 12.0, 18.0}) {
                painter.drawEllipse(iconOrigin + QPointF(column, row) * scale, 2.0 * scale,
                                    2.0 * scale);
            }
        }
    }

private:
    double opacity_ = FloatingPanel::restingHandleOpacity;
};

namespace {

constexpr int kFadeMillis = 120;

// The cast is unchecked: callers must already know that this is a mouse event.
QPointF globalPositionOf(const QEvent* event) {
    return static_cast<const QMouseEvent*>(event)->globalPosition();
}

}  // namespace

// The panel becomes a child of area and takes content as its own child, so Qt deletes content with
// it; the store is only pointed to. A null content is accepted, and place then does nothing.
FloatingPanel::FloatingPanel(QString panelId, QPointF defaultPosition, QWidget* content,
                             bool showHandle, QWidget* area, PanelLayoutStore& store,
                             TimerSource& timers)
    : QWidget(area),
      panelId_(std::move(panelId)),
      defaultPosition_(defaultPosition),
      content_(content),
      area_(area),
      store_(&store),
      showHandle_(showHandle),
      handle_(new PanelHandle(this)),
      handleFade_(new QVariantAnimation(this)),
      longPressTimer_(timers) {
    if (content_) {
        // Setting a parent hides a widget, so it has to be shown again explicitly.
        content_->setParent(this);
        content_->show();
        watchContent(content_);
    }
    handleFade_->setDuration(kFadeMillis);
    connect(handleFade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { handle_->setOpacity(value.toDouble()); });
    handle_->installEventFilter(this);
    area_->installEventFilter(this);
    connect(store_, &Notifier::changed, this, &FloatingPanel::storeChanged);
    place();
    raise();
}

FloatingPanel::~FloatingPanel() = default;

QWidget* FloatingPanel::handle() const {
    return handle_;
}

bool FloatingPanel::handleShown() const {
    return !handle_->isHidden();
}

bool FloatingPanel::handleActive() const {
    return showHandle_ && !store_->locked();
}

void FloatingPanel::setShowHandle(bool show) {
    if (show == showHandle_) {
        return;
    }
    showHandle_ = show;
    // The handle is about to be hidden, so its drag is finished as a normal drop, which snaps and
    // stores the position reached.
    if (!show && handleDragging_) {
        handleDragging_ = false;
        dropPanel();
    }
    place();
    updateAppearance();
}

QPointF FloatingPanel::position() const {
    return panelPosition(dragPosition_, store_->panelSpot(panelId_), defaultPosition_,
                         store_->right());
}

void FloatingPanel::place() {
    if (!content_) {
        return;
    }
    const bool withHandle = handleActive();
    const int band = withHandle ? handleBand : 0;
    const QSize area = area_->size();

    QSize contentSize = content_->sizeHint();
    // A plain widget without a layout gives an invalid hint, so its present size stands in.
    if (!contentSize.isValid()) {
        contentSize = content_->size();
    }
    // The later bound wins, so the area has the last word. With a band of 30 in an area 200 high
    // the content gets at most 170, and an area lower than the band gives 0, not a negative
    // height.
    contentSize = contentSize.expandedTo(content_->minimumSize())
                      .boundedTo(content_->maximumSize())
                      .boundedTo(QSize(area.width(), std::max(0, area.height() - band)));
    const int minimum = withHandle ? handleSize : 0;
    const QSize panelSize(std::max(contentSize.width(), minimum),
                          std::max(contentSize.height() + band, minimum));

    const QPointF topLeft = panelTopLeft(QSizeF(area), QSizeF(panelSize), position());
    const QRect placed =
        keptClear(QRect(QPoint(qRound(topLeft.x()), qRound(topLeft.y())), panelSize),
                  band + std::max(0, content_->minimumSizeHint().height()));
    // keptClear may have cut the height, and the content must follow: a panel of 230 with a band
    // of 30, cut to 180, leaves 150.
    contentSize.setHeight(placed.height() - band);
    content_->setGeometry(QRect(QPoint(0, band), contentSize));
    // The handle sits at the top corner on the end side of the text direction.
    const int handleX = layoutDirection() == Qt::RightToLeft ? 0 : panelSize.width() - handleSize;
    handle_->move(handleX, 0);
    handle_->setVisible(withHandle);
    handle_->raise();

    setGeometry(placed);

    // Only sizes seen while the area is visible are kept, because dragPanelBy measures its steps
    // against them and a hidden area may not have its real size yet.
    if (area_->isVisible()) {
        areaSize_ = QSizeF(area);
        panelSize_ = QSizeF(placed.size());
    }
}

void FloatingPanel::keepClearOf(std::function<QWidget*()> other) {
    keepClearOf_ = std::move(other);
    place();
}

// Returns the panel as it is, or moved above or below the other widget and cut at the area's edge;
// it is not moved sideways.
QRect FloatingPanel::keptClear(QRect panel, int minimumHeight) {
    QWidget* other = keepClearOf_ ? keepClearOf_() : nullptr;
    // The filter changes over before the early returns below, so a widget that is hidden now still
    // sets off a placement when it is shown.
    if (other != watchedClear_) {
        if (watchedClear_) {
            watchedClear_->removeEventFilter(this);
        }
        watchedClear_ = other;
        if (other) {
            other->installEventFilter(this);
        }
    }
    // A panel being dragged goes where the pointer takes it.
    if (!other || !other->isVisible() || dragPosition_) {
        return panel;
    }
    constexpr int gap = 8;
    // Both are compared in the area's coordinates, whatever their parents. Another widget on rows
    // 100 to 149 blocks 92 to 157, so a panel moved below starts at 158 and one moved above ends
    // at 91, each leaving 8 free rows.
    const QRect blocked = QRect(area_->mapFromGlobal(other->mapToGlobal(QPoint())), other->size())
                              .adjusted(-gap, -gap, gap, gap);
    if (!panel.intersects(blocked)) {
        return panel;
    }
    QRect moved = panel;
    if (panel.center().y() >= blocked.center().y()) {
        moved.moveTop(blocked.bottom() + 1);
        // In an area 300 high, a panel of 200 moved to row 158 would end at 357; the cut to row
        // 299 leaves a height of 142.
        moved.setBottom(std::min(moved.bottom(), area_->height() - 1));
    } else {
        moved.moveBottom(blocked.top() - 1);
        moved.setTop(std::max(moved.top(), 0));
    }
    // Where too little room is left, overlapping beats a panel too small to use.
    return moved.height() >= minimumHeight ? moved : panel;
}

void FloatingPanel::storeChanged() {
    // A lock discards the gesture, even one still waiting for its delay, and the panel goes back
    // to its stored or default spot in place.
    if (store_->locked() && (dragging_ || longPress_ != LongPress::None)) {
        cancelDrag();
    }
    place();
    updateAppearance();
}

void FloatingPanel::cancelDrag() {
    longPressTimer_.cancel();
    longPress_ = LongPress::None;
    lastLongPressOffset_ = {};
    handleDragging_ = false;
    dragging_ = false;
    dragPosition_.reset();
}

void FloatingPanel::updateAppearance() {
    const bool lifted = dragging_ && !store_->locked();
    if (lifted && !graphicsEffect()) {
        auto* shadow = new QGraphicsDropShadowEffect;
        shadow->setBlurRadius(24);
        shadow->setOffset(0, 6);
        shadow->setColor(QColor(0, 0, 0, 90));
        setGraphicsEffect(shadow);
    } else if (!lifted && graphicsEffect()) {
        setGraphicsEffect(nullptr);
    }

    const double target = (hovered_ || dragging_) ? 1.0 : restingHandleOpacity;
    // Comparing targets, not current opacities, lets a running fade go on when nothing changed. A
    // new target starts from the opacity reached, so there is no jump.
    if (target != handleOpacityTarget_) {
        handleOpacityTarget_ = target;
        handleFade_->stop();
        handleFade_->setStartValue(handle_->opacity());
        handleFade_->setEndValue(target);
        handleFade_->start();
    }
}

// The first step of a drag starts from the stored or default spot, later ones from dragPosition_.
// When the geometry function gives no result, the panel stays where it is.
void FloatingPanel::dragPanelBy(QPointF delta) {
    if (store_->locked()) {
        return;
    }
    const std::optional<QPointF> moved =
        velnor::dragPanelBy(position(), areaSize_, panelSize_, delta);
    if (!moved) {
        return;
    }
    dragPosition_ = moved;
    place();
}

// Shared end of both gestures. A press that never moved the panel has no drag position, so nothing
// is written to the store.
void FloatingPanel::dropPanel() {
    dragging_ = false;
    updateAppearance();
    if (!dragPosition_) {
        return;
    }
    const QPointF snapped = snapPanelPosition(*dragPosition_);
    // Cleared before the store is written, so a placement set off by the store's signal already
    // uses the stored spot.
    dragPosition_.reset();
    store_->setPanelSpot(panelId_, snapped);
}

bool FloatingPanel::event(QEvent* event) {
    // A changed size hint of the content arrives here, its parent.
    if (event->type() == QEvent::LayoutRequest) {
        place();
    }
    return QWidget::event(event);
}

void FloatingPanel::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    updateAppearance();
    QWidget::enterEvent(event);
}

void FloatingPanel::leaveEvent(QEvent* event) {
    if (!dragging_) {
        hovered_ = false;
        updateAppearance();
    }
    QWidget::leaveEvent(event);
}

void FloatingPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) {
        place();
    }
    QWidget::changeEvent(event);
}

void FloatingPanel::hideEvent(QHideEvent* event) {
    // A panel hidden mid-gesture never sees the release: end the gesture here.
    if (longPress_ == LongPress::Moving) {
        endLongPress();
    } else if (handleDragging_) {
        handleDragging_ = false;
        dropPanel();
    } else if (longPress_ == LongPress::Waiting) {
        longPressTimer_.cancel();
        longPress_ = LongPress::None;
    }
    QWidget::hideEvent(event);
}

// Filters go on the whole subtree because a mouse event reaches the deepest widget first, where a
// long press must be seen and, once moving, withheld. Children added later come in through
// ChildAdded; isWidgetType works even while such a child's constructor is still running.
void FloatingPanel::watchContent(QObject* object) {
    if (!object->isWidgetType()) {
        return;
    }
    object->installEventFilter(this);
    for (QObject* child : object->children()) {
        watchContent(child);
    }
}

// There is no type test, since a removed child may be half destroyed; removing a filter that was
// not installed does nothing.
void FloatingPanel::unwatchContent(QObject* object) {
    object->removeEventFilter(this);
    for (QObject* child : object->children()) {
        unwatchContent(child);
    }
}

bool FloatingPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            place();
        }
        return false;
    }
    if (watched == watchedClear_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                QMetaObject::invokeMethod(this, &FloatingPanel::place, Qt::QueuedConnection);
                break;
            default:
                break;
        }
        return false;
    }
    if (watched == handle_) {
        return filterHandleEvent(event);
    }
    return filterContentEvent(watched, event);
}

bool FloatingPanel::filterHandleEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The handle follows the mouse only; touch and pen move panels by long press.
            if (mouse->source() != Qt::MouseEventNotSynthesized ||
                mouse->button() != Qt::LeftButton || !handleActive() || dragging_) {
                return false;
            }
            handleDragging_ = true;
            dragging_ = true;
            lastHandleGlobal_ = mouse->globalPosition();
            updateAppearance();
            return true;
        }
        case QEvent::MouseMove:
            if (!handleDragging_) {
                return false;
            } else {
                const QPointF global = globalPositionOf(event);
                // Global positions are needed because the handle moves along with the panel, which
                // would distort local ones.
                const QPointF delta = global - lastHandleGlobal_;
                lastHandleGlobal_ = global;
                dragPanelBy(delta);
                return true;
            }
        case QEvent::MouseButtonRelease:
            if (!handleDragging_ || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
                return false;
            }
            handleDragging_ = false;
            dropPanel();
            return true;
        default:
            return false;
    }
}

bool FloatingPanel::filterContentEvent(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded:
            watchContent(static_cast<QChildEvent*>(event)->child());
            return false;
        case QEvent::ChildRemoved:
            unwatchContent(static_cast<QChildEvent*>(event)->child());
            return false;
        case QEvent::LayoutRequest:
            // The content's layout settles first; its new size hint is read afterwards.
            if (watched == content_) {
                QMetaObject::invokeMethod(this, &FloatingPanel::place, Qt::QueuedConnection);
            }
            return false;
        default:
            break;
    }
    // startLongPressDrag sends an artificial release when the state is already Moving; without
    // this exit it would be swallowed below and end the drag at once.
    if (releasingPressTarget_) {
        return false;
    }

    // A press a child ignores reaches its parents too: the same event is seen again, so
    // each step checks the gesture's state rather than counting events.
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The deepest widget sees the press first and becomes pressTarget_. When the press
            // goes on to a parent, the state is no longer None, so the target is kept.
            if (mouse->button() != Qt::LeftButton || store_->locked() || dragging_ ||
                longPress_ != LongPress::None) {
                return false;
            }
            longPress_ = LongPress::Waiting;
            pressOrigin_ = mouse->globalPosition();
            pressTarget_ = qobject_cast<QWidget*>(watched);
            longPressTimer_.start(longPressDelay, [this] { startLongPressDrag(); });
            return false;
        }
        case QEvent::MouseMove:
            if (longPress_ == LongPress::Waiting) {
                // Manhattan length adds both axes, so 3 across and 4 down count as 7. Beyond the
                // slop the long press is given up and the control keeps its press.
                if ((globalPositionOf(event) - pressOrigin_).manhattanLength() > longPressSlop) {
                    longPressTimer_.cancel();
                    longPress_ = LongPress::None;
                }
                return false;
            }
            if (longPress_ == LongPress::Moving) {
                const QPointF offset = globalPositionOf(event) - pressOrigin_;
                // Each step is the difference between two offsets from the press: 12, then 15,
                // moves the panel by 3. The last offset starts at zero, so the first step also
                // makes up for drift during the wait.
                const QPointF delta = offset - lastLongPressOffset_;
                lastLongPressOffset_ = offset;
                dragPanelBy(delta);
                return true;
            }
            return false;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
                return false;
            }
            if (longPress_ == LongPress::Waiting) {
                longPressTimer_.cancel();
                longPress_ = LongPress::None;
                return false;
            }
            if (longPress_ == LongPress::Moving) {
                // Swallowed: the control under the press must not click.
                endLongPress();
                return true;
            }
            return false;
        case QEvent::TouchCancel:
            // A cancelled touch still drops a moving panel where it is and saves the spot, unlike
            // a lock, which discards it.
            if (longPress_ == LongPress::Moving) {
                endLongPress();
            } else if (longPress_ == LongPress::Waiting) {
                longPressTimer_.cancel();
                longPress_ = LongPress::None;
            }
            return false;
        default:
            return false;
    }
}

void FloatingPanel::startLongPressDrag() {
    if (store_->locked() || longPress_ != LongPress::Waiting) {
        longPress_ = LongPress::None;
        return;
    }
    longPress_ = LongPress::Moving;
    dragging_ = true;
    lastLongPressOffset_ = {};
    // Let the pressed control forget its press (a release far outside it never clicks),
    // so it does not stay pressed while the panel moves.
    if (pressTarget_) {
        const QPointF outside(-1.0e6, -1.0e6);
        QMouseEvent release(QEvent::MouseButtonRelease, outside, outside, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        releasingPressTarget_ = true;
        QCoreApplication::sendEvent(pressTarget_, &release);
        releasingPressTarget_ = false;
    }
    updateAppearance();
}

// The state is back to None before dropPanel writes to the store, because the store's signal leads
// to storeChanged, which checks it.
void FloatingPanel::endLongPress() {
    longPress_ = LongPress::None;
    lastLongPressOffset_ = {};
    pressTarget_.clear();
    dropPanel();
}

}  // namespace velnor
