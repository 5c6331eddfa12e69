// Board time: a monotonic nanosecond clock that runs faster than the host's
// by the time scale (PANEL_BENCH_TIME_SCALE, default 10, fixed per process).
// Delays and the pad call record use it, so a delay of n microseconds spans
// at least n microseconds of board time while the bench stays quick.
#pragma once

#include <cstdint>

namespace panel::sim {

// The tick rate of the test kernels' jiffies, which msleep counts in.
inline constexpr unsigned int hz = 100;

std::uint64_t board_ns();
double time_scale();
// Sleeps the calling thread until board time has advanced by ns.
void sleep_board_ns(std::uint64_t ns);

} // namespace panel::sim
