// A second, traced window over the refresh thread, after the untraced one:
// the kernel's trace events break each frame's processor time down into the
// masked bits, the busy wait, interrupts and the thread's own code around
// them (see frame_breakdown.hpp).
#pragma once

#include <optional>

#include "bench.hpp"

namespace panel::bench {

// @pid: the refresh thread; @untraced_busy_ms: its busy time per frame from
// the untraced window, which the traced one is shown against.
void trace_refresh_frames(const Options &options, int pid, std::optional<double> untraced_busy_ms,
                          Report &report);

} // namespace panel::bench
