#include "base/frame_timings.h"
