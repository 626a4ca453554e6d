/*
 * Draws the ruler with its angle badge above the canvas and turns drags on two round handles into
 * ruler moves and turns. A handle reports its movement through callbacks to the controller, whose
 * change notification leads back to refresh, which places overlay and handles anew from the
 * controller's ruler state. Nothing about the ruler's place is kept here, so painting and layout
 * read the same centre and angle. The handles are siblings of the overlay rather than children,
 * because the overlay lets pointer events through, and so it must delete and restack them itself.
 */
#include "editor/ruler_overlay.h"

#include "base/tour_area.h"
#include "editor/board_controller.h"
#include "editor/board_controller_private.h"
#include "render/icon_font.h"
#include "render/ruler_painter.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QTransform>

#include <cmath>
#include <numbers>

namespace velnor {

QString rulerBadgeText(double angleRadians) {
    double degrees = std::fmod(angleRadians * 180.0 / std::numbers::pi, 180.0);
    // std::fmod keeps the sign of its input, so -30° arrives as -30 and becomes 150.
    if (degrees < 0) {
        degrees += 180.0;
    }
    // Rounding comes before the wrap check: 179.96 gives 1800 tenths and reads 0 instead of 180.
    double tenths = std::round(degrees * 10.0);
    if (tenths >= 1800.0) {
        tenths = 0;
    }
    // 450 tenths print as "45", 455 as "45.5".
    const bool whole = std::fmod(tenths, 10.0) == 0;
    return (whole ? QString::number(int(tenths / 10)) : QString::number(tenths / 10.0, 'f', 1)) +
           QStringLiteral("°");
}

RulerHandle::RulerHandle(char16_t glyph, QWidget* parent) : QWidget(parent), glyph_(glyph) {
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // The mask also limits where the pointer hits, so the square's corners do not start a drag.
    setMask(QRegion(rect(), QRegion::Ellipse));
    setCursor(Qt::OpenHandCursor);
}

// Positions are global throughout, because the handle moves under the pointer during a drag and
// local coordinates would shift with it.
void RulerHandle::press(QPointF global) {
    dragging_ = true;
    start_ = last_ = global;
    if (pressed) {
        pressed();
    }
}

void RulerHandle::drag(QPointF global) {
    // Moves without a press before them, or after a release or cancel, are ignored.
    if (!dragging_) {
        return;
    }
    const QPointF step = global - last_;
    last_ = global;
    if (dragged && !step.isNull()) {
        dragged(step, global - start_);
    }
}

bool RulerHandle::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::TabletPress:
            // Mouse and tablet events both derive from QSinglePointEvent, so one cast serves both.
            press(static_cast<QSinglePointEvent*>(e)->globalPosition());
            e->accept();
            return true;
        case QEvent::MouseMove:
        case QEvent::TabletMove:
            drag(static_cast<QSinglePointEvent*>(e)->globalPosition());
            e->accept();
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::TabletRelease:
            dragging_ = false;
            e->accept();
            return true;
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: {
            const auto* touch = static_cast<QTouchEvent*>(e);
            if (touch->points().isEmpty()) {
                return true;
            }
            // Only the first listed touch point drives the handle.
            const QPointF global = touch->points().first().globalPosition();
            if (e->type() == QEvent::TouchBegin) {
                press(global);
            } else {
                // TouchEnd passes through here too, so the last bit of movement is applied before
                // the drag ends.
                drag(global);
            }
            if (e->type() == QEvent::TouchEnd) {
                dragging_ = false;
            }
            e->accept();
            return true;
        }
        case QEvent::TouchCancel:
            dragging_ = false;
            return true;
        default:
            return QWidget::event(e);
    }
}

void RulerHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF14213D));
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    p.setPen(Qt::white);
    p.setFont(iconFont(24));
    p.drawText(rect(), Qt::AlignCenter, QString(QChar(glyph_)));
}

