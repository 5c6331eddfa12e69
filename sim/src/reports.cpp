/*
 * Prints bench messages to stderr and keeps the reported ones in a locked list that can be copied
 * out or emptied. A warning joins the list and lets its caller go on, while sim_bug and
 * sim_unreachable print and abort the process.
 */
#include "reports.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <sim/reports.hpp>
#include <sim/hooks.h>

namespace panel::sim {
namespace {

struct Reports {
    std::mutex lock;
    std::vector<std::string> list;
};

// Never destroyed: threads the module left running may still report at exit.
Reports &state()
{
    static Reports &r = *new Reports;
    return r;
}

} // namespace

std::vector<std::string> reports()
{
    std::lock_guard guard(state().lock);
    return state().list;
}

void clear_reports()
{
    std::lock_guard guard(state().lock);
    state().list.clear();
}

void detail::report(std::string message)
{
    // Printing comes first because the message is moved into the list below and must not be read
    // after that.
    std::fprintf(stderr, "bench: %s\n", message.c_str());
    std::lock_guard guard(state().lock);
    state().list.push_back(std::move(message));
}

} // namespace panel::sim

extern "C" void sim_warn(const char *file, int line, const char *what)
{
    panel::sim::detail::report(std::string("WARNING: at ") + file + ":" + std::to_string(line) +
                               ": " + what);
}

// Does not return to the caller, as BUG does not in the kernel.
extern "C" void sim_bug(const char *file, int line, const char *what)
{
    std::fprintf(stderr, "bench: kernel BUG at %s:%d: %s\n", file, line, what);
    std::abort();
}

extern "C" void sim_unreachable(const char *what)
{
    std::fprintf(stderr, "bench: %s is not modelled on the host bench\n", what);
    std::abort();
}
