// A final test: its setup runs before the first test, in the runner, and the
// test itself after every other one, seeing each test that ran before it.
#include "panel_test.hpp"

#include <unistd.h>

#include <string>

using namespace panel::vmtest;

namespace {

// Set in the runner's process; a test's process is forked from it.
pid_t g_setup_pid = 0;
std::size_t g_runs_at_setup = 0;

void setup()
{
    g_setup_pid = getpid();
    g_runs_at_setup = tests_run().size();
}

} // namespace

PANEL_FINAL_TEST(final, runs_last_and_sees_every_test_before_it, setup)
{
    REQUIRE_EQ(g_setup_pid, getppid());
    CHECK_EQ(g_runs_at_setup, 0u);
    const auto &runs = tests_run();
    // However the run was filtered, it holds the tests before this one.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        CHECK(runs[i].full_name != "final.runs_last_and_sees_every_test_before_it");
        CHECK_GT(runs[i].pid, 0);
        CHECK_NE(runs[i].pid, getpid());
        CHECK_LE(runs[i].start_ns, runs[i].end_ns);
        if (i > 0)
            CHECK_LE(runs[i - 1].end_ns, runs[i].start_ns);
    }
}
