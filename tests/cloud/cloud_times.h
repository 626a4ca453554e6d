#pragma once

// Instants the cloud tests date boards and listings with, in µs since the epoch.

#include <cstdint>

namespace velnor::test {

inline constexpr std::int64_t kHour = 3'600'000'000;
inline constexpr std::int64_t kT = 1'765'000'000'000'000;  // some time in December 2025

}  // namespace velnor::test
