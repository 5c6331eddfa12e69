// Fails on purpose, once in each way a board run can fail, for
// vm/verdict-selftest.sh: it boots this program and checks that the verdict
// names every failure. Never part of a normal run.
#include "kmemleak.hpp"
#include "kmodule.hpp"
#include "panel_test.hpp"

#include <csignal>
#include <unistd.h>

#include <string>

using namespace panel::vmtest;

namespace {

constexpr const char *kModule = "vm_selftest_mod.ko";

void require_module()
{
    if (access((std::string(kModuleDir) + "/" + kModule).c_str(), R_OK) != 0)
        SKIP(std::string(kModule) + " is not on this board");
}

} // namespace

PANEL_TEST(probe, passes) { CHECK_EQ(2 + 2, 4); }

PANEL_TEST(probe, fails_a_check) { CHECK_EQ(2 + 2, 5); }

PANEL_TEST(probe, crashes) { raise(SIGSEGV); }

PANEL_TEST(probe, skips) { SKIP("on purpose"); }

PANEL_TEST(probe, makes_the_kernel_warn)
{
    require_module();
    REQUIRE_EQ(load_module(kModule, "warn=1"), 0);
    CHECK_EQ(unload_module("vm_selftest_mod"), 0);
}

PANEL_TEST(probe, leaks_kernel_memory)
{
    require_module();
    REQUIRE_EQ(load_module(kModule, "leak=1"), 0);
    CHECK_EQ(unload_module("vm_selftest_mod"), 0);
    // kmemleak reports an object once it is older than five seconds.
    sleep(6);
    auto reports = kmemleak::scan();
    if (reports.empty())
        reports = kmemleak::scan();
    CHECK_GE(reports.size(), 1u);
}

PANEL_TEST(probe, kills_the_runner)
{
    kill(getppid(), SIGKILL);
    pause();
}

PANEL_TEST(probe, never_runs) { CHECK(true); }
