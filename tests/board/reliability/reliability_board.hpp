// What the reliability tests share: their settings, read from the kernel
// command line so that a long run is the same program booted with larger
// numbers, and a scan of the kernel log for what a checker reports.
//
//   panel_reliability.cycles=N     load/unload cycles of each module (default 2
//                                  of the keypad, 1 of the shift register, whose
//                                  load holds a 2 s start-up blink)
//   panel_reliability.soak_s=N     seconds of the soak (default 2)
//   panel_reliability.races=N      tries of each unload race (default 1)
//   panel_reliability.syscalls=N   random calls per thread (default 200)
//   panel_reliability.seed=N       seed of the random calls (default: the time)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kmsg.hpp"

namespace panel::vmtest::reliability {

// The setting's value from /proc/cmdline, else @fallback.
std::uint64_t setting(std::string_view name, std::uint64_t fallback);

// Records a checker or the kernel itself logs for a fault: an oops, a BUG,
// a WARNING, a lockdep, KASAN, UBSAN or kmemleak report, a hung task.
std::vector<std::string> fault_lines(const std::vector<KmsgRecord> &records);

// The pads of the keypad's eight interrupt lines that are still requested.
std::vector<int> requested_encoder_lines();

// Counts the lines of @records whose text is the full-queue message.
int queue_full_lines(const std::vector<KmsgRecord> &records);

} // namespace panel::vmtest::reliability
