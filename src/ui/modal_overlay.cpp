/*
 * Covers a window with a dimmed child widget that holds a dialog or sheet and hands its result to
 * a waiting coroutine. run() creates and opens the overlay, then waits on a ResultSlot in its own
 * frame; closeWith(), a dismissing key or tap, or the overlay's destruction fills that slot.
 * result_ marks the overlay as still unanswered and is cleared before the slot is filled, so there
 * is one answer. Geometry follows the window through the event filter and resizeEvent(), both
 * ending in layOutPanel().
 */
#include "ui/modal_overlay.h"

#include "base/check.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace velnor {

namespace {

// Flutter's default modal barrier: black at 54 %.
const QColor kScrim(0, 0, 0, 138);
constexpr qreal kCornerRadius = 28;
// Material 3 dialog widths and the inset a dialog keeps from the window's edges.
constexpr int kDialogMinWidth = 280;
constexpr int kDialogMaxWidth = 560;
constexpr int kDialogInsetX = 40;
constexpr int kDialogInsetY = 24;
constexpr int kSheetMaxWidth = 640;

// The surface the content sits on: rounded on every corner for a dialog, on the top ones
// for a sheet.
class ModalPanel : public QWidget {
public:
    ModalPanel(ModalKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().window());
        QRectF box = rect();
        if (kind_ == ModalKind::sheet) {
            // The box reaches 28 pixels below the widget, so the lower rounded corners are clipped
            // away and the sheet meets the window's edge squarely.
            box.adjust(0, 0, 0, kCornerRadius);
        }
        painter.drawRoundedRect(box, kCornerRadius, kCornerRadius);
    }

private:
    ModalKind kind_;
};

}  // namespace

// Takes ownership of `content` in every case: it is deleted when the check fails and otherwise
// becomes a child of the overlay's panel. An empty QVariant means closed without an answer.
QCoro::Task<QVariant> ModalOverlay::run(QWidget* context, QWidget* content, ModalKind kind,
                                        OutsideTap outsideTap, BackKey backKey) {
    VELNOR_CHECK(context && content, {
        delete content;
        co_return QVariant();
    });
    ResultSlot result;
    auto* overlay =
        new ModalOverlay(context->window(), content, kind, outsideTap, backKey, &result);
    overlay->open();
    co_return co_await result.wait();
}

// Starts at the widget itself and climbs its parents, so content can find its overlay from any
// depth.
ModalOverlay* ModalOverlay::of(const QWidget* widget) {
    for (auto* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* overlay = qobject_cast<ModalOverlay*>(w)) {
            return overlay;
        }
    }
    return nullptr;
}

ModalOverlay* ModalOverlay::openOver(const QWidget* widget) {
    QWidget* window = widget ? widget->window() : nullptr;
    if (!window) {
        return nullptr;
    }
    for (ModalOverlay* overlay :
         window->findChildren<ModalOverlay*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Closing hides it at once; it is deleted later.
        if (!overlay->isHidden()) {
            return overlay;
        }
    }
    return nullptr;
}

// Runs at once when no overlay is open, otherwise after the open one is destroyed, checking again
// each time. The call is dropped if `guard` or `context` is gone by then.
void ModalOverlay::whenNoneOpen(QWidget* context, QObject* guard, std::function<void()> run) {
    ModalOverlay* open = openOver(context);
    if (!open) {
        run();
        return;
    }
    QPointer<QWidget> watched(context);
    connect(open, &QObject::destroyed, guard, [watched, guard, run = std::move(run)] {
        // Looked at again from the event loop, not inside the closing overlay's destructor;
        // another dialog may have opened meanwhile.
        QTimer::singleShot(0, guard, [watched, guard, run] {
            if (watched) {
                whenNoneOpen(watched, guard, run);
            }
        });
    });
}

ModalOverlay::ModalOverlay(QWidget* window, QWidget* content, ModalKind kind, OutsideTap outsideTap,
                           BackKey backKey, ResultSlot* result)
    : QWidget(window),
      kind_(kind),
      outsideTap_(outsideTap),
      backKey_(backKey),
      result_(result),
      panel_(new ModalPanel(kind, this)),
      scrim_(kScrim),
      dialogInsetX_(kDialogInsetX),
      dialogInsetY_(kDialogInsetY) {
    auto* layout = new QVBoxLayout(panel_);
    if (kind == ModalKind::dialog) {
        layout->setContentsMargins(24, 24, 24, 24);
    } else {
        layout->setContentsMargins(0, 16, 0, 16);
    }
    layout->addWidget(content);
    // The window's resizes are watched because a child widget does not follow its parent's size;
    // the panel's layout requests tell when the content wants another size.
    window->installEventFilter(this);
    panel_->installEventFilter(this);
}

ModalOverlay::~ModalOverlay() {
    // Still set only when the overlay goes without closeWith(), for instance with its window; the
    // waiting coroutine then gets an empty result instead of waiting for ever.
    if (result_) {
        std::exchange(result_, nullptr)->completeLater({});
    }
}

void ModalOverlay::open() {
    // Remembered before the focus moves, so that closeWith() can give it back.
    previousFocus_ = QApplication::focusWidget();
    setGeometry(parentWidget()->rect());
    layOutPanel();
    raise();
    show();
    // Comes after show(), because focusInside() skips invisible widgets. With nothing to focus,
    // the overlay takes the focus itself so that keys don't go to the widgets below.
    if (!focusInside(this, true)) {
        setFocus(Qt::OtherFocusReason);
    }
}

