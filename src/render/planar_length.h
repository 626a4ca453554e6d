#pragma once

#include <cmath>

namespace velnor {

// The length of (x, y). std::hypot guards against overflow at a cost that shows in the ink
// paths, which measure every segment; board coordinates are far from overflowing.
inline double planarLength(double x, double y) {
    return std::sqrt(x * x + y * y);
}

}  // namespace velnor
