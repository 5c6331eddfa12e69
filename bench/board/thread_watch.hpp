// Watching one kernel thread from user space: finding it by name, and its
// processor time taken while it sleeps, so a window never cuts one of its
// runs in two.
#pragma once

#include <cstdint>
#include <string>

namespace panel::bench {

// The pid of the task named @name; throws std::runtime_error if none.
int find_thread(const std::string &name);

struct Snapshot {
    std::uint64_t t_ns = 0; // board monotonic clock
    double runtime_ms = 0;  // se.sum_exec_runtime
};

// The thread's time, read between two looks that both found it asleep.
Snapshot idle_snapshot(int pid);

} // namespace panel::bench