// Returns true for the call that closes the overlay and false for later ones, whose result is
// dropped.
bool ModalOverlay::closeWith(QVariant result) {
    if (!result_) {
        return false;
    }
    // Cleared first, so a second close set off by the hiding or the focus change below finds
    // nothing to answer.
    ResultSlot* slot = std::exchange(result_, nullptr);
    hide();
    if (previousFocus_) {
        previousFocus_->setFocus(Qt::OtherFocusReason);
    }
    // Deleted later, since the call may come from a handler of a widget inside the overlay. The
    // slot is filled last, when the overlay is already hidden and the focus restored.
    deleteLater();
    slot->complete(std::move(result));
    return true;
}

bool closeModal(const QWidget* widget, QVariant result) {
    auto* overlay = ModalOverlay::of(widget);
    return overlay && overlay->closeWith(std::move(result));
}

void ModalOverlay::layOutPanel() {
    const QSize area = size();
    const QSize hint = panel_->sizeHint();
    // A dialog with a share ignores its size hint, the insets and the width limits: 0.9 of a
    // 1000-pixel window is 900 wide, starting at 50.
    if (kind_ == ModalKind::dialog && dialogShare_) {
        const int width = qRound(area.width() * dialogShare_->width());
        const int height = qRound(area.height() * dialogShare_->height());
        panel_->setGeometry((area.width() - width) / 2, (area.height() - height) / 2, width,
                            height);
        return;
    }
    int width = 0;
    if (kind_ == ModalKind::dialog) {
        const int widest = std::max(0, area.width() - 2 * dialogInsetX_);
        // A window 400 wide leaves 320 after the insets, so the hint is held between 280 and 320.
        // At 300 wide only 220 is left, and both limits drop to 220; std::clamp needs the lower
        // one not to exceed the upper.
        width = std::clamp(hint.width(), std::min(kDialogMinWidth, widest),
                           std::min(kDialogMaxWidth, widest));
    } else {
        width = std::min(area.width(), kSheetMaxWidth);
    }
    // The height is asked for after the width is settled, as wrapped text grows taller when
    // narrower.
    int height = panel_->hasHeightForWidth() ? panel_->heightForWidth(width) : hint.height();
    if (kind_ == ModalKind::dialog) {
        height = std::min(height, std::max(0, area.height() - 2 * dialogInsetY_));
        panel_->setGeometry((area.width() - width) / 2, (area.height() - height) / 2, width,
                            height);
    } else {
        height = std::min(height, area.height());
        panel_->setGeometry((area.width() - width) / 2, area.height() - height, width, height);
    }
}

bool ModalOverlay::isOutsidePanel(const QPointF& position) const {
    return !panel_->geometry().contains(position.toPoint());
}

bool ModalOverlay::focusInside(QWidget* from, bool next) {
    // The window's focus chain is a ring; the walk stops when it comes round to `from`.
    auto step = [next](QWidget* w) {
        return next ? w->nextInFocusChain() : w->previousInFocusChain();
    };
    for (QWidget* w = step(from); w && w != from; w = step(w)) {
        // isAncestorOf() keeps the walk to the modal's own widgets, though the ring runs through
        // the whole window.
        if (w != this && isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

bool ModalOverlay::focusNextPrevChild(bool next) {
    // Tab cycles inside the modal and never reaches the widgets below.
    QWidget* focus = QApplication::focusWidget();
    focusInside(focus && isAncestorOf(focus) ? focus : this, next);
    // Returns true even when nothing took the focus, so Qt doesn't look further for a widget
    // outside.
    return true;
}

bool ModalOverlay::event(QEvent* event) {
    // Accepting the override keeps the window's shortcuts (the board's Delete, Ctrl+Z) from
    // firing while the focus is in the modal; the key then arrives as a key press.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // The new size reaches the panel through resizeEvent().
        setGeometry(parentWidget()->rect());
    } else if (watched == panel_ && event->type() == QEvent::LayoutRequest) {
        layOutPanel();
    }
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::keyPressEvent(QKeyEvent* event) {
    // Every key that reaches the overlay stops here, so none acts on the window below.
    event->accept();
    const bool back = event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back;
    // When neither setting allows it, the key is swallowed and the modal stays open.
    if (back && (outsideTap_ == OutsideTap::closes || backKey_ == BackKey::cancels)) {
        closeWith();
    }
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
    // An ignored mouse event would pass on to the parent, the window being covered; the wheel and
    // context menu handlers accept theirs for the same reason.
    event->accept();
    pressedOutside_ = isOutsidePanel(event->position());
}

void ModalOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // A tap is a press and a release on the scrim; a drag that leaves the panel is not one.
    const bool tapOutside =
        std::exchange(pressedOutside_, false) && isOutsidePanel(event->position());
    if (tapOutside && outsideTap_ == OutsideTap::closes) {
        closeWith();
    }
}

void ModalOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), scrim_);
}

void ModalOverlay::setScrim(QColor colour) {
    scrim_ = colour;
    update();
}

void ModalOverlay::setDialogInsets(int horizontal, int vertical) {
    dialogInsetX_ = std::max(0, horizontal);
    dialogInsetY_ = std::max(0, vertical);
    layOutPanel();
}

void ModalOverlay::setDialogShare(qreal width, qreal height) {
    // The lower limit keeps a zero or negative share from making the panel vanish, and the upper
    // one keeps it within the window.
    dialogShare_ = QSizeF(std::clamp<qreal>(width, 0.01, 1), std::clamp<qreal>(height, 0.01, 1));
    layOutPanel();
}

void ModalOverlay::resizeEvent(QResizeEvent*) {
    layOutPanel();
}

void ModalOverlay::wheelEvent(QWheelEvent* event) {
    event->accept();
}

void ModalOverlay::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
}

}  // namespace velnor
