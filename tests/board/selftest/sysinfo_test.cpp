// Reading interrupts, device numbers, classes and threads from the kernel.
#include "panel_test.hpp"
#include "sysinfo.hpp"

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace panel::vmtest;

PANEL_TEST(sysinfo, parses_kernel_releases)
{
    struct Case {
        const char *text;
        int major, minor;
    };
    // Both numbers are needed: "6" and "5." give 0.0 as a whole, not 6.0 or 5.0. Whatever follows
    // the minor is ignored, so "6.12.0-rc1+" gives 6 and 12.
    for (const Case &c : {Case{"4.9.337", 4, 9}, Case{"6.12.0-rc1+", 6, 12}, Case{"6.1", 6, 1},
                          Case{"6", 0, 0}, Case{"x.1", 0, 0}, Case{"5.", 0, 0}}) {
        const KernelRelease r = parse_kernel_release(c.text);
        CHECK_EQ(r.major, c.major);
        CHECK_EQ(r.minor, c.minor);
    }
    const KernelRelease now = kernel_release();
    CHECK_GE(now.major, 4);
    // The comparison is strict: a kernel is not before its own release, but is before the next
    // minor.
    CHECK(!kernel_before(now.major, now.minor));
    CHECK(kernel_before(now.major, now.minor + 1));
}

PANEL_TEST(sysinfo, parses_interrupt_rows)
{
    const char *text = "           CPU0       CPU1       \n"
                       " 11:       1234        567     GIC-0  27 Level     arch_timer\n"
                       " 45:          3          0    padsim   7 Edge      keypad, extra\n"
                       " 50:          0          0      dummy\n"
                       "IPI0:        10         20  CPU wakeup interrupts\n"
                       "Err:          0\n";
    auto rows = parse_interrupts(text);
    // Five rows follow the CPU header, but IPI0 and Err have no interrupt number and are left out.
    REQUIRE_EQ(rows.size(), 3u);
    CHECK_EQ(rows[0].irq, 11);
    CHECK_EQ(rows[0].per_cpu, (std::vector<std::uint64_t>{1234, 567}));
    // The total adds up the CPU columns: 1234 + 567 = 1801.
    CHECK_EQ(rows[0].total(), 1801u);
    CHECK_EQ(rows[0].chip, std::string("GIC-0"));
    CHECK_EQ(rows[0].hwirq, std::string("27"));
    CHECK_EQ(rows[0].trigger, std::string("Level"));
    CHECK_EQ(rows[0].name, std::string("arch_timer"));
    CHECK_EQ(rows[1].chip, std::string("padsim"));
    CHECK_EQ(rows[1].trigger, std::string("Edge"));
    // The name runs to the end of the row, so the handlers sharing a line stay together, comma and
    // space included.
    CHECK_EQ(rows[1].name, std::string("keypad, extra"));
    CHECK_EQ(rows[2].chip, std::string("dummy"));
    // Row 50 ends after the chip, so the fields behind it come back empty and the row is still
    // kept.
    CHECK_EQ(rows[2].hwirq, std::string(""));
    CHECK_EQ(rows[2].name, std::string(""));
}

PANEL_TEST(sysinfo, finds_the_timer_interrupt_counting)
{
    auto before = find_interrupt("arch_timer");
    REQUIRE(before.has_value());
    CHECK_EQ(before->per_cpu.size(), static_cast<size_t>(sysconf(_SC_NPROCESSORS_ONLN)));
    CHECK_EQ(before->chip, std::string("GIC-0"));
    CHECK_EQ(before->trigger, std::string("Level"));
    usleep(50 * 1000); // the sleep itself needs a timer interrupt
    auto after = find_interrupt("arch_timer");
    REQUIRE(after.has_value());
    // Compares sums over the CPUs, since the interrupt may be counted on a different CPU each
    // time.
    CHECK_GT(after->total(), before->total());
}

PANEL_TEST(sysinfo, reads_device_numbers_and_classes)
{
    CHECK_EQ(char_major("mem"), std::optional<unsigned>(1));
    CHECK_EQ(char_major("vm-no-such-driver"), std::optional<unsigned>());

    // stat_dev takes the name below /dev; the null device is 1:3 on Linux, under the same major as
    // mem above.
    auto null = stat_dev("null");
    REQUIRE(null.has_value());
    CHECK(null->is_char());
    CHECK_EQ(null->major, 1u);
    CHECK_EQ(null->minor, 3u);
    CHECK(!stat_dev("vm-no-such-node").has_value());

    CHECK(class_exists("mem"));
    CHECK(!class_exists("vm-no-such-class"));
}

