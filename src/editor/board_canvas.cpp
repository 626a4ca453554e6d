#include "editor/board_canvas.h"

#include "base/frame_timings.h"
#include "editor/board_controller.h"
#include "editor/board_pictures.h"
#include "render/board_painter.h"
#include "render/board_tiles.h"
#include "render/geometry.h"
#include "render/selection_overlays.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cmath>

namespace velnor {

namespace {

unsigned buttonsOf(Qt::MouseButtons buttons) {
    unsigned result = 0;
    if (buttons & Qt::LeftButton)
        result |= primaryButton;
    if (buttons & Qt::RightButton)
        result |= secondaryButton;
    if (buttons & Qt::MiddleButton)
        result |= middleButton;
    return result;
}

CanvasPointerEvent fromMouse(const QMouseEvent& e, QPointF& last) {
    CanvasPointerEvent p;
    p.device = PointerDevice::mouse;
    p.id = 1;
    p.position = e.position();
    p.delta = e.position() - last;
    last = e.position();
    p.buttons = buttonsOf(e.buttons());
    return p;
}

}  // namespace

BoardCanvas::BoardCanvas(std::shared_ptr<BoardController> controller, const PenSettings& settings,
                         QWidget* parent)
    : QWidget(parent),
      controller_(std::move(controller)),
      router_(*controller_, settings),
      tiles_(std::make_unique<BoardTileCache>()) {
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    grabGesture(Qt::PinchGesture);
    connect(controller_.get(), &Notifier::changed, this, [this] {
        invalidateBoardLayer();
        applyCursor();
    });
    tiles_->onTilesArrived = [this] { invalidateBoardLayer(); };
    connect(&controller_->liveStrokeRevision(), &Notifier::changed, this,
            &BoardCanvas::liveStrokeChanged);
    router_.onCursorChanged = [this] { applyCursor(); };
    applyCursor();

    boardPainter_ = [this](QPainter& painter, QSizeF canvasSize) {
        BoardController& c = *controller_;
        if (BoardTileCache::canShow(c.paint())) {
            const BoardLayerResult result =
                tiles_->paint(painter, canvasSize, c.currentEditorPage().id, c.currentPageContent(),
                              c.paint(), c.pictures().cache());
            c.setCapturedImage(nullptr);
            c.pictures().applyPaintReport(result);
            // Tiles hold content only; what the user is doing is drawn over them.
            painter.save();
            painter.translate(c.paint().panOffset);
            painter.scale(c.paint().zoom, c.paint().zoom);
            paintBoardOverlays(painter, c.currentPageContent(), c.paint());
            painter.restore();
            return;
        }
        const BoardLayerResult result = paintBoardLayer(
            painter, canvasSize, c.currentPageContent(), c.paint(), c.pictures().cache(),
            c.clock().monotonicMillis(), boardOverlaysOf(c.currentPageContent(), c.paint()));
        c.setCapturedImage(result.snapshot);
        c.pictures().applyPaintReport(result);
    };
    livePainter_ = [this](QPainter& painter, QSizeF) {
        paintLiveLayer(painter, controller_->paint());
    };
}

BoardCanvas::~BoardCanvas() = default;

void BoardCanvas::setBoardPainter(LayerPainter painter) {
    boardPainter_ = std::move(painter);
    invalidateBoardLayer();
}

void BoardCanvas::setLivePainter(LayerPainter painter) {
    livePainter_ = std::move(painter);
    update();
}

void BoardCanvas::storeViewportSize() {
    controller_->setViewport(QSizeF(size()));
    controller_->setDevicePixelRatio(devicePixelRatioF());
}

void BoardCanvas::resizeEvent(QResizeEvent*) {
    storeViewportSize();
    invalidateBoardLayer();
}

void BoardCanvas::invalidateBoardLayer() {
    boardLayerValid_ = false;
    update();
}

QRect BoardCanvas::liveStrokeScreenRect() const {
    const BoardPaintState& paint = controller_->paint();
    if (!paint.strokeInProgress || paint.strokeInProgress->points.isEmpty()) {
        return {};
    }
    const Stroke& stroke = *paint.strokeInProgress;
    QRectF board = strokeBounds(stroke);
    if (paint.predictedTip) {
        board = board.united(QRectF(*paint.predictedTip, QSizeF(0, 0)));
    }
    // Generous: pen styles may reach past the drawn width (glow, spray, calligraphy nib).
    const double margin = drawnWidth(stroke.width, stroke.style) * 2 + 4 / paint.zoom;
    const QRectF screen(board.topLeft() * paint.zoom + paint.panOffset,
                        board.bottomRight() * paint.zoom + paint.panOffset);
    const double m = margin * paint.zoom;
    return screen.adjusted(-m, -m, m, m).toAlignedRect().intersected(rect());
}

void BoardCanvas::liveStrokeChanged() {
    const QRect now = liveStrokeScreenRect();
    update(now.united(lastLiveRect_));
    lastLiveRect_ = now;
}

void BoardCanvas::paintEvent(QPaintEvent* event) {
    // Build (re-making the cached layers), then raster (drawing them to the widget), timed
    // apart for the frame-timing listeners.
    const bool timed = frameTimingsWanted();
    FrameTiming timing;
    if (timed) {
        timing.buildStartUs = frameClockMicros();
    }
    const double dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (!boardLayerValid_ || boardLayer_.size() != pixels) {
        // Refilled in place: a new screen-sized image each frame is a fresh mapping whose
        // page faults cost more than the frame's painting.
        if (boardLayer_.size() != pixels) {
            boardLayer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        }
        boardLayer_.setDevicePixelRatio(dpr);
        boardLayer_.fill(QColor::fromRgba(controller_->paint().paperColour));
        if (boardPainter_) {
            QPainter layer(&boardLayer_);
            boardPainter_(layer, QSizeF(size()));
        }
        boardLayerValid_ = true;
        ++boardRedraws_;
    }
    const bool drawLive = livePainter_ && controller_->paint().strokeInProgress;
    const QRect dirty = event->rect();
    if (drawLive) {
        // Its own buffer: a translucent live stroke composes once, as it will on the page.
        if (liveLayer_.size() != pixels) {
            liveLayer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            liveLayer_.setDevicePixelRatio(dpr);
        }
        QPainter live(&liveLayer_);
        live.setCompositionMode(QPainter::CompositionMode_Source);
        live.fillRect(dirty, Qt::transparent);
        live.setCompositionMode(QPainter::CompositionMode_SourceOver);
        live.setClipRect(dirty);
        livePainter_(live, QSizeF(size()));
    }
    if (timed) {
        timing.buildFinishUs = timing.rasterStartUs = frameClockMicros();
    }
    {
        QPainter painter(this);
        painter.setClipRegion(event->region());
        painter.drawImage(QPointF(0, 0), boardLayer_);
        if (drawLive) {
            painter.drawImage(dirty, liveLayer_,
                              QRectF(QPointF(dirty.topLeft()) * dpr, QSizeF(dirty.size()) * dpr));
        }
    }
    if (timed) {
        timing.rasterFinishUs = frameClockMicros();
        reportFrameTiming(timing);
    }
}

void BoardCanvas::applyCursor() {
    switch (router_.canvasCursor()) {
        case CanvasCursor::precise:
            setCursor(Qt::CrossCursor);
            break;
        case CanvasCursor::none:
            setCursor(Qt::BlankCursor);
            break;
        case CanvasCursor::grab:
            setCursor(Qt::OpenHandCursor);
            break;
        case CanvasCursor::text:
            setCursor(Qt::IBeamCursor);
            break;
        case CanvasCursor::basic:
            setCursor(Qt::ArrowCursor);
            break;
    }
}

void BoardCanvas::mousePressEvent(QMouseEvent* e) {
    if (e->source() != Qt::MouseEventNotSynthesized) {
        return;  // touch and pen arrive on their own paths
    }
    router_.onCanvasPointerDown(fromMouse(*e, lastMouse_));
}

void BoardCanvas::mouseMoveEvent(QMouseEvent* e) {
    if (e->source() != Qt::MouseEventNotSynthesized) {
        return;
    }
    const CanvasPointerEvent p = fromMouse(*e, lastMouse_);
    if (e->buttons() == Qt::NoButton) {
        router_.onCanvasHover(p);
    } else {
        router_.onCanvasPointerMove(p);
    }
}

void BoardCanvas::mouseReleaseEvent(QMouseEvent* e) {
    if (e->source() != Qt::MouseEventNotSynthesized) {
        return;
    }
    router_.onCanvasPointerUp(fromMouse(*e, lastMouse_));
}

void BoardCanvas::tabletEvent(QTabletEvent* e) {
    CanvasPointerEvent p;
    p.device = e->pointerType() == QPointingDevice::PointerType::Eraser ? PointerDevice::penEraser
                                                                        : PointerDevice::pen;
    p.id = 2;
    p.position = e->position();
    p.buttons = (e->buttons() & Qt::LeftButton) ? unsigned(primaryButton) : 0u;
    // The first barrel button arrives as the right button, the second (X11's XInput2,
    // Windows Ink) as the middle one.
    if (e->buttons() & Qt::RightButton) {
        p.buttons |= primaryStylusButton;
    }
    if (e->buttons() & Qt::MiddleButton) {
        p.buttons |= secondaryStylusButton;
    }
    const bool hasPressure = e->pointingDevice() && e->pointingDevice()->capabilities().testFlag(
                                                        QInputDevice::Capability::Pressure);
    p.pressure = e->pressure();
    p.pressureMax = hasPressure ? 1.0 : 0.0;
    const double tx = qDegreesToRadians(e->xTilt());
    const double ty = qDegreesToRadians(e->yTilt());
    if (tx != 0 || ty != 0) {
        p.tilt = std::atan(std::sqrt(std::tan(tx) * std::tan(tx) + std::tan(ty) * std::tan(ty)));
    }
    switch (e->type()) {
        case QEvent::TabletPress:
            router_.onCanvasPointerDown(p);
            break;
        case QEvent::TabletMove:
            if (e->buttons() == Qt::NoButton && e->pressure() <= 0) {
                router_.onCanvasHover(p);
            } else {
                router_.onCanvasPointerMove(p);
            }
            break;
        case QEvent::TabletRelease:
            router_.onCanvasPointerUp(p);
            break;
        default:
            break;
    }
    e->accept();  // no synthesized mouse events for the pen
}

void BoardCanvas::handleTouch(QTouchEvent* e) {
    if (e->device() && e->device()->type() == QInputDevice::DeviceType::TouchPad) {
        return;  // touchpad fingers are not screen touches; their gestures come separately
    }
    for (const QEventPoint& point : e->points()) {
        CanvasPointerEvent p;
        p.device = PointerDevice::touch;
        p.id = 100 + point.id();
        p.position = point.position();
        p.pressure = 1.0;
        p.pressureMax = 0.0;  // touch screens report no pressure range
        p.cancelled = e->type() == QEvent::TouchCancel;
        if (e->type() == QEvent::TouchCancel) {
            router_.onCanvasPointerUp(p);
            continue;
        }
        switch (point.state()) {
            case QEventPoint::Pressed:
                router_.onCanvasPointerDown(p);
                break;
            case QEventPoint::Updated:
                router_.onCanvasPointerMove(p);
                break;
            case QEventPoint::Released:
                router_.onCanvasPointerUp(p);
                break;
            default:
                break;  // a stationary point carries no usable position
        }
    }
}

namespace {

bool isTouchpadScroll(const QWheelEvent& e) {
    if (e.modifiers() & Qt::ControlModifier) {
        return false;  // a pinch some touchpads send as Ctrl+wheel, and Ctrl+wheel itself
    }
    const QPointingDevice* device = e.pointingDevice();
    if (device && device->type() == QInputDevice::DeviceType::TouchPad) {
        return true;
    }
    return !e.pixelDelta().isNull() && e.phase() != Qt::NoScrollPhase;
}

}  // namespace

void BoardCanvas::wheelEvent(QWheelEvent* e) {
    if (isTouchpadScroll(*e)) {
        // Two fingers on a touchpad move the board under them.
        if (e->phase() == Qt::ScrollBegin) {
            startTrackpadGesture();
        }
        const QPointF delta =
            e->pixelDelta().isNull() ? QPointF(e->angleDelta()) / 8.0 : QPointF(e->pixelDelta());
        router_.onTrackpadPanZoomUpdate(e->position(), delta, trackpadScale_);
        e->accept();
        return;
    }
    const double dy = e->pixelDelta().isNull() ? -e->angleDelta().y() : -e->pixelDelta().y();
    router_.onScroll(e->position(), dy, e->modifiers() & Qt::ControlModifier);
    e->accept();
}

void BoardCanvas::startTrackpadGesture() {
    trackpadScale_ = 1.0;
    router_.onTrackpadPanZoomStart();
}

bool BoardCanvas::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            handleTouch(static_cast<QTouchEvent*>(e));
            e->accept();
            return true;
        case QEvent::NativeGesture: {
            // A touchpad pinch: `value` is this step's change of scale, so the gesture's scale
            // is their running product.
            auto* g = static_cast<QNativeGestureEvent*>(e);
            switch (g->gestureType()) {
                case Qt::BeginNativeGesture:
                    startTrackpadGesture();
                    return true;
                case Qt::ZoomNativeGesture:
                    if (std::isfinite(g->value()) && g->value() > -1) {
                        trackpadScale_ *= 1 + g->value();
                        router_.onTrackpadPanZoomUpdate(g->position(), QPointF(), trackpadScale_);
                    }
                    return true;
                case Qt::PanNativeGesture:
                    router_.onTrackpadPanZoomUpdate(g->position(), g->delta(), trackpadScale_);
                    return true;
                case Qt::EndNativeGesture:
                    return true;
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
    return QWidget::event(e);
}

}  // namespace velnor
