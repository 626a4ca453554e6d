#pragma once

#include "ui/error_panel.h"
#include "ui/result_slot.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QStackedLayout;

namespace velnor {

// Asked before a back request pops its screen: true lets the pop go on. It may await (a
// "discard changes?" question) or do something else instead and refuse (leave presentation
// mode; save, then pop the screen itself).
using PopGuard = std::function<QCoro::Task<bool>()>;

// Installs the guard that back requests on `screen` ask first, replacing an earlier one;
// an empty function removes it. Works before and after the screen is pushed, and lives as
// long as the screen. An explicit pop() does not ask it.
void setPopGuard(QWidget* screen, PopGuard guard);

// Shows one screen at a time: the root at the bottom, which never pops, and the screens
// pushed over it, each awaited by its pusher until it pops. Owns its screens; a popped or
// replaced screen is deleted from the event loop, so a screen may pop itself from its own
// handlers. Escape and the platform's back key that no widget of the screen takes are a
// back request. UI thread.
class ScreenStack : public QWidget {
    Q_OBJECT

public:
    explicit ScreenStack(QWidget* parent = nullptr);
    // Pushers still waiting resume with nothing, from the event loop.
    ~ScreenStack() override;

    // The stack that shows `widget` (or is it), or null.
    static ScreenStack* of(const QWidget* widget);

    // Sets or replaces the root screen; the previous root is deleted. Screens pushed above it
    // stay where they are.
    void setRoot(QWidget* screen);
    QWidget* root() const { return root_; }
    QWidget* currentScreen() const;
    // The number of screens, the root included.
    int depth() const;

    // Shows `screen` on top and resumes with the value it pops with, as a T: nothing when it
    // pops without a value or with one of another type, or when the stack goes away first.
    template <typename T = QVariant>
    QCoro::Task<std::optional<T>> push(QWidget* screen) {
        const QVariant result = co_await pushScreen(screen);
        co_return resultAs<T>(result);
    }

    // The same for a screen made by `build`: when that throws, the failure is reported and
    // the error panel is pushed in its place (it pops with nothing).
    template <typename T = QVariant>
    QCoro::Task<std::optional<T>> push(const ScreenBuilder& build) {
        return push<T>(buildScreenOrErrorPanel(build));
    }

    // Pops the top screen and hands `result` (invalid: nothing) to its pusher, which resumes
    // inside this call once the screen below is shown. False at the root.
    bool pop(QVariant result = {});

    // A back request: asks the top screen's guard, then pops it without a value if it is
    // still on top. False when nothing was popped (the root, or the guard refused).
    QCoro::Task<bool> maybePop();
    // The same, for handlers that cannot await (a back button's clicked signal).
    void requestBack();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> screen;
        ResultSlot* result;
    };

    QCoro::Task<QVariant> pushScreen(QWidget* screen);
    void showTop();

    QStackedLayout* layout_;
    QPointer<QWidget> root_;
    std::vector<Entry> pushed_;
};

}  // namespace velnor
