// Small helpers of the benchmark program: the board's monotonic clock (the
// same clock the stand-in pad driver stamps its calls with), and whole-file
// reads and writes of the kernel's pseudo files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace panel::bench {

std::uint64_t now_ns();
void sleep_seconds(double seconds);

// The whole text of a file; throws std::system_error naming it.
std::string read_text(const std::string &path);
// One write of @text; throws std::system_error naming the file and text.
void write_text(const std::string &path, std::string_view text);

// Processor time task @pid has used, in ms (se.sum_exec_runtime in
// /proc/PID/sched; a thread's id reads its own).
double runtime_ms(int pid);

} // namespace panel::bench
