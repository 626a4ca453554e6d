#include "ui/navigator_key.h"

#include "ui/screen_stack.h"

namespace velnor {

void NavigatorKey::attach(ScreenStack* stack) {
    stack_ = stack;
}

ScreenStack* NavigatorKey::currentContext() const {
    if (!stack_ || !stack_->window()->isVisible()) {
        return nullptr;
    }
    return stack_;
}

NavigatorKey& appNavigatorKey() {
    static NavigatorKey key;
    return key;
}

}  // namespace velnor
