#pragma once

namespace velnor {

class Clock;
class TimerSource;
struct EditorSettings;

// What a controller needs from its surroundings; tests hand in manual time.
struct EditorEnvironment {
    const Clock& clock;
    TimerSource& timers;
    EditorSettings& settings;
};

}  // namespace velnor
