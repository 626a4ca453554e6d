#pragma once

#include <QPointer>

namespace velnor {

class ScreenStack;

// Gives code outside any screen (dialogs that no screen opens) the current context: the
// screen stack of the main window, to push onto or to open a modal over. UI thread.
class NavigatorKey {
public:
    NavigatorKey() = default;
    NavigatorKey(const NavigatorKey&) = delete;
    NavigatorKey& operator=(const NavigatorKey&) = delete;

    // The main window hands in its stack when it builds it; null detaches.
    void attach(ScreenStack* stack);

    // The attached stack while its window is shown; null before the window is first shown,
    // while it is hidden, and once the stack is gone.
    ScreenStack* currentContext() const;

private:
    QPointer<ScreenStack> stack_;
};

// The application's one navigator key.
NavigatorKey& appNavigatorKey();

}  // namespace velnor
