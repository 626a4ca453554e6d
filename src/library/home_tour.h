#pragma once

#include "base/timer.h"
#include "library/home_screen_state.h"

#include <chrono>

namespace velnor {

inline constexpr std::chrono::milliseconds homeTourDelay{900};

// Fills the home tour hooks: showHomeTour places the card over the state's page host and
// returns at once (finishing it clears homeTourVisible); startHomeTourOnce shows it
// homeTourDelay after the start unless "home_tour_done_v1" is stored or the screen has
// gone, and not before the dialogs open by then have closed. `timers` outlives the screens.
void installHomeTour(HomeScreenHooks& hooks, TimerSource& timers);

}  // namespace velnor
