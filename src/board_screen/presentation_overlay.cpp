/*
 * Draws the pointer trail and the floating buttons and counter of presentation mode, and decides
 * what keys and short presses mean there. The overlay's two setters and the controller's change
 * signal lead to refresh(), which works out from the page and the two shown flags what is visible,
 * starts the counter's fade and ends in place(). A language change goes through retranslate() and
 * a resize through eventFilter(), and both end in place() too. The trail view works apart from
 * this: a trail change only marks a dirty region, and the drawing follows in its paintEvent().
 */
#include "board_screen/presentation_overlay.h"

#include "base/translation.h"
#include "board_screen/painted_icon.h"
#include "board_screen/presentation_pointer_trail.h"
#include "editor/board_controller.h"
#include "render/painted_icons.h"
#include "ui/language_scope.h"
#include "ui/text_input_dialog.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>

#include <algorithm>

namespace velnor {

namespace {

// The same colour as rgba(20, 33, 61, 224) in darkButtonStyle(): 0x14 is 20 and 0xE0 is 224.
// Change both together, or a pressed chevron no longer matches the other buttons.
const QColor kDark(0x14, 0x21, 0x3D, 0xE0);
const QColor kTranslucentDark(0, 0, 0, 0x73);

QString darkButtonStyle(int radius) {
    return QStringLiteral(
               "QPushButton { background: rgba(20, 33, 61, 224); color: white;"
               " border: none; border-radius: %1px; padding: 8px 16px;"
               " font-weight: 600; }")
               .arg(radius) +
           disabledButtonRule(u"QPushButton", ButtonLook::filled);
}

QPushButton* darkButton(QWidget* area, int radius) {
    auto* button = new QPushButton(area);
    button->setFocusPolicy(Qt::NoFocus);  // Space and the arrows stay the board's
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(darkButtonStyle(radius));
    button->setIcon(paintedIcon(ToolGlyphPainter{ToolGlyph::close, Qt::white}, QSize(18, 18)));
    button->setIconSize(QSize(18, 18));
    return button;
}

// A round translucent dark button with a chevron pointing left or right.
class ChevronButton : public QAbstractButton {
public:
    ChevronButton(bool pointsLeft, QWidget* parent) : QAbstractButton(parent), left_(pointsLeft) {
        setFixedSize(PresentationOverlay::stepButtonSize, PresentationOverlay::stepButtonSize);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }
    bool pointsLeft() const { return left_; }
    void setPointsLeft(bool left) {
        if (left != left_) {
            left_ = left;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? kDark : kTranslucentDark);
        p.drawEllipse(rect());
        // With the 52 px size, s is 7.28, so a right chevron runs from about (21.6, 17.3) to its
        // tip at (30.4, 26) and back to (21.6, 34.7). A dir of -1 mirrors the x offsets around the
        // centre.
        const QPointF c = QRectF(rect()).center();
        const double s = width() * 0.14;
        const double dir = left_ ? -1 : 1;
        QPainterPath chevron;
        chevron.moveTo(c.x() - dir * s * 0.6, c.y() - s * 1.2);
        chevron.lineTo(c.x() + dir * s * 0.6, c.y());
        chevron.lineTo(c.x() - dir * s * 0.6, c.y() + s * 1.2);
        // Without this the open path would be filled as a triangle in the disc's colour.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(chevron);
    }

private:
    bool left_;
};

// The widget owns both the effect and the animation, and the animation's parent is how the
// constructor finds the widget again. The end value doubles as the record of the state last asked
// for, which fade() compares against, so it starts at the initial opacity.
QPropertyAnimation* fadeOf(QWidget* widget, double opacity) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(opacity);
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setDuration(PresentationOverlay::fadeMs);
    animation->setEndValue(opacity);
    return animation;
}

}  // namespace

