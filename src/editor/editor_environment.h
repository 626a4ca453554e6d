#pragma once

#include "base/life_token.h"

#include <optional>

namespace velnor {

class Clock;
class TimerSource;
struct EditorSettings;

// What a controller needs from its surroundings; tests hand in manual time. `servicesLife`
// watches the owner of the three: the board's life ends with it, so work that comes back
// after that owner has gone touches none of them. Unset: services that outlive every board.
struct EditorEnvironment {
    const Clock& clock;
    TimerSource& timers;
    EditorSettings& settings;
    std::optional<LifeWatch> servicesLife = std::nullopt;
};

}  // namespace velnor
