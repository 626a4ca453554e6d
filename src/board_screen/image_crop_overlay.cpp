/*
 * Lets the user drag a crop rectangle over the picture and hands the result to a callback. Mouse,
 * pen and touch events all end in pointerDown, pointerMove and pointerUp, which share one active
 * pointer and the rectangles stored at the press. The crop itself is kept as fractions, and its
 * screen rectangle is worked out again from the controller for layout and painting, so it follows
 * zoom and pan. Changes pass through relayout(), which places the bar and asks for a repaint.
 */
#include "board_screen/image_crop_overlay.h"

#include "base/translation.h"
#include "editor/board_controller.h"
#include "render/icon_font.h"
#include "ui/language_scope.h"
#include "ui/text_input_dialog.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTabletEvent>
#include <QTouchEvent>

namespace velnor {

namespace {

// These are 0xAARRGGBB values: 0x99 is 60 percent black. They have to be read with fromRgba, since
// fromRgb drops the alpha.
constexpr QRgb kOutside = 0x99000000;
constexpr QRgb kThirds = 0x88FFFFFF;
constexpr QRgb kBlue = 0xFF1976D2;

// Pointer ids beside the touch points' own (which are small and not negative).
constexpr qint64 kMousePointer = -1;
constexpr qint64 kPenPointer = -2;

// The pixmap has 36 device pixels at a ratio of 2, so the painter works in an 18 by 18 area. The
// ratio must be set before the painter starts.
QIcon glyphIcon(char16_t glyph, QColor colour) {
    QPixmap pixmap(36, 36);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(iconFont(18));
    painter.setPen(colour);
    painter.drawText(QRectF(0, 0, 18, 18), Qt::AlignCenter, QString(QChar(glyph)));
    return QIcon(pixmap);
}

}  // namespace

ImageCropOverlay::ImageCropOverlay(std::shared_ptr<BoardController> controller,
                                   std::function<void(QRectF)> done, std::function<void()> cancel,
                                   QWidget* parent)
    : QWidget(parent),
      controller_(std::move(controller)),
      onDone_(std::move(done)),
      onCancel_(std::move(cancel)) {
    setObjectName(QStringLiteral("imageCropOverlay"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(false);

    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("cropBar"));
    bar_->setAttribute(Qt::WA_StyledBackground);
    bar_->setStyleSheet(QStringLiteral(
        "#cropBar { background: white; border-radius: 14px; }"
        "QPushButton { border-radius: 18px; padding: 0 16px; min-height: 36px; font-weight: 600; }"
        "QPushButton#cropDone { background: #1976D2; color: white; border: none; }"
        "QPushButton#cropCancel { background: white; color: #1976D2; border: 1px solid #1976D2; "
        "}"));
    auto* shadow = new QGraphicsDropShadowEffect(bar_);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 70));
    bar_->setGraphicsEffect(shadow);
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    done_ = new QPushButton(bar_);
    done_->setObjectName(QStringLiteral("cropDone"));
    done_->setIcon(glyphIcon(kIconCheck, Qt::white));
    cancel_ = new QPushButton(bar_);
    cancel_->setObjectName(QStringLiteral("cropCancel"));
    cancel_->setIcon(glyphIcon(kIconClose, QColor::fromRgb(kBlue)));
    done_->setStyleSheet(disabledButtonRule(u"QPushButton", ButtonLook::filled));
    cancel_->setStyleSheet(disabledButtonRule(u"QPushButton", ButtonLook::outlined));
    for (QPushButton* button : {done_, cancel_}) {
        // A click on the bar leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        row->addWidget(button);
    }
    // crop_ is read at the click, so the callback gets the rectangle as last dragged. An empty
    // callback is skipped.
    connect(done_, &QPushButton::clicked, this, [this] {
        if (onDone_) {
            onDone_(crop_);
        }
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (onCancel_) {
            onCancel_();
        }
    });

    // Ending the drag only lets the pointer go: crop_ keeps the fractions reached so far and
    // relayout() shows them at the new zoom and pan.
    connect(controller_.get(), &Notifier::changed, this, [this] {
        // A zoom or pan under a drag: its start no longer matches what is shown.
        if (activePointer_ && elementScreenRect(*controller_) != startElement_) {
            activePointer_.reset();
        }
        relayout();
    });
    watchUiLanguage(this, [this] {
        done_->setText(buttonText(translate(u"تم")));
        cancel_->setText(buttonText(translate(u"إلغاء")));
        bar_->adjustSize();
        relayout();
    });
}

ImageCropOverlay::~ImageCropOverlay() = default;

// The bar is sized before it is centred, because its width sets its x: a bar 200 wide in an
// overlay 800 wide starts at 300. Its top follows the crop, so this has to run after a change to
// the crop, the picture's place or the overlay's size.
void ImageCropOverlay::relayout() {
    const QRectF c = cropScreenRect(elementScreenRect(*controller_), crop_);
    bar_->adjustSize();
    const double top = cropBarTop(c, height());
    bar_->move((width() - bar_->width()) / 2, int(std::lround(top)));
    bar_->raise();
    update();
}

void ImageCropOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ImageCropOverlay::paintEvent(QPaintEvent*) {
    const QRectF c = cropScreenRect(elementScreenRect(*controller_), crop_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outside;
    // With the odd-even rule, a point inside both rectangles counts twice and stays unfilled,
    // which leaves the crop clear and dims the rest.
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(QRectF(rect()));
    outside.addRect(c);
    painter.fillPath(outside, QColor::fromRgba(kOutside));
    painter.setPen(QPen(QColor::fromRgba(kThirds), 1));
    // For a crop from x 100, 300 wide, the vertical lines fall at 200 and 300.
    for (int i = 1; i <= 2; ++i) {
        const double x = c.left() + c.width() * i / 3;
        const double y = c.top() + c.height() * i / 3;
        painter.drawLine(QPointF(x, c.top()), QPointF(x, c.bottom()));
        painter.drawLine(QPointF(c.left(), y), QPointF(c.right(), y));
    }
    const QPen blue(QColor::fromRgba(kBlue), 2.5);
    painter.setPen(blue);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(c);
    // The handles come after the border so that their white discs cover it.
    painter.setBrush(Qt::white);
    for (const CropHandle& handle : cropHandles(c)) {
        painter.drawEllipse(handle.centre, kCropHandleRadius, kCropHandleRadius);
    }
}

// Starts a drag unless another pointer holds one or the press hits nothing. The negated
// comparisons turn away a size of zero and also NaN; without them cropFractions would later divide
// by zero. The screen rectangles are stored as they are at the press, for pointerMove to measure
// against.
void ImageCropOverlay::pointerDown(qint64 pointer, QPointF position) {
    const QRectF e = elementScreenRect(*controller_);
    if (activePointer_ || !(e.width() > 0) || !(e.height() > 0)) {
        return;
    }
    const QRectF c = cropScreenRect(e, crop_);
    const std::optional<CropDrag> drag = cropDragAt(c, position);
    if (!drag) {
        return;
    }
    drag_ = *drag;
    activePointer_ = pointer;
    dragStart_ = position;
    startRect_ = c;
    startElement_ = e;
}

void ImageCropOverlay::pointerMove(qint64 pointer, QPointF position) {
    if (activePointer_ != pointer) {
        return;
    }
    const QRectF e = elementScreenRect(*controller_);
    // A picture without a size skips this move but does not end the drag.
    if (!(e.width() > 0) || !(e.height() > 0)) {
        return;
    }
    if (e != startElement_) {
        activePointer_.reset();  // the picture moved under the drag
        return;
    }
    // The new rectangle comes from the one at the press and the whole distance since then, not
    // from the last move. Pulling past a limit and back therefore brings the edge back under the
    // pointer. For a picture 400 wide with a full crop, dragging the left edge by 100 gives a left
    // fraction of 0.25.
    const QRectF c = draggedCropRect(e, startRect_, drag_, position - dragStart_);
    crop_ = cropFractions(e, c);
    relayout();
}

// A release by a pointer other than the dragging one changes nothing, and crop_ stays as the last
// move left it.
void ImageCropOverlay::pointerUp(qint64 pointer) {
    if (activePointer_ == pointer) {
        activePointer_.reset();
    }
}

void ImageCropOverlay::mousePressEvent(QMouseEvent* event) {
    // Accepted even when no drag starts, as an ignored mouse event would go on to the parent
    // widget.
    event->accept();
    // Presses made from touch arrive as touch events as well.
    if (event->source() == Qt::MouseEventNotSynthesized && event->button() == Qt::LeftButton) {
        pointerDown(kMousePointer, event->position());
    }
}

void ImageCropOverlay::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (event->source() == Qt::MouseEventNotSynthesized) {
        pointerMove(kMousePointer, event->position());
    }
}

void ImageCropOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->source() == Qt::MouseEventNotSynthesized && event->button() == Qt::LeftButton) {
        pointerUp(kMousePointer);
    }
}

// QWidget's default would treat a double click as a press. Here it is swallowed, so the second
// press of a quick pair starts no drag.
void ImageCropOverlay::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void ImageCropOverlay::tabletEvent(QTabletEvent* event) {
    // Accepting the pen event keeps Qt from making a mouse event out of it, which would come in as
    // a second pointer.
    event->accept();
    switch (event->type()) {
        case QEvent::TabletPress:
            pointerDown(kPenPointer, event->position());
            break;
        case QEvent::TabletMove:
            pointerMove(kPenPointer, event->position());
            break;
        case QEvent::TabletRelease:
            pointerUp(kPenPointer);
            break;
        default:
            break;
    }
}

// Accepted and dropped, so that scrolling does not reach the parent widget.
void ImageCropOverlay::wheelEvent(QWheelEvent* event) {
    event->accept();
}

// Touch has no handler of its own in QWidget, so it is taken here. The begin event must be
// accepted for the updates and the end to follow. Points are passed on one by one under their own
// ids, and pointerDown keeps a second finger from taking over a running drag.
bool ImageCropOverlay::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel: {
            auto* touch = static_cast<QTouchEvent*>(event);
            for (const QEventPoint& point : touch->points()) {
                const qint64 id = point.id();
                if (event->type() == QEvent::TouchCancel) {
                    pointerUp(id);
                    continue;
                }
                switch (point.state()) {
                    case QEventPoint::Pressed:
                        pointerDown(id, point.position());
                        break;
                    case QEventPoint::Updated:
                        pointerMove(id, point.position());
                        break;
                    case QEventPoint::Released:
                        pointerUp(id);
                        break;
                    default:
                        break;
                }
            }
            // Covers a cancel that does not list the dragging point. Mouse and pen ids are
            // negative, so the test for 0 or more leaves their drags alone.
            if (event->type() == QEvent::TouchCancel && activePointer_ && *activePointer_ >= 0) {
                activePointer_.reset();  // every touch point is gone
            }
            event->accept();
            return true;
        }
        default:
            return QWidget::event(event);
    }
}

}  // namespace velnor