std::optional<PresentationKeyAction> presentationKeyAction(int key, Qt::KeyboardModifiers modifiers,
                                                           Qt::LayoutDirection direction) {
    // Shift and the keypad flag are not in the mask, so Shift+Space and the keypad arrows still
    // turn pages.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return std::nullopt;
    }
    const bool rtl = direction == Qt::RightToLeft;
    switch (key) {
        case Qt::Key_Left:
            // Pages advance in reading direction, so Left is forward in a right-to-left UI and
            // back otherwise.
            return rtl ? PresentationKeyAction::nextPage : PresentationKeyAction::previousPage;
        case Qt::Key_Right:
            return rtl ? PresentationKeyAction::previousPage : PresentationKeyAction::nextPage;
        case Qt::Key_Down:
        case Qt::Key_Space:
            return PresentationKeyAction::nextPage;
        case Qt::Key_Up:
            return PresentationKeyAction::previousPage;
        case Qt::Key_Escape:
            return PresentationKeyAction::showControls;
        default:
            return std::nullopt;
    }
}

bool isPresentationTap(std::int64_t heldMs, double movedPx) {
    // Both limits are exclusive: 349 ms and 19 px is a tap, while 350 ms or 20 px is not.
    return heldMs < 350 && movedPx < 20;
}

PointerTrailView::PointerTrailView(const PresentationPointerTrail& trail, QWidget* parent)
    : QWidget(parent), trail_(trail) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // The view keeps only a reference to the trail and reads it on each paint, so the trail must
    // outlive the view.
    connect(&trail, &Notifier::changed, this, &PointerTrailView::trailChanged);
}

void PointerTrailView::trailChanged() {
    QRectF bounds;
    for (const TrailPoint& point : trail_.points()) {
        // A rectangle of zero size counts as null and is ignored by the union, so each point gets
        // a tiny extent.
        bounds |= QRectF(point.position, QSizeF(0.01, 0.01));
    }
    // Comes to 8 px: a 6 px pen reaches 3 px beyond its points, and the rest leaves room for
    // antialiasing.
    const int margin = int(width) + 2;
    const QRect covered = trail_.points().isEmpty()
                              ? QRect()
                              : bounds.toAlignedRect().adjusted(-margin, -margin, margin, margin);
    // The old region is included to erase what has expired. When the last point goes, covered is
    // empty and painted_ alone clears the final remains.
    const QRect dirty = painted_ | covered;
    painted_ = covered;
    if (!dirty.isEmpty()) {
        update(dirty);
    }
}

