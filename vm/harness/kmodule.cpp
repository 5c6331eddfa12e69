/*
 * Loads and unloads kernel modules by raw system call and looks them up in /proc/modules. Failures
 * come back as negative errno values, and names given to unload or lookup first go through
 * canonical_name().
 */
#include "kmodule.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace panel::vmtest {
namespace {

// The kernel lists modules with underscores, so "keypad-kunit" becomes "keypad_kunit".
std::string canonical_name(std::string_view name)
{
    std::string n(name);
    std::replace(n.begin(), n.end(), '-', '_');
    return n;
}

} // namespace

int load_module(std::string_view file, std::string_view params)
{
    std::string path = std::string(kModuleDir) + "/" + std::string(file);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    std::string args(params);
    long rc = syscall(SYS_finit_module, fd, args.c_str(), 0);
    // close() may overwrite errno, so the load's error is saved first.
    int err = errno;
    close(fd);
    return rc == 0 ? 0 : -err;
}

int unload_module(std::string_view name)
{
    std::string n = canonical_name(name);
    long rc = syscall(SYS_delete_module, n.c_str(), O_NONBLOCK);
    return rc == 0 ? 0 : -errno;
}

bool is_loaded(std::string_view name)
{
    std::string want = canonical_name(name);
    std::ifstream in("/proc/modules");
    std::string line;
    while (std::getline(in, line)) {
        // Comparing the whole first field keeps "foo" from matching "foo_bar".
        if (line.substr(0, line.find(' ')) == want)
            return true;
    }
    return false;
}

} // namespace panel::vmtest
