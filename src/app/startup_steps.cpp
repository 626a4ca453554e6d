#include "app/startup_steps.h"

namespace velnor {

void installErrorHooks() {}

void initErrorReporting() {}

QCoro::Task<> loadLanguage() {
    co_return;
}

void startUpdateNoticeTimer() {}

}  // namespace velnor
