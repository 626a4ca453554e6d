#pragma once

#include <ctime>

namespace velnor::bench {

// The CPU time of every thread of this process, in seconds: over a wall time, the cores used.
inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace velnor::bench
