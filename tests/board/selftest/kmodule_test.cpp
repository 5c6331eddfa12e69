// Module loading: errors come back as -errno, and a real module loads with
// its parameters, shows in /proc/modules and unloads.
#include "kmodule.hpp"
#include "kmsg.hpp"
#include "panel_test.hpp"
#include "sysinfo.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

using namespace std::chrono_literals;
using namespace panel::vmtest;

namespace {

constexpr const char *kSelftestModule = "vm_selftest_mod.ko";

// Lets a test skip on a board without the module, where a load would fail with ENOENT. The file
// must be readable, not merely there.
bool module_file_present(const char *file)
{
    return access((std::string(kModuleDir) + "/" + file).c_str(), R_OK) == 0;
}

} // namespace

PANEL_TEST(kmodule, reports_a_missing_module_file_as_enoent)
{
    CHECK_EQ(load_module("no_such_module.ko"), -ENOENT);
    CHECK_EQ(load_module("no_such_module.ko", "a=1"), -ENOENT);
}

PANEL_TEST(kmodule, reports_a_file_that_is_no_module_as_enoexec)
{
    // The junk goes into kModuleDir because load_module is given a bare file name.
    const std::string path = std::string(kModuleDir) + "/vm_selftest_garbage.ko";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    REQUIRE_GE(fd, 0);
    const char junk[] = "this is no ELF file, just text padding it out to a size";
    REQUIRE_EQ(write(fd, junk, sizeof(junk)), static_cast<ssize_t>(sizeof(junk)));
    close(fd);
    int rc = load_module("vm_selftest_garbage.ko");
    // Removed before the result is checked, so a failed check leaves no junk in the module
    // directory.
    unlink(path.c_str());
    CHECK_EQ(rc, -ENOEXEC);
}

PANEL_TEST(kmodule, reports_unloading_a_module_that_is_not_loaded_as_enoent)
{
    CHECK(!is_loaded("vm_no_such_module"));
    CHECK_EQ(unload_module("vm_no_such_module"), -ENOENT);
}

PANEL_TEST(kmodule, loads_with_parameters_and_unloads)
{
    if (!module_file_present(kSelftestModule))
        SKIP(std::string(kSelftestModule) + " is not on this board");
    // Opened before the load: a reader starts after the records already logged and would miss the
    // greeting.
    Kmsg kmsg;
    REQUIRE_EQ(load_module(kSelftestModule, "greeting=board"), 0);
    CHECK(is_loaded("vm_selftest_mod"));
    // The kernel lists the name with underscores; is_loaded has to take dashes as the same name.
    CHECK(is_loaded("vm-selftest-mod"));
    auto hello = kmsg.wait_for("vm_selftest_mod: hello", 5s);
    // A CHECK carries on after failing, so the module still gets unloaded below; the if then
    // guards the dereference.
    CHECK(hello.has_value());
    if (hello) {
        CHECK_EQ(hello->text, std::string("vm_selftest_mod: hello board"));
        CHECK_EQ(hello->level, 6);
        CHECK_EQ(hello->facility, 0);
        // Logged by a task; the caller field came in 5.1.
        if (kernel_before(5, 1))
            CHECK_EQ(hello->caller, std::string());
        else
            CHECK_EQ(hello->caller.substr(0, 1), std::string("T"));
    }
    // The refused second load leaves the first instance in place, so exactly one unload succeeds
    // below and the next gives -ENOENT.
    CHECK_EQ(load_module(kSelftestModule), -EEXIST);

    CHECK_EQ(unload_module("vm_selftest_mod"), 0);
    CHECK(!is_loaded("vm_selftest_mod"));
    CHECK(kmsg.wait_for("vm_selftest_mod: bye", 5s).has_value());
    CHECK_EQ(unload_module("vm_selftest_mod"), -ENOENT);
}
