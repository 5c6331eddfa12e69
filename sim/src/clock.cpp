#include <sim/clock.hpp>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace panel::sim {
namespace {

using host_clock = std::chrono::steady_clock;

struct Clock {
    host_clock::time_point epoch = host_clock::now();
    double scale = read_scale();

    static double read_scale()
    {
        const char *text = std::getenv("PANEL_BENCH_TIME_SCALE");
        double value = text ? std::strtod(text, nullptr) : 10.0;
        return value >= 1.0 ? value : 1.0;
    }
};

const Clock &clock()
{
    static const Clock c;
    return c;
}

} // namespace

std::uint64_t board_ns()
{
    // The epoch first: on the first call it is set here, and a time read
    // before it would lie before the epoch.
    const Clock &c = clock();
    auto host = std::chrono::duration_cast<std::chrono::nanoseconds>(host_clock::now() - c.epoch);
    return static_cast<std::uint64_t>(static_cast<double>(host.count()) * c.scale);
}

double time_scale() { return clock().scale; }

void sleep_board_ns(std::uint64_t ns)
{
    const std::uint64_t deadline = board_ns() + ns;
    for (std::uint64_t now = board_ns(); now < deadline; now = board_ns()) {
        auto host_ns =
            static_cast<std::int64_t>(static_cast<double>(deadline - now) / clock().scale);
        std::this_thread::sleep_for(std::chrono::nanoseconds(host_ns + 1));
    }
}

} // namespace panel::sim
