#pragma once

#include "base/timer.h"

#include <QStringList>

#include <functional>

namespace velnor {

class BoardScreen;

// Fills the screen's board tour hook with the tour card over its controller. Whether the
// audio step is shown is asked each time a tour starts; the steps asking to sign in name
// `offeredProviders`. `timers` outlives the screen.
void installBoardTour(BoardScreen& screen, std::function<bool()> audioEnabled,
                      QStringList offeredProviders, TimerSource& timers);

}  // namespace velnor
