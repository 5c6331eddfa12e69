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

// A figure of the scheduler's for task @pid (a thread's id reads its own):
// @field's value in /proc/PID/sched.
double sched_value(int pid, std::string_view field);
// Processor time the task has used, in ms (se.sum_exec_runtime).
double runtime_ms(int pid);

} // namespace panel::bench