RulerOverlay::RulerOverlay(std::shared_ptr<BoardController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
    setObjectName(QStringLiteral("rulerOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    moveHandle_ = new RulerHandle(kIconOpenWith, parent);
    moveHandle_->setObjectName(QStringLiteral("rulerMoveHandle"));
    rotateHandle_ = new RulerHandle(kIconRotateRight, parent);
    rotateHandle_->setObjectName(QStringLiteral("rulerRotateHandle"));
    // The lambdas may hold a raw pointer: controller_ shares ownership, and the destructor deletes
    // the handles before that member is released.
    BoardController* c = controller_.get();
    moveHandle_->dragged = [c](QPointF step, QPointF) { c->moveRuler(step); };
    // The turn needs the press to record its start, since it is fed the total movement; the move
    // handle is fed steps and needs no start.
    rotateHandle_->pressed = [c] { c->beginRulerTurn(); };
    rotateHandle_->dragged = [c](QPointF, QPointF total) { c->rotateRulerByHandle(total); };
    parent->installEventFilter(this);
    connect(controller_.get(), &Notifier::changed, this, &RulerOverlay::refresh);
    refresh();
}

// The handles belong to the parent widget, so they would outlive the overlay without this. If the
// parent's own teardown took them first, the QPointers are null and the deletes do nothing.
RulerOverlay::~RulerOverlay() {
    delete moveHandle_;
    delete rotateHandle_;
}

bool RulerOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

QRectF RulerOverlay::badgeRect() const {
    const RulerGuide& ruler = controller_->ruler();
    // The unit normal to the axis. At angle 0 it is (0, 1), which puts the badge below the centre
    // as y grows downwards; at 180° it would point up and is flipped.
    QPointF n(-std::sin(ruler.angle), std::cos(ruler.angle));
    if (std::cos(ruler.angle) < 0) {
        n = -n;  // never up the screen
    }
    const QPointF middle = ruler.centre + n * kBadgeOffset;
    return QRectF(middle - QPointF(28, 11), QSizeF(56, 22));
}

void RulerOverlay::refresh() {
    const bool shown = !controller_->disposed() && controller_->ruler().shown && parentWidget();
    if (!shown) {
        resize(0, 0);
        hide();
        moveHandle_->hide();
        rotateHandle_->hide();
        return;
    }
    const RulerGuide& ruler = controller_->ruler();
    setGeometry(parentWidget()->rect());
    const QPointF axis(std::cos(ruler.angle), std::sin(ruler.angle));
    const QPointF half(RulerHandle::kSize / 2.0, RulerHandle::kSize / 2.0);
    moveHandle_->move((ruler.centre - half).toPoint());
    rotateHandle_->move((ruler.centre + axis * BoardController::rulerHandleReach - half).toPoint());
    // A tour pointing at the ruler's handle keeps the whole ruler in sight: body, handles
    // and badge.
    QTransform turn;
    // QTransform applies the later call first to a point: the body turns about its own origin,
    // then moves to the centre.
    turn.translate(ruler.centre.x(), ruler.centre.y());
    turn.rotateRadians(ruler.angle);
    const QRectF body(-RulerPainter::halfLength, -RulerPainter::halfHeight,
                      2 * RulerPainter::halfLength, 2 * RulerPainter::halfHeight);
    const QRect drawn = turn.mapRect(body).toAlignedRect() | moveHandle_->geometry() |
                        rotateHandle_->geometry() | badgeRect().toAlignedRect();
    // The area is passed relative to the handle, so its position in the parent is taken off.
    setTourArea(*moveHandle_, drawn.translated(-moveHandle_->pos()));
    show();
    moveHandle_->show();
    rotateHandle_->show();
    // The handles stay just above the painting, under whatever lies above it.
    moveHandle_->stackUnder(this);
    // The previous call put the move handle directly below the overlay, so this one lifts it just
    // above without raising it over other siblings. From bottom to top the result is overlay,
    // rotate handle, move handle.
    stackUnder(moveHandle_);
    rotateHandle_->stackUnder(moveHandle_);
    update();
}

void RulerOverlay::paintEvent(QPaintEvent*) {
    const RulerGuide& ruler = controller_->ruler();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    RulerPainter{ruler.centre, ruler.angle, controller_->paint().zoom}.paint(p, size());
    const QRectF badge = badgeRect();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 0xB3));
    p.drawRoundedRect(badge, 6, 6);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    p.drawText(badge, Qt::AlignCenter, rulerBadgeText(ruler.angle));
}

}  // namespace velnor