namespace {

// Forks a child that takes @name (longer than the 15 characters a task's
// name keeps) and waits; returns its pid and what @find found of it within
// a second. The child is gone on return; the pid is -1 when fork failed.
template <typename Find>
std::pair<pid_t, std::vector<TaskThread>> find_named_child(const char *name, Find find)
{
    const pid_t child = fork();
    if (child < 0)
        return {-1, {}};
    if (child == 0) {
        prctl(PR_SET_NAME, name, 0, 0, 0);
        // Keeps the child alive under its new name until the parent kills it.
        pause();
        _exit(0);
    }
    std::vector<TaskThread> found;
    // The parent may look before the child has renamed itself, so it tries up to 100 times, 10 ms
    // apart, which makes the one second. An empty result means the child was never found.
    for (int i = 0; i < 100 && found.empty(); ++i) {
        // Gets the full name, so the lookup itself must cut it to 15 characters to match what the
        // kernel kept.
        found = find(name);
        if (found.empty())
            usleep(10 * 1000);
    }
    // Killed only after the search, since a dead child could not be found by name. The wait then
    // reaps it, so no later lookup sees it.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return {child, found};
}

} // namespace

PANEL_TEST(sysinfo, lists_threads_by_comm)
{
    const auto [child, found] = find_named_child("vmst-probe-with-a-long-name", threads_by_comm);
    REQUIRE_GE(child, 0);
    REQUIRE_EQ(found.size(), 1u);
    CHECK_EQ(found[0].pid, child);
    // The child has a single thread, its group leader, whose tid equals the pid.
    CHECK_EQ(found[0].tid, child);
    CHECK_EQ(found[0].comm, std::string("vmst-probe-with"));

    // Kernel threads are tasks too.
    CHECK_EQ(threads_by_comm("kmemleak").size(), 1u);
    CHECK(threads_by_comm("vm-nobody").empty());
}

PANEL_TEST(sysinfo, finds_group_leaders_by_comm)
{
    // A second thread of this process, under a name of its own, is a
    // thread but no group leader.
    std::atomic<bool> named{false};
    // The flags are atomic because both threads use them: named tells this thread that the rename
    // is done, stop tells the second one to end.
    std::atomic<bool> stop{false};
    std::thread second([&] {
        prctl(PR_SET_NAME, "vmst-second-thread", 0, 0, 0);
        named = true;
        while (!stop)
            usleep(1000);
    });
    // Until the rename, the second thread carries the name it inherited, and a lookup would miss
    // it.
    while (!named)
        usleep(1000);
    const auto threads = threads_by_comm("vmst-second-thread");
    const auto leaders = group_leaders_by_comm("vmst-second-thread");
    // Both lookups are done, so the thread may end. It is joined before the first REQUIRE, because
    // destroying a std::thread that is still joinable terminates the process.
    stop = true;
    second.join();
    REQUIRE_EQ(threads.size(), 1u);
    // This shows that the thread found is not a leader, so the empty leaders list means it was
    // left out and not that the name was missing.
    CHECK_NE(threads[0].tid, threads[0].pid);
    CHECK(leaders.empty());

    // A process by its long name, of which the kernel keeps 15
    // characters, and a kernel thread.
    const auto [child, found] =
        find_named_child("vmst-leader-with-a-long-name", group_leaders_by_comm);
    REQUIRE_GE(child, 0);
    REQUIRE_EQ(found.size(), 1u);
    CHECK_EQ(found[0].pid, child);
    CHECK_EQ(found[0].comm, std::string("vmst-leader-wit"));
    const auto kernel = group_leaders_by_comm("kmemleak");
    REQUIRE_EQ(kernel.size(), 1u);
    // Both lookups must name the same task; at() throws on an empty list instead of reading past
    // its end.
    CHECK_EQ(kernel[0].pid, threads_by_comm("kmemleak").at(0).pid);
    CHECK(group_leaders_by_comm("vm-nobody").empty());
}
