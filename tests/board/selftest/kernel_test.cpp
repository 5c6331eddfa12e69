// What the test kernel itself must get right for the module tests to be
// believed.
#include "kmemleak.hpp"
#include "kmodule.hpp"
#include "kmsg.hpp"
#include "panel_test.hpp"

#include <unistd.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;
using namespace panel::vmtest;

PANEL_TEST(kernel, a_failed_class_registration_leaks_nothing)
{
    // 6.1 forgets the class name when kset_register() fails; the test
    // kernel is patched, else kmemleak blames every module whose class
    // registration is made to fail.
    const char *module = "vm_selftest_mod.ko";
    if (access((std::string(kModuleDir) + "/" + module).c_str(), R_OK) != 0)
        SKIP(std::string(module) + " is not on this board");
    REQUIRE(kmemleak::available());
    kmemleak::clear();

    Kmsg kmsg;
    REQUIRE_EQ(load_module(module, "class_name=mem"), 0); // "mem" exists already
    auto result = kmsg.wait_for("vm_selftest_mod: class mem:", 5s);
    CHECK_EQ(unload_module("vm_selftest_mod"), 0);
    REQUIRE(result.has_value());
    CHECK_EQ(result->text, std::string("vm_selftest_mod: class mem: -17"));

    sleep(6); // kmemleak reports only objects older than five seconds
    auto reports = kmemleak::scan();
    if (reports.empty())
        reports = kmemleak::scan();
    CHECK_EQ(reports, std::vector<std::string>{});
}