// Each stroke is a line through its points, thinner the older its point, and fading out
// in the last part of its life.
void PointerTrailView::paintEvent(QPaintEvent* event) {
    const QList<TrailPoint>& points = trail_.points();
    if (points.isEmpty()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRegion(event->region());
    const std::int64_t now = trail_.nowMs();
    // Falls from 1 for a new point to 0 at 1200 ms, so 300 ms gives 0.75. The clamp covers a point
    // that has outlived its time but not yet met the tick that drops it.
    auto strength = [now](const TrailPoint& point) {
        const double age = double(now - point.timeMs) / PresentationPointerTrail::lifetimeMs;
        return std::clamp(1.0 - age, 0.0, 1.0);
    };
    QColor ink = QColor::fromRgba(colour);
    for (qsizetype i = 0; i < points.size(); ++i) {
        const TrailPoint& point = points.at(i);
        // At 960 ms the strength is 0.2, so the alpha is 0.2 / 0.4 = 0.5 and the width 6 * 0.48 =
        // 2.88 px. Fading starts once the strength is below 0.4, after 720 ms.
        const double a = strength(point);
        // Opaque for most of its life, so the joints of a fresh stroke do not show.
        ink.setAlphaF(float(std::min(1.0, a / 0.4)));
        p.setPen(QPen(ink, width * (0.35 + 0.65 * a), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The oldest point left may continue a stroke whose earlier points have expired. It has no
        // predecessor to join, so the index check makes it a dot.
        const bool joined = i > 0 && !point.startsStroke;
        if (joined) {
            p.drawLine(points.at(i - 1).position, point.position);
        } else {
            p.drawPoint(point.position);
        }
    }
}

PresentationOverlay::PresentationOverlay(QWidget* area, std::shared_ptr<BoardController> controller,
                                         PresentationOverlayActions actions)
    : QObject(area), area_(area), controller_(std::move(controller)), actions_(std::move(actions)) {
    exit_ = darkButton(area, 12);
    exitEffect_ = new QGraphicsOpacityEffect(exit_);
    exitEffect_->setOpacity(exitOpacity);
    exit_->setGraphicsEffect(exitEffect_);

    endBar_ = darkButton(area, 14);  // at most half its height, or Qt draws it square
    // Starts with an end value of 0, matching the hidden bar, so the first fade to shown counts as
    // a change.
    endBarFade_ = fadeOf(endBar_, 0);

    const bool rtl = uiTextDirection() == Qt::RightToLeft;
    next_ = new ChevronButton(rtl, area);
    previous_ = new ChevronButton(!rtl, area);

    counter_ = new QLabel(area);
    counter_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Keeps "2 / 5" in that order; a right-to-left base direction would swap the two numbers.
    counter_->setLayoutDirection(Qt::LeftToRight);
    counter_->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(0, 0, 0, 140); color: white;"
                       " border-radius: 10px; padding: 6px 14px; font-weight: 600; }"));
    counterFade_ = fadeOf(counter_, 0);

    // Either callback may be left empty, and calling an empty std::function throws, hence the
    // checks here and in the step handlers.
    auto exit = [this] {
        if (actions_.exit) {
            actions_.exit();
        }
    };
    connect(exit_, &QPushButton::clicked, this, exit);
    connect(endBar_, &QPushButton::clicked, this, exit);
    connect(next_, &QAbstractButton::clicked, this, [this] {
        if (actions_.step) {
            actions_.step(1);
        }
    });
    connect(previous_, &QAbstractButton::clicked, this, [this] {
        if (actions_.step) {
            actions_.step(-1);
        }
    });
    for (QPropertyAnimation* animation : {endBarFade_, counterFade_}) {
        auto* widget = static_cast<QWidget*>(animation->parent());
        connect(animation, &QPropertyAnimation::finished, widget, [animation, widget] {
            // A fade-out reversed midway finishes with an end value of 1, so its widget stays
            // visible.
            if (animation->endValue().toDouble() == 0) {
                widget->hide();
            }
        });
    }
    connect(controller_.get(), &Notifier::changed, this, &PresentationOverlay::refresh);
    area->installEventFilter(this);
    watchUiLanguage(this, [this] { retranslate(); });
    endBar_->hide();
    counter_->hide();
    exit_->show();
    for (QWidget* widget : {static_cast<QWidget*>(exit_), static_cast<QWidget*>(endBar_),
                            static_cast<QWidget*>(next_), static_cast<QWidget*>(previous_),
                            static_cast<QWidget*>(counter_)}) {
        widget->raise();
    }
    refresh();
}

// The pointers are QPointers and read null once the area has destroyed a widget, so nothing is
// deleted twice.
PresentationOverlay::~PresentationOverlay() {
    // The widgets are the area's children; they go with the overlay.
    delete exit_;
    delete endBar_;
    delete next_;
    delete previous_;
    delete counter_;
}

// Bypasses the fades, so nothing lingers while an opacity runs down.
void PresentationOverlay::hideAll() {
    for (QWidget* widget : {static_cast<QWidget*>(exit_), static_cast<QWidget*>(endBar_),
                            static_cast<QWidget*>(next_), static_cast<QWidget*>(previous_),
                            static_cast<QWidget*>(counter_)}) {
        if (widget) {
            widget->hide();
        }
    }
}

void PresentationOverlay::retranslate() {
    const Qt::LayoutDirection direction = uiTextDirection();
    exit_->setText(translate(u"خروج"));
    exit_->setLayoutDirection(direction);
    endBar_->setText(translate(u"إنهاء العرض"));
    endBar_->setLayoutDirection(direction);
    next_->setToolTip(translate(u"الصفحة التالية"));
    previous_->setToolTip(translate(u"الصفحة السابقة"));
    const bool rtl = direction == Qt::RightToLeft;
    // The cast holds because the constructor creates both step buttons as ChevronButton.
    static_cast<ChevronButton*>(next_.data())->setPointsLeft(rtl);
    static_cast<ChevronButton*>(previous_.data())->setPointsLeft(!rtl);
    // The new texts change the widths that place() aligns by, so the sizes must be settled first.
    exit_->adjustSize();
    endBar_->adjustSize();
    place();
}

// The end bar fades, while refresh() switches the step buttons at once.
void PresentationOverlay::setControlsShown(bool shown) {
    if (shown == controlsShown_) {
        return;
    }
    controlsShown_ = shown;
    // While it fades out it is still drawn, so it still takes a click; once hidden it
    // takes none.
    fade(endBarFade_, endBar_, shown);
    refresh();
}

// The flag is kept even on a board of one page, so the counter appears if a second page is added
// while it is set.
void PresentationOverlay::setPageCounterShown(bool shown) {
    if (shown == counterShown_) {
        return;
    }
    counterShown_ = shown;
    refresh();
}

void PresentationOverlay::fade(QPropertyAnimation* animation, QWidget* widget, bool shown) {
    const double target = shown ? 1 : 0;
    // refresh() asks again on every controller change; without this check each call would restart
    // a running fade.
    if (animation->endValue().toDouble() == target) {
        return;
    }
    animation->stop();
    // Starts from the opacity now on screen, so a fade reversed at 0.5 goes on from 0.5 without a
    // jump, still over the full duration.
    animation->setStartValue(
        static_cast<QGraphicsOpacityEffect*>(animation->targetObject())->opacity());
    animation->setEndValue(target);
    if (shown) {
        // The widget was hidden when its last fade-out ended, so it must be shown before the
        // opacity can be seen to rise.
        widget->show();
        widget->raise();
    }
    animation->start();
}

// Pages count from 0: on the first of three, the text is "1 / 3", next can show and previous
// cannot. The counter is resized before place() centres it.
void PresentationOverlay::refresh() {
    const int count = controller_->pageCount();
    const int current = controller_->currentPage();
    const bool paged = count >= 2;
    next_->setVisible(controlsShown_ && paged && current < count - 1);
    previous_->setVisible(controlsShown_ && paged && current > 0);
    counter_->setText(QStringLiteral("%1 / %2").arg(current + 1).arg(count));
    counter_->adjustSize();
    fade(counterFade_, counter_, paged && counterShown_);
    place();
}

// Relies on the widgets' current sizes. In an area 1000 px wide, the step buttons sit at x = 12
// and x = 1000 - 52 - 12 = 936, with next on the right unless the UI is right-to-left.
void PresentationOverlay::place() {
    const int w = area_->width();
    const int h = area_->height();
    const bool rtl = uiTextDirection() == Qt::RightToLeft;
    exit_->move(rtl ? 8 : w - exit_->width() - 8, 8);
    endBar_->move((w - endBar_->width()) / 2, 10);
    const int y = (h - stepButtonSize) / 2;
    const int start = 12;
    const int end = w - stepButtonSize - 12;
    next_->move(rtl ? start : end, y);
    previous_->move(rtl ? end : start, y);
    counter_->move((w - counter_->width()) / 2, h - 14 - counter_->height());
}

// Only observes: the area has its new size by the time this event arrives, and it still handles
// the event itself.
bool PresentationOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::Resize) {
        place();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velnor
