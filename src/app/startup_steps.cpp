#include "app/startup_steps.h"

namespace velnor {

void installErrorHooks() {}

void initErrorReporting() {}

void startUpdateNoticeTimer() {}

}  // namespace velnor
