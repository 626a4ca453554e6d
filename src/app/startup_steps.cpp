#include "app/startup_steps.h"

namespace velnor {

void initErrorReporting() {}

void startUpdateNoticeTimer() {}

}  // namespace velnor
