// One leak check for the whole run, after its last test: whatever a test
// allocated in the kernel and left unreferenced is reported, with the test
// it was allocated in where the report tells.
//
// kmemleak's own periodic scan is stopped for the run (and left stopped):
// this check covers the same ground, and a scan takes several seconds of a
// CPU on the board.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>

#include "kmemleak.hpp"
#include "panel_test.hpp"

using namespace panel::vmtest;

namespace {

bool g_available = false;

std::uint64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

void before_the_run()
{
    g_available = kmemleak::available();
    if (!g_available)
        return;
    kmemleak::set_automatic_scan(false);
    // What was reported before the run is not the run's.
    kmemleak::clear();
}

// The test a report's allocation was made in: by its process, else by when.
std::string origin_of(const std::string &report, std::uint64_t read_ns)
{
    const auto origin = kmemleak::report_origin(report);
    for (const auto &run : tests_run())
        if (origin.pid && *origin.pid == run.pid)
            return run.full_name;
    if (origin.age) {
        const auto age_ns = static_cast<std::uint64_t>(origin.age->count()) * 1'000'000u;
        const std::uint64_t at = read_ns > age_ns ? read_ns - age_ns : 0;
        for (const auto &run : tests_run())
            if (at >= run.start_ns && at <= run.end_ns)
                return run.full_name + " (by time)";
    }
    return "no test of this run";
}

} // namespace

PANEL_FINAL_TEST(kmemleak, nothing_the_run_allocated_leaked, before_the_run)
{
    if (!g_available)
        SKIP("kmemleak not available");
    const auto &runs = tests_run();
    const std::uint64_t last_end = runs.empty() ? now_ns() : runs.back().end_ns;

    // The first scan takes each object's checksum; the second reports the
    // unreferenced ones that did not change and were past the minimum age
    // when it began. A second of slack for the kernel's jiffies.
    kmemleak::scan();
    const std::uint64_t ready =
        last_end +
        static_cast<std::uint64_t>((kmemleak::kMinAge + std::chrono::seconds(1)).count()) *
            1'000'000u;
    const std::uint64_t now = now_ns();
    if (now < ready)
        std::this_thread::sleep_for(std::chrono::nanoseconds(ready - now));
    const auto leaks = kmemleak::scan();
    const std::uint64_t read_ns = now_ns();

    for (const auto &leak : leaks) {
        note("allocated in " + origin_of(leak, read_ns));
        note(leak);
    }
    CHECK_EQ(leaks.size(), 0u);
}
