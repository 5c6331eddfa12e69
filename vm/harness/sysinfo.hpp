// What the kernel tells about interrupts, devices and tasks, as tests read it
// from /proc, /sys and /dev.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panel::vmtest {

// The running kernel's release, as uname tells it ("4.9.337" gives 4, 9).
struct KernelRelease {
    int major = 0;
    int minor = 0;
    std::string text; // the whole release string
};
KernelRelease kernel_release();
// Parses a release string; 0.0 when it does not start with MAJOR.MINOR.
KernelRelease parse_kernel_release(std::string_view text);
// Whether the running kernel is older than major.minor.
bool kernel_before(int major, int minor);

// One numbered row of /proc/interrupts, e.g.
//    45:     3     0   padsim   7 Edge      keypad
struct InterruptRow {
    int irq = 0;
    std::vector<std::uint64_t> per_cpu;
    std::string chip;
    std::string hwirq;   // empty when the chip shows none
    std::string trigger; // "Edge", "Level" or empty
    std::string name;    // the handlers' names, ", "-separated
    std::uint64_t total() const;
};

std::vector<InterruptRow> read_interrupts();
// Parses the text of /proc/interrupts (header line first).
std::vector<InterruptRow> parse_interrupts(std::string_view text);
// The row whose handler name is name, if any.
std::optional<InterruptRow> find_interrupt(std::string_view name);

// Major number of a character device driver in /proc/devices.
std::optional<unsigned> char_major(std::string_view driver);

// Whether /sys/class/<name> exists.
bool class_exists(std::string_view name);

struct DevNode {
    unsigned major = 0;
    unsigned minor = 0;
    mode_t mode = 0; // type and permission bits, as stat gives them
    bool is_char() const;
};
// stat of /dev/<node>.
std::optional<DevNode> stat_dev(std::string_view node);

struct TaskThread {
    pid_t pid = 0; // the process (thread group)
    pid_t tid = 0; // the thread
    std::string comm;
};
// Every thread of every task (kernel threads included), from /proc/*/task/*/comm.
std::vector<TaskThread> list_threads();
// The threads whose comm is exactly comm, or its first 15 characters when
// longer (what the kernel keeps of a name, of a kernel thread's before 5.17).
std::vector<TaskThread> threads_by_comm(std::string_view comm);
// The same among the thread group leaders only, from /proc/*/comm: enough
// to find a kernel thread, which always leads a group of its own, in half
// the reads or less (a scan of every thread takes most of a second on the
// debug kernels under emulation).
std::vector<TaskThread> group_leaders_by_comm(std::string_view comm);

} // namespace panel::vmtest
