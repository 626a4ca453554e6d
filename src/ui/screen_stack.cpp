/*
 * Keeps a root screen and a vector of pushed screens in a stacked layout and shows the last one.
 * pushScreen() records a pointer to a slot in its own coroutine frame and waits there; pop()
 * removes the entry and completes that slot. Back requests go through maybePop(), which first
 * awaits the guard held by a child object of the screen.
 */
#include "ui/screen_stack.h"

#include "base/check.h"
#include "base/detach.h"

#include <QKeyEvent>
#include <QStackedLayout>

#include <utility>

namespace velnor {

namespace {

// Carries a screen's guard as a child object, so the guard can be installed before the
// screen is pushed and goes away with it.
class PopGuardHolder : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    PopGuard guard;
};

PopGuardHolder* popGuardHolderOf(const QWidget* screen) {
    // Direct children only, so the guard of a screen nested deeper is not taken for this one's.
    return screen->findChild<PopGuardHolder*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

void setPopGuard(QWidget* screen, PopGuard guard) {
    VELNOR_CHECK(screen, return );
    auto* holder = popGuardHolderOf(screen);
    if (!holder) {
        holder = new PopGuardHolder(screen);
    }
    holder->guard = std::move(guard);
}

ScreenStack::ScreenStack(QWidget* parent) : QWidget(parent), layout_(new QStackedLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
}

ScreenStack::~ScreenStack() {
    // Runs before QWidget's destructor deletes the child screens; the pushers resume on a later
    // turn, when this stack is gone.
    for (Entry& entry : pushed_) {
        entry.result->completeLater({});
    }
    pushed_.clear();
}

ScreenStack* ScreenStack::of(const QWidget* widget) {
    for (auto* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<ScreenStack*>(w)) {
            return stack;
        }
    }
    return nullptr;
}

void ScreenStack::setRoot(QWidget* screen) {
    VELNOR_CHECK(screen, return );
    if (screen == root_) {
        return;
    }
    QWidget* previous = root_;
    root_ = screen;
    layout_->insertWidget(0, screen);
    if (previous) {
        layout_->removeWidget(previous);
        previous->hide();
        previous->deleteLater();
    }
    showTop();
}

QWidget* ScreenStack::currentScreen() const {
    return pushed_.empty() ? root_.data() : pushed_.back().screen.data();
}

int ScreenStack::depth() const {
    // A root with two pushed screens gives 3; the same two without a root give 2.
    return int(pushed_.size()) + (root_ ? 1 : 0);
}

QCoro::Task<QVariant> ScreenStack::pushScreen(QWidget* screen) {
    VELNOR_CHECK(screen, co_return QVariant());
    ResultSlot result;
    pushed_.push_back({screen, &result});
    layout_->addWidget(screen);
    showTop();
    co_return co_await result.wait();
}

bool ScreenStack::pop(QVariant result) {
    if (pushed_.empty()) {
        return false;
    }
    // The entry leaves the vector before the pusher resumes, since that coroutine may push or pop
    // again inside complete().
    Entry entry = std::move(pushed_.back());
    pushed_.pop_back();
    // Null when the screen was deleted elsewhere; its pusher still gets the result.
    if (entry.screen) {
        layout_->removeWidget(entry.screen);
        entry.screen->hide();
        entry.screen->deleteLater();
    }
    showTop();
    entry.result->complete(std::move(result));
    return true;
}

QCoro::Task<bool> ScreenStack::maybePop() {
    if (pushed_.empty()) {
        co_return false;
    }
    const QPointer<QWidget> screen = pushed_.back().screen;
    if (auto* holder = screen ? popGuardHolderOf(screen) : nullptr; holder && holder->guard) {
        // A copy: the guard may replace itself while it runs.
        const PopGuard guard = holder->guard;
        const QPointer<ScreenStack> self(this);
        const bool allowed = co_await guard();
        if (!allowed || !self) {
            co_return false;
        }
    }
    // The stack may have changed while the guard ran. A screen that the guard popped itself can
    // exist until the event loop deletes it, so it is also compared with the top; otherwise the
    // screen below would be popped too.
    if (!screen || pushed_.empty() || pushed_.back().screen != screen) {
        co_return false;
    }
    co_return pop();
}

void ScreenStack::requestBack() {
    detach(maybePop());
}

void ScreenStack::keyPressEvent(QKeyEvent* event) {
    const bool backKey = event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back;
    // With only the root left, the key goes on to QWidget's default handling.
    if (backKey && event->modifiers() == Qt::NoModifier && !pushed_.empty()) {
        event->accept();
        requestBack();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ScreenStack::showTop() {
    QWidget* top = currentScreen();
    if (!top) {
        return;
    }
    layout_->setCurrentWidget(top);
    // Keys go to the shown screen, so that its back request reaches this stack.
    const QWidget* focus = window()->focusWidget();
    // Focus already on a widget inside the top screen stays there.
    if (!focus || !top->isAncestorOf(focus)) {
        top->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace velnor

#include "screen_stack.moc"
