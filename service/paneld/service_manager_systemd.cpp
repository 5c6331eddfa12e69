#include <systemd/sd-daemon.h>

#include <cstring>
#include <ctime>

#include "logger.hpp"
#include "service_manager.hpp"

namespace paneld::service_manager {
namespace {

void notify(const std::string &state)
{
    static bool failure_logged = false;
    const int result = sd_notify(0, state.c_str());
    if (result < 0 && !failure_logged) {
        failure_logged = true;
        Logger::warning(std::string("cannot notify the service manager: ") +
                        std::strerror(-result));
    }
}

// STATUS= ends at the line's end.
std::string one_line(const std::string &text) { return text.substr(0, text.find('\n')); }

} // namespace

void ready(const std::string &status) { notify("READY=1\nSTATUS=" + one_line(status)); }

void reloading()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto usec = static_cast<unsigned long long>(now.tv_sec) * 1000000ULL +
                      static_cast<unsigned long long>(now.tv_nsec) / 1000ULL;
    notify("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(usec) +
           "\nSTATUS=re-reading the configuration");
}

void status(const std::string &status) { notify("STATUS=" + one_line(status)); }

void stopping() { notify("STOPPING=1\nSTATUS=stopping"); }

} // namespace paneld::service_manager
