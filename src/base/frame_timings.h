#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace velnor {

// How long one painted frame took, as steady-clock microseconds: the build phase
// (re-making cached layers) and the raster phase (drawing them to the window).
struct FrameTiming {
    std::int64_t buildStartUs = 0;
    std::int64_t buildFinishUs = 0;
    std::int64_t rasterStartUs = 0;
    std::int64_t rasterFinishUs = 0;
};

// Steady-clock microseconds for FrameTiming fields.
std::int64_t frameClockMicros();

// Frame-timing listeners, for diagnostics. UI thread only. Returns an id for
// removeFrameTimingsCallback; a callback may add or remove callbacks while it runs (the
// change applies from the next frame).
int addFrameTimingsCallback(std::function<void(const std::vector<FrameTiming>&)> callback);
void removeFrameTimingsCallback(int id);

// Whether anyone listens; painters may skip measuring when not.
bool frameTimingsWanted();

// Called by the painting code once per painted frame; hands the timing to every callback.
// Costs one check when nobody listens.
void reportFrameTiming(const FrameTiming& timing);

}  // namespace velnor
